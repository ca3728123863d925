// The member desk from start to end: the root page over a temporary home and the fake server, a
// login with a shop choice, the 储值 tab, the client found by phone, a card's transactions, and
// the card handed to the intake tab, which loads it.
#include "member_fixture.h"
#include "testkit/e2e_app.h"

#include "intake_tab/card_panel.h"
#include "intake_tab/intake_tab.h"
#include "intake_tab/intake_tab_state.h"
#include "member_desk/card_transactions_page.h"
#include "member_desk/member_lookup_page.h"
#include "testkit/screenshots.h"
#include "ui/overlay.h"
#include "ui/pos_text_field.h"

#include "members/pending_intake_card.h"

#include <QLabel>
#include <QFloat16>
#include <QLineEdit>
#include <QListWidget>
#include <QPushButton>
#include <QTest>

// Drives the whole app with simulated keys and clicks against canned answers: init() builds a
// fresh app for every test, registers the answers and only then shows the window, and cleanup()
// destroys it. Both tests start from findTheClientOnTheDesk(), which hands the page back through a
// parameter because the QVERIFY macros return without a value and so need a void function.
class MemberDeskEndToEnd : public QObject {
    Q_OBJECT

    std::unique_ptr<E2eApp> app;

    // Logged in at the first shop, on the 储值 tab, the client found by phone: `desk` is set once
    // all of it holds (the test has failed otherwise).
    void findTheClientOnTheDesk(MemberLookupPage *&desk)
    {
        // Cleared first, so that whichever check below returns early, the caller sees null and
        // stops.
        desk = nullptr;
        app->logIn();
        // A failed check inside a helper returns from that helper alone, so the failure has to be
        // asked for here before going on.
        if (QTest::currentTestFailed())
            return;
        MemberLookupPage *page = app->openFromRail<MemberLookupPage>("sideNavItem_recharge");
        QVERIFY(page);
        QTest::keyClicks(page->searchField()->lineEdit(), QStringLiteral("13800000001"));
        QTest::keyClick(page->searchField()->lineEdit(), Qt::Key_Return);
        // The answer arrives later through the event loop, so this polls; the panel is tested
        // before its name is read, as it may still be null.
        QTRY_VERIFY(page->panel() && page->panel()->objectName() == QLatin1String("lookupSuccess"));
        desk = page;
    }

    void serveTheShop()
    {
        FakeServer &server = app->server();
        app->serveCatalogue();
        // k1 belongs to the default shop s1 and k3 to another shop, s2, so the client's answer
        // spans two shops.
        Json cards = Json::array({cardJson(CardFields().withId("k1").withNumber("8001")),
                                  cardJson(CardFields().withId("k3").withNumber("9001").withShop("s2", "城西店"))});
        server.on("POST", QStringLiteral("/cards/search-client"), FakeResponse::data({{"client", clientJson(cards)}}));
        // Answers by card: k1 gets flows f1 to f3 with a total of 3, another card an empty page
        // with a total of 0. Three rows in the dialog therefore prove that it asked for k1.
        server.on("GET", QStringLiteral("/cards/flows"), [](const RecordedRequest &request) {
            return FakeResponse::json(Json{{"data", request.queryValue(QStringLiteral("card_id")) == QLatin1String("k1")
                                                        ? flowsPage(1, 3, 3)
                                                        : flowsPage(1, 0, 0)}});
        });
        // The intake tab's card search by number.
        server.on("GET", QStringLiteral("/cards"), [](const RecordedRequest &request) {
            // Stays empty unless the search key is exactly 8001, so the intake tab finds a card
            // only when the desk handed over the right number.
            Json found = Json::array();
            // Here "name" is the card's own name; the holder's name sits in the nested "client".
            if (request.queryValue(QStringLiteral("skey")) == QLatin1String("8001"))
                found.push_back({{"id", "k1"}, {"number", "8001"}, {"card_number", "8001"}, {"name", "金卡"}, {"type", "标准卡"},
                                 {"discount", 0.85}, {"funds", 100}, {"bonus_funds", 10}, {"created_at", "2024-05-01T10:00:00Z"},
                                 {"client", {{"name", "王女士"}, {"phone", "13800000001"}}}});
            return FakeResponse::data({{"cards", found}});
        });
    }

private slots:
    void init()
    {
        app = std::make_unique<E2eApp>();
        serveTheShop();
        app->show();
    }
    void cleanup() { app.reset(); }

