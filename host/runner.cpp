#include "runner.h"

#include "engine_switches.h"
#include "host_window.h"
#include "runner_common.h"
#include "platform/linux/activation_server.h"
#include "platform/linux/data_folder.h"
#include "platform/linux/instance_lock.h"
#include "platform/linux/termination_signals.h"

#include "host/core/rendering_mode.h"
#include "host/core/startup_rules.h"

#include "app/app_application.h"

#include <QApplication>
#include <QTimer>

#include <fontconfig/fontconfig.h>
#include <malloc.h>

#include <cerrno>
#include <csignal>
#include <cstdio>

#include <chrono>
#include <system_error>
#include <thread>

#include <unistd.h>

namespace {

bool hasDisplay(const EnvironmentAccess &env)
{
    for (const char *name : {"QT_QPA_PLATFORM", "DISPLAY", "WAYLAND_DISPLAY"}) {
        if (auto v = env.get(name); v && !v->empty())
            return true;
    }
    return false;
}

// A restart names the process it replaces; that one closes its database and releases the
// single-instance lock before it ends, so the new one waits for it (at most 15 s).
void waitForReplacedProcess(EnvironmentAccess &env)
{
    const std::optional<long> pid = TakeReplacedProcessId(env, static_cast<long>(getpid()));
    if (!pid)
        return;
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(15);
    while (std::chrono::steady_clock::now() < deadline) {
        if (kill(static_cast<pid_t>(*pid), 0) != 0 && errno == ESRCH)
            return;
        std::this_thread::sleep_for(std::chrono::milliseconds(50));
    }
    HostDiagnostic("[Instance] The replaced process is still running; starting anyway");
}

// The longest a close asked for by a signal may take (the database close alone may take 3 s)
// before the window is torn down without waiting further.
constexpr int kSignalCloseBoundMs = 10000;

// A termination signal closes the window as its close button does: the application's close path
// writes what it must, then the window goes and the loop ends. Bounded: past the bound the window
// is torn down as it stands.
void closeOnTerminationSignals(TerminationSignals &watcher, HostWindow &window, QTimer &deadline)
{
    deadline.setSingleShot(true);
    deadline.setInterval(kSignalCloseBoundMs);
    QObject::connect(&deadline, &QTimer::timeout, &window, [&window] {
        HostDiagnostic("[Instance] The close did not finish in time; ending now");
        window.destroyHost();
    });
    QObject::connect(&watcher, &TerminationSignals::received, &window, [&window, &deadline](int number) {
        if (window.isHostDestroyed() || deadline.isActive())
            return;
        std::fprintf(stderr, "[Instance] Signal %d: closing\n", number);
        std::fflush(stderr);
        deadline.start();
        window.windowManager().close();
    });
}

// Fontconfig reads its configuration and font list (some 30 million instructions, most of the
// time to the first frame) when the first text is laid out. Read on a thread of its own while
// Qt starts, they are ready by then. The thread reads the environment, so it is joined before
// this process changes it again, and it is not started when Qt's own start will change it (the
// X11 and Wayland platforms take a launcher's start-up token out of the environment); a thread
// that cannot start leaves the reading to Qt.
bool qtStartChangesEnvironment(const EnvironmentAccess &env)
{
    for (const char *name : {"DESKTOP_STARTUP_ID", "XDG_ACTIVATION_TOKEN"}) {
        if (env.get(name))
            return true;
    }
    return false;
}

class FontconfigPreload {
public:
    explicit FontconfigPreload(bool start)
    {
        if (!start)
            return;
        try {
            m_thread = std::thread([] { FcInit(); });
        } catch (const std::system_error &) {
        }
    }
    ~FontconfigPreload() { join(); }
    FontconfigPreload(const FontconfigPreload &) = delete;
    FontconfigPreload &operator=(const FontconfigPreload &) = delete;

    void join()
    {
        if (m_thread.joinable())
            m_thread.join();
    }

private:
    std::thread m_thread;
};

} // namespace

int RunnerMain(int argc, char **argv)
{
    // Two malloc arenas: the main thread's and one that the helper threads share (Qt's painting
    // pool, file and font work), where an arena each kept every helper some 40 KiB resident.
    // With a single arena the fontconfig read below waited on the main thread's allocations and
    // no longer ran beside Qt's start.
    mallopt(M_ARENA_MAX, 2);
    ProcessEnvironment env;
    const std::vector<std::string> arguments = EntryArgumentsFromArgv(argc, argv);
    waitForReplacedProcess(env);

    // "--gpu-test" restarts and secondary windows run beside the ordinary instance.
    InstanceLock lock;
    std::optional<std::filesystem::path> instanceFolder;
    if (!IsSingleInstanceExempt(arguments)) {
        instanceFolder = LinuxInstanceFolder(env);
        if (lock.acquire(instanceFolder) == InstanceLock::Outcome::AnotherRunning) {
            if (instanceFolder)
                SendActivateRequest(InstanceLock::socketPath(*instanceFolder));
            return 0;
        }
    }

    // The rendering mode must be settled before the engine (the QApplication) exists.
    EngineEnvironmentScope engineEnv(env);
    engineEnv.dropInherited();
    LinuxRenderingPlatform platform(env);
    SettleRenderingMode(env, platform, engineEnv);
    PreferChineseFonts(env);

    if (!hasDisplay(env)) {
        HostDiagnostic("dravix: no display (DISPLAY and WAYLAND_DISPLAY are unset); the main window "
                       "cannot be created. Run it under Xvfb, for example: xvfb-run scripts/run");
        return 1;
    }

    FontconfigPreload fontconfig(!qtStartChangesEnvironment(env));
    AppApplication app(argc, argv);
    fontconfig.join();
    engineEnv.restoreSwitches();
    app.setQuitOnLastWindowClosed(false);

    const std::unique_ptr<HostWindow> window = CreateMainWindow(arguments);
    if (!window)
        return 1;
    TerminationSignals termination;
    QTimer closeDeadline;
    closeOnTerminationSignals(termination, *window, closeDeadline);
    if (!termination.installed())
        HostDiagnostic("[Instance] Cannot watch for termination signals");

    ActivationServer activation;
    if (lock.held() && instanceFolder) {
        QObject::connect(&activation, &ActivationServer::activateRequested, window.get(), [&window] {
            HostDiagnostic("[Instance] Brought to the front by a second start");
            window->bringToFront();
        });
        if (!activation.listen(QString::fromStdString(InstanceLock::socketPath(*instanceFolder).string())))
            HostDiagnostic("[Instance] Cannot listen for second starts");
    }

    StartApplication(*window);
    app.exec();
    lock.release();
    return 0;
}
