/*
 * Takes an instance from the host's engine to a visible window. The constructor fills the empty
 * function hooks with the real calls, so later code invokes hooks without testing them.
 * bootstrap() is a coroutine that logs a failed preparation step and goes on, and it suspends only
 * while the database opens. The main application and the fallback window both end in the same
 * next-frame callback, which shows the window and then sets the chore timers. Long-lived services
 * sit in the scope that the runtime owns, and shutDown() stops those that must not outlast the
 * host.
 */
#include "app/bootstrap.h"

#include "embedding/engine.h"
#include "app/app_scope.h"
#include "app/root_page.h"
#include "core/debug_console.h"
#include "core/device_identity.h"
#include "core/dotenv.h"
#include "core/error_handlers.h"
#include "core/folders.h"
#include "core/kv_store.h"
#include "core/legacy_import.h"
#include "core/local_database.h"
#include "core/package_info.h"
#include "core/startup_chores.h"
#include "app/startup_failure.h"
#include "app/till_commands.h"
#include "assistant/assistant_scope.h"
#include "core/startup_log.h"

#include "customer_display/customer_display_app.h"
#include "customer_display/pole_display.h"
#include "printing/pdf_fonts.h"
#include "printing/print_service.h"
#include "ui/palette.h"
#include "update/app_updater.h"

#include "server/server_config.h"
#include "ui/money_format.h"

#include <QCoro/QCoroFuture>
#include <QCoro/QCoroTimer>

#include <QCoreApplication>
#include <QLabel>
#include <QTimer>
#include <QtConcurrent/QtConcurrentRun>

namespace {

// Not an owner: the first AppRuntime constructed puts itself here and takes itself out in its
// destructor.
AppRuntime *g_runtime = nullptr;

// Without a root page (the entry supplies it): a plain page and the shutdown that closes the
// database.
QWidget *defaultMainRoot(AppScope &scope, Engine &engine)
{
    auto *label = new QLabel(QStringLiteral("Tillora"));
    label->setAlignment(Qt::AlignCenter);
    WindowManager &wm = engine.windowManager();
    // The label is the connection's context, so the handler goes away with the page.
    // setUpMainWindow() turned close prevention on, so this handler has to finish the close
    // itself: database first, then prevention off, then destroy().
    QObject::connect(&wm, &WindowManager::closeRequested, label, [&scope, &wm] {
        if (scope.hasDatabase())
            closeDatabase(scope.database());
        wm.setPreventClose(false);
        wm.destroy();
    });
    return label;
}

// The connect's outcome is in the console; nothing at start-up waits for it.
QCoro::Task<> connectPoleDisplayUnwaited(int baud, QString port)
{
    // The port is a by-value parameter, so the coroutine frame owns the string while the connect
    // is suspended. The bool result is dropped here, which gives spawnGuarded() a plain Task<>.
    QCoro::Task<bool> connecting = connectPoleDisplayInBackground(baud, std::move(port));
    co_await std::move(connecting);
}

} // namespace

AppRuntime *appRuntime()
{
    return g_runtime;
}

