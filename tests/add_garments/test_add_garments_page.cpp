// The add-garments page driven as a cashier drives it: clicks on the list, the editor, the bars,
// the garment picker and the confirmation dialogs, over the fake server's shop catalogue, with the
// settings store on disk.
#include "garments_fixture.h"

#include "add_garments/add_garments_bars.h"
#include "add_garments/garment_line_editor.h"
#include "add_garments/garment_line_list.h"
#include "add_garments/group_order_intake_page.h"
#include "add_garments/toggle_switch.h"
#include "core/clock.h"
#include "core/debug_console.h"
#include "core/error_handlers.h"
#include "core/kv_store.h"
#include "intake/stash_slots.h"
#include "ui/form_widgets.h"
#include "ui/money_format.h"
#include "ui/overlay.h"
#include "ui/pos_text_field.h"

#include <QHash>
#include <QInputMethodEvent>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QTest>
#include <QToolButton>

#include <memory>
#include <stdexcept>

namespace {

// The toast for typed amounts such as -5, NaN and inf; a text like 12a gets no toast.
const QString kBadPrice = QStringLiteral("单价无效：请输入不小于 0、最多两位小数的金额");

// Chinese text has no key for QTest to press, so it arrives as one commit, the way an input method
// delivers it. It is inserted at the cursor; text already in the field stays unless it is
// selected.
void typeText(QWidget *edit, const QString &text)
{
    edit->setFocus();
    QInputMethodEvent event;
    event.setCommitString(text);
    QApplication::sendEvent(edit, &event);
}

// Comparing the printed text is stricter than comparing the values: an integer 20 and a floating
// 20.0 are equal as Json but print differently. A mismatch also shows both lines in the test
// output.
QString dump(const Json &json)
{
    return QString::fromStdString(json.dump());
}

QString dumpLines(const CartLines &lines)
{
    return dump(Json(lines));
}

// What the pricing rules make of the fixture's white shirt for a card at 8折.
Json whiteShirt(const char *name, double base, double adjustment, long long quantity, bool fine, bool fixed,
                const char *remark)
{
    // With base 20, no adjustment and quantity 1 the unit is 20, the tag amount 20 + 7.5 = 27.5,
    // the actual amount 16 + 7.5 = 23.5 and the discount 4.
    const double unit = base + adjustment;
    // A fixed price takes in the colour and stain charges, so the list is empty and nothing is
    // added on top.
    const Json surcharges = fixed ? Json::array()
                                  : Json::array({{{"type", "颜色"}, {"name", "红色"}, {"price", 5.0}},
                                                 {{"type", "细节"}, {"name", "污渍"}, {"price", 2.5}}});
    const double extra = fixed ? 0 : 7.5;
    const double tag = unit * double(quantity) + extra;
    // The discount is taken on unit times quantity, rounded to cents once, and the surcharges are
    // added afterwards at full price. At unit 36.5 and quantity 6 that is 219 × 0.8 = 175.2, plus
    // 7.5 makes 182.7.
    const double actual = (fixed ? unit * double(quantity) : std::round(unit * 100 * double(quantity) * 0.8) / 100) + extra;
    Json line = Json::object();
    line["id"] = "p1";
    line["name"] = name;
    line["is_adv_wash"] = fine;
    line["base_price"] = base;
    line["adjust_price"] = adjustment;
    line["price"] = unit;
    line["unit"] = "件";
    line["priceType"] = fixed ? "一口价" : "标准价";
    line["is_free_times"] = false;
    line["is_fixed_price"] = fixed;
    // Stays an integer while the prices are floating, which the comparison of dumps would notice.
    line["quantity"] = quantity;
    line["color"] = "红色";
    line["details"] = "污渍";
    line["parts"] = "";
    line["effects"] = "";
    // The three amounts are rounded to cents because a binary remainder from the additions and the
    // subtraction would show up in the dump.
    line["tagAmount"] = std::round(tag * 100) / 100;
    line["discount"] = std::round((tag - actual) * 100) / 100;
    line["actualAmount"] = std::round(actual * 100) / 100;
    line["surcharges"] = surcharges;
    line["remark"] = remark;
    return line;
}

// A line without surcharges for the card at 0.8: 25 a piece, 5 off, 20 to pay. The amounts scale
// with the quantity, so 2 pieces give 50, 10 and 40.
Json trousers(long long quantity = 1)
{
    Json line = Json::object();
    line["id"] = "p4";
    line["name"] = "西裤";
    line["is_adv_wash"] = false;
    line["base_price"] = 25.0;
    line["adjust_price"] = 0.0;
    line["price"] = 25.0;
    line["unit"] = "件";
    line["priceType"] = "标准价";
    line["is_free_times"] = false;
    line["is_fixed_price"] = false;
    line["quantity"] = quantity;
    line["color"] = "白色";
    line["details"] = "";
    line["parts"] = "";
    line["effects"] = "";
    line["tagAmount"] = 25.0 * double(quantity);
    line["discount"] = 5.0 * double(quantity);
    line["actualAmount"] = 20.0 * double(quantity);
    line["surcharges"] = Json::array();
    line["remark"] = "";
    return line;
}

// A settings store in memory whose writes fail while `refuse` is set, as a full disk makes them.
class RefusingStore : public KVStore {
public:
    // Stops write() only; reading, erasing and wiping go on working, so a test can still look at
    // what the store holds.
    bool refuse = false;
    // Presents itself as the Box backend, so code that asks for the backend sees the usual one.
    QString backendName() const override { return QStringLiteral("Box"); }
    bool isBox() const override { return true; }
    bool isOpen() const override { return true; }

protected:
    std::optional<KVValue> read(const QString &key) override
    {
        const auto it = m_values.constFind(key);
        return it == m_values.constEnd() ? std::nullopt : std::optional<KVValue>(*it);
    }
    void write(const QString &key, const KVValue &value) override
    {
        // Throws before the map is touched, so a refused write leaves the earlier value in place.
        if (refuse)
            throw std::runtime_error("database or disk is full");
        m_values.insert(key, value);
    }
    void erase(const QString &key) override { m_values.remove(key); }
    bool has(const QString &key) override { return m_values.contains(key); }
    void wipe() override { m_values.clear(); }
    bool readsIntAsDouble() const override { return false; }

private:
    QHash<QString, KVValue> m_values;
};

} // namespace

