// The owner-code card operations against the development server program, as `scripts/run
// --demo` serves them: a code texted to a demo client, the password reset with it, and a
// transfer that moves the balances of card 1001 onto a new card of the chosen type; a coupon
// issued from a plan to one card; and card issue for a new member.
#include "session_fixture.h"

#include "coupons/coupon_api.h"
#include "members/card_service.h"
#include "server/api_client.h"
#include "server/api_error.h"

#include <QDateTime>
#include <QProcess>
#include <QTest>

// Runs the card and coupon services against a real server process, so the requests, the parsing of
// answers and the server's own state are checked together. Each test starts its own server, opens
// a demo shop session on the address it gets back, and hands the services a getter for that
// session's API client. The steps inside a test build on each other: a code sent, a card moved or
// a member registered early is what the later steps use or read back. Cleanup stops the process
// before the fixture goes.
class TestCardOwnerDevServer : public QObject {
    Q_OBJECT

    std::unique_ptr<SessionFixture> f;
    // Held as a member, not a local, because a failed QVERIFY returns from the test at once;
    // cleanup() still finds the process here and can stop it.
    std::unique_ptr<QProcess> process;

    // The demo client's card of that number, from the member search.
    static Json cardNumbered(const Json &search, const std::string &number)
    {
        // The match is returned by value, so it outlives the search answer, which the callers
        // often pass as a temporary.
        for (const Json &card : search["client"]["cards"])
            if (card["number"] == number)
                return card;
        // A null Json, not an exception, marks no match. Reading a field such as "funds" from it
        // by key then throws, so a missing card cannot pass for one with zero balance.
        return nullptr;
    }

private slots:
    void init() { f = std::make_unique<SessionFixture>(); }
    void cleanup()
    {
        if (process) {
            // kill() does not wait for the exit, so the wait of at most 5 seconds follows before
            // the QProcess is destroyed.
            process->kill();
            process->waitForFinished(5000);
        }
        process.reset();
        f.reset();
    }

    void codeResetTransferAndCoupon()
    {
        process = std::make_unique<QProcess>();
        const QString base = startDevServer(*process);
        QVERIFY(!base.isEmpty());
        const std::unique_ptr<SessionServices> session = demoShopSession(*f, base);
        QVERIFY(session);
        SessionServices *s = session.get();
        // The lambda holds a raw pointer into the session. That holds because session is declared
        // earlier and so is destroyed after the service.
        CardService cards([s] { return &s->apiClient(); });

        const Json sent = await(cards.sendCodeToClient(QStringLiteral("cl-1")));
        QCOMPARE(sent["status"], Json("done"));
        // An unknown client is reported as a status in the answer. Nothing here catches ApiError,
        // so a thrown refusal would fail the test.
        const Json unknown = await(cards.sendCodeToClient(QStringLiteral("no/such")));
        QCOMPARE(unknown["status"], Json("failed"));

        // The server's refusal, or the empty text for a reset that went through.
        const auto reset = [&cards](QString code) -> QCoro::Task<QString> {
            try {
                // The code is a by-value parameter, so the coroutine frame owns it across the
                // suspension. A refusal surfaces here as ApiError, which the catch turns into text
                // so that both outcomes compare as strings.
                co_await cards.resetCardPassword(QStringLiteral("card-1001"), QStringLiteral("654321"), code);
            } catch (const ApiError &error) {
                co_return error.message;
            }
            co_return QString();
        };
        // The wrong code goes first: it must not use up the right one. The transfer below sends
        // 123456 once more, so the successful reset must not use it up either.
        QCOMPARE(await(reset(QStringLiteral("000000"))), QStringLiteral("验证码错误或已过期"));
        QCOMPARE(await(reset(QStringLiteral("123456"))), QString());

        const QList<CardType> types = await(cards.listTransferCardTypes());
        QCOMPARE(types.size(), 3);
        QCOMPARE(types[1].name, QStringLiteral("钻石卡"));

        const Json before = cardNumbered(await(cards.searchClient(QStringLiteral("13800000001"))), "1001");
        const double funds = before["funds"].get<double>();
        // The principal is built from the balance just read, so the test doesn't depend on the
        // demo card's starting amount. It asks for 100 more than the old card held and a bonus of
        // 40.
        const Json answer = await(cards.transferCard(QStringLiteral("card-1001"), types[1].id, funds + 100, 40, QString(),
                                                     QStringLiteral("微信"), QStringLiteral("123456")));
        const std::string number = answer["new_card"]["number"].get<std::string>();
        const Json after = await(cards.searchClient(QStringLiteral("13800000001")));
        const Json old = cardNumbered(after, "1001");
        QCOMPARE(old["status"], Json("禁用"));
        QCOMPARE(old["funds"].get<double>(), 0.0);
        const Json fresh = cardNumbered(after, number);
        QCOMPARE(fresh["funds"].get<double>(), funds + 100);
        QCOMPARE(fresh["bonus_funds"].get<double>(), 40.0);
        QCOMPARE(fresh["name"], Json("钻石卡"));
        // Parses the raw answer with the client's own model, to show that the new card arrives
        // with its card type filled in.
        QVERIFY(MemberCard::fromJson(fresh).sysCard.has_value());

        CouponApi coupons([s] { return &s->apiClient(); });
        const Json plans = await(coupons.fetchCouponPlans());
        QVERIFY(!plans.empty());
        // dump() turns the id into JSON text, so a numeric 7 would be sent as the string "7".
        Json body{{"template_id", plans[0]["id"].dump()}, {"count", 1}, {"card_id", fresh["id"]}, {"code_name", "x"},
                  {"free_times", 2}};
        const Json issued = await(coupons.issueCoupons(body));
        QCOMPARE(issued["coupons"].size(), size_t(1));
        QCOMPARE(issued["coupons"][0]["card_id"], fresh["id"]);
        QCOMPARE(issued["coupons"][0]["free_times"], Json(2));
    }

