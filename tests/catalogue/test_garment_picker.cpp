// The garment picker page driven like a cashier: clicks on categories, products, tiles and
// buttons, with the catalogue served by the fake server and the stores in a temporary home.

#include "picker_fixture.h"

#include "catalogue/option_picker_grid.h"
#include "catalogue/product_style_search.h"
#include "core/clock.h"
#include "core/debug_console.h"
#include "core/kv_store.h"
#include "core/preferences_store.h"
#include "core/startup_log.h"
#include "ui/elided_label.h"
#include "ui/overlay.h"
#include "ui/pos_text_field.h"

#include <QFile>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QTest>
#include <QToolButton>

#include <stdexcept>
#include <utility>

namespace {

// Names come back in display order, so comparing them with a literal list checks sorting as well
// as filtering.
QStringList shownNames(ProductStyleSearch *area)
{
    QStringList out;
    for (int i = 0; i < area->shownCount(); ++i)
        out << area->shownProduct(i)->name;
    return out;
}

QStringList rootNames(GarmentPickerDialog *picker)
{
    // A category without a "name" key contributes an empty string instead of being skipped, so the
    // result keeps one entry per root.
    QStringList out;
    for (const Json &r : picker->rootList())
        out << QString::fromStdString(r.value("name", ""));
    return out;
}

// Chinese text arrives from the input method as a committed string.
void typeChinese(QWidget *edit, const QString &text)
{
    edit->setFocus();
    QInputMethodEvent event;
    event.setCommitString(text);
    // sendEvent delivers synchronously, so the committed text has been handled by the time this
    // returns and the caller can check the field at once.
    QApplication::sendEvent(edit, &event);
}

// Builds a count card with the given list of allowed styles. An entry such as "上衣::衬衫" names a
// category and a style; with an empty array the tests can still pick ordinary products.
Json countCard(Json allowed)
{
    return {{"type", "计次卡"}, {"sys_card", {{"allowed_styles", std::move(allowed)}}}};
}

// A file that cannot be opened reads as an empty string, so a missing log makes the caller's
// contains() check fail instead of stopping the test here.
QString readText(const QString &path)
{
    QFile f(path);
    return f.open(QIODevice::ReadOnly) ? QString::fromUtf8(f.readAll()) : QString();
}

// The text after `prefix` of the first captured line that starts with it.
QString lineAfter(const QStringList &lines, const QString &prefix)
{
    // When no line matches, the result is an empty string. Callers therefore check the content of
    // one result before comparing two, or two missing lines would count as equal.
    for (const QString &l : lines)
        if (l.startsWith(prefix))
            return l.mid(prefix.size());
    return {};
}

} // namespace

// Qt Test runs init(), one test slot, then cleanup(), and repeats this for each slot. A failing
// QCOMPARE or QVERIFY returns from the function it stands in, so the later steps of a slot may
// rely on the earlier ones having held.
class TestGarmentPicker : public QObject {
    Q_OBJECT
private:
    std::unique_ptr<PickerFixture> f;

private slots:
    void init() { f = std::make_unique<PickerFixture>(); }
    // Destroying the fixture here means the old one is gone before init() builds the next. With
    // the assignment in init() alone, the new fixture would be constructed while the old one was
    // still alive, and both work with process-wide stores.
    void cleanup() { f.reset(); }

