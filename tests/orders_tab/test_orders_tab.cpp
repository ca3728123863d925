// The orders tab over the fake server: paging as the list scrolls (pages of 20, 19 and 0, a failed
// page asked again), the criteria in the query, the chips and the credit total, the error and
// empty views, the tab switch, the cards and their shelf chip, and the list's in-place edits,
// superseded loads among them.
#include "orders_rig.h"

#include "orders_tab/order_card.h"

#include "core/display_flags.h"
#include "ui/money_format.h"
#include "ui/overlay.h"
#include "ui/pos_text_field.h"
#include "ui/screen_adapt.h"
#include "ui/turning_tool_button.h"

#include "tests/testkit/fake_server.h"
#include "tests/testkit/screenshots.h"

#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QScrollArea>
#include <QScrollBar>
#include <QTest>
#include <QToolButton>
#include <QVariantAnimation>

using namespace orders_test;

namespace {

// Runs the orders tab against a fake server and checks both what it asks for and what it shows.
// Each test builds its own OrdersRig, then opens the tab or calls the list notifier directly, and
// compares recorded requests, notifier state and widgets. Answers arrive through the event loop,
// so results are polled with the QTRY macros. Done and track turn the end of a coroutine into a
// flag that can be polled the same way. The money format is process-wide and outlives a rig, so a
// test that changes it has to put it back.
struct Done {
    bool done = false;
};
// Starts work at the call, as QCoro tasks do, and suspends at the first real wait. The flag is
// written through a pointer when the inner task ends, so Done must outlive the task; callers keep
// both as locals and wait for the flag.
QCoro::Task<> track(QCoro::Task<> task, Done *done)
{
    co_await task;
    done->done = true;
}

// Pages are loaded as the list scrolls, and a scroll bar reports a change only when its value
// differs. A bar already at its end is therefore moved up first, by px(300) or to 0 in a short
// list, and then back down.
void scrollToEnd(OrdersTab *tab)
{
    // Lets pending layout finish, since the bar's maximum is out of date until newly added cards
    // are placed.
    flushWidgetEvents();
    QScrollBar *bar = tab->listArea()->verticalScrollBar();
    bar->setValue(std::max(0, bar->maximum() - px(300))); // the cashier scrolls down to the end again
    bar->setValue(bar->maximum());
}

QStringList pagesAsked(FakeServer &server)
{
    QStringList pages;
    for (const RecordedRequest &r : server.requestsTo(QStringLiteral("/orders")))
        pages << r.queryValue(QStringLiteral("page"));
    return pages;
}

} // namespace

class TestOrdersTab : public QObject {
    Q_OBJECT
private slots:
    // Walks a list of 59 orders: 20, 20, then 19 after one failure. Page 3 is asked twice, and the
    // short page alone tells the tab that the list is over.
    void pagesAsTheListScrolls()
    {
        OrdersRig rig;
        int failures = 1;
        rig.server().on("GET", QStringLiteral("/orders"), [&failures](const RecordedRequest &r) {
            const int page = r.queryValue(QStringLiteral("page")).toInt();
            // The counter is touched only for page 3, so pages 1 and 2 succeed at once. The first
            // try of page 3 finds 1 and gets the error; the second finds 0 and passes.
            if (page == 3 && failures-- > 0)
                return FakeResponse::error(500, QStringLiteral("INTERNAL"), QStringLiteral("服务器忙"));
            const int count = page <= 2 ? 20 : page == 3 ? 19 : 0;
            return FakeResponse::data(Json{{"orders", pageOf(QStringLiteral("P%1-").arg(page), count)}});
        });
        OrdersTab *tab = rig.open();
        QVERIFY(tab);
        QCOMPARE(rig.lastQuery(QStringLiteral("page_size")), QStringLiteral("20"));
        QCOMPARE(tab->countLabel()->text(), QStringLiteral("共 20 条"));
        QVERIFY(named<QWidget>(tab, QStringLiteral("moreRow"))->isVisible());

        scrollToEnd(tab);
        QTRY_COMPARE(tab->rowCount(), 40);
        scrollToEnd(tab); // page 3 fails: the cards stay, no message, the spinner row stays
        QTRY_COMPARE(rig.orders().state().status, OrderListStatus::error);
        QCOMPARE(tab->rowCount(), 40);
        // The page number moves on only with a successful load. It stays at 2 here, which makes
        // the next request page 3 again.
        QCOMPARE(rig.orders().state().page, 2);
        QVERIFY(tab->listArea()->isVisible());
        QVERIFY(named<QWidget>(tab, QStringLiteral("moreRow"))->isVisible());
        scrollToEnd(tab); // the same page again, not page 2 once more
        QTRY_COMPARE(tab->rowCount(), 59);
        QCOMPARE(pagesAsked(rig.server()), (QStringList{"1", "2", "3", "3"}));
        QVERIFY(!named<QWidget>(tab, QStringLiteral("moreRow"))->isVisible());
        scrollToEnd(tab);
        flushWidgetEvents();
        QCOMPARE(rig.listRequests(), 4); // a page of 19 ends the list
    }

