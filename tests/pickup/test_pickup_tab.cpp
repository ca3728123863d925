// The pickup tab by keys and clicks over the fake server: its states, the member card block, the
// summary and its sort toggle, the order cards and the 800 ms guard against a second opening.
#include "pickup_rig.h"

#include "pickup/pickup_tab.h"

#include "core/clock.h"
#include "core/error_handlers.h"
#include "testkit/screenshots.h"
#include "ui/overlay.h"
#include "ui/pos_text_field.h"

#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QSignalSpy>
#include <QTest>

namespace {

// Falls back to an empty string while the tab has no body, so the polling comparisons below can
// keep retrying during a rebuild instead of dereferencing null.
QString caseOf(PickupTab *tab) { return tab->body() ? tab->body()->property("case").toString() : QString(); }

QString cardText(QWidget *card, const char *name)
{
    auto *label = card->findChild<QLabel *>(QString::fromLatin1(name));
    return label ? label->text() : QStringLiteral("<none>");
}

// Reads each tile's "text" property rather than its child labels, in the order cardTiles() gives,
// so one list comparison checks content, order and count together.
QStringList tileTexts(PickupTab *tab)
{
    QStringList texts;
    for (QWidget *tile : tab->cardTiles())
        texts << tile->property("text").toString();
    return texts;
}

} // namespace

// Qt Test runs init() before and cleanup() after each test slot, so every test gets a fresh rig,
// server and tab. The clock belongs to the test object and is not reset, so tests may rely only on
// time differences, not on an absolute time.
class TestPickupTab : public QObject {
    Q_OBJECT
    std::unique_ptr<PickupRig> rig;
    // The clock takes microseconds, hence the milliseconds since the epoch times 1000. It moves
    // only when a test advances it.
    ManualClock clock{QDateTime(QDate(2024, 5, 6), QTime(9, 0)).toMSecsSinceEpoch() * 1000};
    // Not owned here: the tab is created with the rig's window as its parent and goes away with
    // it.
    PickupTab *tab = nullptr;

    // Replaces the field's text, submits with Return and waits for the results. Tests call it for
    // their first search, when the body still shows the prompt, so reaching "results" proves that
    // this search has finished.
    void search(const QString &key)
    {
        tab->searchController().setText(key);
        QTest::keyClick(tab->searchField()->lineEdit(), Qt::Key_Return);
        QTRY_COMPARE(caseOf(tab), QStringLiteral("results"));
    }

private slots:
    void init()
    {
        rig = std::make_unique<PickupRig>();
        PickupEnv env = rig->env();
        // The clock has to be swapped in before the tab is constructed from this environment,
        // otherwise advancing it in a test would not reach the tab.
        env.clock = &clock;
        tab = new PickupTab(env, &rig->window());
        tab->resize(rig->window().size());
        // Showing the window after the tab is created makes the child visible along with it. A
        // child added to a window already shown would need its own show().
        rig->window().show();
        QVERIFY(QTest::qWaitForWindowExposed(&rig->window()));
    }
    void cleanup()
    {
        // Cleared first because resetting the rig destroys the window and the tab with it.
        tab = nullptr;
        rig.reset();
    }