// Each test builds its own rig, because the shop flags, the card and the stored stash differ
// between them, and works on the page that the rig opened last.
class AddGarmentsPageTest : public QObject {
    Q_OBJECT

    std::unique_ptr<GarmentsRig> f;

    GarmentLineEditor *editor() const { return f->page->editor(); }
    // Counts positions as the list shows them: the lines handed in first, then those added on this
    // visit. With two existing lines, position 2 is the first added one. The position must belong
    // to a row that exists.
    const Json &line(int position) const
    {
        const CartLines &existing = f->page->existingLines();
        if (size_t(position) < existing.size())
            return existing[size_t(position)];
        return f->page->addedLines()[size_t(position) - existing.size()];
    }

private slots:
    // QTest calls this after each test, failed ones too, so the page and its rig do not reach into
    // the next test.
    void cleanup() { f.reset(); }

    // One long visit in which each block starts from the rows, the selection and the switches that
    // the previous one left, so the blocks cannot be reordered. Two shops' worth of state is not
    // needed: the second page opens on the same rig after the store was reopened.
    void aCardThroughThePage()
    {
        f = std::make_unique<GarmentsRig>();
        AddGarmentsPage *page = f->open();
        QVERIFY(page);
        QCOMPARE(page->lineList()->headerText(), QStringLiteral("已收 (0例)"));
        QVERIFY(page->lineList()->showsEmptyText());
        QCOMPARE(page->lineList()->footerText(), QStringLiteral("合计: ") + formatMoney(0));
        QCOMPARE(page->bottomBar()->summaryText(), QStringLiteral("请先点选衣物"));
        QCOMPARE(page->bottomBar()->finishButton()->text(), QStringLiteral("完成 (0例)"));
        QVERIFY(!page->bottomBar()->clearButton()->isEnabled());
        QVERIFY(!page->bottomBar()->stashButton()->isEnabled());
        QVERIFY(editor()->showsPlaceholder());

        // Three garments from the picker: one with priced attributes.
        f->addGarment(QStringLiteral("SH01"), QStringLiteral("白衬衫"), QStringLiteral("红色"), {QStringLiteral("污渍")});
        QCOMPARE(f->toast(), QStringLiteral("已加入清单"));
        // A garment confirmed in the picker becomes the selected line.
        QCOMPARE(page->selectedPosition(), std::optional<int>(0));
        // The price field is filled after the selection changes, so this waits; the checks below
        // then read a settled editor.
        QTRY_COMPARE(page->unitPriceText().text(), QStringLiteral("20.00"));
        QVERIFY(!editor()->showsPlaceholder());
        QCOMPARE(editor()->nameText(), QStringLiteral("白衬衫"));
        QCOMPARE(editor()->basePriceText(), QStringLiteral("标准: ") + formatMoney(20));
        QCOMPARE(editor()->discountText(), QStringLiteral("折扣: 8折"));
        // 20 × 0.8 = 16, plus 5 for the red colour and 2.5 for the stain.
        QCOMPARE(editor()->expectedText(), QStringLiteral("预计: ") + formatMoney(23.5));
        QCOMPARE(editor()->surchargeText(), QStringLiteral("增值服务费（红色、污渍） +¥7.50"));
        QCOMPARE(dump(line(0)), dump(whiteShirt("白衬衫", 20, 0, 1, false, false, "")));
        f->addGarment(QStringLiteral("C-p4"), QStringLiteral("西裤"), QStringLiteral("白色"));
        f->addGarment(QStringLiteral("sh02"), QStringLiteral("真丝衬衫"), QStringLiteral("白色"));
        QCOMPARE(page->selectedPosition(), std::optional<int>(2));
        QCOMPARE(page->lineList()->headerText(), QStringLiteral("已收 (3例)"));
        // The sum of the discounted line amounts, 75.50 in total.
        QCOMPARE(page->bottomBar()->summaryText(),
                 QStringLiteral("合计: 3 件    金额: ") + formatMoney(23.5 + 20 + 32));

        // The editor on the first line: quantity steps with "逐一添加" off.
        f->clickRow(0);
        QCOMPARE(page->selectedPosition(), std::optional<int>(0));
        QCOMPARE(page->lineList()->markedRow(), std::optional<int>(0));
        // "逐一添加" is on when the page opens; the click below turns it off, so that the buttons
        // change the quantity and do not add rows.
        QVERIFY(page->addOneByOne());
        f->click(editor()->addOneByOneBox());
        QVERIFY(!page->addOneByOne());
        // 1 + 1 + 5 - 1 leaves 6.
        f->click(editor()->plusButton());
        f->click(editor()->plusFiveButton());
        f->click(editor()->minusButton());
        QCOMPARE(editor()->quantityShown(), QStringLiteral("6"));
        QCOMPARE(line(0)["quantity"], Json(6));

        // Fine wash: the base becomes the fine-wash price after the next frame.
        f->click(editor()->fineWashSwitch());
        QVERIFY(page->fineWash());
        // The first line's base goes from 20 to 35, and the waiting form covers the frame it takes
        // to show. The adjustment is still 0 here.
        QTRY_COMPARE(page->unitPriceText().text(), QStringLiteral("35.00"));
        QCOMPARE(line(0)["name"], Json("白衬衫-精洗"));

        // A price under the guide price (35 × 0.8 = 28) is refused and the field goes back.
        f->typeAndEnter(editor()->priceEdit(), QStringLiteral("30"));
        QCOMPARE(f->toast(), QStringLiteral("价格过低！「白衬衫」 最终单价 24.00 低于会员指导价 28.00"));
        QCOMPARE(page->unitPriceText().text(), QStringLiteral("35.00"));
        QCOMPARE(page->priceAdjustment(), 0.0);
        // 36.5 × 0.8 = 29.2 is above 28 and passes. The adjustment is measured from the fine-wash
        // base: 36.5 - 35 = 1.5.
        f->typeAndEnter(editor()->priceEdit(), QStringLiteral("36.5"));
        QCOMPARE(page->priceAdjustment(), 1.5);
        QCOMPARE(dump(line(0)), dump(whiteShirt("白衬衫-精洗", 35, 1.5, 6, true, false, "")));
        // Amounts that are no price are refused with a toast; the price stays.
        for (const char *typed : {"-5", "NaN", "inf"}) {
            // The previous toast is hidden first, since otherwise the same text left from the
            // round before would satisfy the check.
            f->overlay->hideToast();
            f->typeAndEnter(editor()->priceEdit(), QString::fromLatin1(typed));
            QCOMPARE(f->toast(), kBadPrice);
            QCOMPARE(page->unitPriceText().text(), QStringLiteral("36.50"));
            QCOMPARE(page->priceAdjustment(), 1.5);
        }
        f->overlay->hideToast();
        f->typeAndEnter(editor()->priceEdit(), QStringLiteral("12a")); // not a number: quietly put back
        QCOMPARE(page->unitPriceText().text(), QStringLiteral("36.50"));
        QVERIFY(f->toast().isEmpty());

        // Fixed price, then a remark.
        f->click(editor()->fixedPriceSwitch());
        QVERIFY(page->fixedPrice());
        QCOMPARE(editor()->discountText(), QStringLiteral("折扣: 一口价"));
        // The remark reaches the line as it is typed; no Enter and no change of focus is needed.
        typeText(editor()->remarkField()->lineEdit(), QStringLiteral("袖口加急"));
        const Json first = whiteShirt("白衬衫-精洗", 35, 1.5, 6, true, true, "袖口加急");
        QCOMPARE(dump(line(0)), dump(first));
        QCOMPARE(page->lineList()->row(0).quantity, QStringLiteral("x6"));
        // 36.5 × 6 = 219, with no surcharge on top.
        QCOMPARE(page->lineList()->row(0).amount, formatMoney(219));
        QCOMPARE(editor()->expectedText(), QStringLiteral("预计: ") + formatMoney(219));

        // Copies of the trousers with "逐一添加" on, and the last one taken back.
        f->click(editor()->addOneByOneBox());
        f->clickRow(1);
        QCOMPARE(page->selectedPosition(), std::optional<int>(1));
        // The copy goes to the end and is selected: three rows become four, so position 3. Five
        // more copies make nine rows with position 8 selected.
        f->click(editor()->plusButton());
        QCOMPARE(page->selectedPosition(), std::optional<int>(3));
        f->click(editor()->plusFiveButton());
        QCOMPARE(page->selectedPosition(), std::optional<int>(8));
        f->click(editor()->minusButton());
        // Minus removes the last row, which was the selected one, and no other row takes the
        // selection. Eight rows remain: the shirt, the trousers, the silk shirt and five copies of
        // the trousers.
        QCOMPARE(page->selectedPosition(), std::nullopt);
        QCOMPARE(page->lineList()->rowCount(), 8);
        // A copy has quantity 1 and the same dump as a line picked afresh.
        for (int i = 3; i < 8; ++i)
            QCOMPARE(dump(line(i)), dump(trousers()));

        // Deleting a row that is not selected asks first and leaves the selection on its line.
        f->clickRow(3);
        // Row 2 is the silk shirt, above the selected row 3. Once it is gone the selected copy has
        // moved up to position 2.
        f->clickDelete(2);
        QTRY_VERIFY(f->overlay->topDialog());
        QCOMPARE(page->selectedPosition(), std::optional<int>(3));
        QCOMPARE(f->confirmText(), QStringLiteral("将删除「真丝衬衫」。"));
        f->answerConfirm(true);
        QCOMPARE(page->lineList()->rowCount(), 7);
        QCOMPARE(page->selectedPosition(), std::optional<int>(2));

        // Cancelling asks, since garments were added; the cashier goes on.
        f->click(page->bottomBar()->cancelButton());
        QTRY_VERIFY(f->overlay->isShown(QStringLiteral("cancelGarments")));
        // This text counts pieces, not rows: the shirt's 6 and six single trousers make 12, on 7
        // rows.
        QCOMPARE(f->overlay->topDialog()->findChild<QLabel *>(QStringLiteral("cancelGarmentsText"))->text(),
                 QStringLiteral("您刚刚添加的 12 件衣物将不会保存。"));
        // This dialog has its own button names, which answerConfirm() does not look for, so the
        // button is found here.
        QTest::mouseClick(f->overlay->topDialog()->findChild<QPushButton *>(QStringLiteral("cancelGarmentsKeep")),
                          Qt::LeftButton);
        QTRY_VERIFY(!f->overlay->isShown(QStringLiteral("cancelGarments")));
        QVERIFY(!f->pageClosed());

        // Stash, clear, and restore after the store was closed and opened again.
        const QString stashed = dumpLines(page->allLines());
        f->click(page->bottomBar()->stashButton());
        // The stash and clear messages count rows, 7 here, where the cancel question counted 12
        // pieces.
        QTRY_COMPARE(f->toast(), QStringLiteral("已暂存 7 件衣物"));
        QCOMPARE(page->topBar()->chipLabels().size(), 1);
        f->click(page->bottomBar()->clearButton());
        QCOMPARE(f->confirmText(), QStringLiteral("将清空当前选中的 7 件衣物，清单将恢复为空。"));
        f->answerConfirm(true);
        QCOMPARE(f->toast(), QStringLiteral("已清空衣物清单"));
        QCOMPARE(page->lineList()->rowCount(), 0);
        f->click(page->topBar()->backButton());
        QTRY_VERIFY(f->pageClosed());
        // The page has closed and handed back no cart, which tells the caller to keep the one it
        // had.
        QCOMPARE(f->outcome(), std::nullopt);

        // The store is reopened between the two visits, so the chip on the next page can only come
        // from the saved slots.
        f->reopenStore();
        page = f->open();
        QCOMPARE(page->topBar()->chipLabels().size(), 1);
        f->click(page->topBar()->chip(0));
        // Restoring asks even over an empty list, and then counts 0.
        QCOMPARE(f->confirmText(), QStringLiteral("当前选中的 0 件衣物将被清空。\n如需保留，请先点击下方「暂存」按钮保存。"));
        f->answerConfirm(true);
        QCOMPARE(f->toast(), QStringLiteral("已恢复暂存清单"));
        // Compared line by line first, so that a failure names one garment; the comparison of the
        // whole list below also catches a difference in length.
        for (size_t i = 0; i < page->allLines().size(); ++i)
            QCOMPARE(dump(page->allLines()[i]), dump(Json::parse(stashed.toStdString())[i]));
        QCOMPARE(dumpLines(page->allLines()), stashed);
        // Restored lines count as added on this visit, not as the tab's own.
        QVERIFY(page->existingLines().empty());

        // "完成" checks the guide prices and hands the whole cart back.
        f->click(page->bottomBar()->finishButton());
        QTRY_VERIFY(f->pageClosed());
        const std::optional<CartLines> cart = f->outcome();
        QVERIFY(cart);
        QCOMPARE(int(cart->size()), 7);
        QCOMPARE(dump((*cart)[0]), dump(first));
        for (int i = 1; i < 7; ++i)
            QCOMPARE(dump((*cart)[size_t(i)]), dump(trousers()));
    }