    // Before the options arrive the row holds "全部" and the seven defaults, each once; then the
    // server's statuses and tags, each once.
    void eachChipOnce()
    {
        OrdersRig rig;
        // The match is from the start of the name, so chip_ does not catch tagChip_ buttons. Names
        // are listed as found, without removing repeats, which lets one comparison check order and
        // duplicates as well.
        const auto chips = [](OrdersTab *tab, const QString &prefix) {
            QStringList names;
            for (QPushButton *button : tab->findChildren<QPushButton *>())
                if (button->objectName().startsWith(prefix))
                    names << button->objectName();
            return names;
        };
        QStringList first;
        // The callback sees the tab as just built; reading the chips after open returns could
        // already find the server's list.
        OrdersTab *tab = rig.open({}, [&](OrdersTab *built) { first = chips(built, QStringLiteral("chip_")); });
        QVERIFY(tab);
        QCOMPARE(first, (QStringList{"chip_全部", "chip_待支付", "chip_已支付", "chip_已打包", "chip_已完成", "chip_已取消",
                                     "chip_已上架", "chip_赊账"}));
        QTRY_VERIFY(!chips(tab, QStringLiteral("tagChip_")).isEmpty());
        // The server's five statuses replace the seven defaults: 已打包 and 已上架 are gone and 赊账 has
        // moved forward, while 全部 stays in front.
        QCOMPARE(chips(tab, QStringLiteral("chip_")),
                 (QStringList{"chip_全部", "chip_待支付", "chip_已支付", "chip_赊账", "chip_已完成", "chip_已取消"}));
        QCOMPARE(chips(tab, QStringLiteral("tagChip_")), (QStringList{"tagChip_加急", "tagChip_已配送"}));
    }

    // The cards and the credit total follow the till's money display settings.
    void amountsFollowTheMoneySettings()
    {
        OrdersRig rig;
        rig.serveOrders(pageOf(QStringLiteral("M"), 1), 1234.5);
        OrdersTab *tab = rig.open();
        QVERIFY(tab);
        tab->chooseStatus(QStringLiteral("赊账"));
        QTRY_VERIFY(tab->creditTotalLabel()->isVisible());
        QCOMPARE(tab->creditTotalLabel()->text(), QStringLiteral("赊账总金额: 1234.50"));
        QCOMPARE(named<QLabel>(tab->cards().front(), QStringLiteral("mainAmount"))->text(), QStringLiteral("40.00"));
        MoneyDisplaySettings::current().isForeignShop = true;
        applyMoneyDisplaySettings(true, QStringLiteral("$"), QStringLiteral("kz"));
        const QString credit = tab->creditTotalLabel()->text();
        const QString price = named<QLabel>(tab->cards().front(), QStringLiteral("mainAmount"))->text();
        // Both texts are read and the settings put back before comparing, because a failed
        // QCOMPARE leaves the function at once and the foreign format would carry over into later
        // tests.
        MoneyDisplaySettings::current() = MoneyDisplaySettings{};
        QCOMPARE(credit, QStringLiteral("赊账总金额: $1,234.50 kz"));
        QCOMPARE(price, QStringLiteral("$40.00 kz"));
    }

