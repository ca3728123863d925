// A new member from start to end: the root page over a temporary home and a fake server that
// keeps what it is told, a login with a shop choice, the phone found by no one on the 储值 tab,
// the member registered with a card (SMS code, card type), the card recharged, handed to the
// intake tab and an order paid from its balance, and the three flows on the card's transactions.
#include "member_fixture.h"
#include "testkit/e2e_app.h"

#include "card_ops/card_issue_dialog.h"
#include "intake_tab/card_panel.h"
#include "intake_tab/intake_tab.h"
#include "intake_tab/intake_tab_state.h"
#include "intake_tab/intake_work_area.h"
#include "intake_tab/order_line_table.h"
#include "intake_tab/order_totals_panel.h"
#include "member_desk/card_transactions_page.h"
#include "member_desk/member_lookup_page.h"
#include "payment/order_payment_page.h"
#include "shelving/shelf_assign_dialog.h"
#include "ui/overlay.h"
#include "ui/pos_text_field.h"

#include <QPointer>
#include <QComboBox>
#include <QLineEdit>
#include <QListWidget>
#include <QPushButton>
#include <QTest>

namespace {

// The one number everything hangs on: typed into the desk's search, matched by the search handler,
// stored in the client and repeated in the flows and the order detail.
const char *kPhone = "13900002222";

// A missing key counts as 0. A key that is present must hold a number, because get<double> throws
// on null or a string.
double num(const Json &map, const char *key) { return map.value(key, Json(0.0)).get<double>(); }

} // namespace

// The test drives the real widgets, and the handlers in serveTheShop act as the shop's server on
// the JSON members below. A request changes client, flows or orders, later replies are built from
// the changed values, and the test reads the same members directly to check amounts. The steps
// therefore depend on each other: registration creates the card, the recharge and the payment move
// its funds, and each adds a flow that the last step expects to see.
class CardEndToEnd : public QObject {
    Q_OBJECT

    std::unique_ptr<E2eApp> app;
    // What the server keeps.
    Json client;                // null until registered
    // The size also numbers the next flow, so entries are added and not removed.
    Json flows = Json::array(); // newest first
    // The detail and payment handlers read only the first entry, which suits a test that submits
    // one order.
    Json orders = Json::array();

    // Returns a live reference, so assignments change what the server keeps. Call it only after
    // registration: on a null client the non-const [] would create an object with a null card, and
    // the is_null checks would then take the member for registered.
    Json &card() { return client["cards"][0]; }

    // Records the balances as they stand on the card now, so the caller must change the card
    // first. Funds is the signed movement: +200 for the recharge is stored with balance 700, -17
    // for the payment with balance 683.
    void addFlow(const char *type, double funds, double bonus, const std::string &payment, const std::string &order)
    {
        // Id and minute come from the count before the insert: the first flow is f1 at 10:00, the
        // second f2 at 10:01. The minute has a single digit, so the time is well formed for up to
        // ten flows.
        Json flow = {{"id", "f" + std::to_string(flows.size() + 1)}, {"type", type}, {"funds", funds},
                     {"funds_balance", num(card(), "funds")}, {"bonus_funds", bonus},
                     {"bonus_funds_balance", num(card(), "bonus_funds")}, {"content", type},
                     {"created_at", "2026-12-16T10:0" + std::to_string(flows.size()) + ":00"},
                     {"client_name", client["name"]}, {"client_phone", kPhone}, {"payment_type", payment}};
        if (!order.empty())
            flow["order_number"] = order;
        // Inserted at the front because the flows are served in stored order and the test expects
        // the payment in row 0.
        flows.insert(flows.begin(), flow);
    }

