// The Linux token seal against real peers: a private session bus (dbus-daemon) and a real
// Secret Service on it (gnome-keyring-daemon, unlocked from its standard input). Without a
// service the tokens stay in the owner-only database and the log says so once; with one they
// round-trip sealed, also through a new seal (the next start), and the database never holds
// them in the clear.
#include "core/debug_console.h"
#include "core/local_database.h"
#include "server/token_store.h"
#include "testkit/temp_home.h"

#include "tests/core/run_task.h"

#include <QDBusConnection>
#include <QDBusConnectionInterface>
#include <QDirIterator>
#include <QFile>
#include <QProcess>
#include <QStandardPaths>
#include <QTest>

#include <memory>

namespace {

const QString kAccess = QStringLiteral("eyJhbGciOi.access-part.signature");
const QString kRefresh = QStringLiteral("refresh-9f8e7d6c5b4a");

// A session bus of the test's own: no service files, so nothing is started on demand.
const char kBusConfig[] =
    "<busconfig>\n"
    "  <type>session</type>\n"
    "  <listen>unix:tmpdir=/tmp</listen>\n"
    "  <auth>EXTERNAL</auth>\n"
    "  <policy context='default'>\n"
    "    <allow send_destination='*' eavesdrop='true'/>\n"
    "    <allow eavesdrop='true'/>\n"
    "    <allow own='*'/>\n"
    "  </policy>\n"
    "</busconfig>\n";

bool anyFileHolds(const QString &folder, const QByteArray &text)
{
    QDirIterator it(folder, QDir::Files | QDir::Hidden, QDirIterator::Subdirectories);
    while (it.hasNext()) {
        QFile f(it.next());
        if (f.open(QIODevice::ReadOnly) && f.readAll().contains(text))
            return true;
    }
    return false;
}

} // namespace

class TestTokenSeal : public QObject {
    Q_OBJECT
    std::unique_ptr<TempHome> home;
    QProcess bus;
    QProcess keyring;
    QStringList console;
    std::unique_ptr<DebugConsoleCapture> capture;

    QCoro::Task<std::pair<std::optional<QString>, std::optional<QString>>> loadedPair(LocalDatabase &db)
    {
        TokenStore store([&db]() -> LocalDatabase & { return db; });
        co_await store.load();
        co_return std::make_pair(store.accessToken(), store.refreshToken());
    }

    int unsealedLines() const
    {
        return int(std::count_if(console.begin(), console.end(),
                                 [](const QString &l) { return l.startsWith(QStringLiteral("[TokenSeal] 未找到可用的 Secret Service（")); }));
    }

private slots:
    void initTestCase()
    {
        if (QStandardPaths::findExecutable(QStringLiteral("dbus-daemon")).isEmpty()
            || QStandardPaths::findExecutable(QStringLiteral("gnome-keyring-daemon")).isEmpty())
            QSKIP("needs dbus-daemon and gnome-keyring-daemon (scripts/setup installs them)");
        home = std::make_unique<TempHome>();
        const QString config = home->root() + QStringLiteral("/bus.conf");
        QFile file(config);
        QVERIFY(file.open(QIODevice::WriteOnly));
        file.write(kBusConfig);
        file.close();
        bus.start(QStringLiteral("dbus-daemon"), {QStringLiteral("--config-file=") + config, QStringLiteral("--nofork"),
                                                  QStringLiteral("--print-address")});
        QVERIFY(bus.waitForStarted());
        QTRY_VERIFY(bus.canReadLine());
        const QByteArray address = bus.readLine().trimmed();
        QVERIFY(!address.isEmpty());
        // Before the first use of the session bus, which Qt connects to once.
        qputenv("DBUS_SESSION_BUS_ADDRESS", address);
        QVERIFY(QDBusConnection::sessionBus().isConnected());
        capture = std::make_unique<DebugConsoleCapture>([this](const QString &l) { console << l; });
    }

    void cleanupTestCase()
    {
        capture.reset();
        for (QProcess *p : {&keyring, &bus}) {
            if (p->state() != QProcess::NotRunning) {
                p->terminate();
                if (!p->waitForFinished(5000))
                    p->kill();
                p->waitForFinished();
            }
        }
        home.reset();
    }

    void withoutAServiceTheTokensStayOwnerOnly()
    {
        auto db = LocalDatabase::open(home->dataFolder() + QStringLiteral("/none"));
        for (int i = 0; i < 2; ++i) {
            TokenStore store([&db]() -> LocalDatabase & { return *db; });
            runTask(store.save(kAccess, kRefresh));
        }
        QCOMPARE(unsealedLines(), 1);
        const auto pair = runTask(loadedPair(*db));
        QCOMPARE(pair.first, std::optional<QString>(kAccess));
        QCOMPARE(pair.second, std::optional<QString>(kRefresh));
    }

    void sealedThroughTheSecretService()
    {
        QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
        keyring.setProcessEnvironment(env);
        keyring.start(QStringLiteral("gnome-keyring-daemon"),
                      {QStringLiteral("--foreground"), QStringLiteral("--unlock"), QStringLiteral("--components=secrets")});
        QVERIFY(keyring.waitForStarted());
        keyring.write("test-password");
        keyring.closeWriteChannel();
        QTRY_VERIFY_WITH_TIMEOUT(QDBusConnection::sessionBus().interface()->isServiceRegistered(QStringLiteral("org.freedesktop.secrets")),
                                 15000);
        console.clear();

        const QString folder = home->dataFolder() + QStringLiteral("/sealed");
        auto db = LocalDatabase::open(folder);
        {
            TokenStore store([&db]() -> LocalDatabase & { return *db; });
            runTask(store.save(kAccess, kRefresh));
        }
        // A new seal, as at the next start, asks the service for the same key.
        const auto pair = runTask(loadedPair(*db));
        QCOMPARE(pair.first, std::optional<QString>(kAccess));
        QCOMPARE(pair.second, std::optional<QString>(kRefresh));
        db.reset();
        QVERIFY(!anyFileHolds(folder, kAccess.toUtf8()));
        QVERIFY(!anyFileHolds(folder, kRefresh.toUtf8()));
        QVERIFY(anyFileHolds(folder, "secret-service:"));
        QCOMPARE(unsealedLines(), 0);
    }
};

QTEST_GUILESS_MAIN(TestTokenSeal)
#include "test_token_seal.moc"