    // The expand arrow turns half a turn over 200 ms, and back.
    void theArrowTurnsWithTheCard()
    {
        OrdersRig rig;
        rig.serveOrders(pageOf(QStringLiteral("A"), 1));
        OrdersTab *tab = rig.open();
        QVERIFY(tab);
        ExpandArrow *arrow = tab->cards().front()->arrow();
        QCOMPARE(arrow->turn(), 0.0);
        tab->toggleOrderExpanded(QStringLiteral("A1"));
        QCOMPARE(arrow->animation()->duration(), 200);
        // Turns are counted in whole revolutions, so 0.5 is half a turn. The value right after the
        // toggle is still below it, which shows that the arrow moves rather than jumps.
        QCOMPARE(arrow->animation()->endValue().toDouble(), 0.5);
        QVERIFY(arrow->turn() < 0.5);
        QTRY_COMPARE(arrow->turn(), 0.5);
        tab->toggleOrderExpanded(QStringLiteral("A1"));
        QTRY_COMPARE(arrow->turn(), 0.0);
    }

    // A full first page of 20 says nothing about the end, so a second request is needed; its 0
    // orders clear hasMore. Scrolling on must leave the count at 2.
    void emptyPageEndsTheList()
    {
        OrdersRig rig;
        rig.server().on("GET", QStringLiteral("/orders"), [](const RecordedRequest &r) {
            const int page = r.queryValue(QStringLiteral("page")).toInt();
            return FakeResponse::data(Json{{"orders", pageOf(QStringLiteral("E"), page == 1 ? 20 : 0)}});
        });
        OrdersTab *tab = rig.open();
        QVERIFY(tab);
        scrollToEnd(tab);
        QTRY_VERIFY(!rig.orders().state().hasMore);
        QCOMPARE(rig.listRequests(), 2);
        QVERIFY(!named<QWidget>(tab, QStringLiteral("moreRow"))->isVisible());
        scrollToEnd(tab);
        flushWidgetEvents();
        QCOMPARE(rig.listRequests(), 2);
    }

    // Changes one criterion after another in the same tab, so the request count runs from 1 to 6
    // and each step depends on the previous one. Typing, clearing and pressing the chosen chip
    // leave it as it is.
    void criteriaGoIntoTheQuery()
    {
        OrdersRig rig;
        rig.serveOrders(pageOf(QStringLiteral("C"), 3), 88.5);
        OrdersTab *tab = rig.open();
        QVERIFY(tab);
        const RecordedRequest first = rig.server().requestsTo(QStringLiteral("/orders")).first();
        QCOMPARE(first.query.queryItems().size(), 2); // page and page_size only
        QCOMPARE(tab->countLabel()->text(), QStringLiteral("共 3 条"));

        // The keyword goes fully encoded: a "+" stays a plus, not a blank.
        QLineEdit *search = named<PosTextField>(tab, QStringLiteral("searchField"))->lineEdit();
        QTest::keyClicks(search, QStringLiteral(" a+b "));
        QCOMPARE(rig.listRequests(), 1); // typing alone does not reload
        QTest::keyClick(search, Qt::Key_Return);
        QTRY_COMPARE(rig.listRequests(), 2);
        QCOMPARE(rig.lastQuery(QStringLiteral("skey")), QStringLiteral("a+b"));
        QVERIFY(rig.server().requestsTo(QStringLiteral("/orders")).last().query.query(QUrl::FullyEncoded).contains(QStringLiteral("skey=a%2Bb")));
        QTest::mouseClick(named<QToolButton>(tab, QStringLiteral("searchClear")), Qt::LeftButton);
        QCOMPARE(search->text(), QString());
        QCOMPARE(rig.listRequests(), 2); // clearing does not reload
        // Three blanks trim to nothing: the button still reloads, but skey is left out instead of
        // being sent empty.
        QTest::keyClicks(search, QStringLiteral("   "));
        QTest::mouseClick(named<QPushButton>(tab, QStringLiteral("searchButton")), Qt::LeftButton);
        QTRY_COMPARE(rig.listRequests(), 3);
        QVERIFY(!rig.server().requestsTo(QStringLiteral("/orders")).last().query.hasQueryItem(QStringLiteral("skey")));

        // The status chips come from the server; "赊账" shows the credit total.
        QTRY_VERIFY(named<QPushButton>(tab, QStringLiteral("tagChip_加急")));
        QVERIFY(!named<QPushButton>(tab, QStringLiteral("chip_已打包"))); // the server's list replaced the defaults
        QVERIFY(!tab->creditTotalLabel()->isVisible());
        QTest::mouseClick(named<QPushButton>(tab, QStringLiteral("chip_赊账")), Qt::LeftButton);
        QTRY_COMPARE(rig.listRequests(), 4);
        QCOMPARE(rig.lastQuery(QStringLiteral("status")), QStringLiteral("赊账"));
        QTRY_VERIFY(tab->creditTotalLabel()->isVisible());
        QCOMPARE(tab->creditTotalLabel()->text(), QStringLiteral("赊账总金额: 88.50"));
        QTest::mouseClick(named<QPushButton>(tab, QStringLiteral("chip_赊账")), Qt::LeftButton);
        flushWidgetEvents();
        QCOMPARE(rig.listRequests(), 4); // the chosen chip again does nothing
        // A tag chip drops the status filter, and the total goes.
        QTest::mouseClick(named<QPushButton>(tab, QStringLiteral("tagChip_加急")), Qt::LeftButton);
        QTRY_COMPARE(rig.listRequests(), 5);
        const RecordedRequest tagged = rig.server().requestsTo(QStringLiteral("/orders")).last();
        QCOMPARE(tagged.queryValue(QStringLiteral("tag")), QStringLiteral("加急"));
        QVERIFY(!tagged.query.hasQueryItem(QStringLiteral("status")));
        // The count of 5 is reached when the request arrives, before its answer; the label is
        // checked only after the load has ended.
        QTRY_COMPARE(rig.orders().state().status, OrderListStatus::success);
        QVERIFY(!tab->creditTotalLabel()->isVisible());
        QTest::mouseClick(named<QPushButton>(tab, QStringLiteral("chip_全部")), Qt::LeftButton);
        QTRY_COMPARE(rig.listRequests(), 6);
        QVERIFY(rig.server().requestsTo(QStringLiteral("/orders")).last().query.queryItems().size() == 2);
    }