// Keeps a reference to the engine, and two default hooks capture it as well, so the engine must
// outlive the runtime. A hook that the caller has set is left alone.
AppRuntime::AppRuntime(Engine &engine, BootstrapHooks hooks, QObject *parent)
    : QObject(parent), m_engine(engine), m_hooks(std::move(hooks)), m_scope(std::make_unique<AppScope>())
{
    if (!m_hooks.openDatabase)
        m_hooks.openDatabase = [] {
            // The first frame does not wait for the snapshot's copy to reach the disk.
            DatabaseOpenOptions options;
            options.snapshotInBackground = true;
            return openDatabase(std::move(options));
        };
    if (!m_hooks.createMainRoot)
        m_hooks.createMainRoot = defaultMainRoot;
    if (!m_hooks.createCustomerDisplay)
        m_hooks.createCustomerDisplay = [&engine](const Json &args) -> QWidget * { return new CustomerDisplayApp(args, &engine); };
    // The hook receives the port by reference but returns before the connect ends; passing it to
    // the coroutine's by-value parameter makes the copy that the connect goes on using.
    if (!m_hooks.connectPoleDisplay)
        m_hooks.connectPoleDisplay = [](int baud, const QString &port) { spawnGuarded(connectPoleDisplayUnwaited(baud, port)); };
    if (!m_hooks.warmUpPdfFonts)
        m_hooks.warmUpPdfFonts = [] { spawnGuarded(warmUpPdfFonts()); };
    if (!m_hooks.initMoneyFormatCache)
        m_hooks.initMoneyFormatCache = [] { initMoneyFormatCache(); };
    if (!m_hooks.checkForUpdate)
        m_hooks.checkForUpdate = [] { return checkForUpdate(); };
    if (!m_hooks.offerUpdate)
        m_hooks.offerUpdate = [](UpdateInfo info) { return offerUpdate(std::move(info)); };
    if (!m_hooks.apiBaseUrl)
        m_hooks.apiBaseUrl = [] { return apiBaseUrl(); };
    // A second runtime in the same process does not replace the first, so appRuntime() keeps its
    // answer until the first one is destroyed.
    if (!g_runtime)
        g_runtime = this;
}

AppRuntime::~AppRuntime()
{
    // Without this test, the end of an unregistered second runtime would clear the pointer to the
    // first.
    if (g_runtime == this)
        g_runtime = nullptr;
}

// Reads the marker at index 0 and the JSON text at index 2; index 1 is not looked at. For example,
// "multi_window", "1", {"type":"customer_display"} yields that object, while "multi_window" alone
// is parsed as {} and yields none.
std::optional<Json> customerDisplayArguments(const QStringList &arguments)
{
    if (arguments.isEmpty() || arguments.first() != QLatin1String("multi_window"))
        return std::nullopt;
    const QByteArray text = (arguments.size() >= 3 ? arguments.at(2) : QStringLiteral("{}")).toUtf8();
    const Json decoded = Json::parse(text.constData(), text.constData() + text.size());
    // is_object() has to come first, because value() throws on JSON that is not an object, such as
    // [1]. A missing "type" reads as null and so does not match.
    if (decoded.is_object() && decoded.value("type", Json()) == "customer_display")
        return decoded;
    return std::nullopt;
}

bool AppRuntime::startCustomerDisplayIfAsked(const QStringList &arguments)
{
    std::optional<Json> args;
    try {
        // Unreadable arguments count as not asking for a customer display, so bootstrap() carries
        // on with the main window. Only the parse is guarded: an exception from creating the
        // display reaches the caller.
        args = customerDisplayArguments(arguments);
    } catch (const std::exception &e) {
        debugConsole(QStringLiteral("0xD35: Failed to parse multi-window arguments: ") + exceptionText(e));
        return false;
    }
    if (!args)
        return false;
    m_outcome = Outcome::CustomerDisplay;
    m_engine.setRootWidget(m_hooks.createCustomerDisplay(*args));
    StartupLog::mark(QStringLiteral("customer display window started"));
    return true;
}

bool AppRuntime::startSecondaryWindow(const QStringList &arguments)
{
    // The process-wide steps (logs, settings store, .env, money format) ran with the main window.
    return startCustomerDisplayIfAsked(arguments);
}

// Runs before the database opens, so the options are in place when a root widget arrives. An
// exception part-way leaves the remaining options unset; bootstrap() logs it and continues.
void AppRuntime::setUpMainWindow()
{
    WindowManager &wm = m_engine.windowManager();
    wm.setPreventClose(true);
    const QString title = mainWindowTitle();
    // A fixed size and centring are meant for a normal window, so full screen and maximized are
    // left before the options are applied. showMainWindow() maximizes again after the first frame.
    if (wm.isFullScreen())
        wm.setFullScreen(false);
    if (wm.isMaximized())
        wm.unmaximize();
    WindowOptions options;
    options.size = QSize(1024, 768);
    options.minimumSize = QSize(800, 600);
    options.center = true;
    options.backgroundColor = QColor(pal::blackClear);
    options.skipTaskbar = false;
    options.title = title;
    wm.setOptions(options);
}

