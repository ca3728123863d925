// The start-up sequence against a recording engine in a temporary home: the order of its
// marks, the secondary-window test, the failure paths, the fallback window and the chores.
#include "fake_engine.h"
#include "run_task.h"

#include "customer_display/customer_display_app.h"
#include "app/app_scope.h"
#include "app/bootstrap.h"
#include "app/root_page.h"
#include "core/debug_console.h"
#include "core/device_identity.h"
#include "core/dotenv.h"
#include "core/folders.h"
#include "core/kv_store.h"
#include "core/local_database.h"
#include "core/preferences_store.h"
#include "server/auth_notifier.h"
#include "core/startup_chores.h"
#include "app/startup_failure.h"
#include "core/startup_log.h"
#include "testkit/temp_home.h"
#include "update/app_updater.h"

#include <QApplication>
#include <QDir>
#include <QFile>
#include <QLabel>
#include <QRegularExpression>
#include <QTest>

#include <memory>
#include <utime.h>

namespace {

// Drives AppRuntime from bootstrap through the first frame to the delayed chores, and checks the
// outcome, the root widget, the recorded window calls, the log marks and the files left in a
// temporary home. The bootstrap tests build a FakeEngine, then a runtime with hooks() that count
// their calls, and run the coroutine to its end with runTask. Showing the window and scheduling
// the chores wait for a frame, which a test fires by hand. Other tests call single steps directly,
// such as the load diagnosis, the scratch sweep and the update check. Much of the state is
// process-wide, so init() and cleanup() reset it around each test.
QString readText(const QString &path)
{
    QFile f(path);
    return f.open(QIODevice::ReadOnly) ? QString::fromUtf8(f.readAll()) : QString();
}

// The texts of the marks in "startup.log", without time stamps and elapsed times.
QStringList marks()
{
    QStringList out;
    // A line such as "12:00:00 [+15ms] kv store ready" yields "kv store ready". Lines of another
    // shape are skipped, so the list holds marks only and its positions can be compared.
    static const QRegularExpression re(QStringLiteral("^\\S+ \\[\\+\\d+ms\\] (.*)$"));
    for (const QString &line : readText(StartupLog::filePath()).split(QLatin1Char('\n'))) {
        const auto m = re.match(line);
        if (m.hasMatch())
            out << m.captured(1);
    }
    return out;
}

// Sets both the access and the modification time. Call it after the folder has been filled,
// because adding an entry to a folder renews its modification time. A failed QCOMPARE leaves only
// this helper, and the calling test runs on.
void setAge(const QString &path, qint64 secondsAgo)
{
    const qint64 t = QDateTime::currentSecsSinceEpoch() - secondsAgo;
    utimbuf times{static_cast<time_t>(t), static_cast<time_t>(t)};
    QCOMPARE(::utime(QFile::encodeName(path).constData(), &times), 0);
}

// Filled by the lambdas of hooks() and set back to zero in init(), so the counts belong to one
// test row.
struct Calls {
    QStringList pole;
    int fonts = 0;
    int money = 0;
    int databaseOpens = 0;
};

} // namespace

// QTest runs init() and cleanup() around each test function and around each data row, so a row
// starts with its own home, configuration file and counters.
class TestStartup : public QObject {
    Q_OBJECT
    std::unique_ptr<TempHome> home;
    QStringList console;
    std::unique_ptr<DebugConsoleCapture> capture;
    Calls calls;
    QString envFile;

    // Returned by value, so a test can replace single hooks in its copy before it builds the
    // runtime. The lambdas hold this and write into calls, which ties them to the test object.
    BootstrapHooks hooks()
    {
        BootstrapHooks h;
        h.createMainRoot = [](AppScope &scope, Engine &) -> QWidget * {
            auto *w = new QLabel(QStringLiteral("main"));
            // The object name records whether the scope had a database when the root was made. A
            // test can then tell from the widget that the database came first.
            w->setObjectName(scope.hasDatabase() ? QStringLiteral("mainWithDb") : QStringLiteral("mainNoDb"));
            return w;
        };
        h.connectPoleDisplay = [this](int baud, const QString &port) {
            calls.pole << QStringLiteral("%1@%2").arg(port).arg(baud);
            // The false result does not stop the start: mainApplicationStartsInOrder still reaches
            // MainApplication with it.
            return false;
        };
        h.warmUpPdfFonts = [this] { ++calls.fonts; };
        h.initMoneyFormatCache = [this] { ++calls.money; };
        h.openDatabase = [this] {
            // Counted before the open, so an attempt that fails would count as well.
            ++calls.databaseOpens;
            return openDatabase({QString(), std::chrono::milliseconds(5), {}});
        };
        // Reads the variable when it is called, not when hooks() runs. At that earlier point
        // DotEnv has been reset and bootstrap has not loaded the file yet.
        h.apiBaseUrl = [] { return DotEnv::get(QStringLiteral("VELK_API_URL")) + QStringLiteral("/api/v1"); };
        h.dotEnvPath = envFile;
        return h;
    }