    // The lines handed in and the lines added on the visit are kept apart: the first kind decides
    // nothing about asking on cancel and is not taken back by minus. Three visits on the same cart
    // end by cancel, by the back arrow and by finishing.
    void theTabsCartIsListedFirstAndKeptOnLeaving()
    {
        f = std::make_unique<GarmentsRig>();
        const CartLines tab{trousers(2), whiteShirt("白衬衫", 20, 0, 1, false, false, "")};
        AddGarmentsPage *page = f->open(memberCard(), tab);
        QCOMPARE(page->lineList()->rowCount(), 2);
        QCOMPARE(page->lineList()->row(0).quantity, QStringLiteral("x2"));
        // Opening with lines selects none of them, so the editor has nothing to show yet.
        QCOMPARE(page->selectedPosition(), std::nullopt);
        QVERIFY(editor()->showsPlaceholder());
        // Nothing added on this visit: "取消并返回" leaves at once.
        f->click(page->bottomBar()->cancelButton());
        QTRY_VERIFY(f->pageClosed());
        QCOMPARE(f->outcome(), std::nullopt);

        page = f->open(memberCard(), tab);
        f->addGarment(QStringLiteral("C-p3"), QStringLiteral("T恤"), QStringLiteral("白色"));
        // "−" in "逐一添加" takes back only lines added on this visit.
        f->clickRow(0);
        // The selected row is one of the tab's, so the count stays at 3; the added T恤 is not
        // removed in its place.
        f->click(editor()->minusButton());
        QCOMPARE(page->lineList()->rowCount(), 3);
        // The back arrow leaves without asking, even with added lines.
        f->click(page->topBar()->backButton());
        QTRY_VERIFY(f->pageClosed());
        QVERIFY(!f->overlay->topDialog());
        // The tab gets no cart from this visit, so the T恤 added here is lost and the next visit
        // starts from the two lines again.
        QCOMPARE(f->outcome(), std::nullopt);

        page = f->open(memberCard(), tab);
        f->addGarment(QStringLiteral("C-p3"), QStringLiteral("T恤"), QStringLiteral("白色"));
        f->click(page->bottomBar()->finishButton());
        QTRY_VERIFY(f->pageClosed());
        QCOMPARE(int(f->outcome()->size()), 3);
        // The tab's lines come first and come back exactly as they were handed in; the new one
        // follows them.
        QCOMPARE(dump(f->outcome()->at(0)), dump(tab[0]));
        QCOMPARE(dump(f->outcome()->at(1)), dump(tab[1]));
        QCOMPARE(f->outcome()->at(2)["name"], Json("T恤"));
    }