    void statesOfTheBody()
    {
        QCOMPARE(caseOf(tab), QStringLiteral("prompt"));
        QCOMPARE(tab->findChild<QLabel *>(QStringLiteral("pickupPrompt"))->text(), QStringLiteral("请在上方搜索框输入信息开始查询"));

        // The delay holds the reply back long enough for the polling check to catch the "loading"
        // state before "empty" replaces it.
        rig->server().answerNext(QStringLiteral("/pickup/orders"), FakeResponse::data(Json{{"orders", Json::array()}}).after(300));
        // Typed with surrounding spaces on purpose: the request checked below must carry the
        // trimmed key "9999".
        QTest::keyClicks(tab->searchField()->lineEdit(), QStringLiteral("  9999 "));
        QTest::mouseClick(tab->searchButton(), Qt::LeftButton);
        QTRY_COMPARE(caseOf(tab), QStringLiteral("loading"));
        QTRY_COMPARE(caseOf(tab), QStringLiteral("empty"));
        QCOMPARE(rig->server().requestsTo(QStringLiteral("/pickup/orders")).last().queryValue(QStringLiteral("skey")),
                 QStringLiteral("9999"));
        QCOMPARE(tab->findChild<QLabel *>(QStringLiteral("pickupNoMatch"))->text(), QStringLiteral("未找到匹配的订单"));

        rig->server().failNext(QStringLiteral("/pickup/orders"), 500);
        QTest::keyClick(tab->searchField()->lineEdit(), Qt::Key_Return);
        QTRY_COMPARE(caseOf(tab), QStringLiteral("error"));
        QVERIFY(!tab->findChild<QLabel *>(QStringLiteral("pickupError"))->text().isEmpty());
        // "重试" searches the field's current text.
        tab->searchController().setText(QStringLiteral("0001"));
        QTest::mouseClick(tab->retryButton(), Qt::LeftButton);
        QTRY_COMPARE(caseOf(tab), QStringLiteral("results"));
        QCOMPARE(tab->orderCards().size(), 2);

        // The clear button empties the field and keeps the results; searching empty clears them.
        QVERIFY(tab->clearButton()->isVisible());
        QTest::mouseClick(tab->clearButton(), Qt::LeftButton);
        QVERIFY(tab->searchController().text().isEmpty());
        QVERIFY(!tab->clearButton()->isVisible());
        QCOMPARE(caseOf(tab), QStringLiteral("results"));
        // Counted before the empty search, so the equal count afterwards shows that the prompt
        // came back without a request.
        const int requests = rig->server().count(QStringLiteral("/pickup/orders"));
        QTest::mouseClick(tab->searchButton(), Qt::LeftButton);
        QTRY_COMPARE(caseOf(tab), QStringLiteral("prompt"));
        QCOMPARE(rig->server().count(QStringLiteral("/pickup/orders")), requests);
    }

    void memberCardBlock()
    {
        search(QStringLiteral("0001"));
        QCOMPARE(tab->findChild<QLabel *>(QStringLiteral("pickupCardsHeading"))->text(), QStringLiteral("▤ 会员卡(共4张)"));
        // Collapsed, the block shows three of the four cards, and the link counts the remainder: 4
        // - 3 = 1. The second tile is a single card whose number itself contains a comma.
        QCOMPARE(tileTexts(tab), (QStringList{"1001:860.5,赠:40", "1003，1004:200,赠:0", "1005:50,赠:10"}));
        QCOMPARE(tab->cardsLink()->text(), QStringLiteral("展开全部 (1张)"));
        QTest::mouseClick(tab->cardsLink(), Qt::LeftButton);
        flushWidgetEvents();
        QCOMPARE(tab->cardTiles().size(), 4);
        QCOMPARE(tab->cardsLink()->text(), QStringLiteral("收起"));
        saveScreenshot(&rig->window(), QStringLiteral("pickup_tab_results.png"), 20);
        // A new search collapses the block again.
        QTest::keyClick(tab->searchField()->lineEdit(), Qt::Key_Return);
        // The link is tested for null within the condition because the block is rebuilt while this
        // polls.
        QTRY_VERIFY(!tab->cardsExpanded() && tab->cardsLink() && tab->cardTiles().size() == 3);

        // Switching the elder setting must reformat the existing tiles at once: there is no new
        // search and no wait before the comparison.
        rig->elder().setValue(true);
        QCOMPARE(tileTexts(tab).first(), QStringLiteral("1001: ¥860.5 (赠: ¥40)"));
        rig->elder().setValue(false);

        // Exactly three cards: no count, no link.
        Json cards = Json::array({Json{{"number", "A"}, {"funds", 1}}, Json{{"number", nullptr}}, Json{{"number", "C"}}});
        rig->server().answerNext(QStringLiteral("/pickup/orders"),
                               FakeResponse::data(Json{{"orders", Json::array({PickupRig::demoOrder("po-3")})}, {"cards", cards}}));
        QTest::keyClick(tab->searchField()->lineEdit(), Qt::Key_Return);
        QTRY_COMPARE(tab->cardTiles().size(), 3);
        QCOMPARE(tab->findChild<QLabel *>(QStringLiteral("pickupCardsHeading"))->text(), QStringLiteral("▤ 会员卡"));
        QVERIFY(!tab->cardsLink());
        // A null number shows as "-", and missing amounts show as 0.
        QCOMPARE(tileTexts(tab).at(1), QStringLiteral("-:0,赠:0"));
    }