    // Replaces the whole file, so variables written by init() do not survive. The assets folder
    // has to exist already. The file object closes on return, which flushes the text before
    // bootstrap reads it.
    void writeEnv(const QByteArray &text)
    {
        QFile f(envFile);
        QVERIFY(f.open(QIODevice::WriteOnly | QIODevice::Truncate));
        f.write(text);
    }

private slots:
    void init()
    {
        // The home comes first, because the crash log folder and the .env path below are taken
        // from its root.
        home = std::make_unique<TempHome>();
        KVStore::resetForTesting();
        PreferencesStore::resetShared();
        StartupLog::resetForTesting();
        DotEnv::resetForTesting();
        DeviceIdentity::resetCacheForTesting();
        resetDatabaseStateForTesting();
        setCrashLogDirForTesting(home->root());
        // These two are static members that declinedBuildIsNotOfferedAgain changes. Left as they
        // were, they would hold back update offers in a later test.
        AppUpdater::updateInProgress = false;
        AppUpdater::dismissedBuild.reset();
        calls = {};
        envFile = home->root() + QStringLiteral("/assets/.env");
        QDir().mkpath(home->root() + QStringLiteral("/assets"));
        writeEnv("VELK_API_URL=http://10.1.2.3:9000\nLED_COM_PORT=/dev/ttyPOLE\nLED_BAUD_RATE=9600\n");
        console.clear();
        // Installed after the list is cleared, so console holds only lines written from here on.
        capture = std::make_unique<DebugConsoleCapture>([this](const QString &l) { console << l; });
    }
    void cleanup()
    {
        // The capture goes first because its callback appends to console. The home goes last,
        // after the stores whose files lie in it have been reset.
        capture.reset();
        KVStore::resetForTesting();
        PreferencesStore::resetShared();
        StartupLog::resetForTesting();
        DotEnv::resetForTesting();
        resetDatabaseStateForTesting();
        setCrashLogDirForTesting({});
        home.reset();
    }

    void mainApplicationStartsInOrder()
    {
        FakeEngine engine;
        AppRuntime runtime(engine, hooks());
        runTask(runtime.bootstrap({}));

        QCOMPARE(runtime.outcome(), AppRuntime::Outcome::MainApplication);
        QCOMPARE(engine.root()->objectName(), QStringLiteral("mainWithDb"));
        QVERIFY(readText(StartupLog::filePath()).contains(QStringLiteral("=== APP START pid=")));
        // Only the first five and the last three marks are pinned, in exact order. Marks between
        // them may change without breaking this test.
        const QStringList before{QStringLiteral("binding ready"), QStringLiteral("sp repaired"),
                                 QStringLiteral("kv store ready"), QStringLiteral("device identity ready"),
                                 QStringLiteral("dotenv loaded")};
        const QStringList m = marks();
        QCOMPARE(m.mid(0, 5), before);
        const QStringList tail{QStringLiteral("led + fonts ready"), QStringLiteral("window options applied"),
                               QStringLiteral("runApp: root widget handed to the UI")};
        QCOMPARE(m.mid(m.size() - 3), tail);
        // Port and rate both come from the .env that init() wrote. One entry in the list also
        // proves that the pole display was tried exactly once.
        QCOMPARE(calls.pole, QStringList{QStringLiteral("/dev/ttyPOLE@9600")});
        QCOMPARE(calls.fonts, 1);
        QCOMPARE(calls.money, 1);
        QVERIFY(console.contains(QStringLiteral("0xVELK: velk mode enabled, api=http://10.1.2.3:9000/api/v1")));

        // Window options are applied, but the window is only shown after the first frame.
        RecordingWindowManager &wm = engine.wm();
        QVERIFY(wm.preventClose);
        QCOMPARE(wm.options.size, QSize(1024, 768));
        QCOMPARE(wm.options.minimumSize, QSize(800, 600));
        QVERIFY(wm.options.center);
        // Alpha 0 is a fully transparent background.
        QCOMPARE(wm.options.backgroundColor.alpha(), 0);
        QVERIFY(!wm.options.skipTaskbar);
        QCOMPARE(wm.options.title, QStringLiteral("Tillora v1.0.0+1"));
        QVERIFY(!wm.calls.contains(QStringLiteral("show")));
        QVERIFY(!runtime.choresScheduled());

        QVERIFY(engine.fireFrame());
        // Scheduling happens some time after the frame callback, so the check keeps the event loop
        // running until it is done. Only then are the last two marks complete.
        QTRY_VERIFY(runtime.choresScheduled());
        QCOMPARE(marks().mid(marks().size() - 2),
                 (QStringList{QStringLiteral("first frame rendered"), QStringLiteral("window shown & maximized")}));
        // Compares everything from the first "show" onwards, so an extra call after "maximize"
        // would fail as well as a wrong order.
        const QStringList shown = wm.calls.mid(wm.calls.indexOf(QStringLiteral("show")));
        QCOMPARE(shown, (QStringList{QStringLiteral("show"), QStringLiteral("focus"), QStringLiteral("maximize")}));

        // What a start leaves behind.
        QVERIFY(QFile::exists(documentsPath() + QStringLiteral("/app_kvstore")));
        const QString db = applicationSupportPath() + QStringLiteral("/default.sqlite");
        QVERIFY(QFile::exists(db));
        QVERIFY(QFile::exists(db + QStringLiteral(".bak")));
        const QString id = KVStore::instance().getString(QStringLiteral("pos_device_id")).value_or(QString());
        // The identity in use has to be the stored one. An id held only in memory would be a
        // different one after a restart.
        QCOMPARE(id, DeviceIdentity::get());
        QVERIFY(KVStore::instance().getBool(QStringLiteral("legacy_settings_imported_v1")).value_or(false));
    }