    void findTheClientAndHandTheCardToIntake()
    {
        // The 储值 tab, the client by phone.
        MemberLookupPage *desk = nullptr;
        findTheClientOnTheDesk(desk);
        if (!desk)
            return;
        Overlay *overlay = Overlay::of(app->root());
        // The search has to carry the token of the chosen shop s1. The success panel is already
        // up, so at least one request was recorded and last() has an entry.
        QCOMPARE(app->server().requestsTo(QStringLiteral("/cards/search-client")).last().header("authorization"),
                 QByteArray("Bearer acc-shop-s1"));
        QWidget *tile = nullptr;
        // Tiles share one object name, so the cardId property picks out the one for k1.
        for (QWidget *w : desk->panel()->findChildren<QWidget *>(QStringLiteral("cardTile")))
            if (w->property("cardId") == QStringLiteral("k1"))
                tile = w;
        QVERIFY(tile);

        // Its transactions.
        QPushButton *details = nullptr;
        // The action buttons of a tile share an object name as well; only the text tells them
        // apart.
        for (QPushButton *b : tile->findChildren<QPushButton *>(QStringLiteral("cardAction")))
            if (b->text() == QStringLiteral("明细"))
                details = b;
        QTest::mouseClick(details, Qt::LeftButton);
        CardTransactionsPage *flows = nullptr;
        // The cast gives null while no dialog is up or another kind is on top, so the wait ends
        // only with the transactions page itself.
        QTRY_VERIFY((flows = qobject_cast<CardTransactionsPage *>(overlay->topDialog())));
        QTRY_COMPARE(flows->model()->rowCount(), 3);
        QCOMPARE(flows->footerCount()->text(), QStringLiteral("共 3 条记录 | 已加载 3 条"));
        QTest::mouseClick(flows->findChild<QPushButton *>(QStringLiteral("flowsClose")), Qt::LeftButton);
        // The overlay has to be empty again before the tile beneath it is clicked.
        QTRY_COMPARE(overlay->dialogCount(), 0);

        // The card to intake: the tab switches and loads it.
        QTest::mouseClick(tile->findChild<QPushButton *>(QStringLiteral("cardTitle")), Qt::LeftButton);
        IntakeTab *intake = nullptr;
        // Finding the tab is not enough, since it could exist while hidden; being visible shows
        // that the desk switched to it.
        QTRY_VERIFY((intake = app->root()->findChild<IntakeTab *>()) && intake->isVisible());
        QTRY_VERIFY(intake->state().hasCard());
        QCOMPARE(intake->searchField()->text(), QStringLiteral("8001"));
        QTRY_VERIFY(intake->cardPanel());
        QCOMPARE(intake->cardPanel()->values().holderName, QStringLiteral("王女士"));
        // The desk and the intake tab share this slot for the hand-over. It must be empty once the
        // card is loaded, or the same card would still be waiting there.
        QVERIFY(!app->scope().pendingIntakeCard->value());
    }

    // The app's large print reaches the card dialogs of the desk: the recharge dialog opened with
    // it on is the larger one.
    void largePrintReachesTheCardDialogs()
    {
        MemberLookupPage *desk = nullptr;
        findTheClientOnTheDesk(desk);
        if (!desk)
            return;
        Overlay *overlay = Overlay::of(app->root());
        // Opens the recharge dialog of k1, reads its minimum width and closes it again, so it can
        // run once per print size. Any step that times out gives 0, because the QVERIFY macros
        // cannot return from a lambda with an int result.
        const auto rechargeWidth = [&]() -> int {
            QPushButton *recharge = nullptr;
            (void)QTest::qWaitFor([&] {
                // Searches the current panel on each poll instead of keeping a tile from earlier,
                // so a panel rebuilt between two calls does no harm.
                for (QWidget *tile : desk->panel()->findChildren<QWidget *>(QStringLiteral("cardTile")))
                    if (tile->property("cardId") == QStringLiteral("k1") && tile->isVisible())
                        for (QPushButton *b : tile->findChildren<QPushButton *>(QStringLiteral("cardAction")))
                            if (b->text() == QStringLiteral("充值"))
                                recharge = b;
                return recharge != nullptr;
            });
            if (!recharge)
                return 0;
            QTest::mouseClick(recharge, Qt::LeftButton);
            QWidget *dialog = nullptr;
            if (!QTest::qWaitFor([&] {
                    return (dialog = overlay->topDialog()) && dialog->objectName() == QLatin1String("memberRechargeDialog");
                }))
                return 0;
            // Read before the close button is clicked, as the dialog may be gone afterwards.
            const int width = dialog->minimumWidth();
            QTest::mouseClick(dialog->findChild<QPushButton *>(QStringLiteral("cardDialogClose")), Qt::LeftButton);
            // The width counts only once the overlay is empty; otherwise the next call could take
            // the old dialog for the new one.
            return QTest::qWaitFor([&] { return overlay->dialogCount() == 0; }) ? width : 0;
        };
        const int normal = rechargeWidth();
        // Needed for the comparison below: if both calls failed, 0 >= 0 * 1.25 would hold and the
        // test would pass without having seen a dialog.
        QVERIFY(normal > 0);
        app->scope().elderMode().setValue(true);
        const int large = rechargeWidth();
        // Large print has to add at least a quarter: a normal width of 400 would need 500 or more.
        QVERIFY2(large >= normal * 1.25, qPrintable(QStringLiteral("%1 against %2").arg(large).arg(normal)));
        app->scope().elderMode().setValue(false);
    }
};

QTEST_MAIN(MemberDeskEndToEnd)
#include "test_member_desk_e2e.moc"
