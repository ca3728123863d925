// The intake tab on the fake server: the search bar with its clear button and busy ring, the
// card panel coming and going with the card, the group-order action of an organisation's card,
// the line table's delete, large print, the redraw of amounts, submit held back while a search
// runs, and the group-order and add-garments pages opened from the tab.
#include "tab_rig.h"

#include "add_garments/add_garments_bars.h"
#include "add_garments/group_order_intake_page.h"
#include "core/display_flags.h"
#include "intake_tab/card_panel.h"
#include "intake_tab/intake_tab.h"
#include "intake_tab/intake_tab_state.h"
#include "intake_tab/intake_work_area.h"
#include "intake_tab/order_line_table.h"
#include "intake_tab/order_totals_panel.h"
#include "ui/money_format.h"
#include "ui/pos_text_field.h"
#include "ui/progress_ring.h"
#include "ui/screen_adapt.h"

#include <QPointer>
#include <QLineEdit>
#include <QPushButton>
#include <QToolButton>
#include <QTest>

#include <memory>

namespace {

// The first amount is above 1,000 so that a thousands separator can show in it. The second line
// has a discount, 50 - 10 = 40, and a different name, so the rows can be told apart after a
// delete.
CartLines twoLines()
{
    return {Json{{"id", "p1"}, {"name", "白衬衫"}, {"priceType", "标准价"}, {"quantity", 1}, {"tagAmount", 1234.5},
                 {"discount", 0}, {"actualAmount", 1234.5}},
            Json{{"id", "p4"}, {"name", "西裤"}, {"priceType", "标准价"}, {"quantity", 2}, {"tagAmount", 50},
                 {"discount", 10}, {"actualAmount", 40}}};
}

} // namespace

// Drives the real tab with mouse and keyboard and compares what it shows with the state behind it.
// Each test calls build() first, because the members point to nothing until then.
class IntakeTabTest : public QObject {
    Q_OBJECT

    std::unique_ptr<TabRig> rig;
    // These four pointers are borrowed from the rig, which owns the objects or knows their owner.
    // They may be used only between build() and cleanup().
    GarmentsRig *f = nullptr;
    IntakeTabState *state = nullptr;
    IntakeTab *tab = nullptr;
    ElderModeNotifier *elder = nullptr;

    // With page seams, the add-garments button is answered by the lines given to setGarments();
    // without them, the real pages open in the window.
    void build(bool pageSeams = true)
    {
        rig = std::make_unique<TabRig>(pageSeams);
        f = rig->f.get();
        state = rig->state.get();
        tab = rig->tab;
        elder = &rig->elder;
    }
    void search(const QString &keyword) { rig->search(keyword); }
    QPushButton *submit() const { return rig->submit(); }
    // The lines must be set before the add button is clicked, since they are what that click
    // brings back.
    void setGarments(CartLines lines) { rig->nextGarments = std::move(lines); }

private slots:
    // Qt Test calls this after each test function, including a failed one, so the window and fake
    // server are gone before the next test builds its own.
    void cleanup()
    {
        rig.reset();
    }