    // The handlers capture this and run when a request arrives, so they see the state of that
    // moment. Replies passed as ready data stay fixed.
    void serveTheShop()
    {
        FakeServer &server = app->server();
        app->serveCatalogue();
        // The single card type sets the amounts checked later: minimum_funds gives the opening
        // 500, and discount 0.85 turns a price of 20 into 17.
        server.on("GET", QStringLiteral("/cards/sys-cards"), FakeResponse::data(Json{{"data", Json::array({Json{
            {"id", "t-gold"}, {"name", "金卡"}, {"type", "标准卡"}, {"discount", 0.85}, {"minimum_funds", 500},
            {"minimum_recharge", 200}, {"maximum_bonus_funds", 100}, {"bonus_points", 0}, {"is_limited", false},
            {"limited", 0}, {"status", "正常"}, {"created_at", "2024-01-01 09:00:00"}}})}}));
        server.on("POST", QStringLiteral("/clients/send-code"), FakeResponse::data(Json{{"status", "done"}}));
        server.on("POST", QStringLiteral("/cards/search-client"), [this](const RecordedRequest &request) {
            const std::string keyword = request.json().value("keyword", "");
            // The null test must come first, since card() would otherwise create a client. Phone
            // and card number both find the member; the error for anyone else is what leads the
            // desk to offer registration.
            if (client.is_null() || (keyword != kPhone && keyword != card().value("number", "")))
                return FakeResponse::error(400, QStringLiteral("INVALID_PARAMS"), QStringLiteral("客户不存在"));
            return FakeResponse::data({{"client", client}});
        });
        server.on("POST", QStringLiteral("/cards/create"), [this](const RecordedRequest &request) {
            const Json body = request.json();
            // A wrong code is answered with an error field and returns before anything is stored,
            // so the client stays null and no flow is added.
            if (body.value("vcode", "") != "123456")
                return FakeResponse::data({{"error", "验证码错误"}});
            client = clientJson(Json::array(), kPhone, body.value("name", ""));
            client["id"] = "c-new";
            // The id k-new and number 7001 are repeated as literals in the card search, the order
            // detail, cardTile and the checks, so they have to change together.
            Json c = cardJson(CardFields().withId("k-new").withNumber("7001").withFunds(body["funds"].get<double>(),
                                                                                         body["bonus_funds"].get<double>()));
            c["client_id"] = "c-new";
            c["client_name"] = client["name"];
            c["discount"] = body["discount"];
            // The recharge dialog is expected to offer this amount, as 200.0.
            c["minimum_recharge"] = 200.0;
            // The card must be in the client before addFlow, which reads its balances through
            // card().
            client["cards"].push_back(c);
            addFlow("创建会员卡", body["funds"].get<double>(), body["bonus_funds"].get<double>(), body["payment_type"], "");
            return FakeResponse::data({{"card", c}});
        });
        server.on("POST", QStringLiteral("/cards/charge"), [this](const RecordedRequest &request) {
            const Json body = request.json();
            // Booked before the flow is written: 500 + 200 = 700, and the flow carries 700 as its
            // balance.
            card()["funds"] = num(card(), "funds") + body["funds"].get<double>();
            addFlow("会员卡充值", body["funds"].get<double>(), 0, body["payment_type"], "R-1");
            return FakeResponse::data({{"data", {{"order_number", "R-1"}}}, {"card", card()}});
        });
        // Returns every flow whatever card is asked for; the test checks the card_id of the
        // request itself.
        server.on("GET", QStringLiteral("/cards/flows"), [this](const RecordedRequest &) {
            return FakeResponse::data({{"data", {{"flows", flows}, {"total", flows.size()}}}});
        });
        // The intake tab's card search by number.
        server.on("GET", QStringLiteral("/cards"), [this](const RecordedRequest &request) {
            Json found = Json::array();
            // Built from the live card, so a search after the recharge reports 700 and not the
            // opening 500.
            if (!client.is_null() && request.queryValue(QStringLiteral("skey")) == QLatin1String("7001"))
                found.push_back({{"id", "k-new"}, {"number", "7001"}, {"card_number", "7001"}, {"name", "金卡"},
                                 {"type", "标准卡"}, {"discount", card()["discount"]}, {"funds", card()["funds"]},
                                 {"bonus_funds", card()["bonus_funds"]}, {"created_at", "2026-12-16T10:00:00Z"},
                                 {"client", {{"name", client["name"]}, {"phone", kPhone}}}});
            return FakeResponse::data({{"cards", found}});
        });
        server.on("GET", QStringLiteral("/shelf-rules"), FakeResponse::data({{"rules", Json::array()}}));
        server.on("GET", QStringLiteral("/shelves/occupied"), FakeResponse::data({{"shelves", Json::array()}}));
        server.onPattern("GET", QRegularExpression(QStringLiteral("^/orders/([^/]+)/print-data$")), [](const RecordedRequest &) {
            return FakeResponse::data({{"shop", {{"name", "演示店"}}}, {"order", {{"order_number", "A01-1000"}}}});
        });
        server.on("POST", QStringLiteral("/orders"), [this](const RecordedRequest &request) {
            const Json body = request.json();
            // The submitted body is kept with the order because payment and detail take
            // card_deduction from it; the reply leaves it out.
            Json order = {{"id", "ord-1"}, {"order_number", "A01-1000"}, {"body", body}, {"order_lines", Json::array()}};
            orders.push_back(order);
            Json reply = order;
            reply.erase("body");
            return FakeResponse::data({{"success", true}, {"order", reply}});
        });
        server.on("GET", QStringLiteral("/orders/detail"), [this](const RecordedRequest &) {
            const double due = orders.empty() ? 0.0 : num(orders[0]["body"], "card_deduction");
            return FakeResponse::data({{"order_number", "A01-1000"}, {"card_number", "7001"}, {"client_name", client["name"]},
                                       {"client_phone", kPhone}, {"total_amount_paid", due},
                                       {"balance", num(card(), "funds") + num(card(), "bonus_funds")},
                                       {"order_lines", Json::array({{{"id", "line-1"}, {"product_name", "白衬衫"}, {"quantity", 1}}})}});
        });
        server.on("POST", QStringLiteral("/coupons/auto-select"), FakeResponse::data({{"options", Json::array()}, {"best", nullptr}}));
        server.on("POST", QStringLiteral("/orders/pay/preview"), FakeResponse::data({{"preview", Json::object()}}));
        server.on("POST", QStringLiteral("/orders/tags"), [](const RecordedRequest &r) {
            return FakeResponse::data(Json{{"tags", r.json().value("tags", Json::array())}, {"remark", ""}});
        });
        // Paid from the balance: the server books it on the card.
        server.on("POST", QStringLiteral("/orders/pay"), [this](const RecordedRequest &request) {
            const Json body = request.json();
            // "total_amount_paid" carries what the card may give; the server books the order's due.
            const double paid = orders.empty() ? 0.0 : num(orders[0]["body"], "card_deduction");
            // The whole due comes off funds and the bonus is untouched: 700 - 17 = 683.
            card()["funds"] = num(card(), "funds") - paid;
            addFlow("消费", -paid, 0, body.value("payment_type", ""), "A01-1000");
            return FakeResponse::data({{"success", true}});
        });
    }

