// The development server program, spoken to by the session code as the till would.
#include "session_fixture.h"

#include "server/api_client.h"
#include "server/api_error.h"
#include "server/auth_api.h"
#include "server/current_shop_provider.h"
#include "server/token_seal.h"
#include "server/token_store.h"

#include <QDir>
#include <QProcess>
#include <QRegularExpression>
#include <QTest>

// Runs the real session services against a development server started as a separate process, so
// both sides of the protocol are checked together. A test starts the server with its options,
// connects services to the address that comes back, and then acts through the notifier or through
// plain calls. The services keep their data in the fixture's database, which outlives them, so
// dropping and reconnecting them acts as a program restart while the server keeps running.
class DevServerTest : public QObject {
    Q_OBJECT

    // One call as the till makes it: the unwrapped answer, or {"error": text}.
    Json call(const QString &method, const QString &path, const Json &body = nullptr, const Json &query = nullptr)
    {
        // The lambda captures nothing and takes the client and request as parameters, which are
        // kept in the coroutine's frame while it is suspended. A failure becomes an ordinary
        // value, so one comparison can show the server's text.
        auto send = [](ApiClient *client, ApiRequest request) -> QCoro::Task<Json> {
            try {
                auto sent = client->request(request);
                const Json raw = co_await sent;
                co_return unwrapResponse(raw);
            } catch (const std::exception &error) {
                co_return Json{{"error", errorText(error).toStdString()}};
            }
        };
        ApiRequest request;
        request.method = method;
        request.path = path;
        // A null body means no body at all, as for the GET calls, so data is left unset then.
        if (!body.is_null())
            request.data = body;
        request.query = query;
        return await(send(&session->apiClient(), request));
    }

    std::unique_ptr<SessionFixture> f; // temporary home, database and settings
    std::unique_ptr<QProcess> process;
    std::unique_ptr<SessionServices> session;

    // The process is held by the test class, not by the test function, so cleanup() can stop it
    // even when a check fails and returns early.
    QString startServer(const QStringList &options)
    {
        process = std::make_unique<QProcess>();
        return startDevServer(*process, options);
    }
    // Builds new services over the fixture's database. Calling it a second time after dropping the
    // first services gives them only what was saved there.
    void connect(const QString &apiBase)
    {
        SessionServices::Options o;
        SessionFixture *fx = f.get();
        // The services get a function that fetches the database through a plain pointer to the
        // fixture, so the fixture must outlive the session.
        o.database = [fx]() -> LocalDatabase & { return fx->database(); };
        o.apiBaseUrl = apiBase;
        o.seal = identityTokenSeal();
        session = std::make_unique<SessionServices>(std::move(o));
    }

private slots:
    void init() { f = std::make_unique<SessionFixture>(); }
    // The order matters: the session goes first because it refers to the fixture's database, the
    // server is killed and given up to five seconds to end before its QProcess is destroyed, and
    // the fixture goes last.
    void cleanup()
    {
        session.reset();
        if (process) {
            process->kill();
            process->waitForFinished(5000);
        }
        process.reset();
        f.reset();
    }

    void demoAccountLogsInChoosesShopAndChangesPassword()
    {
        const QString base = startServer({});
        QVERIFY(!base.isEmpty());
        connect(base);
        AuthNotifier &auth = session->auth();
        // The wrong password comes first, so the login after it also shows that a failed attempt
        // leaves the notifier usable.
        QVERIFY(!await(auth.passwordLogin("13800000000", "wrong", false)));
        QCOMPARE(auth.state().message.value_or(QString()), QStringLiteral("手机号或密码错误"));
        QVERIFY(await(auth.passwordLogin("13800000000", "123456", false)));
        QCOMPARE(auth.state().shops.size(), 2);
        QVERIFY(await(auth.selectShop("s-02")));
        QCOMPARE(auth.state().loginResult->currentShop->name, QStringLiteral("演示二店"));

        // Turns the outcome into text: empty when the password was changed, otherwise the error's
        // message.
        auto change = [this](QString current, QString next) -> QCoro::Task<QString> {
            try {
                auto changing = session->authApi().changePassword(current, next);
                co_await changing;
                co_return QString();
            } catch (const std::exception &e) {
                co_return errorText(e);
            }
        };
        // The wrong current password must be refused before the right one is tried; the other way
        // round, 123456 would no longer be current. The change affects only this test's own server
        // process.
        QCOMPARE(await(change("nope", "abc")), QStringLiteral("当前密码不正确"));
        QCOMPARE(await(change("123456", "abc")), QString());

        // A restart restores the session with the refresh token.
        session.reset();
        connect(base);
        await(session->auth().restoreSession());
        QVERIFY(session->auth().state().hasCurrentShop());
        QCOMPARE(session->currentShop().shopId(), QStringLiteral("s-02"));
    }

    // With a lifetime of zero the tokens are expired as soon as they are issued. The login itself
    // still succeeds, since it needs no token, and the first call that does need one ends the
    // session.
    void expiredTokensEndTheSession()
    {
        const QString base = startServer({"--token-ttl", "0"});
        QVERIFY(!base.isEmpty());
        connect(base);
        AuthNotifier &auth = session->auth();
        QVERIFY(await(auth.passwordLogin("13800000000", "123456", false)));
        // The login's token is already out of date: the shop choice cannot be authorised.
        QVERIFY(!await(auth.selectShop("s-01")));
        QTRY_COMPARE(auth.state().message.value_or(QString()), QStringLiteral("登录已过期，请重新登录"));
        QVERIFY(!auth.state().loginResult);
    }