    // The customer display needs multi_window as the first argument and, as the third, a JSON
    // object whose type is customer_display. The other rows each break one part of that and expect
    // the main application.
    void windowArguments_data()
    {
        QTest::addColumn<QStringList>("args");
        QTest::addColumn<bool>("customerDisplay");
        QTest::addColumn<bool>("parseErrorLine");
        QTest::newRow("no arguments") << QStringList{} << false << false;
        QTest::newRow("customer display") << QStringList{"multi_window", "7", R"({"type":"customer_display","rect":[0,0,800,600]})"} << true << false;
        QTest::newRow("multi_window alone") << QStringList{"multi_window"} << false << false;
        QTest::newRow("id without arguments") << QStringList{"multi_window", "7"} << false << false;
        // Text that does not parse is the one case that is reported on the console. The remaining
        // rows fall back to the main window without a parse error line.
        QTest::newRow("not JSON") << QStringList{"multi_window", "7", "{type:"} << false << true;
        QTest::newRow("other type") << QStringList{"multi_window", "7", R"({"type":"other"})"} << false << false;
        // This is valid JSON and even contains the right word, but an array has no type field, so
        // it selects nothing and reports nothing.
        QTest::newRow("JSON but not an object") << QStringList{"multi_window", "7", R"(["customer_display"])"} << false << false;
        QTest::newRow("marker not first") << QStringList{"--gpu-test", "multi_window", R"({"type":"customer_display"})"} << false << false;
    }
    void windowArguments()
    {
        QFETCH(QStringList, args);
        QFETCH(bool, customerDisplay);
        QFETCH(bool, parseErrorLine);
        FakeEngine engine(args);
        AppRuntime runtime(engine, hooks());
        runTask(runtime.bootstrap(args));
        // Only the start of the line is compared, since the text of the parse error follows it.
        const bool d35 = std::any_of(console.begin(), console.end(), [](const QString &l) {
            return l.startsWith(QStringLiteral("0xD35: Failed to parse multi-window arguments: "));
        });
        QCOMPARE(d35, parseErrorLine);
        if (customerDisplay) {
            QCOMPARE(runtime.outcome(), AppRuntime::Outcome::CustomerDisplay);
            auto *display = qobject_cast<CustomerDisplayApp *>(engine.root());
            QVERIFY(display);
            QCOMPARE(display->arguments().value("type", ""), std::string("customer_display"));
            // Nothing of the main window: no serial port, no window options, no database.
            QVERIFY(calls.pole.isEmpty());
            QCOMPARE(calls.databaseOpens, 0);
            QVERIFY(!QFile::exists(applicationSupportPath() + QStringLiteral("/default.sqlite")));
            // No window call may happen before the first frame; the customer window sets its
            // options in that frame.
            QVERIFY(engine.wm().calls.isEmpty());
            // After its first frame the customer window places itself; the main window's
            // show-and-maximise never runs there.
            QVERIFY(engine.fireFrame());
            QCOMPARE(engine.wm().options.title, QStringLiteral("客户显示屏"));
            QVERIFY(!engine.wm().calls.contains(QStringLiteral("maximize")));
            // A second frame finds nothing waiting, so no further first-frame work, such as that
            // of the main window, was queued.
            QVERIFY(!engine.fireFrame());
            // The settings store is opened for the secondary window too, although the database is
            // not.
            QVERIFY(marks().contains(QStringLiteral("kv store ready")));
        } else {
            QCOMPARE(runtime.outcome(), AppRuntime::Outcome::MainApplication);
            // Broken or foreign arguments lead to a full main start, with exactly one opening of
            // the database.
            QCOMPARE(calls.databaseOpens, 1);
        }
    }