// Throws when no root can be made; bootstrap() turns that into the fallback window. The outcome
// becomes MainApplication only after the root, printing and till commands are in place.
void AppRuntime::startMainApplication(std::unique_ptr<LocalDatabase> db)
{
    // The scope takes the database before the root is created, because createMainRoot receives the
    // scope and may ask it for the database at once.
    m_scope->setDatabase(std::move(db));
    QWidget *root = m_hooks.createMainRoot(*m_scope, m_engine);
    if (!root)
        throw std::runtime_error("the main application has no root page");
    m_engine.setRootWidget(root);
    // The service's first printer listing loads the spooler module and its libraries: once the
    // frame of the screen that first asked for it is up.
    if (!m_scope->makePrinting)
        m_scope->makePrinting = [scope = m_scope.get(), &engine = m_engine]() -> std::shared_ptr<PrintService> {
            // The session is looked up when a print service is asked for, not when this factory is
            // installed, so the factory can be set before anyone has signed in.
            if (!scope->session)
                return nullptr;
            return makePrintService(*scope->session, engine.messenger(), [&engine](std::function<void()> start) {
                engine.onNextFrame([start = std::move(start)] {
                    // The zero timer puts the work in a later turn of the event loop, after the
                    // frame callback has returned, so loading the spooler does not prolong that
                    // callback.
                    QTimer::singleShot(0, QCoreApplication::instance(), start);
                });
            });
        };
    // Server-to-till commands follow the session; closing the window stops them.
    installTillCommands(*m_scope);
    // The poller is both the context and a raw capture: the connection ends with it and does not
    // keep it alive.
    if (std::shared_ptr<PosCommandPoller> poller = m_scope->tillCommands)
        QObject::connect(&m_engine.windowManager(), &WindowManager::closeRequested, poller.get(),
                         [p = poller.get()] { p->stop(); });
    m_outcome = Outcome::MainApplication;
    // The hand-over to the updater ends the application through the window's ordinary close.
    QPointer<AppRuntime> self(this);
    // These hooks belong to the process and can outlive this runtime, so the callback holds a
    // QPointer and does nothing once the runtime is gone.
    updateProcessHooks().closeApplication = [self] {
        if (self)
            self->m_engine.windowManager().close();
    };
}