    // The demo keeps one store of orders: one taken in at the till is paid onto a shelf, listed
    // for shelving, shelved, found ready for pickup, handed back and then listed picked up.
    void demoOrderGoesFromIntakeThroughShelvingToPickup()
    {
        const QString base = startServer({});
        QVERIFY(!base.isEmpty());
        connect(base);
        QVERIFY(await(session->auth().passwordLogin("13800000000", "123456", false)));
        QVERIFY(await(session->auth().selectShop("s-01")));
        const QString id = createDemoOrder(session->apiClient(), 30, 30);
        QVERIFY(!id.isEmpty());
        const Json detail = call("GET", "/orders/detail", nullptr, Json{{"id", id.toStdString()}});
        // The order number is the search key in the lists below, so they hold this order and not
        // the others of the demo.
        const std::string number = detail.value("order_number", "");
        const Json lineId = detail["order_lines"][0]["id"];
        const QString key = QString::fromStdString(number);
        QVERIFY(!key.isEmpty());
        QCOMPARE(call("GET", "/orders/for-shelving", nullptr, Json{{"skey", key.toStdString()}})["orders"].size(), size_t(0)); // unpaid

        // Payment also assigns the shelf: position 7 takes the single garment, and the listing
        // then shows it as shelf sh7, still waiting to be shelved.
        Json paid = call("POST", "/orders/pay",
                         Json{{"order_id", id.toStdString()}, {"payment_type", "现金"}, {"total_amount_paid", 30},
                              {"shelf_allocation", Json::array({Json{{"position", 7}, {"items", Json::array({Json{{"line_id", lineId}, {"quantity", 1}}})}}})}});
        QCOMPARE(paid.value("success", false), true);
        const Json listed = call("GET", "/orders/for-shelving", nullptr, Json{{"skey", key.toStdString()}})["orders"];
        QCOMPARE(listed.size(), size_t(1));
        QCOMPARE(listed[0]["order_lines"][0]["shelves"][0].value("id", ""), std::string("sh7"));
        QCOMPARE(listed[0]["order_lines"][0]["shelves"][0].value("status", ""), std::string("待上架"));

        // One call moves two states: the shelf becomes occupied and the garment becomes ready for
        // pickup. Both are checked in the pickup list below.
        const Json shelved = call("PUT", "/shelves/status",
                                  Json{{"shelf_ids", Json::array({"sh7"})}, {"line_ids", Json::array({lineId})},
                                       {"status", "已上架"}, {"service_status", "待取衣"}});
        QCOMPARE(shelved["lines"].size(), size_t(1));
        const Json ready = call("GET", "/pickup/orders", nullptr, Json{{"skey", key.toStdString()}})["orders"];
        QCOMPARE(ready.size(), size_t(1));
        QCOMPARE(ready[0].value("id", ""), id.toStdString());
        QCOMPARE(ready[0]["shelves"].size(), size_t(1));
        QCOMPARE(ready[0]["shelves"][0].value("status", ""), std::string("已上架"));
        QCOMPARE(ready[0]["shelves"][0]["order_line"].value("service_status", ""), std::string("待取衣"));

        // The garment is confirmed by its line id. Afterwards the order leaves the pickup list but
        // remains in the general list, where its line is finished and has a pickup time.
        const Json booked = call("POST", "/pickup/confirm",
                                 Json{{"order_id", id.toStdString()}, {"is_paid", true}, {"line_ids", Json::array({lineId})}});
        // On failure the whole answer is printed, since call() puts the server's error text into
        // it.
        QVERIFY2(!booked.contains("error"), booked.dump().c_str());
        QCOMPARE(call("GET", "/pickup/orders", nullptr, Json{{"skey", key.toStdString()}})["orders"].size(), size_t(0));
        const Json after = call("GET", "/orders", nullptr, Json{{"skey", key.toStdString()}, {"page", "1"}, {"page_size", "20"}})["orders"];
        QCOMPARE(after.size(), size_t(1));
        const Json &line = after[0]["order_lines"][0];
        QCOMPARE(line.value("status", ""), std::string("已完成"));
        QCOMPARE(line.value("service_status", ""), std::string("已取衣"));
        QVERIFY(line.contains("picked_at"));
    }

    void scanTicketConfirmedOnThePhone()
    {
        // A confirmation delay of zero makes the first poll report confirmed, so the test needs no
        // waiting and no second device.
        const QString base = startServer({"--scan-confirm", "0"});
        QVERIFY(!base.isEmpty());
        connect(base);
        const ScanTicket ticket = await(session->auth().createScanTicket());
        QCOMPARE(ticket.expiresIn, 120);
        QVERIFY(await(session->auth().pollScanLogin(ticket.ticket)) == ScanPollOutcome::confirmed);
        // The demo account has two shops, so the confirmed scan stops at the shop choice, just as
        // a password login does.
        QVERIFY(session->auth().state().selectingShop);
    }
};

QTEST_MAIN(DevServerTest)
#include "test_devserver.moc"