    // Follows one line through the ways a typed price can end: taken, unchanged, cleared, and
    // committed by leaving the field.
    void unitPriceCommits()
    {
        // The guide price is not enforced in this shop, so 8.00 for a garment priced at 10.00 is
        // accepted further down.
        f = std::make_unique<GarmentsRig>(GarmentsRig::ShopFlags{false, true});
        AddGarmentsPage *page = f->open();
        f->addGarment(QStringLiteral("C-p3"), QStringLiteral("T恤"), QStringLiteral("白色"));
        QTRY_COMPARE(page->unitPriceText().text(), QStringLiteral("10.00"));
        f->typeAndEnter(editor()->priceEdit(), QStringLiteral("12.3"));
        // 12.3 - 10. QCOMPARE allows doubles a small relative error, which covers that
        // subtraction; the Json comparison below is exact, so the stored price has to be 12.3
        // itself.
        QCOMPARE(page->priceAdjustment(), 2.3);
        QCOMPARE(line(0)["price"], Json(12.3));
        // A third decimal is not taken, and the rest is the price already set: nothing changes.
        f->overlay->hideToast();
        f->typeAndEnter(editor()->priceEdit(), QStringLiteral("12.304"));
        QCOMPARE(editor()->priceEdit()->text(), QStringLiteral("12.30"));
        // Hidden above, so an empty toast shows that this commit raised no message.
        QCOMPARE(f->toast(), QString());
        QCOMPARE(page->priceAdjustment(), 2.3);
        QCOMPARE(line(0)["price"], Json(12.3));
        // Less than half a cent off the price set is no change either, whatever reaches the field.
        editor()->priceEdit()->setText(QStringLiteral("12.304"));
        // setText() puts in what typing would have cut off. The price is 0.004 away from 12.30, so
        // the commit reports success and changes nothing.
        QVERIFY(page->commitPriceEdit());
        QCOMPARE(f->toast(), QString());
        QCOMPARE(page->priceAdjustment(), 2.3);
        // An empty field drops the adjustment and stays empty.
        f->typeAndEnter(editor()->priceEdit(), QString());
        QCOMPARE(page->priceAdjustment(), 0.0);
        QCOMPARE(page->unitPriceText().text(), QString());
        QCOMPARE(line(0)["price"], Json(10.0));
        // Leaving the field commits as Enter does.
        QLineEdit *edit = editor()->priceEdit();
        edit->setFocus();
        // The field is still empty from the step above, so 8 is the whole price, and 8 - 10 gives
        // an adjustment of -2.
        QTest::keyClicks(edit, QStringLiteral("8"));
        // Moving the focus to the remark is the commit; the check waits because the focus change
        // takes effect through events.
        editor()->remarkField()->lineEdit()->setFocus();
        QTRY_COMPARE(page->priceAdjustment(), -2.0);
        QCOMPARE(line(0)["price"], Json(8.0));
        // Shop allows low prices here: "完成" passes.
        f->click(page->bottomBar()->finishButton());
        QTRY_VERIFY(f->pageClosed());
    }