    MemberLookupPage *openDesk() { return app->openFromRail<MemberLookupPage>("sideNavItem_recharge"); }
    // Looks only in the panel shown now and returns null until the new card is there, so callers
    // poll it. The panel itself must exist.
    QWidget *cardTile(MemberLookupPage *desk)
    {
        for (QWidget *w : desk->panel()->findChildren<QWidget *>(QStringLiteral("cardTile")))
            if (w->property("cardId") == QStringLiteral("k-new"))
                return w;
        return nullptr;
    }
    // Finds the button by its visible text, so a changed label gives null here.
    QPushButton *action(QWidget *tile, const QString &text)
    {
        for (QPushButton *b : tile->findChildren<QPushButton *>(QStringLiteral("cardAction")))
            if (b->text() == text)
                return b;
        return nullptr;
    }
    PosTextField *field(QWidget *in, const char *name) { return in->findChild<PosTextField *>(QString::fromLatin1(name)); }

private slots:
    // The replies are set up before show, so they are ready for requests made while the page
    // opens. Only the app is renewed here; client, flows and orders live as long as the test
    // object.
    void init()
    {
        app = std::make_unique<E2eApp>();
        serveTheShop();
        E2eApp::Options options;
        options.printService = true;
        app->show(options);
    }
    void cleanup() { app.reset(); }

