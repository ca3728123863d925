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
#include "app/personal/gpu_config.h"

#include "updater/platform/windows/file_replacer.h"
#include "updater/platform/windows/update_journal.h"
#include "updater/platform/windows/updater_main.h"

#include <windows.h>
#include <objbase.h>

#include <cstdint>
#include <cstdio>
#include <io.h>
#include <iostream>
#include <string>
#include <utility>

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

// A replacement of the install folder that was cut short (a power cut, the updater killed)
// leaves new and old files mixed: put right before the program uses them, but never under an
// updater at work. True when files were put back: this process may run from the wrong ones and
// starts again.
bool repairInstallFolder()
{
    const std::wstring path = RunningProgramPath();
    if (path.empty())
        return false;
    if (HANDLE running = OpenMutexW(SYNCHRONIZE, FALSE, updater::kUpdaterMutexName)) {
        CloseHandle(running);
        return false;
    }
    const updater::Repair repair = updater::RepairInterruptedUpdate(updater::ParentFolderOf(path));
    switch (repair) {
    case updater::Repair::None:
        return false;
    case updater::Repair::Finished:
        HostDiagnostic("[Update] an update cut short after its last copy was finished");
        return false;
    case updater::Repair::RolledBack:
        HostDiagnostic("[Update] an update cut short was rolled back; starting again");
        return true;
    case updater::Repair::Incomplete:
        HostDiagnostic("[Update] an update cut short could not be rolled back in full (see the debugger output)");
        return false;
    }
    return false;
}

// The same program and arguments again, once this process has gone.
void startAgain()
{
    const std::wstring path = RunningProgramPath();
    if (path.empty())
        return;
    SetEnvironmentVariableA(kRestartWaitPidVariable, std::to_string(GetCurrentProcessId()).c_str());
    std::wstring commandLine = GetCommandLineW();
    STARTUPINFOW startup{};
    startup.cb = sizeof startup;
    PROCESS_INFORMATION started{};
    if (CreateProcessW(path.c_str(), commandLine.data(), nullptr, nullptr, FALSE, 0, nullptr, nullptr, &startup, &started)) {
        CloseHandle(started.hThread);
        CloseHandle(started.hProcess);
    } else {
        HostDiagnostic("[Update] the program could not be started again");
    }
}

// COM for the main thread as a single-threaded apartment, for as long as the objects that may
// use it (window, devices, the application) live.
class ComApartment {
public:
    ComApartment() { (void)CoInitializeEx(nullptr, COINIT_APARTMENTTHREADED); }
    ~ComApartment() { end(); }
    ComApartment(const ComApartment &) = delete;
    ComApartment &operator=(const ComApartment &) = delete;
    void end()
    {
        if (std::exchange(m_initialised, false))
            CoUninitialize();
    }

private:
    bool m_initialised = true;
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
    if (!IsSingleInstanceExempt(arguments)) {
        const SingleInstanceMutex::Outcome outcome = mutex.acquire();
        if (outcome == SingleInstanceMutex::Outcome::AnotherRunningUnseen)
            ReportUnseenInstance();
        if (outcome != SingleInstanceMutex::Outcome::Owner)
            return 0;
        if (repairInstallFolder()) {
            mutex.release();
            startAgain();
            return 0;
        }
    }

    ComApartment com;

    // The rendering mode must be settled before the engine (the QApplication) exists.
    EngineEnvironmentScope engineEnv(env);
    engineEnv.dropInherited();
    WindowsRenderingPlatform platform;
    SettleRenderingMode(env, platform, engineEnv);

    // The shipped fonts join the system's before Qt first lists them.
    const QString fontFolder = ShippedFontFolder();
    const QStringList fontFiles = ShippedFontFiles(fontFolder);
    const QStringList refusedFonts = RegisterFontsWithSystem(fontFiles);
    AppApplication app(argc, argv);
    engineEnv.restoreSwitches();
    app.setQuitOnLastWindowClosed(false);
    UseShippedFonts(fontFolder, fontFiles, refusedFonts);

    const std::unique_ptr<HostWindow> window = CreateMainWindow(arguments);
    if (!window)
        return 1; // the mutex is released on the way out: a later start can take it
    StartApplication(*window);
    app.exec();
    // The window is gone, and the application's close with it: it waited for the database close
    // and the snapshot. The process ends at once, as after a hand-over: tearing down the window,
    // the engine and the libraries can hang under wine with the threads of the window's
    // rendering, and a process that lingers keeps the mutex from the next start.
    com.end();
    mutex.release();
    std::fflush(stdout);
    std::fflush(stderr);
    TerminateProcess(GetCurrentProcess(), 0);
    return 0;
}
