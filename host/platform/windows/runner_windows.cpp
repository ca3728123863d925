// RunnerMain on Windows: the console, the single-instance mutex, COM, the rendering choice, then
// the same Qt program as on Linux.
#include "host/runner.h"

#include "host/engine_switches.h"
#include "host/host_window.h"
#include "host/runner_common.h"
#include "host/platform/windows/command_line.h"
#include "host/platform/windows/shipped_fonts.h"
#include "host/platform/windows/single_instance.h"
#include "host/platform/windows/windows_rendering.h"

#include "host/core/rendering_mode.h"
#include "host/core/startup_rules.h"

#include "app/app_application.h"

#include <windows.h>
#include <objbase.h>

#include <cstdint>
#include <cstdio>
#include <io.h>
#include <iostream>

namespace {

// A GUI program's standard streams lead nowhere unless its starter redirected them.
bool streamHasOutput(FILE *stream)
{
    const int descriptor = _fileno(stream);
    if (descriptor < 0)
        return false;
    const intptr_t handle = _get_osfhandle(descriptor);
    return handle != -1 && handle != -2;
}

// Diagnostics reach the console of a start from one (or, under a debugger, a console of their
// own). A stream the starter redirected keeps its target.
void attachConsole()
{
    const bool outRedirected = streamHasOutput(stdout);
    const bool errRedirected = streamHasOutput(stderr);
    if (!AttachConsole(ATTACH_PARENT_PROCESS) && !(IsDebuggerPresent() && AllocConsole()))
        return;
    // The C++ streams write through stdio's and follow the reopened ones; writes that failed
    // before leave them in a failed state, which is cleared.
    FILE *reopened = nullptr;
    if (!outRedirected && freopen_s(&reopened, "CONOUT$", "w", stdout) == 0)
        std::cout.clear();
    if (!errRedirected && freopen_s(&reopened, "CONOUT$", "w", stderr) == 0)
        std::cerr.clear();
}

// A restart names the process it replaces; that one closes its database and releases the
// single-instance mutex before it ends, so the new one waits for it (at most 15 s).
void waitForReplacedProcess(EnvironmentAccess &env)
{
    const std::optional<long> id = TakeReplacedProcessId(env, static_cast<long>(GetCurrentProcessId()));
    if (!id)
        return;
    HANDLE process = OpenProcess(SYNCHRONIZE, FALSE, static_cast<DWORD>(*id));
    if (!process)
        return; // gone already
    const DWORD waited = WaitForSingleObject(process, 15000);
    CloseHandle(process);
    if (waited == WAIT_TIMEOUT)
        HostDiagnostic("[Instance] The replaced process is still running; starting anyway");
}

// COM for the main thread as a single-threaded apartment, for as long as the objects that may
// use it (window, devices, the application) live.
class ComApartment {
public:
    ComApartment() { (void)CoInitializeEx(nullptr, COINIT_APARTMENTTHREADED); }
    ~ComApartment() { CoUninitialize(); }
    ComApartment(const ComApartment &) = delete;
    ComApartment &operator=(const ComApartment &) = delete;
};

} // namespace

int RunnerMain(int argc, char **argv)
{
    attachConsole();
    ProcessEnvironment env;
    // The system's command line, not argv: it keeps every argument as UTF-16 converted to UTF-8.
    const std::vector<std::string> arguments = CommandLineArgsUtf8();
    waitForReplacedProcess(env);

    // "--gpu-test" restarts and secondary windows run beside the ordinary instance. A second
    // ordinary start brings the running one's main window up and ends.
    SingleInstanceMutex mutex;
    if (!IsSingleInstanceExempt(arguments) && mutex.acquire() == SingleInstanceMutex::Outcome::AnotherRunning)
        return 0;

    const ComApartment com;

    // The rendering mode must be settled before the engine (the QApplication) exists.
    EngineEnvironmentScope engineEnv(env);
    engineEnv.dropInherited();
    WindowsRenderingPlatform platform;
    SettleRenderingMode(env, platform, engineEnv);

    AppApplication app(argc, argv);
    engineEnv.restoreSwitches();
    app.setQuitOnLastWindowClosed(false);
    UseShippedFonts(QCoreApplication::applicationDirPath() + QStringLiteral("/fonts"));

    const std::unique_ptr<HostWindow> window = CreateMainWindow(arguments);
    if (!window)
        return 1; // the mutex is released on the way out: a later start can take it
    StartApplication(*window);
    app.exec();
    mutex.release();
    return 0;
}