    void badOrMissingConfiguration_data()
    {
        QTest::addColumn<QByteArray>("env");
        QTest::addColumn<bool>("present");
        QTest::addColumn<QString>("pole");
        // The rate contains the letter o and is no number, so 2400 is used, while COM7 from the
        // same file is kept. Each value falls back by itself; without a readable file both do,
        // which gives COM2@2400.
        QTest::newRow("rate with a letter") << QByteArray("LED_COM_PORT=COM7\nLED_BAUD_RATE=96o0\n") << true << "COM7@2400";
        QTest::newRow("empty file") << QByteArray(" \n") << true << "COM2@2400";
        QTest::newRow("missing file") << QByteArray() << false << "COM2@2400";
    }
    void badOrMissingConfiguration()
    {
        QFETCH(QByteArray, env);
        QFETCH(bool, present);
        QFETCH(QString, pole);
        // init() has already written a complete .env, so the row for the missing file has to
        // delete it.
        if (present)
            writeEnv(env);
        else
            QFile::remove(envFile);
        FakeEngine engine;
        AppRuntime runtime(engine, hooks());
        runTask(runtime.bootstrap({}));
        QCOMPARE(calls.pole, QStringList{pole});
        QCOMPARE(runtime.outcome(), AppRuntime::Outcome::MainApplication);
        const bool velk = std::any_of(console.begin(), console.end(), [](const QString &l) { return l.startsWith(QStringLiteral("0xVELK")); });
        // The port variable tells the readable file from the unreadable ones. The 0xVELK line is
        // expected there although that row sets no VELK_API_URL: loading the file is enough.
        if (env.contains("LED_COM_PORT")) {
            QVERIFY(marks().contains(QStringLiteral("dotenv loaded")));
            QVERIFY(velk);
        } else {
            QVERIFY(!velk);
            QVERIFY(!isDevEnv());
            // The mark names the kind of error and then the path, so an empty file and a missing
            // one can be told apart in the log.
            QVERIFY(marks().contains(QStringLiteral("!! load .env failed | ") + (present ? QStringLiteral("EmptyEnvFileError: ") : QStringLiteral("FileNotFoundError: ")) + envFile));
            // The line break in front requires the entry to start a line of its own in the crash
            // log.
            QVERIFY(readText(home->root() + QStringLiteral("/crash.log")).contains(QStringLiteral("\nEnvLoadError: ")));
            QVERIFY(std::any_of(console.begin(), console.end(), [](const QString &l) { return l.startsWith(QStringLiteral("0xD30: Failed to load .env file: ")); }));
        }
    }