    void fullPickThroughTheDialog()
    {
        GarmentPickerDialog *picker = f->open();
        // The replies arrive through the event loop. QTRY_VERIFY keeps it running until the
        // condition holds or a timeout passes; a plain QVERIFY would look before any data had come
        // in.
        QTRY_VERIFY(!picker->isLoading());
        // The first category and its first style are chosen; products by "od" descending.
        QCOMPARE(rootNames(picker), (QStringList{"上衣", "裤装", "服务"}));
        // Comparing whole optionals makes an unset selection a normal test failure instead of a
        // dereference of an empty value.
        QCOMPARE(picker->selectedCategoryId(), std::optional<qint64>(1));
        QCOMPARE(picker->selectedSubcategoryId(), std::optional<qint64>(12));
        QCOMPARE(shownNames(picker->productArea()), (QStringList{"真丝衬衫", "白衬衫"}));
        QVERIFY(!picker->confirmButton()->isEnabled());
        QCOMPARE(picker->bottomText(), QStringLiteral("请选择衣物款式"));

        f->clickProduct(QStringLiteral("白衬衫"));
        // Picking moves the page on by itself: a product leads to tab 1 (colours) and a colour to
        // tab 2 (details). Details allow several values, so the test leaves that tab with an
        // explicit click.
        QCOMPARE(picker->currentTab(), 1);
        QCOMPARE(picker->bottomText(), QStringLiteral("白衬衫 标准 20.00    精洗 35.00"));
        // Surcharges drop trailing zeros ("+¥5", "+¥2.5"), while the prices in the bottom bar keep
        // two decimals ("20.00").
        QCOMPARE(picker->grid("color")->subtitleOf(QStringLiteral("红色")), QStringLiteral("+¥5"));
        QCOMPARE(picker->grid("detail")->subtitleOf(QStringLiteral("污渍")), QStringLiteral("+¥2.5"));
        f->clickOption("color", QStringLiteral("红色"));
        QCOMPARE(picker->currentTab(), 2);
        f->clickOption("detail", QStringLiteral("破洞"));
        f->clickOption("detail", QStringLiteral("污渍"));
        // Several details share one text field, joined by an ASCII comma in the order they were
        // clicked.
        QCOMPARE(picker->field("detail")->text(), QStringLiteral("破洞,污渍"));
        QVERIFY(picker->grid("detail")->isShownSelected(f->optionIndex(picker->grid("detail"), QStringLiteral("污渍"))));
        f->clickTab(QStringLiteral("配饰"));
        f->clickOption("part", QStringLiteral("腰带"));
        f->clickTab(QStringLiteral("品牌"));
        QCOMPARE(picker->currentTab(), 5);
        QTRY_VERIFY(picker->grid("brand")->hasImage(QStringLiteral("古驰"))); // the brands arrive with their own request
        QVERIFY(!picker->grid("brand")->hasImage(QStringLiteral("小牌"))); // letter tile instead
        QCOMPARE(picker->grid("brand")->subtitleOf(QStringLiteral("古驰")), QStringLiteral("¥5000–¥30000"));
        f->clickOption("brand", QStringLiteral("古驰"));
        // A priced brand opens the luxury warning, which only its button closes.
        QTRY_VERIFY(f->overlay->isShown(QStringLiteral("luxury_warning")));
        // The dialog is fetched after the wait above has seen it, because before that the top
        // dialog could be missing or a different one. Its parts are then found by object name, so
        // renaming them breaks this test.
        QWidget *warning = f->overlay->topDialog();
        QCOMPARE(warning->findChild<QLabel *>(QStringLiteral("luxuryPriceRange"))->text(),
                 QStringLiteral("参考价 ¥5000–¥30000"));
        QTest::mouseClick(warning->findChild<QPushButton *>(QStringLiteral("luxuryAcknowledge")), Qt::LeftButton);
        QTRY_VERIFY(!f->overlay->isShown(QStringLiteral("luxury_warning")));

        QTest::mouseClick(picker->confirmButton(), Qt::LeftButton);
        QTRY_VERIFY(f->closed());
        // The values are positional and must follow the member order of PickedGarment. The seventh
        // is empty because nothing in this test fills it.
        const PickedGarment expected{QStringLiteral("p1"), QStringLiteral("白衬衫"), QStringLiteral("件"),
                                     QStringLiteral("红色"), QStringLiteral("破洞,污渍"), QStringLiteral("腰带"),
                                     QString(), QStringLiteral("古驰")};
        QCOMPARE(f->outcome(), std::optional(expected));
        const Json j = f->outcome()->toJson();
        // Key order is part of the contract: the id has to come first. The size check then shows
        // that the member left empty still gets a key, since all eight are present.
        QCOMPARE(QString::fromStdString(j.begin().key()), QStringLiteral("id"));
        QCOMPARE(j.size(), size_t(8));

        // Every choice was counted in the preferences store (brands are not).
        PreferencesStore &prefs = PreferencesStore::shared();
        // value_or("") turns a counter that was not written into empty text, so the comparison
        // fails cleanly instead of dereferencing an empty optional. Products are counted by id,
        // options by their visible text.
        QCOMPARE(parseUsageCounts(prefs.getString("product_usage_counts").value_or("")).count("p1"), 1);
        QCOMPARE(parseUsageCounts(prefs.getString("color_usage_counts").value_or("")).count("红色"), 1);
        const UsageCounts details = parseUsageCounts(prefs.getString("detail_usage_counts").value_or(""));
        QCOMPARE(details.count("破洞"), 1);
        QCOMPARE(details.count("污渍"), 1);
        QCOMPARE(parseUsageCounts(prefs.getString("part_usage_counts").value_or("")).count("腰带"), 1);
    }