    void summaryAndSortToggle()
    {
        search(QStringLiteral("0001"));
        QCOMPARE(tab->summaryOrders()->text(), QStringLiteral("总计订单: 2 单"));
        QCOMPARE(tab->summaryPieces()->text(), QStringLiteral("未取件数: 6 件"));
        QCOMPARE(tab->sortToggle()->text(), QStringLiteral("⇅ 倒序"));
        // Under the default descending order po-2 comes before po-1; after the toggle po-1 leads.
        QCOMPARE(tab->orderCards().first()->property("orderId").toString(), QStringLiteral("po-2"));
        QTest::mouseClick(tab->sortToggle(), Qt::LeftButton);
        // The toggle can be missing while the new search replaces the results, so a null pointer
        // compares as an empty string and the polling goes on.
        QTRY_COMPARE(tab->sortToggle() ? tab->sortToggle()->text() : QString(), QStringLiteral("⇅ 正序"));
        QCOMPARE(rig->server().requestsTo(QStringLiteral("/pickup/orders")).last().queryValue(QStringLiteral("sort_order")),
                 QStringLiteral("asc"));
        QCOMPARE(tab->orderCards().first()->property("orderId").toString(), QStringLiteral("po-1"));

        // Toggled with an empty field: the results go and the new order is kept.
        tab->searchController().clear();
        QTest::mouseClick(tab->sortToggle(), Qt::LeftButton);
        QTRY_COMPARE(caseOf(tab), QStringLiteral("prompt"));
        // The first toggle made the order ascending, so this second one has to bring it back to
        // descending even though no search ran.
        QVERIFY(!rig->pickup->state().sortAscending);
    }

    void orderCardLines()
    {
        search(QStringLiteral("0001"));
        // The indexes depend on the default descending order: the credit order is first, the paid
        // one second.
        QWidget *credit = tab->orderCards().at(0);
        QCOMPARE(cardText(credit, "cardOrderNumber"), QStringLiteral("订单: XD202405020202"));
        QCOMPARE(cardText(credit, "cardPaymentBadge"), QStringLiteral("赊账"));
        QCOMPARE(cardText(credit, "cardPieces"), QStringLiteral("共2件"));
        // Credit amounts keep two decimals, while the paid amount further down drops trailing
        // zeros, as in "¥115.5".
        QCOMPARE(cardText(credit, "cardCreditChip"), QStringLiteral("待结清: 128.00"));
        QCOMPARE(cardText(credit, "cardUnshelvedChip"), QStringLiteral("▲ 未上架"));
        QCOMPARE(cardText(credit, "cardStatus"), QStringLiteral("已收货"));
        QWidget *paid = tab->orderCards().at(1);
        QCOMPARE(cardText(paid, "cardPaymentBadge"), QStringLiteral("会员卡"));
        QCOMPARE(cardText(paid, "cardCreditChip"), QStringLiteral("<none>"));
        QCOMPARE(cardText(paid, "cardUnshelvedChip"), QStringLiteral("<none>"));
        QCOMPARE(cardText(paid, "cardClient"), QStringLiteral("王女士 (13800000001)"));
        QCOMPARE(cardText(paid, "cardCreatedAt"), QStringLiteral("24-05-01 10:20"));
        QCOMPARE(cardText(paid, "cardPaid"), QStringLiteral("¥115.5"));
        QVERIFY(cardText(paid, "cardRemark").startsWith(QStringLiteral("✎ 备注: 加急")));

        // Absent fields, a settled credit, a cancelled unsettled credit, a blank remark.
        Json orders = Json::array({
            Json{{"id", "x1"}, {"is_credit", true}, {"credit_settle_at", "2024-05-05 10:00:00"}, {"remark", "   "}},
            Json{{"id", "x2"}, {"is_credit", "true"}, {"status", "已取消"}, {"credit_settle_at", "null"}, {"credit_amount", 30}},
        });
        // Order x1 has a settlement time, so its credit is settled, and its remark holds only
        // spaces. Order x2 carries its flags as strings: "true" must count as credit and "null" as
        // no settlement time.
        rig->server().answerNext(QStringLiteral("/pickup/orders"), FakeResponse::data(Json{{"orders", orders}}));
        QTest::keyClick(tab->searchField()->lineEdit(), Qt::Key_Return);
        QTRY_COMPARE(tab->orderCards().size(), 2);
        QWidget *settled = tab->orderCards().at(0);
        QCOMPARE(cardText(settled, "cardOrderNumber"), QStringLiteral("订单: -"));
        QCOMPARE(cardText(settled, "cardClient"), QStringLiteral("匿名 (-)"));
        QCOMPARE(cardText(settled, "cardCreatedAt"), QStringLiteral("-"));
        QCOMPARE(cardText(settled, "cardCreditChip"), QStringLiteral("已结清"));
        QCOMPARE(cardText(settled, "cardPaymentBadge"), QStringLiteral("未支付"));
        QCOMPARE(cardText(settled, "cardStatus"), QStringLiteral("待处理"));
        // A remark of spaces alone gets no label at all, unlike the missing client or date, which
        // show placeholders.
        QCOMPARE(cardText(settled, "cardRemark"), QStringLiteral("<none>"));
        QCOMPARE(cardText(settled, "cardPaid"), QStringLiteral("¥0"));
        QWidget *cancelled = tab->orderCards().at(1);
        QCOMPARE(cardText(cancelled, "cardPaymentBadge"), QStringLiteral("已取消"));
        // Cancelling changes the badge but leaves the unsettled amount on the chip.
        QCOMPARE(cardText(cancelled, "cardCreditChip"), QStringLiteral("待结清: 30.00"));
    }