    // A product with no fine-wash price is still switched over: the cashier is told, the base
    // becomes 0 and the switch stays on. With white adding no surcharge, the line costs nothing.
    void fineWashWithoutAPrice()
    {
        f = std::make_unique<GarmentsRig>();
        AddGarmentsPage *page = f->open();
        f->addGarment(QStringLiteral("C-p4"), QStringLiteral("西裤"), QStringLiteral("白色"));
        f->click(editor()->fineWashSwitch());
        QCOMPARE(f->toast(), QStringLiteral("该商品未设置精洗价格"));
        QVERIFY(page->fineWash());
        QTRY_COMPARE(page->unitPriceText().text(), QStringLiteral("0.00"));
        QCOMPARE(line(0)["name"], Json("西裤-精洗"));
        QCOMPARE(line(0)["actualAmount"], Json(0.0));
    }

    // Here the card pays by use: the line costs the card's 15 a use, not the T恤's own price of 10
    // from the catalogue.
    void countCardLines()
    {
        f = std::make_unique<GarmentsRig>();
        AddGarmentsPage *page = f->open(countCardMap());
        f->addGarment(QStringLiteral("C-p3"), QStringLiteral("T恤"), QStringLiteral("白色"));
        QCOMPARE(line(0)["priceType"], Json("计次抵扣"));
        QCOMPARE(line(0)["is_free_times"], Json(true));
        QCOMPARE(line(0)["actualAmount"], Json(15.0));
        QCOMPARE(editor()->discountText(), QStringLiteral("折扣: 计次 ") + formatMoney(15));
        QVERIFY(!editor()->priceEdit()->isEnabled());
        // isVisibleTo() asks whether the widget would show if the editor did, so the answer does
        // not depend on the window being on screen.
        QVERIFY(editor()->countCardNote()->isVisibleTo(editor()));
        QVERIFY(!editor()->fixedPriceSwitch()->isVisibleTo(editor()));
        // The price never changes for a count card; fine wash still switches.
        QVERIFY(page->commitPriceEdit());
        // Called on the page because the switch is hidden for this card; the page itself ignores
        // the request.
        page->setFixedPrice(true);
        QVERIFY(!page->fixedPrice());
        f->click(editor()->fineWashSwitch());
        QVERIFY(page->fineWash());
        QCOMPARE(line(0)["name"], Json("T恤-精洗"));
        // Count-card lines are never refused by the guide price.
        f->click(page->bottomBar()->finishButton());
        QTRY_VERIFY(f->pageClosed());
    }

    // The guide price is checked at three moments: on finishing, on a price commit and on
    // switching the fixed price off. Each refusal leaves the page, the price or the switch as it
    // was.
    void finishStopsAtALineBelowTheGuidePrice()
    {
        f = std::make_unique<GarmentsRig>();
        // A fixed price of 20 - 10 = 10 against the shirt's guide price of 20 × 0.8 = 16.
        Json low = whiteShirt("白衬衫", 20, -10, 1, false, true, "");
        // Both lines are handed in, not added here, so finishing checks the tab's lines as well.
        // The trousers at exactly 20 pass and the shirt behind them stops it.
        AddGarmentsPage *page = f->open(memberCard(), {trousers(), low});
        f->click(page->bottomBar()->finishButton());
        QCOMPARE(f->toast(), QStringLiteral("价格过低！「白衬衫」 最终单价 10.00 低于会员指导价 16.00"));
        QVERIFY(!f->pageClosed());
        // In the editor: 西裤 at 25 has the guide price 20 at 8折. Any discounted price under 25
        // falls below it; a fixed price down to 20 does not.
        f->clickRow(0);
        QTRY_COMPARE(page->unitPriceText().text(), QStringLiteral("25.00"));
        // 24 × 0.8 = 19.2, under 20.
        f->typeAndEnter(editor()->priceEdit(), QStringLiteral("24"));
        QCOMPARE(f->toast(), QStringLiteral("价格过低！「西裤」 最终单价 19.20 低于会员指导价 20.00"));
        QCOMPARE(page->unitPriceText().text(), QStringLiteral("25.00"));
        f->click(editor()->fixedPriceSwitch());
        QVERIFY(page->fixedPrice());
        // A fixed price is compared without the discount: 21 is not under 20, so it passes with an
        // adjustment of 21 - 25 = -4.
        f->typeAndEnter(editor()->priceEdit(), QStringLiteral("21"));
        QCOMPARE(page->priceAdjustment(), -4.0);
        f->typeAndEnter(editor()->priceEdit(), QStringLiteral("19.99"));
        QCOMPARE(f->toast(), QStringLiteral("价格过低！「西裤」 最终单价 19.99 低于会员指导价 20.00"));
        QCOMPARE(page->priceAdjustment(), -4.0);
        // Switching the fixed price off would price 21 at 8折: refused, the switch stays on.
        f->overlay->hideToast();
        // 21 × 0.8 = 16.8 is under 20.
        f->click(editor()->fixedPriceSwitch());
        QCOMPARE(f->toast(), QStringLiteral("价格过低！「西裤」 最终单价 16.80 低于会员指导价 20.00"));
        QVERIFY(page->fixedPrice());
        // The click had already flipped the widget, so it is checked apart from the page: both
        // have to be back on.
        QVERIFY(editor()->fixedPriceSwitch()->isChecked());
    }

