// The development server program, spoken to by the session code as the till would.
#include "session_fixture.h"

#include "server/auth_api.h"
#include "server/api_error.h"
#include "server/current_shop_provider.h"
#include "server/token_seal.h"
#include "server/token_store.h"

#include <QDir>
#include <QProcess>
#include <QRegularExpression>
#include <QTest>

class DevServerTest : public QObject {
    Q_OBJECT

    std::unique_ptr<SessionFixture> f; // temporary home, database and settings
    std::unique_ptr<QProcess> process;
    std::unique_ptr<SessionServices> session;

    QString startServer(const QStringList &options)
    {
        process = std::make_unique<QProcess>();
        return startDevServer(*process, options);
    }
    void connect(const QString &apiBase)
    {
        SessionServices::Options o;
        SessionFixture *fx = f.get();
        o.database = [fx]() -> LocalDatabase & { return fx->database(); };
        o.apiBaseUrl = apiBase;
        o.seal = identityTokenSeal();
        session = std::make_unique<SessionServices>(std::move(o));
    }

private slots:
    void init() { f = std::make_unique<SessionFixture>(); }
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
        QVERIFY(!await(auth.passwordLogin("13800000000", "wrong", false)));
        QCOMPARE(auth.state().message.value_or(QString()), QStringLiteral("手机号或密码错误"));
        QVERIFY(await(auth.passwordLogin("13800000000", "123456", false)));
        QCOMPARE(auth.state().shops.size(), 2);
        QVERIFY(await(auth.selectShop("s-02")));
        QCOMPARE(auth.state().loginResult->currentShop->name, QStringLiteral("演示二店"));

        auto change = [this](QString current, QString next) -> QCoro::Task<QString> {
            try {
                auto changing = session->authApi().changePassword(current, next);
                co_await changing;
                co_return QString();
            } catch (const std::exception &e) {
                co_return errorText(e);
            }
        };
        QCOMPARE(await(change("nope", "abc")), QStringLiteral("当前密码不正确"));
        QCOMPARE(await(change("123456", "abc")), QString());

        // A restart restores the session with the refresh token.
        session.reset();
        connect(base);
        await(session->auth().restoreSession());
        QVERIFY(session->auth().state().hasCurrentShop());
        QCOMPARE(session->currentShop().shopId(), QStringLiteral("s-02"));
    }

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

    void scanTicketConfirmedOnThePhone()
    {
        const QString base = startServer({"--scan-confirm", "0"});
        QVERIFY(!base.isEmpty());
        connect(base);
        const ScanTicket ticket = await(session->auth().createScanTicket());
        QCOMPARE(ticket.expiresIn, 120);
        QVERIFY(await(session->auth().pollScanLogin(ticket.ticket)) == ScanPollOutcome::confirmed);
        QVERIFY(session->auth().state().selectingShop);
    }
};

QTEST_MAIN(DevServerTest)
#include "test_devserver.moc"