    void validationToasts()
    {
        GarmentPickerDialog *picker = f->open(countCard(Json::array()));
        QTRY_VERIFY(!picker->isLoading());
        // Called directly because the confirm button is disabled while no product is chosen, so a
        // click could not reach this check.
        picker->confirmGarmentChoice();
        QCOMPARE(f->toast(), QStringLiteral("请先选择具体衣物"));
        f->clickProduct(QStringLiteral("白衬衫"));
        // With a product chosen the button works even though the colour is missing; the refusal
        // comes as a toast and the page stays open.
        QTest::mouseClick(picker->confirmButton(), Qt::LeftButton);
        QCOMPARE(f->toast(), QStringLiteral("请选择或输入颜色"));
        QVERIFY(!f->closed());
        // A typed colour is as good as a chosen one.
        typeChinese(picker->grid("color")->field()->lineEdit(), QStringLiteral("米色"));
        QCOMPARE(picker->field("color")->text(), QStringLiteral("米色"));
        QTest::mouseClick(picker->confirmButton(), Qt::LeftButton);
        QTRY_VERIFY(f->closed());
        QCOMPARE(f->outcome()->color, QStringLiteral("米色"));
    }

    // The same product p5 is accepted without a card in virtualProductNeedsNoColour, so the
    // refusal here comes from the count card. The second argument of open() is the order line
    // being edited, which also changes the button's label.
    void virtualProductOnCountCardIsRefused()
    {
        // Editing restores the virtual product (the lookup is not restricted) but cannot confirm.
        GarmentPickerDialog *picker = f->open(countCard(Json::array()), Json{{"id", "p5"}, {"color", "无"}});
        QTRY_VERIFY(!picker->isLoading());
        QCOMPARE(picker->selectedProduct()->id, QStringLiteral("p5"));
        QCOMPARE(picker->confirmButton()->text(), QStringLiteral("保存修改"));
        QTest::mouseClick(picker->confirmButton(), Qt::LeftButton);
        QCOMPARE(f->toast(), QStringLiteral("计次卡不允许选择虚拟商品"));
        QVERIFY(!f->closed());
    }

    void virtualProductNeedsNoColour()
    {
        GarmentPickerDialog *picker = f->open();
        QTRY_VERIFY(!picker->isLoading());
        f->clickCategory(QStringLiteral("服务"));
        QCOMPARE(shownNames(picker->productArea()), (QStringList{"加急费"}));
        f->clickProduct(QStringLiteral("加急费"));
        QCOMPARE(picker->field("color")->text(), QStringLiteral("无"));
        // The colour was filled in with "无" automatically. Clearing it proves that confirming
        // works because a virtual product needs no colour, not because the field happened to hold
        // text.
        picker->field("color")->clear();
        QTest::mouseClick(picker->confirmButton(), Qt::LeftButton);
        QTRY_VERIFY(f->closed());
        QCOMPARE(f->outcome()->id, QStringLiteral("p5"));
        QCOMPARE(f->outcome()->unit, QStringLiteral("次"));
    }

    void countCardFilteringAndBadge()
    {
        GarmentPickerDialog *picker = f->open(countCard({"上衣::衬衫"}));
        QTRY_VERIFY(!picker->isLoading());
        // 上衣 through its shirts; 服务 through its free check (price 0.01 or less); not 裤装.
        QCOMPARE(rootNames(picker), (QStringList{"上衣", "服务"}));
        // The badge marks a category that a card rule matched. 服务 is listed just for its free
        // product, so it gets none.
        QVERIFY(picker->hasCountBadge(picker->rootList()[0]));
        QVERIFY(!picker->hasCountBadge(picker->rootList()[1]));
        QCOMPARE(picker->productArea()->styleChips().size(), 1);
        QCOMPARE(picker->productArea()->styleChips()[0]->text(), QStringLiteral("衬衫"));
        f->clickCategory(QStringLiteral("服务"));
        QCOMPARE(picker->productArea()->styleChips().size(), 1);
        // 加急费 belongs to this category too, but it is virtual and therefore hidden under a count
        // card.
        QCOMPARE(shownNames(picker->productArea()), (QStringList{"免费检查"}));
        // A search finds only what the card may pay for.
        QTest::keyClicks(picker->searchField()->lineEdit(), QStringLiteral("pcp"));
        // 服务 is still the chosen category, yet the shirts are found as well: the search covers all
        // categories, with the card's filter still applied.
        QCOMPARE(shownNames(picker->productArea()), (QStringList{"真丝衬衫", "白衬衫", "免费检查"}));

        // Rules that match nothing leave only the categories of free, non-virtual products.
        f->picker->popDialog();
        // A rule may also name a category alone, without "::". The local pointer is replaced here
        // because the popped dialog must not be used again.
        picker = f->open(countCard({"外套"}));
        QTRY_VERIFY(!picker->isLoading());
        QCOMPARE(rootNames(picker), (QStringList{"服务"}));
        QVERIFY(!picker->hasCountBadge(picker->rootList()[0]));
    }