    // Photo results become lines in their own order, and those whose product is not in the
    // catalogue are left out. The selection depends on how many were added.
    void photoIntakeAppendsTheMatchedPhotos()
    {
        f = std::make_unique<GarmentsRig>();
        AddGarmentsPage *page = f->open();
        // The second entry names a product that does not exist, so four photos give three lines.
        // Some entries lack details, parts or effects, and they are accepted all the same.
        f->photoResults = Json::array({{{"id", "p1"}, {"color", "红色"}, {"details", ""}, {"parts", ""}, {"effects", ""},
                                        {"photo_local_path", "/tmp/a.jpg"}},
                                       {{"id", "gone"}, {"color", ""}, {"photo_local_path", "/tmp/b.jpg"}},
                                       {{"id", "p3"}, {"color", ""}, {"photo_local_path", "/tmp/c.jpg"}},
                                       {{"id", "p4"}, {"color", "白色"}, {"photo_local_path", "/tmp/d.jpg"}}});
        f->click(page->lineList()->photoButton());
        QTRY_COMPARE(page->lineList()->rowCount(), 3);
        QCOMPARE(f->toast(), QStringLiteral("已加入 3 件衣物"));
        // With several lines added at once none is selected; the single photo below is selected,
        // at position 3.
        QCOMPARE(page->selectedPosition(), std::nullopt);
        QCOMPARE(line(0)["photo_local_path"], Json("/tmp/a.jpg"));
        // The photo paths show the order: b.jpg is skipped and d.jpg moves up to the third line.
        QCOMPARE(line(2)["photo_local_path"], Json("/tmp/d.jpg"));
        f->photoResults = Json::array({{{"id", "p2"}, {"color", ""}, {"photo_local_path", "/tmp/e.jpg"}}});
        f->click(page->lineList()->photoButton());
        QTRY_COMPARE(page->lineList()->rowCount(), 4);
        QCOMPARE(page->selectedPosition(), std::optional<int>(3));
        f->photoResults = Json::array({{{"id", "gone"}}});
        f->click(page->lineList()->photoButton());
        // When no photo matches, the list stays as it is and the message differs from the one for
        // added lines.
        QTRY_COMPARE(f->toast(), QStringLiteral("未找到对应商品，请刷新后重试"));
        QCOMPARE(page->lineList()->rowCount(), 4);
    }

    // "逐一添加" is on by default, so plus appends a copy. The red colour brings a surcharge, and the
    // equal dumps show that the copy has it as well.
    void copiesArePricedLikeTheirLine()
    {
        f = std::make_unique<GarmentsRig>();
        AddGarmentsPage *page = f->open();
        f->addGarment(QStringLiteral("SH01"), QStringLiteral("白衬衫"), QStringLiteral("红色"));
        f->click(editor()->plusButton());
        QCOMPARE(page->lineList()->rowCount(), 2);
        QCOMPARE(dump(line(1)), dump(line(0)));
    }

    void rePickingKeepsTheLinesChoices()
    {
        f = std::make_unique<GarmentsRig>();
        AddGarmentsPage *page = f->open();
        f->addGarment(QStringLiteral("SH01"), QStringLiteral("白衬衫"), QStringLiteral("红色"));
        // Turned off so that the two clicks on plus raise the quantity to 3 and leave a single
        // row.
        f->click(editor()->addOneByOneBox());
        f->click(editor()->plusButton());
        f->click(editor()->plusButton());
        typeText(editor()->remarkField()->lineEdit(), QStringLiteral("轻洗"));
        // Opens the picker for the existing line, so confirming it replaces that line and does not
        // append another.
        f->clickEdit(0);
        GarmentPickerDialog *dialog = f->waitForPicker();
        QVERIFY(dialog);
        f->clickTab(QStringLiteral("品牌"));
        // The brand options appear some time after the tab is clicked; the option has to exist
        // before it can be clicked.
        QTRY_VERIFY(f->optionIndex(dialog->grid("brand"), QStringLiteral("小牌")) >= 0);
        f->clickOption("brand", QStringLiteral("小牌"));
        QTest::mouseClick(dialog->confirmButton(), Qt::LeftButton);
        QTRY_COMPARE(f->toast(), QStringLiteral("已保存修改"));
        QCOMPARE(page->lineList()->rowCount(), 1);
        // Quantity and remark come from the old line. The picked brand is joined to the remark
        // after a comma, so the typed part is not lost.
        QCOMPARE(line(0)["quantity"], Json(3));
        QCOMPARE(line(0)["remark"], Json("轻洗,品牌:小牌"));
        QCOMPARE(page->selectedPosition(), std::optional<int>(0));
    }