    void searchBarFollowsTheSearch()
    {
        build();
        QVERIFY(!tab->cardPanel());
        QVERIFY(!tab->clearButton()->isVisibleTo(tab));
        QCOMPARE(tab->searchField()->lineEdit()->placeholderText(), QStringLiteral("手机号 / 卡号后四位"));
        QCOMPARE(tab->workArea()->table()->emptyText(), QStringLiteral("暂无衣物，请点击上方按钮添加"));

        // Without a card the add-garments action only reminds.
        QTest::mouseClick(tab->workArea()->addButton(), Qt::LeftButton);
        QTRY_COMPARE(f->toast(), QStringLiteral("请先选择会员卡"));

        // A real key press, so the clear button has to react to typing itself.
        QTest::keyClick(tab->searchField()->lineEdit(), Qt::Key_A);
        QVERIFY(tab->clearButton()->isVisibleTo(tab));
        search(QStringLiteral("A0001"));
        QTRY_VERIFY(tab->cardPanel());
        QCOMPARE(tab->cardPanel()->values().holderName, QStringLiteral("王女士"));
        // The keyword typed in the field must arrive unchanged in the skey parameter.
        QCOMPARE(f->server.requestsTo(QStringLiteral("/cards")).last().queryValue(QStringLiteral("skey")),
                 QStringLiteral("A0001"));

        setGarments(twoLines());
        QTest::mouseClick(tab->workArea()->addButton(), Qt::LeftButton);
        QTRY_COMPARE(tab->workArea()->table()->rowCount(), 2);
        QVERIFY(submit()->isEnabled());

        // A search that finds nothing: while it runs the panel is gone, the button spins and
        // submit waits; afterwards the card comes back with its cart.
        f->server.answerNext(QStringLiteral("/cards"), FakeResponse::data({{"cards", Json::array()}}).after(400));
        // The field still holds the previous keyword, and typed keys would be added to it.
        tab->searchField()->lineEdit()->clear();
        QTest::keyClicks(tab->searchField()->lineEdit(), QStringLiteral("zzz"));
        QTest::mouseClick(tab->searchButton(), Qt::LeftButton);
        QTRY_VERIFY(state->searching());
        QVERIFY(!tab->cardPanel());
        QVERIFY(!tab->searchButton()->isEnabled());
        QVERIFY(tab->searchRing()->isVisibleTo(tab));
        QVERIFY(tab->searchButton()->text().isEmpty());
        // Only the card panel disappears during the search. The two cart rows stay, which is why
        // submit has to be held back separately.
        QCOMPARE(tab->workArea()->table()->rowCount(), 2);
        QVERIFY(!submit()->isEnabled());
        // Submit is disabled but keeps its label; the busy look belongs to the search button,
        // whose text gives way to the ring.
        QCOMPARE(submit()->text(), QStringLiteral("提交订单"));
        QTRY_VERIFY(!state->searching());
        QCOMPARE(f->toast(), QStringLiteral("未找到匹配的卡片"));
        QVERIFY(tab->cardPanel());
        QVERIFY(!tab->searchRing()->isVisibleTo(tab));
        QCOMPARE(tab->searchButton()->text(), QStringLiteral("搜索"));
        QCOMPARE(tab->workArea()->table()->rowCount(), 2);
        QVERIFY(submit()->isEnabled());

        // The clear button empties the field only.
        QTest::mouseClick(tab->clearButton(), Qt::LeftButton);
        QVERIFY(tab->searchField()->text().isEmpty());
        QVERIFY(!tab->clearButton()->isVisibleTo(tab));
        QVERIFY(tab->cardPanel());
        QCOMPARE(state->lines().size(), size_t(2));

        // Deleting a row removes that cart line; dropping the card empties everything.
        QTest::mouseClick(tab->workArea()->table()->deleteButton(0), Qt::LeftButton);
        QCOMPARE(state->lines().size(), size_t(1));
        // Row 0 was the shirt, so the trousers move up to the first row, showing that the right
        // line was deleted.
        QCOMPARE(tab->workArea()->table()->rowTexts(0).first(), QStringLiteral("西裤"));
        QTest::mouseClick(tab->cardPanel()->findChild<QToolButton *>(QStringLiteral("cardCancel")), Qt::LeftButton);
        QTRY_VERIFY(!tab->cardPanel());
        QVERIFY(tab->workArea()->table()->showsEmptyText());
    }

    // The group-order button depends on the card alone and appears at once, while the panel's
    // organisation details wait for the context.
    void groupCardGetsItsActionBeforeTheContext()
    {
        build();
        f->server.on("GET", QStringLiteral("/cards"), FakeResponse::data({{"cards", Json::array({orgCard()})}}));
        // The delay leaves a gap in which the card is shown but its context is not yet there, so
        // both stages can be checked.
        f->server.answerNext(QStringLiteral("/org-card-context"), FakeResponse::data(orgContextReply()).after(400));
        search(QStringLiteral("G0009"));
        QTRY_VERIFY(tab->cardPanel());
        QVERIFY(tab->workArea()->groupButton()->isVisibleTo(tab));
        QVERIFY(!tab->cardPanel()->values().groupCard);
        // The panel is fetched again on every try and checked for null, as it comes and goes with
        // the card.
        QTRY_VERIFY(tab->cardPanel() && tab->cardPanel()->values().groupCard);
        QCOMPARE(tab->cardPanel()->values().organisationName, QStringLiteral("蓝天物业"));

        f->server.on("GET", QStringLiteral("/cards"), FakeResponse::data({{"cards", Json::array({memberCard()})}}));
        search(QStringLiteral("A0001"));
        // The name tells the new panel from the organisation's, and the end of the search makes
        // sure the button is judged in its settled state.
        QTRY_VERIFY(tab->cardPanel() && tab->cardPanel()->values().holderName == QStringLiteral("王女士")
                    && !state->searching());
        QVERIFY(!tab->workArea()->groupButton()->isVisibleTo(tab));
    }