    // The real root page: without a readable .env the till still reaches the login page, and the
    // first request fails with the reason, in Chinese.
    void missingConfigurationReachesTheLoginPage_data()
    {
        QTest::addColumn<bool>("present");
        QTest::newRow("empty file") << true;
        QTest::newRow("missing file") << false;
    }
    void missingConfigurationReachesTheLoginPage()
    {
        QFETCH(bool, present);
        if (present)
            writeEnv(" \n");
        else
            QFile::remove(envFile);
        BootstrapHooks h = hooks();
        // Swaps the label used elsewhere for the real root page; the remaining hooks stay as they
        // are.
        h.createMainRoot = [](AppScope &scope, Engine &engine) { return createRootPage(scope, engine); };
        FakeEngine engine;
        AppRuntime runtime(engine, h);
        runTask(runtime.bootstrap({}));
        QCOMPARE(runtime.outcome(), AppRuntime::Outcome::MainApplication);
        auto *root = qobject_cast<AppRoot *>(engine.root());
        QVERIFY(root);
        QVERIFY(engine.fireFrame());
        // The root moves on to the login page by way of the event loop, so the page is polled for
        // and not read once.
        QTRY_COMPARE(root->currentPage()->objectName(), QStringLiteral("loginPage"));
        // An unreadable .env is logged as a load error only. It must not count as a failed
        // bootstrap, which would lead to the fallback window.
        QVERIFY(!readText(home->root() + QStringLiteral("/crash.log")).contains(QStringLiteral("BootstrapError")));

        AuthNotifier &auth = runtime.scope().session->auth();
        QVERIFY(!runTask(auth.passwordLogin(QStringLiteral("13800000000"), QStringLiteral("secret"), false)));
        QCOMPARE(auth.state().message.value_or(QString()),
                 QStringLiteral("登录失败：未能读取服务器地址（.env 配置未加载），请求未发送"));
        QCOMPARE(root->currentPage()->objectName(), QStringLiteral("loginPage"));
        // Locals are destroyed in reverse order, so runtime and its scope would go before engine,
        // and the root page would outlive them without this call.
        engine.setRootWidget(nullptr); // the page goes before the scope it reads
    }

    void brokenSettingsStoreStillStarts()
    {
        // The box cannot be opened (a folder in its place).
        QVERIFY(QDir().mkpath(documentsPath() + QStringLiteral("/app_kvstore")));
        FakeEngine engine;
        AppRuntime runtime(engine, hooks());
        runTask(runtime.bootstrap({}));
        const QStringList m = marks();
        // Both marks appear even though the box did not open, so the mark alone does not prove a
        // working store. The isBox() check at the end shows that the store runs without its file.
        QVERIFY(m.contains(QStringLiteral("kv store ready")));
        QVERIFY(m.contains(QStringLiteral("device identity ready")));
        QCOMPARE(runtime.outcome(), AppRuntime::Outcome::MainApplication);
        QVERIFY(!KVStore::instance().isBox());
    }

    void databaseFailureShowsTheFallbackWindowThatCloses()
    {
        BootstrapHooks h = hooks();
        // The co_return behind the throw is never reached, but it makes the lambda a coroutine.
        // The error is then kept in the task and surfaces when bootstrap awaits it, not at the
        // moment the hook is called.
        h.openDatabase = []() -> QCoro::Task<std::unique_ptr<LocalDatabase>> {
            throw DatabaseError("disk full");
            co_return std::unique_ptr<LocalDatabase>();
        };
        FakeEngine engine;
        AppRuntime runtime(engine, h);
        runTask(runtime.bootstrap({}));
        QCOMPARE(runtime.outcome(), AppRuntime::Outcome::FallbackWindow);
        auto *page = qobject_cast<StartupFailureApp *>(engine.root());
        QVERIFY(page);
        QCOMPARE(page->findChild<QLabel *>(QStringLiteral("failureTitle"))->text(), QStringLiteral("程序启动失败"));
        QVERIFY(page->findChild<QLabel *>(QStringLiteral("failureExplanation"))->text().startsWith(QStringLiteral("本地数据文件无法打开")));
        QCOMPARE(page->findChild<QLabel *>(QStringLiteral("failureDetails"))->text(), QStringLiteral("DatabaseError: disk full"));
        const QString crash = readText(home->root() + QStringLiteral("/crash.log"));
        QVERIFY(crash.contains(QStringLiteral("\nBootstrapError: DatabaseError: disk full\n")));
        // The error text is no failed library load, so no NativeRuntime line is written and the
        // page explains the local data file instead.
        QVERIFY(!crash.contains(QStringLiteral("NativeRuntime")));
        QVERIFY(marks().contains(QStringLiteral("!! bootstrap failed, showing fallback window | DatabaseError: disk full")));
        QCOMPARE(marks().last(), QStringLiteral("runApp: root widget handed to the UI"));

        QVERIFY(engine.fireFrame());
        // The fallback window takes the same way as the main one: it is shown and maximised after
        // the first frame, and the chores are scheduled too.
        QTRY_VERIFY(runtime.choresScheduled());
        QVERIFY(engine.wm().calls.contains(QStringLiteral("maximize")));

        // The cashier closes the window: it closes instead of being held back.
        engine.wm().calls.clear();
        engine.wm().close();
        QVERIFY(!engine.wm().preventClose);
        // The first close is held back and reaches the handler, which lifts the hold and closes
        // again. That is why close appears twice, with setPreventClose:0 between.
        QCOMPARE(engine.wm().calls, (QStringList{QStringLiteral("close"), QStringLiteral("setPreventClose:0"), QStringLiteral("close")}));
    }