    void searchAcrossCategories()
    {
        GarmentPickerDialog *picker = f->open();
        QTRY_VERIFY(!picker->isLoading());
        f->clickCategory(QStringLiteral("裤装"));
        // A product is chosen first so that the search has a selection to clear. The click moves
        // on to the colour tab, hence the return to 衣物 before typing.
        f->clickProduct(QStringLiteral("西裤"));
        f->clickTab(QStringLiteral("衣物"));
        // Mixed case checks that matching ignores case while the result bar repeats the text
        // exactly as typed.
        QTest::keyClicks(picker->searchField()->lineEdit(), QStringLiteral("sH0"));
        QVERIFY(!picker->selectedProduct());
        QCOMPARE(picker->currentTab(), 0);
        QCOMPARE(shownNames(picker->productArea()), (QStringList{"真丝衬衫", "白衬衫"}));
        QCOMPARE(picker->productArea()->searchBarText(), QStringLiteral("全局搜索结果: \"sH0\" 2 项"));
        // keyClicks appends to what the field already holds, so the query becomes "sH0zz".
        QTest::keyClicks(picker->searchField()->lineEdit(), QStringLiteral("zz"));
        QCOMPARE(picker->productArea()->messageText(), QStringLiteral("未找相关产品 \"sH0zz\""));
        QCOMPARE(picker->productArea()->searchBarText(), QStringLiteral("全局搜索结果: \"sH0zz\" 0 项"));
        QTest::mouseClick(picker->productArea()->findChild<QPushButton *>(QStringLiteral("clearSearch")), Qt::LeftButton);
        QCOMPARE(picker->searchField()->text(), QString());
        // Clearing the search brings back the list of the category chosen before it, but not the
        // product that was selected there.
        QCOMPARE(shownNames(picker->productArea()), (QStringList{"西裤"}));
        QVERIFY(!picker->selectedProduct());
    }

    void editingRestoresTheLine()
    {
        // A stored line differs from what the picker writes: details are separated by "、", parts
        // may be null, and the brand sits inside the remark after "品牌:", here with a trailing
        // space that has to be trimmed.
        const Json line = {{"id", "p1"}, {"color", "白色"}, {"details", "破洞、污渍"}, {"parts", nullptr},
                           {"remark", "加急、品牌: 古驰 "}};
        GarmentPickerDialog *picker = f->open(nullptr, line);
        QTRY_VERIFY(!picker->isLoading());
        QCOMPARE(picker->selectedProduct()->id, QStringLiteral("p1"));
        // The line carries no category, so both the category and the style are found from the
        // product itself.
        QCOMPARE(picker->selectedCategoryId(), std::optional<qint64>(1));
        QCOMPARE(picker->selectedSubcategoryId(), std::optional<qint64>(12));
        QCOMPARE(picker->field("brand")->text(), QStringLiteral("古驰"));
        // Choosing the second value again removes it; once more adds it back with ",".
        f->clickTab(QStringLiteral("细节"));
        f->clickOption("detail", QStringLiteral("污渍"));
        QCOMPARE(picker->field("detail")->text(), QStringLiteral("破洞"));
        f->clickOption("detail", QStringLiteral("污渍"));
        QCOMPARE(picker->field("detail")->text(), QStringLiteral("破洞,污渍"));
        QTest::mouseClick(picker->confirmButton(), Qt::LeftButton);
        QTRY_VERIFY(f->closed());
        QCOMPARE(f->outcome()->color, QStringLiteral("白色"));
        // The null parts of the stored line come back as an empty string.
        QCOMPARE(f->outcome()->parts, QString());
        QCOMPARE(f->outcome()->brand, QStringLiteral("古驰"));
    }

    void editingAProductThatLeftTheCatalogue()
    {
        // The returned pointer is ignored because the picker closes itself when the product is not
        // found, so the test waits for closed() instead of asking the dialog whether it is
        // loading. The id is a number here, while the fixture's products use strings.
        f->open(nullptr, Json{{"id", 999}});
        QTRY_VERIFY(f->closed());
        QVERIFY(!f->outcome());
        QCOMPARE(f->toast(), QStringLiteral("未找到原商品，请刷新数据"));
    }