    // The request count is the thread: 1 for the failed opening, 2 for the retry, 3 and 4 for the
    // two real switches to the tab.
    void errorEmptyAndTabSwitch()
    {
        OrdersRig rig;
        // Answers one request only, so the retry falls back to the rig's usual answer, which holds
        // no orders.
        rig.server().answerNext(QStringLiteral("/orders"), FakeResponse::error(500, QStringLiteral("INTERNAL"), QStringLiteral("服务器忙")));
        OrdersTab *tab = rig.open();
        QVERIFY(tab);
        QTRY_VERIFY(named<QWidget>(tab, QStringLiteral("errorView"))->isVisible());
        QCOMPARE(named<QLabel>(tab, QStringLiteral("errorText"))->text(), QStringLiteral("服务器忙"));
        QTest::mouseClick(named<QPushButton>(tab, QStringLiteral("errorRefresh")), Qt::LeftButton);
        QTRY_VERIFY(named<QWidget>(tab, QStringLiteral("emptyView"))->isVisible());
        QCOMPARE(tab->countLabel()->text(), QStringLiteral("共 0 条"));

        rig.serveOrders(pageOf(QStringLiteral("T"), 2));
        // The arguments are the tab left and the tab shown. From orders to orders is no switch, so
        // nothing is asked and the count stays at 2.
        tab->reloadOnOrdersTabShown(QStringLiteral("orders"), QStringLiteral("orders"));
        QCOMPARE(rig.listRequests(), 2);
        tab->reloadOnOrdersTabShown(QStringLiteral("intake"), QStringLiteral("orders"));
        QTRY_COMPARE(tab->rowCount(), 2);
        tab->toggleOrderExpanded(QStringLiteral("T1"));
        tab->reloadOnOrdersTabShown(QStringLiteral("pickup"), QStringLiteral("orders"));
        QTRY_COMPARE(rig.listRequests(), 4);
        QTRY_COMPARE(rig.orders().state().status, OrderListStatus::success);
        QVERIFY(tab->cardFor(QStringLiteral("T1"))->isExpanded()); // expansion outlives the reload
        QVERIFY(!tab->cardFor(QStringLiteral("T2"))->isExpanded());
    }