    void nativeLoadDiagnosis_data()
    {
        QTest::addColumn<QString>("error");
        QTest::addColumn<QStringList>("present"); // runtime files found in System32
        QTest::addColumn<QString>("title");       // empty: no diagnosis
        QTest::addColumn<QString>("describe");
        // The order matters: the expected text of the row without a code joins this list as it
        // stands, so missing files are reported in this sequence.
        const QStringList all{"vcruntime140.dll", "ucrtbase.dll", "api-ms-win-crt-runtime-l1-1-0.dll",
                              "api-ms-win-crt-stdio-l1-1-0.dll", "api-ms-win-crt-string-l1-1-0.dll"};
        QStringList noUcrt = all;
        noUcrt.removeAll("ucrtbase.dll");
        // Codes 193 and 2 already name the cause. Code 126 does not, so there the runtime files
        // decide between a missing runtime and another broken dependency.
        QTest::newRow("bit width") << "Invalid argument(s): Failed to load dynamic library 'C:/app/x.dll': error code 193"
                                   << all << "程序组件版本不匹配" << "NativeRuntime: errorCode=193 library=C:/app/x.dll";
        QTest::newRow("missing library") << "Failed to load dynamic library 'x.dll': error code 2" << all << "程序组件缺失"
                                         << "NativeRuntime: errorCode=2 library=x.dll";
        QTest::newRow("126, runtime complete") << "Failed to load dynamic library 'C:\\app\\x.dll': error code 126" << all
                                               << "程序启动失败（动态库依赖异常）" << "NativeRuntime: errorCode=126 library=C:\\app\\x.dll";
        QTest::newRow("126, no ucrtbase") << "Failed to load dynamic library 'C:\\app\\x.dll': error code 126" << noUcrt
                                          << "缺少系统运行库（VC++ / UCRT）"
                                          << "NativeRuntime: errorCode=126 library=C:\\app\\x.dll missing=ucrtbase.dll";
        // With no error code in the text, the code is reported as unknown and the runtime files
        // are looked up as for 126. None is present here, so all five are listed.
        QTest::newRow("no code") << "Failed to load dynamic library 'y.dll'" << QStringList{} << "缺少系统运行库（VC++ / UCRT）"
                                 << ("NativeRuntime: errorCode=unknown library=y.dll missing=" + all.join(','));
        QTest::newRow("not a library failure") << "SQLiteException: disk I/O error" << all << "" << "";
    }
    void nativeLoadDiagnosis()
    {
        QFETCH(QString, error);
        QFETCH(QStringList, present);
        QFETCH(QString, title);
        QFETCH(QString, describe);
        NativeLoadEnvironment env;
        env.executableDir = QStringLiteral("C:\\Program Files\\Tillora");
        env.systemRoot = QString();
        QStringList looked;
        // Stands in for the disk and records each path asked for. Only files under
        // C:\Windows\System32 can be found, so a copy beside the program would not count.
        env.fileExists = [&](const QString &p) {
            looked << p;
            return p.startsWith(QStringLiteral("C:\\Windows\\System32\\")) && present.contains(baseName(p));
        };
        const auto d = diagnoseNativeLoadFailure(error, env);
        if (title.isEmpty()) {
            QVERIFY(!d);
            return;
        }
        QVERIFY(d);
        QCOMPARE(d->title, title);
        QCOMPARE(d->describe(), describe);
        if (d->errorCode == 193)
            QVERIFY(d->message.startsWith(QStringLiteral("本机的 x.dll 与程序位数不一致")));
        // For these two codes the result must come without a single file lookup; in the other
        // cases the System32 folder has to be asked.
        if (d->errorCode == 2 || d->errorCode == 193)
            QVERIFY(looked.isEmpty());
        else
            QVERIFY(looked.contains(QStringLiteral("C:\\Windows\\System32\\vcruntime140.dll")));
    }

