// Card issue against the development server program, as `scripts/run --demo` serves it: the
// card types, a card promo code checked and reserved, and a new member registered with a card
// (refused with a wrong SMS code), whom the member search then finds.
#include "session_fixture.h"

#include "members/card_service.h"
#include "server/api_client.h"

#include <QDateTime>
#include <QProcess>
#include <QtTest>

// Runs one card issue from start to end against a server process that the test itself starts.
// CardService calls go through a logged-in session's API client, and await turns each reply into a
// value to compare. The steps build on one another: the promo code is checked and reserved before
// the registration sends it, and the final search looks for the phone just registered. The fixture
// and the process are members, so cleanup can end them even when a check fails midway.
class TestCardIssueDevServer : public QObject {
    Q_OBJECT

    std::unique_ptr<SessionFixture> f;
    std::unique_ptr<QProcess> process;

private slots:
    void init() { f = std::make_unique<SessionFixture>(); }
    void cleanup()
    {
        // Null when the test did not get as far as creating the process.
        if (process) {
            process->kill();
            // kill does not wait for the exit, so up to 5 seconds are given before the process
            // object and then the fixture go.
            process->waitForFinished(5000);
        }
        process.reset();
        f.reset();
    }

    void typesPromoAndRegistration()
    {
        process = std::make_unique<QProcess>();
        const QString base = startDevServer(*process);
        QVERIFY(!base.isEmpty());
        const std::unique_ptr<SessionServices> session = demoShopSession(*f, base);
        QVERIFY(session);
        SessionServices *s = session.get();
        // The lambda holds a raw pointer, so session must outlive cards. It does, being declared
        // earlier and thus destroyed later.
        CardService cards([s] { return &s->apiClient(); });

        const QList<CardType> types = await(cards.listCardTypes());
        QCOMPARE(types.size(), 3);
        QCOMPARE(types[0].name, QStringLiteral("金卡"));
        QCOMPARE(types[2].type, QStringLiteral("计次卡"));

        const Json checked = await(cards.checkCardPromoCode(500, QStringLiteral("CARD50")));
        QCOMPARE(checked["valid"], Json(true));
        QCOMPARE(checked["bonus_funds"].get<double>(), 50.0);
        QCOMPARE(checked["card_discount"].get<double>(), 0.85);
        QCOMPARE(await(cards.checkCardPromoCode(0, QStringLiteral("NOPE")))["valid"], Json(false));
        const Json reserved = await(cards.reserveCardPromoCode(500, QStringLiteral("CARD50")));
        QCOMPARE(reserved["valid"], Json(true));
        QVERIFY(reserved["reservation_id"].is_string());
        const QDateTime until = QDateTime::fromString(QString::fromStdString(reserved["reserved_until"].get<std::string>()), Qt::ISODate);
        QVERIFY(until > QDateTime::currentDateTime().addSecs(100));

        // The body asks for a bonus of 0, yet the reply must show 50: the bonus comes from CARD50,
        // not from this field.
        Json body = {{"client_id", nullptr}, {"phone", "13600006666"}, {"name", "孙女士"}, {"sys_card_id", types[0].id.toStdString()},
                     {"funds", 500.0}, {"bonus_funds", 0.0}, {"password", ""}, {"payment_type", "现金"},
                     {"promo_code", "CARD50"}, {"discount", 0.85}, {"vcode", "000000"}};
        // A refused attempt must leave the code usable, because the same body is sent again with
        // just vcode changed.
        QCOMPARE(await(cards.createCard(body))["error"], Json("验证码错误"));
        body["vcode"] = "123456";
        const Json created = await(cards.createCard(body));
        QVERIFY(created["card"].is_object());
        QCOMPARE(created["card"]["bonus_funds"].get<double>(), 50.0);

        const Json found = await(cards.searchClient(QStringLiteral("13600006666")));
        QCOMPARE(found["client"]["name"], Json("孙女士"));
        QCOMPARE(found["client"]["cards"][0]["number"], created["card"]["number"]);
    }
};

QTEST_MAIN(TestCardIssueDevServer)
#include "test_card_issue_devserver.moc"