    // 刷新 turns once while a load runs and cannot be pressed; it turns back when the load ends.
    // Large print enlarges the search header along with the rest of the tab.
    void refreshTurnsAndTheHeaderFollowsLargePrint()
    {
        OrdersRig rig;
        // The 900 ms delay keeps the load running long enough to catch the button in mid-turn and
        // at the full turn.
        rig.server().on("GET", QStringLiteral("/orders"), [](const RecordedRequest &) {
            return FakeResponse::data(Json{{"orders", pageOf(QStringLiteral("F"), 2)}}).after(900);
        });
        OrdersTab *tab = rig.open();
        QVERIFY(tab);
        TurningToolButton *refresh = tab->refreshButton();
        // The opening load turns the button as well, so the test waits for rest before it clicks.
        QTRY_COMPARE(refresh->turn(), 0.0);
        QVERIFY(refresh->isEnabled());
        QTest::mouseClick(refresh, Qt::LeftButton);
        QVERIFY(!refresh->isEnabled());
        QVERIFY(refresh->isTurning());
        QTRY_VERIFY(refresh->turn() > 0.3 && refresh->turn() < 1.0); // on its way round
        // The turn stops at 1.0 and waits there for the answer; the end of the load frees the
        // button and lets it run back to 0.
        QTRY_COMPARE(refresh->turn(), 1.0);
        QTRY_VERIFY(refresh->isEnabled());
        QVERIFY(!refresh->isTurning());
        QTRY_COMPARE(refresh->turn(), 0.0);
        QCOMPARE(rig.listRequests(), 2);

        QLineEdit *search = named<PosTextField>(tab, QStringLiteral("searchField"))->lineEdit();
        auto *button = named<QPushButton>(tab, QStringLiteral("searchButton"));
        auto *start = named<QPushButton>(tab, QStringLiteral("startDate"));
        // Taken before the switch, so the test needs no fixed sizes: large print must exceed each
        // of these, and switching back must restore the first.
        const int normal[] = {search->fontInfo().pixelSize(), button->fontInfo().pixelSize(), start->fontInfo().pixelSize(),
                              refresh->fontInfo().pixelSize()};
        rig.elder().setValue(true);
        flushWidgetEvents();
        const int big[] = {search->fontInfo().pixelSize(), button->fontInfo().pixelSize(), start->fontInfo().pixelSize(),
                           refresh->fontInfo().pixelSize()};
        for (int i = 0; i < 4; ++i)
            QVERIFY2(big[i] > normal[i], qPrintable(QStringLiteral("control %1: %2 -> %3").arg(i).arg(normal[i]).arg(big[i])));
        QVERIFY(named<QWidget>(tab, QStringLiteral("searchBox"))->styleSheet().contains(QStringLiteral("2px solid")));
        rig.elder().setValue(false);
        flushWidgetEvents();
        QCOMPARE(search->fontInfo().pixelSize(), normal[0]);
    }

    // An older filter's answer that arrives after a newer one is dropped.
    void supersededLoadsAreDropped()
    {
        OrdersRig rig;
        rig.server().on("GET", QStringLiteral("/orders"), [](const RecordedRequest &r) {
            // Delays only the older, filtered load by 300 ms, so its 20 orders arrive after the 2
            // of the newer one.
            if (r.queryValue(QStringLiteral("status")) == QStringLiteral("已支付"))
                return FakeResponse::data(Json{{"orders", pageOf(QStringLiteral("OLD"), 20)}}).after(300);
            return FakeResponse::data(Json{{"orders", pageOf(QStringLiteral("NEW"), 2)}});
        });
        Done older, newer;
        OrderListCriteria paid;
        paid.status = QStringLiteral("已支付");
        auto a = track(rig.orders().loadOrders(true, paid), &older);
        // Starts while the first load is still waiting. Both must end, the dropped one included,
        // before the list is read, or a late overwrite would go unseen.
        auto b = track(rig.orders().loadOrders(true, {}), &newer);
        QTRY_VERIFY(older.done && newer.done);
        QCOMPARE(rig.orders().state().orders.size(), size_t(2));
        QCOMPARE(rig.orders().state().orders.front()->id, QStringLiteral("NEW1"));
        QCOMPARE(rig.orders().state().status, OrderListStatus::success);
    }