    void secondOpeningWithin800msIsIgnored()
    {
        search(QStringLiteral("0001"));
        // The spy must exist before the first click, as it records only signals emitted after its
        // creation.
        QSignalSpy opened(tab, &PickupTab::orderOpened);
        QWidget *first = tab->orderCards().at(0);
        // Clicks near the card's corner, so the card itself opens the order and not its details
        // button.
        QTest::mouseClick(first, Qt::LeftButton, {}, QPoint(8, 8));
        QCOMPARE(opened.count(), 1);
        QCOMPARE(rig->overlay().pageCount(), 1);
        auto *page = qobject_cast<PickupOrderDialog *>(rig->overlay().topPage());
        QCOMPARE(page->state().order().value("id", ""), "po-2");
        flushWidgetEvents();
        saveScreenshot(&rig->window(), QStringLiteral("pickup_credit_order_dialog.png"), 20);

        // A tap on the other order's button 799 ms later opens nothing.
        clock.advanceMillis(799);
        // QTest delivers the click straight to this button, so the dialog now lying over the tab
        // does not intercept it. Using another order's card shows that the guard covers the whole
        // tab rather than a single card.
        QTest::mouseClick(tab->orderCards().at(1)->findChild<QPushButton *>(QStringLiteral("cardDetails")), Qt::LeftButton);
        QCOMPARE(opened.count(), 1);
        QCOMPARE(rig->overlay().pageCount(), 1);
        // 799 + 1 = 800 ms since the first opening, so the limit itself is already allowed. The
        // ignored tap must not restart the interval, or only 1 ms would have passed here.
        clock.advanceMillis(1);
        QTest::mouseClick(tab->orderCards().at(1)->findChild<QPushButton *>(QStringLiteral("cardDetails")), Qt::LeftButton);
        QCOMPARE(opened.count(), 2);
        QCOMPARE(rig->overlay().pageCount(), 2);
    }

    void confirmedPickupSearchesTheFieldAgain()
    {
        search(QStringLiteral("0002"));
        QTest::mouseClick(tab->orderCards().at(1), Qt::LeftButton, {}, QPoint(8, 8));
        auto *page = qobject_cast<PickupOrderDialog *>(rig->overlay().topPage());
        QVERIFY(page);
        QCOMPARE(page->state().order().value("id", ""), "po-3");
        page->state().toggleLine(QStringLiteral("pl-301"));
        // Drops the request of the initial search, so the counts and indexes below start at the
        // confirmation.
        rig->server().clearRequests();
        // The trailing space makes the field differ from the key already searched; the third
        // request must still send the trimmed "0002".
        tab->searchController().setText(QStringLiteral("0002 "));
        QTest::mouseClick(page->confirmButton(), Qt::LeftButton);
        QTRY_COMPARE(rig->overlay().pageCount(), 0);
        // The confirmation, its search of the stored key, then the tab's own search of the field.
        QTRY_COMPARE(rig->server().requests().size(), 3);
        QCOMPARE(rig->server().requests().at(2).queryValue(QStringLiteral("skey")), QStringLiteral("0002"));
        QTRY_COMPARE(tab->orderCards().size(), 1);
    }

    void focusFollowsTheHomeTab()
    {
        tab->followHomeTab(1);
        // Gaining focus may take some event processing, so it is polled, whereas leaving the tab
        // must drop focus immediately.
        QTRY_VERIFY(tab->searchField()->lineEdit()->hasFocus());
        tab->followHomeTab(0);
        QVERIFY(!tab->searchField()->lineEdit()->hasFocus());
    }
};

// Supplies main() with an application object. The moc include after it is needed because the
// Q_OBJECT class is defined in this source file and not in a header.
QTEST_MAIN(TestPickupTab)
#include "test_pickup_tab.moc"