// The order is part of the contract: settings and .env come before the display branch because both
// kinds of window use them, and the pole display, fonts and database come after it because only
// the main window needs them.
QCoro::Task<> AppRuntime::bootstrap(QStringList arguments)
{
    // 1-2: the binding exists once the host has handed us the engine; the log starts now.
    StartupLog::init();
    StartupLog::mark(QStringLiteral("binding ready"));

    try {
        repairCorruptedSp();
    } catch (const std::exception &e) {
        StartupLog::markError(QStringLiteral("repairCorruptedSp failed"), exceptionText(e));
        debugConsole(QStringLiteral("0xD3C: repairCorruptedSp failed: ") + exceptionText(e));
    }
    // Written after a failed repair too, so this mark means the step is over, not that it
    // succeeded; look for an error mark before it. The "kv store ready" mark works the same way,
    // while the device identity and .env marks appear only on success.
    StartupLog::mark(QStringLiteral("sp repaired"));

    try {
        KVStore::initDefault();
    } catch (const std::exception &e) {
        const QString stack = currentStackText();
        appendCrashLog(QStringLiteral("KVStoreInitError: ") + exceptionText(e), stack);
        StartupLog::markError(QStringLiteral("KVStore.initDefault failed"), exceptionText(e), stack);
    }
    StartupLog::mark(QStringLiteral("kv store ready"));

    try {
        // The returned identity is not used here; a failure is reported at this point and start-up
        // continues.
        DeviceIdentity::get();
        StartupLog::mark(QStringLiteral("device identity ready"));
    } catch (const std::exception &e) {
        debugConsole(QStringLiteral("0xD3D: DeviceIdentity init failed: ") + exceptionText(e));
    }

    try {
        DotEnv::load(m_hooks.dotEnvPath.isEmpty() ? DotEnv::defaultPath() : m_hooks.dotEnvPath);
        StartupLog::mark(QStringLiteral("dotenv loaded"));
    } catch (const std::exception &e) {
        appendCrashLog(QStringLiteral("EnvLoadError: ") + exceptionText(e));
        StartupLog::markError(QStringLiteral("load .env failed"), exceptionText(e));
        debugConsole(QStringLiteral("0xD30: Failed to load .env file: ") + exceptionText(e));
    }

    importLegacySettings();

    try {
        m_hooks.initMoneyFormatCache();
    } catch (const std::exception &e) {
        appendCrashLog(QStringLiteral("InitMoneyFormatCacheError: ") + exceptionText(e));
        debugConsole(QStringLiteral("0xD39: initMoneyFormatCache failed: ") + exceptionText(e));
    }

    // A customer display ends here: it opens no database and registers no first-frame callback, so
    // it gets neither showMainWindow() nor the chores from this path.
    if (startCustomerDisplayIfAsked(arguments))
        co_return;

    try {
        // This catches only what is thrown while the connect is being started; by default the
        // connect itself runs on in its own coroutine.
        m_hooks.connectPoleDisplay(ledBaudRate(), ledComPort());
    } catch (...) {
        StartupLog::markError(QStringLiteral("pole display connect failed"), exceptionText(std::current_exception()));
    }
    try {
        m_hooks.warmUpPdfFonts();
    } catch (...) {
        StartupLog::markError(QStringLiteral("pdf font warm-up failed"), exceptionText(std::current_exception()));
    }
    StartupLog::mark(QStringLiteral("led + fonts ready"));

    try {
        setUpMainWindow();
        StartupLog::mark(QStringLiteral("window options applied"));
    } catch (const std::exception &e) {
        StartupLog::markError(QStringLiteral("WindowManager init error"), exceptionText(e));
        debugConsole(QStringLiteral("0xD36: WindowManager init error: ") + exceptionText(e));
    }

    try {
        // apiBaseUrl() throws for an unreadable address. The line is only for the console, so
        // start-up goes on without it.
        debugConsole(QStringLiteral("0xVELK: velk mode enabled, api=") + m_hooks.apiBaseUrl());
    } catch (...) {
        StartupLog::markError(QStringLiteral("api address unreadable"), exceptionText(std::current_exception()));
    }

    std::exception_ptr failure;
    QString failureStack;
    try {
        // One try block covers opening the database, the hand-over and the building of the root
        // page, so a failure in any of them leads to the same fallback window.
        QCoro::Task<std::unique_ptr<LocalDatabase>> opening = m_hooks.openDatabase();
        auto db = co_await std::move(opening);
        startMainApplication(std::move(db));
    } catch (...) {
        failure = std::current_exception();
        // The stack text is taken inside the handler, as close to the failure as this code gets;
        // the exception itself is kept for use after the block.
        failureStack = currentStackText();
    }
    if (failure) {
        m_outcome = Outcome::FallbackWindow;
        showBootstrapFailure(m_engine, exceptionText(failure, DatabaseKindName::named), failureStack);
    }
    StartupLog::mark(QStringLiteral("runApp: root widget handed to the UI"));

    QPointer<AppRuntime> self(this);
    // Reached with the main root and with the fallback alike, so the window is shown in both
    // cases. The callback may fire after the runtime has gone, hence the QPointer.
    m_engine.onNextFrame([self] {
        if (self)
            spawnGuarded(self->onFirstFrame());
    });
}

// Both services can be absent, for instance in a customer display process. The poller may already
// have been stopped by the window's close request.
void AppRuntime::shutDown()
{
    if (m_scope->tillCommands)
        m_scope->tillCommands->stop();
    if (m_scope->assistant)
        m_scope->assistant->shutDown();
}

// The chores are scheduled after the window is shown, so their delays count from that moment.
// showMainWindow() logs a std::exception instead of passing it on, so a window error of that kind
// does not cancel the chores.
QCoro::Task<> AppRuntime::onFirstFrame()
{
    StartupLog::mark(QStringLiteral("first frame rendered"));
    QCoro::Task<> showing = showMainWindow();
    co_await std::move(showing);
    scheduleStartupChores();
}