    void searchFolders()
    {
        NativeLoadEnvironment env{QStringLiteral("D:\\pos"), QStringLiteral("E:\\Win"), {}};
        // The library's own folder comes first, then the program folder, then System32. Here the
        // first two are both D:\pos, and it is listed once.
        QCOMPARE(dllSearchDirs(QStringLiteral("D:\\pos\\sqlite3.dll"), env),
                 (QStringList{QStringLiteral("D:\\pos"), QStringLiteral("E:\\Win\\System32")}));
        // A bare file name has no folder part, so the current folder "." takes the first place.
        QCOMPARE(dllSearchDirs(QStringLiteral("sqlite3.dll"), env),
                 (QStringList{QStringLiteral("."), QStringLiteral("D:\\pos"), QStringLiteral("E:\\Win\\System32")}));
    }

    void fallbackPageWithDiagnosisListsMissingFiles()
    {
        NativeLoadDiagnosis d{QStringLiteral("缺少系统运行库（VC++ / UCRT）"), QStringLiteral("处理办法"),
                              {QStringLiteral("ucrtbase.dll"), QStringLiteral("vcruntime140.dll")}, QStringLiteral("x.dll"), 126};
        StartupFailureApp page(QStringLiteral("Failed to load dynamic library 'x.dll': error code 126"), d);
        QCOMPARE(page.findChild<QLabel *>(QStringLiteral("failureMissingFiles"))->text(), QStringLiteral("ucrtbase.dll、vcruntime140.dll"));
        QCOMPARE(page.findChild<QLabel *>(QStringLiteral("failureTitle"))->text(), d.title);
        // Without a diagnosis the page falls back to a general request to send a screenshot, and
        // the raw error stays selectable so that it can be copied.
        StartupFailureApp plain(QStringLiteral("boom"), std::nullopt);
        QCOMPARE(plain.findChild<QLabel *>(QStringLiteral("failureExplanation"))->text(), QStringLiteral("请把下方错误信息截图发给技术支持："));
        QVERIFY(plain.findChild<QLabel *>(QStringLiteral("failureDetails"))->textInteractionFlags() & Qt::TextSelectableByMouse);
    }

    void staleTempFoldersAreRemoved()
    {
        const QString tmp = home->root() + QStringLiteral("/scratch");
        struct Entry { const char *name; bool dir; qint64 age; bool removed; };
        // The rows mark the edges of the rule. After "app", 5 and 10 characters go (app12345,
        // app1234567890), while 4 and 11 stay (app1234, app12345678901). Case counts, so
        // Dravix12345 stays. The name appfresh1 would fit, but one hour is too young, while three
        // hours is old enough.
        const Entry entries[] = {
            {"app12345", true, 3 * 3600, true},     {"dravixAbC9z0", true, 3 * 3600, true},
            {"app1234", true, 3 * 3600, false},     {"application123", true, 3 * 3600, false},
            {"appfresh1", true, 3600, false},        {"Dravix12345", true, 3 * 3600, false},
            {"app1234567890", true, 3 * 3600, true}, {"app12345678901", true, 3 * 3600, false},
        };
        for (const auto &e : entries) {
            const QString p = tmp + QLatin1Char('/') + QLatin1String(e.name);
            // The inner folder means the sweep has to remove a folder with content. It is made
            // before setAge, since creating it afterwards would make the outer folder look new.
            QVERIFY(QDir().mkpath(p + QStringLiteral("/inner")));
            setAge(p, e.age);
        }
        // A plain file whose name and age both fit; the sweep takes folders only, so it has to
        // stay.
        QFile file(tmp + QStringLiteral("/app99999"));
        QVERIFY(file.open(QIODevice::WriteOnly));
        file.close();
        setAge(file.fileName(), 3 * 3600);

        // Three rows are marked as removed: app12345, dravixAbC9z0 and app1234567890. The return
        // value counts those folders, not the entries inside them.
        QCOMPARE(cleanTempDirsWorker(tmp), 3);
        for (const auto &e : entries)
            QVERIFY2(QDir(tmp + QLatin1Char('/') + QLatin1String(e.name)).exists() != e.removed, e.name);
        QVERIFY(QFile::exists(file.fileName()));
        // A folder that does not exist counts as nothing to clean and gives 0.
        QCOMPARE(cleanTempDirsWorker(tmp + QStringLiteral("/missing")), 0);
    }

