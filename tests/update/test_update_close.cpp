// The hand-over to the updater through the main window's real close: when closing the database
// outlasts the window's wait for it, the process ends only once the database is closed and its
// snapshot written (the updater then replaces the files under a closed database).
//
// The event loop runs as the program's does and ends as the host ends it when the window goes;
// the process's end is the hooks' exitProcess, which records what it finds.
#include "update_fixture.h"

#include "app/app_scope.h"
#include "app/root_page.h"
#include "core/error_handlers.h"
#include "core/folders.h"
#include "core/kv_store.h"
#include "core/local_database.h"
#include "server/auth_notifier.h"
#include "server/token_seal.h"
#include "testkit/recording_window_manager.h"
#include "ui/overlay.h"

#include <QApplication>
#include <QFileInfo>
#include <QScopeGuard>
#include <QSemaphore>
#include <QTest>
#include <QThreadPool>
#include <QTimer>

#include <atomic>
#include <memory>

namespace {

// The host's side of the window: once it is destroyed, the event loop ends.
class HostLikeWindowManager : public RecordingWindowManager {
public:
    void destroy() override
    {
        RecordingWindowManager::destroy();
        QMetaObject::invokeMethod(QCoreApplication::instance(), &QCoreApplication::quit, Qt::QueuedConnection);
    }
};

} // namespace

class UpdateCloseTest : public QObject {
    Q_OBJECT

private slots:
    void handOverWaitsForTheDatabaseClose()
    {
        UpdateFixture f;
        QVERIFY(f.start());
        const QString installDir = f.home.root() + QStringLiteral("/install");
        QVERIFY(QDir().mkpath(installDir));
        {
            QFile u(installDir + QStringLiteral("/updater.exe"));
            QVERIFY(u.open(QIODevice::WriteOnly));
            u.write("MZ fake updater");
        }
        const QString folder = f.home.root() + QStringLiteral("/db");
        const QString snapshot = folder + QLatin1Char('/') + QLatin1String(kDatabaseFileName) + QStringLiteral(".bak");

        KVStore::installForTesting(BoxKVStore::open(f.home.documents()));
        const auto noStore = qScopeGuard([] { KVStore::resetForTesting(); });
        AppScope scope;
        scope.setDatabase(LocalDatabase::open(folder));
        SessionServices::Options s;
        s.database = [&scope]() -> LocalDatabase & { return scope.database(); };
        s.apiBaseUrl = f.server.apiBase();
        s.seal = identityTokenSeal();
        scope.session = std::make_shared<SessionServices>(std::move(s));
        QFile::remove(snapshot); // the open's own snapshot: the one looked for is the close's

        // Closing the database takes until the process's end says it is waiting for it: longer
        // than the window waits.
        auto gate = std::make_shared<QSemaphore>();
        AppRoot::Options options;
        options.closeTimeout = std::chrono::milliseconds(300);
        options.closeDatabase = [gate](LocalDatabase &db) {
            gate->acquire();
            closeDatabase(db);
        };
        options.homeFactory = [](AppScope &, WindowManager &, QWidget *parent) { return new QWidget(parent); };
        HostLikeWindowManager wm;
        wm.preventClose = true; // as the start-up leaves the main window
        AppRoot root(scope, wm, [](std::function<void()> cb) { QTimer::singleShot(0, cb); }, std::move(options));
        root.resize(800, 600);
        root.show();

        QStringList lines;
        std::atomic<bool> released{false};
        // Also when a check fails: the worker must be let go before the case ends.
        const auto letGo = qScopeGuard([&] {
            if (!released.exchange(true))
                gate->release();
            QThreadPool::globalInstance()->waitForDone();
        });
        DebugConsoleCapture capture([&](const QString &line) {
            lines << line;
            if (line.contains(QStringLiteral("still running")) && !released.exchange(true))
                gate->release();
        });

        QList<int> exits;
        bool closedAtExit = false;
        UpdateProcessHooks &h = updateProcessHooks();
        // The hand-over's last resort, should it come after the case, finds nothing of it.
        const auto unhook = qScopeGuard([&h] {
            h.exitProcess = [](int) {};
            h.overlay = [] { return nullptr; };
            h.closeApplication = [] {};
        });
        h.overlay = [&root] { return &root.overlay(); };
        h.installDir = [installDir] { return installDir; };
        h.executable = [installDir] { return installDir + QStringLiteral("/dravix.exe"); };
        h.processId = [] { return qint64(4242); };
        h.startDetached = [](const QString &, const QStringList &, const QString &) { return true; };
        h.closeApplication = [&wm] { wm.close(); };
        h.exitProcess = [&](int code) {
            exits << code;
            closedAtExit = !scope.database().isOpen() && QFileInfo::exists(snapshot);
        };
        h.exitDelayMs = 50;
        h.closeLimitMs = 2000;

        spawnGuarded(runUpdate(f.servePackage(installEntries()), &root.overlay()));
        // The program's event loop, until the window's destruction ends it (or the case gives up).
        QTimer giveUp;
        giveUp.setSingleShot(true);
        connect(&giveUp, &QTimer::timeout, qApp, &QCoreApplication::quit);
        giveUp.start(60000);
        QCoreApplication::exec();
        QVERIFY2(giveUp.isActive(), "the window was never destroyed");
        QCOMPARE(wm.destroyed, 1);

        QTRY_VERIFY_WITH_TIMEOUT(!exits.isEmpty(), 10000);
        QVERIFY2(closedAtExit, qPrintable(lines.join(u'\n')));
        QCOMPARE(exits, QList<int>{0});
        QVERIFY(lines.join(u'\n').contains(QStringLiteral("close database on exit failed"))); // the window's wait

    }
};

QTEST_MAIN(UpdateCloseTest)
#include "test_update_close.moc"