    // Follows the slots through saving, dropping the oldest, deleting and switching. The chips and
    // the stored slots are both checked, since the page has to keep the two in step.
    void stashSlots()
    {
        f = std::make_unique<GarmentsRig>();
        ManualClock manual;
        // The chips show the time of saving, so the test sets the clock itself. The scope is
        // declared after the clock it uses and is therefore destroyed before it.
        ScopedClock scoped(manual);
        manual.setLocal(QDateTime(QDate::currentDate().addDays(-2), QTime(18, 30)));
        AddGarmentsPage *page = f->open();
        QVERIFY(!page->bottomBar()->stashButton()->isEnabled()); // nothing to stash
        // The button is disabled, so the save is called directly. It has to refuse by itself and
        // leave the key unwritten, not store an empty slot.
        spawnGuarded(page->saveStash());
        QCOMPARE(f->toast(), QStringLiteral("没有可暂存的衣物"));
        QVERIFY(!KVStore::instance().containsKey(QString::fromLatin1(kStashSlotsKey)));
        f->addGarment(QStringLiteral("C-p3"), QStringLiteral("T恤"), QStringLiteral("白色"));
        for (int i = 0; i < 4; ++i) {
            // Saves at 09:05, 09:06, 09:07 and 09:08. The slots are from today, so their chips
            // show the time without a date.
            manual.setLocal(QDateTime(QDate::currentDate(), QTime(9, 5 + i)));
            f->click(page->bottomBar()->stashButton());
        }
        // The fourth save dropped the oldest; the newest stands first.
        QCOMPARE(page->topBar()->chipLabels(), (QStringList{"09:08", "09:07", "09:06"}));
        QCOMPARE(int(readStashSlots().entries.size()), 3);
        // A typed, uncommitted price is saved with the line.
        f->typeAndEnter(editor()->priceEdit(), QString()); // nothing to change yet
        QLineEdit *edit = editor()->priceEdit();
        edit->setFocus();
        edit->selectAll();
        // No Enter follows, so the price is still only text in the field when the stash button is
        // clicked.
        QTest::keyClicks(edit, QStringLiteral("11"));
        f->click(page->bottomBar()->stashButton());
        // The newest slot is at the front. It pushed out the 09:06 one, leaving the 11.00 line,
        // 09:08 and 09:07.
        QCOMPARE(readStashSlots().entries.front().items->at(0)["price"], Json(11.0));
        // Deleting asks with the slot's size; cancelling keeps it.
        f->click(page->topBar()->chipClose(1));
        QCOMPARE(f->confirmText(), QStringLiteral("该暂存包含 1 件衣物，删除后无法恢复。"));
        f->answerConfirm(false);
        QCOMPARE(int(readStashSlots().entries.size()), 3);
        // Removes the 09:08 slot, so position 1 is now the one from 09:07.
        f->click(page->topBar()->chipClose(1));
        f->answerConfirm(true);
        QCOMPARE(f->toast(), QStringLiteral("已删除暂存"));
        QCOMPARE(int(readStashSlots().entries.size()), 2);
        QCOMPARE(page->topBar()->chipLabels().size(), 2);
        // Switching while the page holds lines counts them and replaces them.
        f->click(page->topBar()->chip(1));
        QCOMPARE(f->confirmText(), QStringLiteral("当前选中的 1 件衣物将被清空。\n如需保留，请先点击下方「暂存」按钮保存。"));
        f->answerConfirm(true);
        // The 09:07 slot was saved before 11 was typed, so the price goes back to 10. This shows
        // that the line on the page was replaced and not kept.
        QCOMPARE(line(0)["price"], Json(10.0));
    }

    // A stored slot may lack prices or contradict itself, so lines whose product is known are
    // priced again from the catalogue when they are restored.
    void aStashWrittenByTheOrdersTabIsRepriced()
    {
        f = std::make_unique<GarmentsRig>();
        // The first item's name says fine wash while its flag says no, and it has no prices. The
        // second has a product id that the catalogue does not know.
        const Json stash = Json::array(
            {{{"savedAt", "2025-03-07T18:30:00.000"},
              {"items", Json::array({{{"id", "p1"}, {"name", "白衬衫-精洗"}, {"is_adv_wash", false}, {"quantity", 2},
                                      {"color", "红色"}, {"details", ""}},
                                     {{"id", "gone"}, {"name", "旧货"}, {"quantity", 1}, {"actualAmount", 9.5}}})}}});
        // Written straight to the store before the page opens, since the page reads the slots on
        // opening.
        KVStore::instance().setString(QString::fromLatin1(kStashSlotsKey), QString::fromStdString(stash.dump()));
        AddGarmentsPage *page = f->open();
        // A slot from another day shows the date in front of the time.
        QCOMPARE(page->topBar()->chipLabels(), (QStringList{"03-07 18:30"}));
        f->click(page->topBar()->chip(0));
        f->answerConfirm(true);
        QCOMPARE(line(0)["name"], Json("白衬衫-精洗"));
        // The suffix in the name wins over the stored flag, so the line is priced at the fine-wash
        // base of 35.
        QCOMPARE(line(0)["is_adv_wash"], Json(true));
        QCOMPARE(line(0)["surcharges"].size(), size_t(1)); // recomputed: the red colour
        // 35 × 2 × 0.8 = 56, plus 5 for the colour, which is charged once for the line and not per
        // piece: 61.
        QCOMPARE(line(0)["actualAmount"], Json(35 * 2 * 0.8 + 5));
        // A product no longer listed comes back as it was stored.
        QCOMPARE(line(1)["actualAmount"], Json(9.5));
        // The stored item had no remark; the restored line has an empty one, so later code finds
        // the key.
        QCOMPARE(line(1)["remark"], Json(""));
        QCOMPARE(page->addedLines().size(), size_t(2));
    }