    void updateWorkFolderKeepsOnlyRunner()
    {
        const QString dir = updateWorkDir();
        // Pins the work folder inside the temporary home before anything in it is deleted.
        QCOMPARE(dir, home->dataFolder() + QStringLiteral("/updates"));
        QVERIFY(QDir().mkpath(dir + QStringLiteral("/runner")));
        QVERIFY(QDir().mkpath(dir + QStringLiteral("/staging-41/app")));
        QFile zip(dir + QStringLiteral("/dravix-41.zip"));
        QVERIFY(zip.open(QIODevice::WriteOnly));
        zip.close();
        FakeEngine engine;
        AppRuntime runtime(engine, hooks());
        // Called without bootstrap. Everything beside runner goes, whether it is a file such as
        // the zip or a folder with content such as staging-41.
        runtime.cleanUpdateWorkDir();
        QCOMPARE(QDir(dir).entryList(QDir::AllEntries | QDir::NoDotAndDotDot), QStringList{QStringLiteral("runner")});
    }

    // The sweep takes the program's own scratch folder; the shared temporary folder, where
    // other users' folders of the same names live, is left alone.
    void choresRunOnTheirTimers()
    {
        // Both names fit the sweep's pattern and both folders are made three hours old, so only
        // the place they lie in can spare the shared one.
        const QString stale = privateScratchPath() + QStringLiteral("/dravix0Ab12");
        const QString shared = tempFolderPath() + QStringLiteral("/dravix0Ab13");
        for (const QString &folder : {stale, shared}) {
            QVERIFY(QDir().mkpath(folder));
            setAge(folder, 3 * 3600);
        }
        QVERIFY(QDir().mkpath(updateWorkDir() + QStringLiteral("/staging-9")));
        int checks = 0;
        BootstrapHooks h = hooks();
        h.checkForUpdate = [&checks]() -> QCoro::Task<std::optional<UpdateInfo>> {
            ++checks;
            co_return std::nullopt;
        };
        FakeEngine engine;
        AppRuntime runtime(engine, h);
        // Set before bootstrap, so the shortened delays are in place when the first frame
        // schedules the chores. They let all of them run within the waiting time of QTRY_VERIFY.
        runtime.setChoreDelays({std::chrono::milliseconds(1), std::chrono::milliseconds(1), std::chrono::milliseconds(1),
                                std::chrono::milliseconds(20)});
        runTask(runtime.bootstrap({}));
        QVERIFY(engine.fireFrame());
        // The count of 1 covers the program's own folder alone; sweeping the shared one as well
        // would not give this mark.
        QTRY_VERIFY(marks().contains(QStringLiteral("tmp cache cleaned: 1 dirs")));
        QVERIFY(!QDir(stale).exists());
        QVERIFY(QDir(shared).exists());
        QTRY_VERIFY(!QDir(updateWorkDir() + QStringLiteral("/staging-9")).exists());
        QTRY_VERIFY(checks >= 3); // the first check and the repeating one
    }

    void declinedBuildIsNotOfferedAgain()
    {
        // The hook holds this variable by reference, so a new value changes what the next check
        // finds.
        int feedBuild = 41;
        QList<qint64> offered;
        BootstrapHooks h = hooks();
        h.checkForUpdate = [&feedBuild]() -> QCoro::Task<std::optional<UpdateInfo>> {
            UpdateInfo info;
            info.version = QStringLiteral("1.2.%1").arg(feedBuild);
            info.build = feedBuild;
            co_return info;
        };
        h.offerUpdate = [&offered](UpdateInfo info) -> QCoro::Task<> {
            offered << info.build;
            AppUpdater::dismissedBuild = info.build; // the cashier declines
            co_return;
        };
        FakeEngine engine;
        AppRuntime runtime(engine, h);
        // bootstrap does not run here, so the log has to be opened by hand for the marks read
        // further down.
        StartupLog::init();
        runTask(runtime.checkUpdateOnStart());
        // The same build 41 comes back, but it is now the dismissed one, so nothing is offered.
        // Build 42 differs from it and is offered, which gives the list 41, 42.
        runTask(runtime.checkUpdateOnStart());
        feedBuild = 42;
        runTask(runtime.checkUpdateOnStart());
        QCOMPARE(offered, (QList<qint64>{41, 42}));
        QVERIFY(marks().contains(QStringLiteral("发现新版本 1.2.42(build 42)")));
        // While an update is running even the new build 43 is not offered, so the list stays at
        // two.
        AppUpdater::updateInProgress = true;
        feedBuild = 43;
        runTask(runtime.checkUpdateOnStart());
        QCOMPARE(offered.size(), 2);
    }
};

// The tests create widgets, which need a QApplication, so the variant without a GUI would not do
// here.
QTEST_MAIN(TestStartup)
#include "test_startup.moc"