    void customValuesAndUsageOrder()
    {
        // The stored text mixes a padded value, a normal list and a "detail" that is a string
        // instead of an array. The malformed entry must not stop the others from loading.
        KVStore::instance().setString("collect_custom_options_v1",
                                      R"({"color": [" 荧光绿 "], "brand": ["小众牌"], "detail": "x"})");
        GarmentPickerDialog *picker = f->open();
        QTRY_VERIFY(!picker->isLoading());
        OptionPickerGrid *colours = picker->grid("color");
        // Custom values are trimmed and stand ahead of the catalogue's own colours.
        QCOMPARE(colours->shownOptions(), (QStringList{"荧光绿", "白色", "红色"}));
        QVERIFY(picker->grid("brand")->shownOptions().contains(QStringLiteral("小众牌")));
        f->clickProduct(QStringLiteral("白衬衫"));
        // Choosing a colour leaves the tab, so each round has to come back to it. Picking the
        // colour that is already chosen counts again, which gives 3 after three rounds.
        for (int i = 0; i < 3; ++i) {
            f->clickTab(QStringLiteral("颜色"));
            f->clickOption("color", QStringLiteral("红色"));
        }
        QCOMPARE(picker->usage("color").count(QStringLiteral("红色")), 3);
        // With ordering by use the counted colour moves ahead; the custom one stays first.
        QCOMPARE(colours->shownOptions(), (QStringList{"荧光绿", "红色", "白色"}));

        // Adding: a new value is stored trimmed; a duplicate only gets a toast.
        f->clickTab(QStringLiteral("颜色"));
        // The answer is set before the click, so it is ready when the prompt for a new value asks
        // for it.
        f->overlay->presetAnswerValue(QStringLiteral("新色"));
        // Tile 0 is the tile for adding a value, so the options themselves start at tile 1.
        PickerFixture::clickTile(colours->tiles(), 0);
        // value(1) gives an empty string while the list is too short, which lets the retry go on
        // where operator[] would assert. The new value lands behind the other custom one and ahead
        // of 红色 despite its 3 uses.
        QTRY_COMPARE(colours->shownOptions().value(1), QStringLiteral("新色"));
        QCOMPARE(parseCustomOptions(*KVStore::instance().getString("collect_custom_options_v1"))->value("color"),
                 (QStringList{"荧光绿", "新色"}));
        f->overlay->presetAnswerValue(QStringLiteral("新色"));
        PickerFixture::clickTile(colours->tiles(), 0);
        QTRY_COMPARE(f->toast(), QStringLiteral("「新色」已存在"));

        // Removing by the badge leaves the field's text alone.
        f->clickOption("color", QStringLiteral("荧光绿"));
        QCOMPARE(picker->field("color")->text(), QStringLiteral("荧光绿"));
        f->clickTab(QStringLiteral("颜色"));
        // The index counts options and the tile number also counts the adding tile: 荧光绿 is option
        // 0, so its tile is 1.
        const int tile = f->optionIndex(colours, QStringLiteral("荧光绿")) + 1;
        // Scrolling comes before tileRect(), because the tile's position in the viewport depends
        // on the scroll offset.
        colours->tiles()->ensureVisible(tile);
        const QRect r = colours->tiles()->tileRect(tile);
        // badgeRect() works from the tile's size alone, so its centre is relative to the tile and
        // has to be moved by the tile's top left corner. The click goes to the viewport, which
        // receives the mouse events of a scroll area.
        QTest::mouseClick(colours->tiles()->viewport(), Qt::LeftButton, {},
                          r.topLeft() + colours->badgeRect(r.size()).center());
        QCOMPARE(f->toast(), QStringLiteral("已删除「荧光绿」"));
        QCOMPARE(picker->field("color")->text(), QStringLiteral("荧光绿"));
        QCOMPARE(colours->shownOptions().first(), QStringLiteral("新色")); // no longer a custom value
        QCOMPARE(parseCustomOptions(*KVStore::instance().getString("collect_custom_options_v1"))->value("color"),
                 (QStringList{"新色"}));

        // With ordering by use off, a new picker keeps the catalogue order.
        picker->popDialog();
        f->dynamicSort.setValue(false);
        picker = f->open();
        QTRY_VERIFY(!picker->isLoading());
        // 红色 still has its 3 counted uses but falls back behind 白色.
        QCOMPARE(picker->grid("color")->shownOptions(), (QStringList{"新色", "白色", "红色"}));
    }