QCoro::Task<> AppRuntime::showMainWindow()
{
    try {
        WindowManager &wm = m_engine.windowManager();
        wm.show();
        wm.focus();
        wm.maximize();
        StartupLog::mark(QStringLiteral("window shown & maximized"));
    } catch (const std::exception &e) {
        StartupLog::markError(QStringLiteral("show window failed"), exceptionText(e));
        debugConsole(QStringLiteral("0xD3B: show window after first frame failed: ") + exceptionText(e));
    }
    // Nothing is awaited here; this statement is what makes the function a coroutine, so that it
    // can return a Task<> and be awaited by onFirstFrame().
    co_return;
}

// Reads m_delays once, so setChoreDelays() must be called earlier to have an effect. With the
// defaults, temp cleaning runs after 8 s, update-folder cleaning after 20 s, and update checks
// after 2 min, 4 h, 8 h and so on, since the repeating timer also starts now. The timers use this
// object as context and stop with it.
void AppRuntime::scheduleStartupChores()
{
    m_choresScheduled = true;
    QPointer<AppRuntime> self(this);
    QTimer::singleShot(m_delays.cleanTemp, this, [self] { spawnGuarded(self->cleanTempDirs()); });
    QTimer::singleShot(m_delays.cleanUpdates, this, [self] { self->cleanUpdateWorkDir(); });
    QTimer::singleShot(m_delays.firstUpdateCheck, this, [self] { spawnGuarded(self->checkUpdateOnStart()); });
    auto *every = new QTimer(this);
    every->setInterval(m_delays.updateCheckEvery);
    connect(every, &QTimer::timeout, this, [self] { spawnGuarded(self->checkUpdateOnStart()); });
    every->start();
}

QCoro::Task<> AppRuntime::cleanTempDirs()
{
    try {
        // The program's own scratch folder: the shared temporary folder holds other users'
        // folders of the same names (on Windows the two are one).
        const QString scratch = privateScratchPath();
        // No scratch path means there is nothing of our own to clean, so the worker is not
        // started.
        if (scratch.isEmpty())
            co_return;
        // Named future: g++ 12 destroys temporaries of a co_await expression twice.
        QFuture<int> future = QtConcurrent::run(static_cast<int (*)(const QString &)>(&cleanTempDirsWorker), scratch);
        // The deletion runs on a pool thread while the event loop stays free. The code after the
        // await uses no member of the runtime.
        const int count = co_await future;
        if (count > 0)
            StartupLog::mark(QStringLiteral("tmp cache cleaned: %1 dirs").arg(count));
    } catch (const std::exception &e) {
        debugConsole(QStringLiteral("tmp cleanup skipped: ") + exceptionText(e));
    }
}

void AppRuntime::cleanUpdateWorkDir()
{
    // A skipped cleaning is not tried again, because its timer fires once; the folder then waits
    // for the next start.
    if (AppUpdater::updateInProgress)
        return; // the run's own package and staging folder are in there
    try {
        cleanUpdateWorkDirAt(updateWorkDir());
    } catch (const std::exception &e) {
        debugConsole(QStringLiteral("0xUPD9: 清理升级工作目录失败: ") + exceptionText(e));
    }
}

// Serves both the first check and the repeating one. It catches nothing itself, so a failed check
// ends in the spawnGuarded() call that started it.
QCoro::Task<> AppRuntime::checkUpdateOnStart()
{
    if (AppUpdater::updateInProgress)
        co_return;
    QCoro::Task<std::optional<UpdateInfo>> check = m_hooks.checkForUpdate();
    const std::optional<UpdateInfo> info = co_await std::move(check);
    // Dismissal holds for one build only: with build 120 dismissed, 120 stays quiet but 121 is
    // offered.
    if (!info || (AppUpdater::dismissedBuild && *AppUpdater::dismissedBuild == info->build))
        co_return;
    StartupLog::mark(QStringLiteral("发现新版本 %1(build %2)").arg(info->version, QString::number(info->build)));
    QCoro::Task<> offer = m_hooks.offerUpdate(*info);
    co_await std::move(offer);
}