    // Card issue: the types, a card promo code checked and reserved, and a new member registered
    // with a card (refused with a wrong SMS code), whom the member search then finds.
    void typesPromoAndRegistration()
    {
        process = std::make_unique<QProcess>();
        const QString base = startDevServer(*process);
        QVERIFY(!base.isEmpty());
        const std::unique_ptr<SessionServices> session = demoShopSession(*f, base);
        QVERIFY(session);
        SessionServices *s = session.get();
        CardService cards([s] { return &s->apiClient(); });

        const QList<CardType> types = await(cards.listCardTypes());
        QCOMPARE(types.size(), 3);
        QCOMPARE(types[0].name, QStringLiteral("金卡"));
        QCOMPARE(types[2].type, QStringLiteral("计次卡"));

        const Json checked = await(cards.checkCardPromoCode(500, QStringLiteral("CARD50")));
        QCOMPARE(checked["valid"], Json(true));
        QCOMPARE(checked["bonus_funds"].get<double>(), 50.0);
        QCOMPARE(checked["card_discount"].get<double>(), 0.85);
        // An unknown code is an ordinary answer with valid false, not an error.
        QCOMPARE(await(cards.checkCardPromoCode(0, QStringLiteral("NOPE")))["valid"], Json(false));
        const Json reserved = await(cards.reserveCardPromoCode(500, QStringLiteral("CARD50")));
        QCOMPARE(reserved["valid"], Json(true));
        QVERIFY(reserved["reservation_id"].is_string());
        // ISO text without an offset is read as local time, which matches the local clock on the
        // next line. The reservation must still have more than 100 seconds to run.
        const QDateTime until = QDateTime::fromString(QString::fromStdString(reserved["reserved_until"].get<std::string>()), Qt::ISODate);
        QVERIFY(until > QDateTime::currentDateTime().addSecs(100));

        // A null client_id with a phone and a name asks for a new member. The bonus is sent as 0.0
        // although the promo code is worth 50.
        Json body = {{"client_id", nullptr}, {"phone", "13600006666"}, {"name", "孙女士"}, {"sys_card_id", types[0].id.toStdString()},
                     {"funds", 500.0}, {"bonus_funds", 0.0}, {"password", ""}, {"payment_type", "现金"},
                     {"promo_code", "CARD50"}, {"discount", 0.85}, {"vcode", "000000"}};
        QCOMPARE(await(cards.createCard(body))["error"], Json("验证码错误"));
        // Only the SMS code changes between the two attempts, so the refused one must have left
        // the phone number and the promo code usable.
        body["vcode"] = "123456";
        const Json created = await(cards.createCard(body));
        QVERIFY(created["card"].is_object());
        // The body said 0.0, so these 50 were added by the server from CARD50.
        QCOMPARE(created["card"]["bonus_funds"].get<double>(), 50.0);

        const Json found = await(cards.searchClient(QStringLiteral("13600006666")));
        QCOMPARE(found["client"]["name"], Json("孙女士"));
        QCOMPARE(found["client"]["cards"][0]["number"], created["card"]["number"]);
    }
};

// The .moc include that follows is needed because the Q_OBJECT class is defined in this source
// file and not in a header.
QTEST_MAIN(TestCardOwnerDevServer)
#include "test_card_owner_devserver.moc"