    void registerRechargePayAndFindTheFlows()
    {
        app->logIn();
        // A failed check inside a helper returns only from that helper, so the test has to stop
        // itself.
        if (QTest::currentTestFailed())
            return;
        Overlay *overlay = Overlay::of(app->root());

        // Nobody has the phone: the desk offers the registration.
        MemberLookupPage *desk = openDesk();
        QVERIFY(desk);
        QTest::keyClicks(desk->searchField()->lineEdit(), QString::fromLatin1(kPhone));
        QTest::keyClick(desk->searchField()->lineEdit(), Qt::Key_Return);
        QPushButton *registerButton = nullptr;
        QTRY_VERIFY((registerButton = desk->findChild<QPushButton *>(QStringLiteral("registerButton"))) && registerButton->isVisible());
        QTest::mouseClick(registerButton, Qt::LeftButton);

        // The member with a card: name, SMS code, card type; the amounts are the type's.
        CardIssueDialog *issue = nullptr;
        QTRY_VERIFY((issue = qobject_cast<CardIssueDialog *>(overlay->topDialog())));
        QTest::mouseClick(issue->findChild<QPushButton *>(QStringLiteral("cardIssueSendCode")), Qt::LeftButton);
        QTRY_COMPARE(app->server().count(QStringLiteral("/clients/send-code")), 1);
        // Inserted as text because keyClicks turns characters into Latin-1 key presses, which
        // cannot carry Chinese.
        field(issue, "cardIssueName")->lineEdit()->insert(QStringLiteral("李先生"));
        QTest::keyClicks(field(issue, "cardIssueSmsCode")->lineEdit(), QStringLiteral("123456"));
        auto *types = issue->findChild<QComboBox *>(QStringLiteral("cardIssueTypes"));
        QTRY_COMPARE(types->count(), 1);
        types->setCurrentIndex(0);
        // setCurrentIndex does not emit activated, which Qt keeps for a choice by the user, so the
        // test emits it.
        emit types->activated(0);
        QTest::mouseClick(issue->findChild<QPushButton *>(QStringLiteral("cardIssueSubmit")), Qt::LeftButton);
        QTRY_VERIFY(!client.is_null());
        const Json created = app->server().requestsTo(QStringLiteral("/cards/create")).last().json();
        // The phone belonged to nobody, so the request must carry a null client_id.
        QCOMPARE(created["client_id"], Json());
        QCOMPARE(created["phone"], Json(kPhone));
        QCOMPARE(created["funds"].get<double>(), 500.0);

        // The desk searched the phone again and shows the new card.
        QWidget *tile = nullptr;
        QTRY_VERIFY(desk->panel() && desk->panel()->objectName() == QLatin1String("lookupSuccess") && (tile = cardTile(desk)));

        // Recharged with the card's fixed renewal.
        QTest::mouseClick(action(tile, QStringLiteral("充值")), Qt::LeftButton);
        QWidget *recharge = nullptr;
        QTRY_VERIFY((recharge = overlay->topDialog()) && recharge->objectName() == QLatin1String("memberRechargeDialog"));
        QCOMPARE(field(recharge, "rechargeAmount")->text(), QStringLiteral("200.0"));
        QTest::mouseClick(recharge->findChild<QPushButton *>(QStringLiteral("rechargeSubmit")), Qt::LeftButton);
        QTRY_COMPARE(num(card(), "funds"), 700.0);
        // Three searches: the one that found nobody, one after registration and one after the
        // recharge.
        QTRY_COMPARE(app->server().count(QStringLiteral("/cards/search-client")), 3);

        // The card to intake, a white shirt, the order submitted and paid from the balance.
        QTRY_VERIFY((tile = cardTile(desk)));
        // The tile was looked up again just above, so the click does not rely on the earlier one
        // surviving the new search.
        QTest::mouseClick(tile->findChild<QPushButton *>(QStringLiteral("cardTitle")), Qt::LeftButton);
        IntakeTab *tab = nullptr;
        QTRY_VERIFY((tab = app->root()->findChild<IntakeTab *>()) && tab->isVisible());
        QTRY_VERIFY(tab->state().hasCard() && tab->cardPanel());
        QCOMPARE(tab->cardPanel()->values().holderName, QStringLiteral("李先生"));
        app->addGarment(tab, QStringLiteral("白衬衫"), QStringLiteral("白色"));
        if (QTest::currentTestFailed())
            return;
        QCOMPARE(tab->workArea()->table()->rowCount(), 1);
        QTRY_VERIFY(tab->workArea()->totals()->submitButton()->isEnabled());
        QTest::mouseClick(tab->workArea()->totals()->submitButton(), Qt::LeftButton);
        // Without shelf rules or occupied shelves there is no plan to confirm: payment comes next.
        QPointer<OrderPaymentDialog> payment;
        // The QPointer turns null if the dialog is deleted, which lets the wait after payment
        // accept either a closed or a destroyed dialog.
        QTRY_VERIFY_WITH_TIMEOUT((payment = app->root()->findChild<OrderPaymentDialog *>()) && payment->isVisible(), 10000);
        QVERIFY(!app->root()->findChild<ShelfAssignDialog *>() || !app->root()->findChild<ShelfAssignDialog *>()->isVisible());
        QCOMPARE(orders[0]["body"]["card_number"], Json("7001"));
        const double due = num(orders[0]["body"], "card_deduction");
        QCOMPARE(due, 17.0); // 20 at 8.5折
        QPushButton *balance = nullptr;
        // The lambda runs again on each poll, so tiles that appear late are found; hidden ones are
        // skipped.
        QTRY_VERIFY([&] {
            for (auto *tile : payment->findChildren<QPushButton *>(QStringLiteral("paymentMethodTile")))
                if (tile->isVisible() && tile->property("methodName").toString() == QStringLiteral("余额支付"))
                    balance = tile;
            return balance != nullptr;
        }());
        QTest::mouseClick(balance, Qt::LeftButton);
        QTest::mouseClick(payment->confirmButton(), Qt::LeftButton);
        QTRY_COMPARE(app->server().count(QStringLiteral("/orders/pay")), 1);
        QCOMPARE(app->server().requestsTo(QStringLiteral("/orders/pay")).last().json()["payment_type"], Json("余额支付"));
        QTRY_VERIFY_WITH_TIMEOUT(!payment || payment->isClosed(), 15000);
        QCOMPARE(num(card(), "funds"), 683.0);

        // The card's transactions hold the three flows, newest first.
        desk = openDesk();
        QVERIFY(desk);
        QTRY_VERIFY((tile = cardTile(desk)));
        QTest::mouseClick(action(tile, QStringLiteral("明细")), Qt::LeftButton);
        CardTransactionsPage *list = nullptr;
        QTRY_VERIFY((list = qobject_cast<CardTransactionsPage *>(overlay->topDialog())));
        QTRY_COMPARE(list->model()->rowCount(), 3);
        // The fake server ignores card_id, so the three rows alone would not prove that the page
        // asked for this card.
        QCOMPARE(app->server().requestsTo(QStringLiteral("/cards/flows")).last().queryValue(QStringLiteral("card_id")),
                 QStringLiteral("k-new"));
        QStringList shown;
        for (int row = 0; row < 3; ++row)
            shown << list->model()->index(row, 0).data().toString();
        // On failure all three rows are printed, which shows whether a text or the order is wrong.
        QVERIFY2(shown[0].contains(QStringLiteral("消费")) && shown[1].contains(QStringLiteral("会员卡充值"))
                     && shown[2].contains(QStringLiteral("创建会员卡")),
                 qPrintable(shown.join('|')));
    }
};

QTEST_MAIN(CardEndToEnd)
#include "test_card_e2e.moc"