    // Each row is one run of the test below, with the text found under the stash key and the key
    // it should be moved to.
    void anUnreadableStashIsKeptAsideAndCountsEmpty_data()
    {
        QTest::addColumn<QString>("stored");
        QTest::addColumn<QString>("earlierBackup"); // what the backup key held before; empty: none
        QTest::addColumn<QString>("backupKey");
        // Cut off inside a string, so parsing fails.
        QTest::newRow("not JSON") << QStringLiteral("[{\"savedAt\":\"2025-03") << QString()
                                  << QString::fromLatin1(kUnreadableStashKey);
        // Parses without error but is an object where a list of slots is expected.
        QTest::newRow("not a list") << QStringLiteral("{\"savedAt\":\"x\"}") << QString()
                                    << QString::fromLatin1(kUnreadableStashKey);
        // The usual backup key is taken, so the text goes to the same key with _2 and the older
        // backup is not overwritten.
        QTest::newRow("an earlier backup stays") << QStringLiteral("nonsense") << QStringLiteral("older")
                                                 << QString::fromLatin1(kUnreadableStashKey) + QStringLiteral("_2");
    }
    void anUnreadableStashIsKeptAsideAndCountsEmpty()
    {
        QFETCH(QString, stored);
        QFETCH(QString, earlierBackup);
        QFETCH(QString, backupKey);
        f = std::make_unique<GarmentsRig>();
        QStringList log;
        // Has to be in place before the page opens, because the slots are read and the messages
        // written then. The list it fills is declared first and so outlives it.
        DebugConsoleCapture capture([&log](const QString &line) { log << line; });
        const QString key = QString::fromLatin1(kStashSlotsKey);
        // Set after the rig was built, which provides the store, and before open() reads it.
        KVStore::instance().setString(key, stored);
        if (!earlierBackup.isEmpty())
            KVStore::instance().setString(QString::fromLatin1(kUnreadableStashKey), earlierBackup);
        AddGarmentsPage *page = f->open();
        QVERIFY(page->topBar()->chipLabels().isEmpty());
        // The backup holds the text exactly as it was found, so nothing of it is lost.
        QCOMPARE(KVStore::instance().getString(backupKey), std::optional<QString>(stored));
        QVERIFY(log.contains(QStringLiteral("暂存数据无法解析，已移到 ") + backupKey));
        // The failure is logged once per opening, not again for the same text.
        QVERIFY(log.filter(QStringLiteral("加载暂存状态失败: ")).size() == 1);
        if (!earlierBackup.isEmpty())
            QCOMPARE(KVStore::instance().getString(QString::fromLatin1(kUnreadableStashKey)),
                     std::optional<QString>(earlierBackup));
        // Stashing works again at once.
        f->addGarment(QStringLiteral("C-p3"), QStringLiteral("T恤"), QStringLiteral("白色"));
        f->click(page->bottomBar()->stashButton());
        QCOMPARE(f->toast(), QStringLiteral("已暂存 1 件衣物"));
        // The slot just saved is the only one: the unreadable text no longer stands under the key
        // and does not block the write.
        QCOMPARE(int(readStashSlots().entries.size()), 1);
        QCOMPARE(page->topBar()->chipLabels().size(), 1);
    }

    // What the chips show must match what the store holds, so a refused write may change neither.
    // The cart on the page survives as well.
    void aFailedStashWriteSaysSoAndKeepsTheCart()
    {
        f = std::make_unique<GarmentsRig>();
        auto owned = std::make_unique<RefusingStore>();
        // Ownership moves to KVStore below; the raw pointer is kept to flip the switch and holds
        // while that store stays installed.
        RefusingStore *store = owned.get();
        // The rig's store on disk is dropped before the one in memory takes its place.
        KVStore::resetForTesting();
        KVStore::installForTesting(std::move(owned));
        // Set before the page opens, so the first stash attempt already meets a store that
        // refuses.
        store->refuse = true;
        AddGarmentsPage *page = f->open();
        f->addGarment(QStringLiteral("C-p3"), QStringLiteral("T恤"), QStringLiteral("白色"));
        f->click(page->bottomBar()->stashButton());
        QCOMPARE(f->toast(), QStringLiteral("暂存失败，请重试"));
        QVERIFY(page->topBar()->chipLabels().isEmpty()); // no slot that a restart would not find
        QCOMPARE(page->allLines().size(), size_t(1));
        // The same page and cart try again without reopening, and the save goes through.
        store->refuse = false;
        f->click(page->bottomBar()->stashButton());
        QCOMPARE(f->toast(), QStringLiteral("已暂存 1 件衣物"));
        QCOMPARE(page->topBar()->chipLabels().size(), 1);
        // A delete that cannot be stored keeps the slot, on screen and in the store.
        store->refuse = true;
        f->click(page->topBar()->chipClose(0));
        // Even removing the last slot is done by writing the list anew: erase() does not throw in
        // this store, so the failure shows that write() was used.
        f->answerConfirm(true);
        QCOMPARE(f->toast(), QStringLiteral("删除暂存失败，请重试"));
        QCOMPARE(page->topBar()->chipLabels().size(), 1);
        // Read back from the store, not from the page, to show that the stored slot is still
        // there.
        QCOMPARE(int(readStashSlots().entries.size()), 1);
    }

    // Two overlapping reloads must lead to a single request, which the server's count shows.
    void aSecondReloadDuringOneIsIgnored()
    {
        f = std::make_unique<GarmentsRig>();
        AddGarmentsPage *page = f->open();
        // Taken after open(), whose own loading has already asked for the products.
        const int before = f->server.count(QStringLiteral("/products"));
        // The 200 ms delay keeps the first reload running while the second call comes in.
        f->server.answerNext(QStringLiteral("/products"), fake::FakeResponse::data(fixtureProducts()).after(200));
        f->click(page->topBar()->refreshButton());
        QVERIFY(f->overlay->isLoadingShown());
        QCOMPARE(f->overlay->loadingText(), QStringLiteral("刷新基础数据..."));
        QVERIFY(page->isRefreshing());
        // Called on the page directly while the loading overlay is up, so the page's own guard is
        // what is tested.
        spawnGuarded(page->refreshBaseData());
        QTRY_VERIFY(!page->isRefreshing());
        QCOMPARE(f->toast(), QStringLiteral("数据已更新"));
        // The overlay is gone once the first reload ends; the ignored call has not left it
        // standing.
        QVERIFY(!f->overlay->isLoadingShown());
        QCOMPARE(f->server.count(QStringLiteral("/products")), before + 1);
    }
};

// Creates the application and runs the slots. The class declares Q_OBJECT in this source, so its
// moc code is included right after.
QTEST_MAIN(AddGarmentsPageTest)
#include "test_add_garments_page.moc"