    // A remark saved while a further page loads keeps the load: the page lands once.
    void inPlaceEditsKeepTheListState()
    {
        OrdersRig rig;
        rig.server().on("GET", QStringLiteral("/orders"), [](const RecordedRequest &r) {
            const int page = r.queryValue(QStringLiteral("page")).toInt();
            FakeResponse answer = FakeResponse::data(
                Json{{"orders", pageOf(QStringLiteral("R%1-").arg(page), 20)}, {"total_credit_amount", 12.5}});
            // Only page 2 is held back, by 200 ms, which leaves time for the edits below to run
            // during its load.
            return page == 2 ? answer.after(200) : answer;
        });
        Done first, more;
        auto a = track(rig.orders().loadOrders(true, {}), &first);
        QTRY_VERIFY(first.done);
        // With false the list is extended by the next page. Loading is set before the call
        // returns, so the state can be checked without waiting.
        auto b = track(rig.orders().loadOrders(false, {}), &more);
        QCOMPARE(rig.orders().state().status, OrderListStatus::loading);
        rig.orders().updateOrderRemark(QStringLiteral("R1-3"), QStringLiteral("轻洗"));
        QCOMPARE(rig.orders().state().status, OrderListStatus::loading);
        QCOMPARE(rig.orders().state().orders[2]->remark, std::optional<QString>(QStringLiteral("轻洗")));
        Done again;
        auto c = track(rig.orders().loadOrders(false, {}), &again); // still loading: asks nothing
        QVERIFY(again.done);
        QTRY_VERIFY(more.done);
        // 20 and 20 make 40; a page that landed twice would give 60, and a load started by the
        // second call would make the requests 3.
        QCOMPARE(rig.orders().state().orders.size(), size_t(40));
        QCOMPARE(rig.listRequests(), 2);
        QCOMPARE(rig.orders().state().page, 2);

        // Keeps the pointer of an order that is not edited, to compare identity later: the list
        // shares immutable orders, and an edit swaps in a new one for the changed order alone.
        const OrderPtr untouched = rig.orders().state().orders[0];
        const Json shelves = Json::array({Json{{"id", "S7"}, {"name", "七号"}, {"position", 7}, {"status", "已上架"}, {"quantity", 1}}});
        rig.orders().updateLineShelves(QStringLiteral("R1-2-L1"), QStringLiteral("R1-2"), shelves);
        const OrderListState &s = rig.orders().state();
        QCOMPARE(s.orders[0], untouched); // only the changed order is a new copy
        QCOMPARE(s.orders[1]->orderLines->at(0).shelves->dump(), shelves.dump());
        QCOMPARE(s.totalCreditAmount, 12.5);
        QCOMPARE(s.page, 2);
        QVERIFY(s.hasMore);
    }