    void productUsageOrdersOnlyWithDynamicSort()
    {
        // p1 is 白衬衫, which comes second by default. The count is stored before the picker opens,
        // so the first list shown already uses it.
        PreferencesStore::shared().setString("product_usage_counts", R"({"p1": 4})");
        GarmentPickerDialog *picker = f->open();
        QTRY_VERIFY(!picker->isLoading());
        QCOMPARE(shownNames(picker->productArea()), (QStringList{"白衬衫", "真丝衬衫"}));
        f->dynamicSort.setValue(false);
        picker->refreshVisibleProducts();
        QCOMPARE(shownNames(picker->productArea()), (QStringList{"真丝衬衫", "白衬衫"}));
    }

    void brandLetterBar()
    {
        GarmentPickerDialog *picker = f->open();
        QTRY_VERIFY(!picker->isLoading());
        OptionPickerGrid *brands = picker->grid("brand");
        // The brands are not in alphabetical order. Filtering by letter narrows this list, and
        // clicking the active letter again restores it.
        QCOMPARE(brands->shownOptions(), (QStringList{"古驰", "爱马仕", "Zegna", "小牌"}));
        // No brand falls under "0", so its chip is disabled.
        QVERIFY(!brands->letterChip("0")->isEnabled());
        QVERIFY(brands->letterChip("G")->isEnabled());
        QTest::mouseClick(brands->letterChip("G"), Qt::LeftButton);
        QCOMPARE(brands->shownOptions(), (QStringList{"古驰"}));
        QTest::mouseClick(brands->letterChip("G"), Qt::LeftButton);
        QCOMPARE(brands->shownOptions().size(), 4);
        QTest::mouseClick(brands->letterChip("0"), Qt::LeftButton); // disabled: nothing happens
        QCOMPARE(brands->shownOptions().size(), 4);
        QTest::mouseClick(brands->letterChip("Z"), Qt::LeftButton);
        QCOMPARE(brands->shownOptions(), (QStringList{"Zegna"}));
        QVERIFY(brands->letterChip(QStringLiteral("全部"))->isEnabled());
        QTest::mouseClick(brands->letterChip(QStringLiteral("全部")), Qt::LeftButton);
        QCOMPARE(brands->shownOptions().size(), 4);
        QVERIFY(!brands->selectedLetter());
        // A brand with only a maximum warns with "内"; one without prices opens nothing.
        picker->selectBrand(QStringLiteral("爱马仕"));
        QTRY_VERIFY(f->overlay->isShown(QStringLiteral("luxury_warning")));
        QCOMPARE(f->overlay->topDialog()->findChild<QLabel *>(QStringLiteral("luxuryPriceRange"))->text(),
                 QStringLiteral("参考价 ¥5000 内"));
        // The first warning has to go before the next brand is chosen, otherwise the dialog count
        // of 0 below could not show that 小牌 opened nothing.
        f->overlay->dismissByTag(QStringLiteral("luxury_warning"));
        picker->selectBrand(QStringLiteral("小牌"));
        QCOMPARE(f->overlay->dialogCount(), 0);
        QCOMPARE(picker->field("brand")->text(), QStringLiteral("小牌"));
    }