    void largePrintKeepsCardAndCart()
    {
        build();
        search(QStringLiteral("A0001"));
        QTRY_VERIFY(tab->cardPanel());
        setGarments(twoLines());
        QTest::mouseClick(tab->workArea()->addButton(), Qt::LeftButton);
        QTRY_COMPARE(tab->workArea()->table()->rowCount(), 2);

        // The checks follow without a wait, so the tab has to switch within this call and carry
        // the card and cart over.
        elder->setValue(true);
        QCOMPARE(tab->searchField()->lineEdit()->placeholderText(), QStringLiteral("手机号 / 卡号 / 姓名"));
        QVERIFY(tab->cardPanel() && tab->cardPanel()->isLargePrint());
        QVERIFY(tab->workArea()->table()->isLargePrint());
        QCOMPARE(tab->workArea()->table()->rowCount(), 2);
        QCOMPARE(tab->workArea()->addButton()->height(), hpx(72));
        // The search half and the card panel share the row.
        QCoreApplication::processEvents();
        const int searchHalf = tab->findChild<QWidget *>("intakeSearchHalf")->width();
        // Two pixels of difference are allowed, since an odd width cannot be split evenly.
        QVERIFY2(std::abs(searchHalf - tab->cardPanel()->width()) <= 2,
                 qPrintable(QStringLiteral("%1 vs %2").arg(searchHalf).arg(tab->cardPanel()->width())));
        elder->setValue(false);
        QVERIFY(!tab->cardPanel()->isLargePrint());
        QCOMPARE(state->lines().size(), size_t(2));
    }

    // Amounts are formatted when drawn, so a changed setting must reach rows that already exist.
    // Showing the tab again is the moment they are refreshed.
    void amountsRedrawAfterAMoneySettingChange()
    {
        build();
        search(QStringLiteral("A0001"));
        QTRY_VERIFY(tab->cardPanel());
        setGarments(twoLines());
        QTest::mouseClick(tab->workArea()->addButton(), Qt::LeftButton);
        QTRY_COMPARE(tab->workArea()->table()->rowCount(), 2);
        QCOMPARE(tab->workArea()->table()->rowTexts(0)[5], QStringLiteral("1234.50"));

        // The personal page changes the setting while another tab is shown.
        tab->hide();
        // The setting is shared by the whole process, so its value is kept and put back for the
        // tests that follow.
        const bool before = MoneyDisplaySettings::current().thousandSeparatorEnabled;
        MoneyDisplaySettings::current().thousandSeparatorEnabled = true;
        tab->show();
        // Read straight after show(), without a wait: the same 1234.5 now has its separator,
        // although the cart was not touched.
        QCOMPARE(tab->workArea()->table()->rowTexts(0)[5], QStringLiteral("1,234.50"));
        MoneyDisplaySettings::current().thousandSeparatorEnabled = before;
        QCOMPARE(state->lines().size(), size_t(2));
    }

    // The real group-order and add-garments pages, opened from the tab's buttons.
    void groupOrderThenAddGarmentsKeepTheCart()
    {
        // No page seams here, so the buttons open the real pages and the lines really travel from
        // page to cart and back.
        build(false);
        f->server.on("GET", QStringLiteral("/cards"), FakeResponse::data({{"cards", Json::array({orgCard()})}}));
        search(QStringLiteral("G0009"));
        // Waiting for the context and not just for the card means the group page opens with its
        // data already loaded.
        QTRY_VERIFY(tab->cardPanel() && tab->cardPanel()->values().groupCard);

        QTest::mouseClick(tab->workArea()->groupButton(), Qt::LeftButton);
        GroupOrderIntakePage *group = nullptr;
        // The assignment inside the condition repeats the lookup on each try, because the page
        // does not exist until the click has been handled.
        QTRY_VERIFY((group = f->window->findChild<GroupOrderIntakePage *>()) && !group->isClosed());
        group->tapGarment(0);
        QTest::mouseClick(group->confirmButton(), Qt::LeftButton);
        QTRY_COMPARE(tab->workArea()->table()->rowCount(), 1);
        QCOMPARE(f->toast(), QStringLiteral("已加入 1 项团单衣物"));

        QTest::mouseClick(tab->workArea()->addButton(), Qt::LeftButton);
        // A QPointer turns null when its page is deleted, so the wait after finishing can accept
        // either a closed page or one that is already gone.
        QPointer<AddGarmentsPage> page;
        QTRY_VERIFY((page = f->window->findChild<AddGarmentsPage *>()) && !page->isClosed());
        QCOMPARE(page->existingLines().size(), size_t(1));
        // Nothing is added on this page; finishing hands back the one line it was given, and that
        // result replaces the cart.
        QTest::mouseClick(page->bottomBar()->finishButton(), Qt::LeftButton);
        QTRY_VERIFY(!page || page->isClosed());
        QTRY_COMPARE(f->toast(), QStringLiteral("清单已更新"));
        QCOMPARE(state->lines().size(), size_t(1));
        // The group price type has to survive the round trip; the cart and the table are both
        // checked for it.
        QCOMPARE(state->lines()[0]["priceType"], Json("团单价"));
        QCOMPARE(tab->workArea()->table()->rowTexts(0)[1], QStringLiteral("团单价"));
    }
};

QTEST_MAIN(IntakeTabTest)
#include "test_intake_tab.moc"