    // Follows a shelf change through one card: the chip opens the injected dialog, its choice is
    // written into the list, and the card shows it without a reload. K1 is paid and full of
    // details, K2 is unpaid for contrast.
    void cardsAndTheShelfChip()
    {
        OrdersRig rig;
        Json paid = orderJson(QStringLiteral("K1"), QStringLiteral("已支付"), 2);
        paid["payment_type"] = "现金";
        paid["remark"] = "配送：顺丰 SF1\n小心";
        paid["tags"] = Json::array({"加急", "已配送"});
        paid["total_discount"] = 5;
        paid["order_lines"][0]["shelves"] =
            Json::array({Json{{"id", "S12"}, {"name", "A区12"}, {"position", 12}, {"status", "已上架"}, {"quantity", 1}}});
        paid["order_lines"][0]["color"] = "黑色";
        paid["order_lines"][1]["order_images"] = Json::array({Json{{"id", "I1"}, {"url", "/img/1.jpg"}}});
        paid["order_lines"][1]["service_status"] = "清洗中";
        rig.serveOrders(Json::array({paid, orderJson(QStringLiteral("K2"), QStringLiteral("待支付"))}));
        int asked = 0;
        OrdersTabEnv env;
        // Stands in for the shelf dialog. It picks shelf 3 only if the request says move and names
        // shelf 12; otherwise it returns nothing, the chip keeps its old text and the comparison
        // below fails.
        env.showLineShelfDialog = [&asked](QWidget *, LineShelfRequest request) -> QCoro::Task<std::optional<ShelfChoice>> {
            ++asked;
            if (request.mode != ShelfAssignMode::move || request.title != QStringLiteral("羊毛大衣 ×1 · 现在挂在 12 号架"))
                co_return std::nullopt;
            co_return ShelfChoice{QStringLiteral("S3"), QStringLiteral("B区3"), 3, QStringLiteral("已上架"), 1, std::nullopt};
        };
        OrdersTab *tab = rig.open(env);
        QVERIFY(tab);
        OrderCard *card = tab->cardFor(QStringLiteral("K1"));
        QCOMPARE(named<QLabel>(card, QStringLiteral("statusChip"))->text(), QStringLiteral("已支付"));
        QCOMPARE(named<QLabel>(card, QStringLiteral("remarkText"))->text(), QStringLiteral("配送：顺丰 SF1\n小心"));
        QVERIFY(!card->expandablePart());
        QTest::mouseClick(card->header(), Qt::LeftButton, {}, QPoint(card->header()->width() / 2, 5));
        QTRY_VERIFY(card->isExpanded());
        // The height limit is lifted when the opening animation ends, so reaching QWIDGETSIZE_MAX
        // means the card is fully open.
        QTRY_COMPARE(card->expandablePart()->maximumHeight(), QWIDGETSIZE_MAX); // opened all the way
        QStringList buttons;
        // The first 7 characters of each name are action_, cut off to leave the label.
        for (QPushButton *b : named<QWidget>(card, QStringLiteral("actionBar"))->findChildren<QPushButton *>())
            buttons << b->objectName().mid(7);
        QCOMPARE(buttons, (QStringList{"恢复到暂存", "补打小票", "打印水洗标", "打印不干胶", "打印取衣票", "换卡支付", "取消订单", "收/退款"}));
        QVERIFY(!named<QWidget>(card, QStringLiteral("remarkPanel"))); // a remark shows its box instead
        QWidget *first = named<QWidget>(card, QStringLiteral("line_K1-L1"));
        auto *chip = named<QPushButton>(first, QStringLiteral("shelfChip"));
        QVERIFY(chip);
        QCOMPARE(chip->text(), QStringLiteral("格架: A区12 ⇄"));
        QCOMPARE(chip->toolTip(), QStringLiteral("点击换货位"));
        QWidget *second = named<QWidget>(card, QStringLiteral("line_K1-L2"));
        QCOMPARE(named<QLabel>(second, QStringLiteral("serviceChip"))->text(), QStringLiteral("清洗: 清洗中"));
        QCOMPARE(named<QToolButton>(second, QStringLiteral("photoButton"))->text(), QStringLiteral("📷 1"));
        QVERIFY(named<QWidget>(second, QStringLiteral("thumbStrip")));
        saveScreenshot(&rig.window(), QStringLiteral("orders_tab_paid_order.png"), 12);

        const int before = rig.listRequests();
        QTest::mouseClick(chip, Qt::LeftButton);
        QTRY_COMPARE(asked, 1);
        QTRY_COMPARE(named<QLabel>(named<QWidget>(tab->cardFor(QStringLiteral("K1")), QStringLiteral("line_K1-L1")),
                                   QStringLiteral("shelvingChip"))->text(),
                     QStringLiteral("已上架"));
        // Looked up again, since the update may have put a new card in place of the old one.
        card = tab->cardFor(QStringLiteral("K1"));
        QVERIFY(card->isExpanded());
        QCOMPARE(named<QPushButton>(named<QWidget>(card, QStringLiteral("line_K1-L1")), QStringLiteral("shelfChip"))->text(),
                 QStringLiteral("格架: B区3 ⇄"));
        QCOMPARE(rig.listRequests(), before); // the dialog stored it; nothing is reloaded

        // An unpaid order offers no shelf tap; without the dialog wired no chip can be tapped.
        tab->toggleOrderExpanded(QStringLiteral("K2"));
        QWidget *pending = named<QWidget>(tab->cardFor(QStringLiteral("K2")), QStringLiteral("line_K2-L1"));
        // Both forms of the chip share one object name; the widget type tells them apart, a button
        // for a chip that can be tapped and a label for one that cannot.
        QVERIFY(!named<QPushButton>(pending, QStringLiteral("shelfChip")));
        QCOMPARE(named<QLabel>(pending, QStringLiteral("shelfChip"))->text(), QStringLiteral("选择不上架"));

        rig.elder().setValue(true);
        // Large print builds the cards anew. The old pointer is only compared, not used, and the
        // expansion carries over, so it is not kept in the card alone.
        QTRY_VERIFY(tab->cardFor(QStringLiteral("K1")) != card);
        QVERIFY(tab->cardFor(QStringLiteral("K1"))->isExpanded());
        saveScreenshot(&rig.window(), QStringLiteral("orders_tab_paid_order_large.png"), 12);
    }