    void reloadsWhenStaleAtOpening()
    {
        // The clock is installed before the first opening so that the load time is taken from it.
        // ScopedClock is declared second and therefore destroyed first, while the clock it refers
        // to still exists.
        ManualClock clock(1'750'000'000'000'000);
        ScopedClock scoped(clock);
        GarmentPickerDialog *picker = f->open();
        QTRY_VERIFY(!picker->isLoading());
        picker->popDialog();
        // The catalogue is 29 minutes old at the second opening and is reused. Two more minutes
        // make it 31 and it is loaded again, so the limit lies between the two and age runs from
        // the last load: counted from the last opening it would be just 2 minutes.
        clock.advanceMillis(29 * 60 * 1000);
        picker = f->open();
        QTRY_VERIFY(!picker->isLoading());
        QCOMPARE(f->server.count(QStringLiteral("/products")), 1);
        picker->popDialog();
        clock.advanceMillis(2 * 60 * 1000);
        picker = f->open();
        QTRY_VERIFY(!picker->isLoading());
        QCOMPARE(f->server.count(QStringLiteral("/products")), 2);
        QCOMPARE(f->server.count(QStringLiteral("/catalog")), 2);
        // The brands are not part of this reload; their single request dates from the first
        // opening.
        QCOMPARE(f->server.count(QStringLiteral("/product-brands")), 1);
    }

    void manualRefreshAndFailures()
    {
        GarmentPickerDialog *picker = f->open();
        QTRY_VERIFY(!picker->isLoading());
        // The delay of 150 ms keeps the refresh running long enough for the checks below to see it
        // in progress.
        f->server.answerNext(QStringLiteral("/products"), fake::FakeResponse::data(fixtureProducts()).after(150));
        QTest::mouseClick(picker->refreshButton(), Qt::LeftButton);
        QVERIFY(picker->isRefreshing());
        QVERIFY(f->overlay->isLoadingShown());
        QCOMPARE(f->overlay->loadingText(), QStringLiteral("刷新基础数据..."));
        picker->refreshCatalogManually(); // a second tap while it runs does nothing
        QTRY_VERIFY(!picker->isRefreshing());
        QCOMPARE(f->toast(), QStringLiteral("数据已更新"));
        QVERIFY(!f->overlay->isLoadingShown());
        // One request from opening and one from the first tap; the second tap would have made it
        // three.
        QCOMPARE(f->server.count(QStringLiteral("/products")), 2);
        QCOMPARE(picker->selectedCategoryId(), std::optional<qint64>(1));

        // A failed reload shows the error in the product area and never claims success; the
        // console names the server's error, the same one the load reported.
        QStringList console;
        DebugConsoleCapture capture([&](const QString &l) { console << l; });
        // Removes the earlier success toast, so the text checked below has to come from the
        // failing refresh.
        f->overlay->hideToast();
        f->server.failNext(QStringLiteral("/products"), 500);
        QTest::mouseClick(picker->refreshButton(), Qt::LeftButton);
        QTRY_VERIFY(!picker->isRefreshing());
        QCOMPARE(f->toast(), QStringLiteral("获取基础数据失败"));
        QVERIFY(picker->productArea()->messageText().startsWith(QStringLiteral("加载失败: ")));
        QVERIFY(!picker->isLoading());
        QVERIFY(!f->overlay->isLoadingShown());
        const QString loadError = lineAfter(console, QStringLiteral("选衣窗口初始化失败: "));
        QVERIFY2(loadError.contains(QStringLiteral("scripted failure")), qPrintable(loadError)); // the fake server's
        QCOMPARE(lineAfter(console, QStringLiteral("手动刷新失败: ")), loadError);
    }

    void throwingRefreshReachesTheZoneHandler()
    {
        // Sends the crash log into this test's temporary home, so the file read below holds what
        // this test wrote.
        setCrashLogDirForTesting(f->home->root());
        GarmentPickerDialog *picker = f->open();
        QTRY_VERIFY(!picker->isLoading());
        // Something under the refresh throws once (here a listener of the products loader).
        bool thrown = false;
        // Context object for the connection. It is declared after `thrown` and so destroyed before
        // it, which disconnects the lambda before its captured reference goes stale.
        QObject guard;
        QObject::connect(&f->providers->productsProvider(), &CatalogLoader::changed, &guard, [&] {
            // exchange() returns the old value: false on the first signal, which throws, and true
            // on every later one, which lets the second refresh succeed.
            if (!std::exchange(thrown, true))
                throw std::runtime_error("刷新途中出错");
        });
        QStringList console;
        DebugConsoleCapture capture([&](const QString &l) { console << l; });
        QTest::mouseClick(picker->refreshButton(), Qt::LeftButton);
        // The exception is expected in two places: the refresh logs it as its own failure, and it
        // still travels on to the general handler, which writes the console line and the crash
        // log.
        QTRY_VERIFY(console.contains(QStringLiteral("ZoneError: 刷新途中出错")));
        QVERIFY(console.contains(QStringLiteral("手动刷新失败: 刷新途中出错")));
        QVERIFY(readText(f->home->root() + QStringLiteral("/crash.log")).contains(QStringLiteral("ZoneError: 刷新途中出错")));
        // Nothing is left half-done: the next refresh runs and succeeds.
        QVERIFY(!picker->isRefreshing());
        QVERIFY(!f->overlay->isLoadingShown());
        QTest::mouseClick(picker->refreshButton(), Qt::LeftButton);
        QVERIFY(picker->isRefreshing());
        QTRY_COMPARE(f->toast(), QStringLiteral("数据已更新"));
        QVERIFY(!picker->isRefreshing());
        QVERIFY(!picker->isLoading());
        // The override is global and the directory belongs to the fixture, so it is undone before
        // the fixture goes away.
        setCrashLogDirForTesting({});
    }

    void longProductNameEndsWithAnEllipsis()
    {
        const QString piece = QStringLiteral("加厚羊绒双面呢长款修身西裤配同色腰带及可拆卸内衬");
        // The piece has 24 characters: three copies (72) are meant to fill two lines without a
        // cut, six (144) to overflow them. Both depend on the label's width and font.
        const QString twoLines = piece.repeated(3), longName = piece.repeated(6);
        Json products = fixtureProducts();
        // The temporary byte array lives until the end of the full statement, so the pointer stays
        // valid during the call.
        products["products"].push_back(fixtureProduct("p8", twoLines.toUtf8().constData(), "裤装", "西裤", 99));
        products["products"].push_back(fixtureProduct("p9", longName.toUtf8().constData(), "裤装", "西裤", 99));
        // Replaces the standing reply, so it has to happen before open() sends its request.
        f->server.on("GET", QStringLiteral("/products"), fake::FakeResponse::data(products));
        GarmentPickerDialog *picker = f->open();
        QTRY_VERIFY(!picker->isLoading());
        f->clickCategory(QStringLiteral("裤装"));
        ElidedLabel *name = picker->bottomName();
        QStringList lines;
        // Returns to the product tab first, since the previous choice moved on to the colours. A
        // failing QVERIFY2 leaves just this lambda; Qt Test still records the failure.
        auto choose = [&](const QString &product) {
            f->clickTab(QStringLiteral("衣物"));
            f->clickProduct(product);
            lines = name->shownLines();
            // Measured with the label's own font, because bold text is wider than the default.
            const QFontMetrics metrics(name->font());
            for (const QString &line : std::as_const(lines))
                QVERIFY2(metrics.horizontalAdvance(line) <= name->contentsRect().width(), qPrintable(line));
        };
        choose(QStringLiteral("西裤"));
        QCOMPARE(lines, QStringList{QStringLiteral("西裤")});
        choose(twoLines); // wraps, nothing cut
        QCOMPARE(lines.size(), 2);
        // Joining the two lines gives back the whole name, so wrapping lost no character.
        QCOMPARE(lines.join(QString()), twoLines);
        choose(longName);
        QCOMPARE(lines.size(), 2);
        QVERIFY2(lines[1].endsWith(QChar(0x2026)), qPrintable(lines.join(QLatin1Char('/'))));
        // chopped(1) removes the ellipsis; what remains of both lines must be an unbroken
        // beginning of the name.
        QVERIFY(longName.startsWith(lines[0] + lines[1].chopped(1)));
        QVERIFY(picker->bottomText().startsWith(longName)); // the label keeps the full name
        QVERIFY(name->font().bold());
    }

    void emptyCatalogue()
    {
        // Two kinds of empty: a product list with no entries, and a catalogue object without any
        // of its keys. The picker has to finish loading with both.
        f->server.on("GET", QStringLiteral("/products"), fake::FakeResponse::data({{"products", Json::array()}}));
        f->server.on("GET", QStringLiteral("/catalog"), fake::FakeResponse::data(Json::object()));
        GarmentPickerDialog *picker = f->open();
        QTRY_VERIFY(!picker->isLoading());
        QVERIFY(!picker->selectedCategoryId());
        QCOMPARE(picker->productArea()->messageText(), QStringLiteral("请先选择款式"));
        QVERIFY(!picker->confirmButton()->isEnabled());
        QCOMPARE(picker->categoryColumn()->count(), 0);
        QCOMPARE(picker->grid("color")->shownOptions(), QStringList());
    }

    void backClosesWithoutResult()
    {
        GarmentPickerDialog *picker = f->open();
        QTRY_VERIFY(!picker->isLoading());
        QCOMPARE(picker->backButton()->toolTip(), QStringLiteral("返回"));
        QCOMPARE(picker->geometry(), f->window->rect()); // a full page that follows the window
        f->window->resize(900, 700);
        // The picker follows the window through events, so its new size is waited for.
        QTRY_COMPARE(picker->size(), QSize(900, 700));
        QTest::mouseClick(picker->backButton(), Qt::LeftButton);
        QTRY_VERIFY(f->closed());
        QVERIFY(!f->outcome());
    }
};

// Supplies main() with a QApplication, which the widgets need. The .moc include below it is
// required because the Q_OBJECT class is defined in a .cpp file; without it the class's
// meta-object code would be missing at link time.
QTEST_MAIN(TestGarmentPicker)
#include "test_garment_picker.moc"