    // Sixty orders: only the cards in and near the viewport exist, stacked without gaps; the end of
    // the list lies at its last card; a card that expands pushes the cards below it down.
    void onlyTheCardsNearTheViewportAreBuilt()
    {
        OrdersRig rig;
        OrdersTab *tab = rig.open();
        QVERIFY(tab);
        std::vector<OrderPtr> orders;
        for (int i = 1; i <= 60; ++i)
            orders.push_back(std::make_shared<const Order>(Order::fromJson(orderJson(QStringLiteral("V%1").arg(i), QStringLiteral("已支付")))));
        // Puts 60 orders straight into the notifier, as page 3 with no more to come, so scrolling
        // sets off no request.
        rig.orders().setState(OrderListState::success(orders, 3, false));
        flushWidgetEvents();
        QWidget *viewport = tab->listArea()->viewport();
        QScrollBar *bar = tab->listArea()->verticalScrollBar();
        // True when the built cards are fewer than the orders, start with the given one, touch
        // without a gap and cover the viewport from top to bottom. QRect's bottom is y + height -
        // 1, hence the + 1: a card at y 0 and 100 high ends at 99, and the next begins at 100.
        const auto stacked = [&](const QString &firstId) {
            const std::vector<OrderCard *> built = tab->cards();
            if (built.empty() || built.size() >= orders.size() || built.front()->order()->id != firstId)
                return false;
            for (size_t i = 1; i < built.size(); ++i)
                if (built[i]->y() != built[i - 1]->geometry().bottom() + 1 || !built[i]->isVisible())
                    return false;
            return built.front()->y() <= 0 && built.back()->geometry().bottom() >= viewport->height();
        };
        QCOMPARE(tab->rowCount(), 60);
        QVERIFY(stacked(QStringLiteral("V1")));
        QCOMPARE(tab->cards().front()->y(), 0);

        bar->setValue(bar->maximum());
        flushWidgetEvents();
        QVERIFY(!tab->cardFor(QStringLiteral("V1")));
        OrderCard *last = tab->cardFor(QStringLiteral("V60"));
        QVERIFY(last);
        QCOMPARE(last->geometry().bottom() + 1, viewport->height() - hpx(8)); // no footer: the margin ends it
        QVERIFY(!named<QWidget>(tab, QStringLiteral("moreRow"))->isVisible());

        OrderCard *card = tab->cardFor(QStringLiteral("V58"));
        OrderCard *next = tab->cardFor(QStringLiteral("V59"));
        const int top = card->y();
        const int height = card->height();
        QTest::mouseClick(card->header(), Qt::LeftButton, {}, QPoint(card->header()->width() / 2, 5));
        QTRY_VERIFY(card->expandablePart() && card->expandablePart()->maximumHeight() == QWIDGETSIZE_MAX);
        QTRY_VERIFY(card->height() > height + hpx(100)); // its lines now show
        flushWidgetEvents();
        // The card grows downwards only: its top stays put and the next card moves to its new
        // lower edge.
        QCOMPARE(card->y(), top);
        QCOMPARE(next->y(), card->geometry().bottom() + 1);
        QVERIFY(named<QWidget>(card, QStringLiteral("line_V58-L1"))->isVisible());

        bar->setValue(0);
        flushWidgetEvents();
        QVERIFY(stacked(QStringLiteral("V1")));
        QVERIFY(!tab->cardFor(QStringLiteral("V58")));
        bar->setValue(bar->maximum()); // built again, still expanded, at its measured height
        flushWidgetEvents();
        QVERIFY(tab->cardFor(QStringLiteral("V58"))->isExpanded());
        // V58 lies above V60, so the end fits only if its expanded height is counted; with the
        // collapsed height the position would be off.
        QCOMPARE(tab->cardFor(QStringLiteral("V60"))->geometry().bottom() + 1, viewport->height() - hpx(8));
    }

    // W1 is paid, so the order is not what blocks the tap: the tab was opened without a dialog,
    // and the chip stays a plain label.
    void noShelfTapUntilTheDialogIsWired()
    {
        OrdersRig rig;
        rig.serveOrders(Json::array({orderJson(QStringLiteral("W1"), QStringLiteral("已支付"))}));
        OrdersTab *tab = rig.open();
        QVERIFY(tab);
        tab->toggleOrderExpanded(QStringLiteral("W1"));
        QWidget *line = named<QWidget>(tab->cardFor(QStringLiteral("W1")), QStringLiteral("line_W1-L1"));
        QVERIFY(!named<QPushButton>(line, QStringLiteral("shelfChip")));
        QCOMPARE(named<QLabel>(line, QStringLiteral("shelfChip"))->text(), QStringLiteral("选择不上架"));
    }
};

QTEST_MAIN(TestOrdersTab)
#include "test_orders_tab.moc"
