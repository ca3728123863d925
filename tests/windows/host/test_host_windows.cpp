// The host's Win32 pieces under wine: the single-instance mutex across real processes, the
// UTF-8 argument list, the version rule and the rendering files on a wide-character path.
#include "wine_check.h"

#include "host/core/rendering_mode.h"
#include "host/core/startup_rules.h"
#include "host/platform/windows/command_line.h"
#include "host/platform/windows/single_instance.h"
#include "host/platform/windows/window_placement.h"
#include "host/platform/windows/windows_rendering.h"

#include <windows.h>

#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

namespace fs = std::filesystem;

namespace {

constexpr int kChildWasOwner = 10;
constexpr int kChildBadArgs = 11;

const char *const kChineseArg = "\xE6\x94\xB6\xE9\x93\xB6\xE5\x8F\xB0";              // 收银台
const char *const kChineseSpacedArg = "\xE5\xB8\xA6 \xE7\xA9\xBA\xE6\xA0\xBC";     // 带 空格

std::wstring selfPath()
{
    wchar_t buf[MAX_PATH];
    const DWORD n = GetModuleFileNameW(nullptr, buf, MAX_PATH);
    return std::wstring(buf, n);
}

PROCESS_INFORMATION startSelf(const std::wstring &arguments)
{
    std::wstring cmd = L"\"" + selfPath() + L"\" " + arguments;
    STARTUPINFOW si{};
    si.cb = sizeof(si);
    PROCESS_INFORMATION pi{};
    if (!CreateProcessW(nullptr, cmd.data(), nullptr, nullptr, FALSE, 0, nullptr, nullptr, &si, &pi))
        pi.hProcess = nullptr;
    return pi;
}

// Waits for the process while serving this thread's windows, since activating our window from
// the child sends messages to it.
DWORD waitPumping(PROCESS_INFORMATION &pi, DWORD timeoutMs = 20000)
{
    const DWORD start = GetTickCount();
    for (;;) {
        const DWORD r = MsgWaitForMultipleObjects(1, &pi.hProcess, FALSE, 200, QS_ALLINPUT);
        if (r == WAIT_OBJECT_0)
            break;
        MSG msg;
        while (PeekMessageW(&msg, nullptr, 0, 0, PM_REMOVE)) {
            TranslateMessage(&msg);
            DispatchMessageW(&msg);
        }
        if (GetTickCount() - start > timeoutMs) {
            TerminateProcess(pi.hProcess, 99);
            WaitForSingleObject(pi.hProcess, 5000);
            break;
        }
    }
    DWORD code = 0;
    GetExitCodeProcess(pi.hProcess, &code);
    CloseHandle(pi.hProcess);
    CloseHandle(pi.hThread);
    return code;
}

HWND createHostClassWindow()
{
    WNDCLASSW wc{};
    wc.lpfnWndProc = DefWindowProcW;
    wc.hInstance = GetModuleHandleW(nullptr);
    wc.lpszClassName = kHostWindowClass;
    RegisterClassW(&wc);
    return CreateWindowExW(0, kHostWindowClass, L"any title", WS_OVERLAPPEDWINDOW, 10, 10, 320, 200,
                           nullptr, nullptr, wc.hInstance, nullptr);
}

// --- child modes ----------------------------------------------------------------------------

int childSecondStart()
{
    SingleInstanceMutex mutex;
    return mutex.acquire() == SingleInstanceMutex::Outcome::Owner ? kChildWasOwner : 0;
}

int childHoldForever()
{
    SingleInstanceMutex mutex;
    if (mutex.acquire() != SingleInstanceMutex::Outcome::Owner)
        return 1;
    Sleep(INFINITE);
    return 0;
}

int childExpectArgs()
{
    const std::vector<std::string> expected{"--child-expect-args", kChineseArg, kChineseSpacedArg, ""};
    return CommandLineArgsUtf8() == expected ? 0 : kChildBadArgs;
}

// --- cases ----------------------------------------------------------------------------------

void utf8FromUtf16()
{
    CHECK_EQ(Utf8FromUtf16(L"abc"), std::string("abc"));
    CHECK_EQ(Utf8FromUtf16(L"\u6536\u94f6\u53f0"), std::string(kChineseArg));
    const wchar_t pair[] = {0xD83D, 0xDE00, 0};
    CHECK_EQ(Utf8FromUtf16(pair), std::string("\xF0\x9F\x98\x80"));
    const wchar_t loneHigh[] = {L'a', 0xD800, L'b', 0};
    CHECK_EQ(Utf8FromUtf16(loneHigh), std::string());
    const wchar_t loneLowAtEnd[] = {L'a', 0xDC00, 0};
    CHECK_EQ(Utf8FromUtf16(loneLowAtEnd), std::string());
    CHECK_EQ(Utf8FromUtf16(nullptr), std::string());
    CHECK_EQ(Utf8FromUtf16(L""), std::string());
}

void commandLineSplitting()
{
    const std::vector<std::string> expected{kChineseArg, "a b", "", "--gpu-test", "x\"y"};
    CHECK(CommandLineArgsUtf8(L"\"C:\\Program Files\\dravix.exe\" \u6536\u94f6\u53f0 \"a b\" \"\" --gpu-test x\\\"y")
          == expected);
    std::wstring withBad = L"dravix.exe first ";
    withBad += wchar_t(0xD800);
    withBad += L" last";
    const std::vector<std::string> kept{"first", "", "last"};
    CHECK(CommandLineArgsUtf8(withBad.c_str()) == kept);
    CHECK(CommandLineArgsUtf8(L"dravix.exe").empty());

    // The real command line of a real process, program path left out.
    PROCESS_INFORMATION pi = startSelf(L"--child-expect-args \u6536\u94f6\u53f0 \"\u5e26 \u7a7a\u683c\" \"\"");
    CHECK(pi.hProcess != nullptr);
    if (pi.hProcess)
        CHECK_EQ(waitPumping(pi), DWORD(0));
}

void singleInstanceAcrossProcesses()
{
    HWND window = createHostClassWindow();
    CHECK(window != nullptr);
    ShowWindow(window, SW_SHOWMINIMIZED);
    CHECK(window && IsIconic(window));

    {
        SingleInstanceMutex mine;
        CHECK(mine.acquire() == SingleInstanceMutex::Outcome::Owner);
        CHECK(mine.held());

        // A second ordinary start: exit code 0, and our minimised window comes back.
        PROCESS_INFORMATION pi = startSelf(L"--child-second-start");
        CHECK(pi.hProcess != nullptr);
        if (pi.hProcess)
            CHECK_EQ(waitPumping(pi), DWORD(0));
        CHECK(window && !IsIconic(window));

        // The same process asking again also sees the running instance, and keeps its own.
        SingleInstanceMutex again;
        CHECK(again.acquire() == SingleInstanceMutex::Outcome::AnotherRunning);
        CHECK(!again.held());
        CHECK(mine.held());
    }

    // Released: the next start owns it.
    PROCESS_INFORMATION after = startSelf(L"--child-second-start");
    if (after.hProcess)
        CHECK_EQ(waitPumping(after), DWORD(kChildWasOwner));
    DestroyWindow(window);

    // No window of the host class: still "another instance", nothing to activate.
    CHECK(!ActivateRunningInstance(kHostWindowClass));
}

void startAfterCrash()
{
    PROCESS_INFORMATION holder = startSelf(L"--child-hold");
    CHECK(holder.hProcess != nullptr);
    if (!holder.hProcess)
        return;
    HANDLE seen = nullptr;
    for (int i = 0; i < 200 && !seen; ++i) {
        seen = OpenMutexW(SYNCHRONIZE, FALSE, kHostMutexName);
        if (!seen)
            Sleep(25);
    }
    CHECK(seen != nullptr);
    if (seen)
        CloseHandle(seen);
    {
        SingleInstanceMutex blocked;
        CHECK(blocked.acquire() == SingleInstanceMutex::Outcome::AnotherRunning);
    }
    TerminateProcess(holder.hProcess, 3);
    WaitForSingleObject(holder.hProcess, 10000);
    CloseHandle(holder.hProcess);
    CloseHandle(holder.hThread);

    SingleInstanceMutex fresh;
    CHECK(fresh.acquire() == SingleInstanceMutex::Outcome::Owner);
}

class InjectedPlatform : public RenderingPlatform {
public:
    std::optional<fs::path> folder;
    std::optional<SystemVersion> version;
    std::vector<std::string> lines;
    std::optional<fs::path> dataFolder() override { return folder; }
    std::optional<SystemVersion> systemVersion() override { return version; }
    void debugOutput(std::string_view line) override { lines.emplace_back(line); }
};

void versionRule()
{
    struct Row {
        std::optional<SystemVersion> version;
        RenderingMode expected;
    };
    const Row rows[] = {
        {SystemVersion{5, 1}, RenderingMode::Software}, {SystemVersion{6, 0}, RenderingMode::Software},
        {SystemVersion{6, 1}, RenderingMode::Software}, {SystemVersion{6, 2}, RenderingMode::Hardware},
        {SystemVersion{6, 3}, RenderingMode::Hardware}, {SystemVersion{10, 0}, RenderingMode::Hardware},
        {std::nullopt, RenderingMode::Hardware},
    };
    for (const Row &row : rows) {
        InjectedPlatform p;
        p.version = row.version;
        CHECK(ChooseRenderingMode(p) == row.expected);
        CHECK_EQ(p.lines.size(), size_t(1));
    }
    InjectedPlatform seven;
    seven.version = SystemVersion{6, 1};
    ChooseRenderingMode(seven);
    CHECK_EQ(seven.lines.front(), std::string("[GPU] Windows 7 or older detected, defaulting to software rendering"));

    const std::optional<SystemVersion> real = QueryRtlGetVersion();
    CHECK(real.has_value());
    CHECK(real && real->major >= 6);
}

void gpuFilesOnWidePath()
{
    wchar_t tmp[MAX_PATH];
    GetTempPathW(MAX_PATH, tmp);
    const fs::path local = fs::path(tmp) / (L"dravix-\u6d4b\u8bd5-" + std::to_wstring(GetCurrentProcessId()));
    const fs::path folder = local / L"com.quellark.dravix";
    std::error_code ec;
    fs::remove_all(local, ec);
    fs::create_directories(folder);
    SetEnvironmentVariableW(L"LOCALAPPDATA", local.wstring().c_str());

    WindowsRenderingPlatform platform;
    CHECK(platform.dataFolder() == folder);

    WriteTextFile(folder / L"gpu.conf", "gpu\r\n");
    CHECK(ChooseRenderingMode(platform) == RenderingMode::Hardware);

    WriteTextFile(folder / L"gpu.conf", "gpu_test");
    CHECK(ChooseRenderingMode(platform) == RenderingMode::GpuTest);
    CHECK_EQ(ReadFirstLine(folder / L"gpu.lock"), std::string("1"));
    // The test run never confirmed: the next start rolls back, whatever the version says.
    CHECK(ChooseRenderingMode(platform) == RenderingMode::Software);
    CHECK(!fs::exists(folder / L"gpu.conf"));
    CHECK(!fs::exists(folder / L"gpu.lock"));

    // Another process may hold the file open for writing while we read it.
    HANDLE writer = CreateFileW((folder / L"gpu.conf").c_str(), GENERIC_WRITE,
                                FILE_SHARE_READ | FILE_SHARE_WRITE, nullptr, CREATE_ALWAYS, 0, nullptr);
    DWORD written = 0;
    WriteFile(writer, "gpu", 3, &written, nullptr);
    CHECK_EQ(ReadFirstLine(folder / L"gpu.conf"), std::string("gpu"));
    CloseHandle(writer);

    SetEnvironmentVariableW(L"LOCALAPPDATA", L"");
    CHECK(!platform.dataFolder().has_value());
    SetEnvironmentVariableW(L"LOCALAPPDATA", nullptr);
    CHECK(!platform.dataFolder().has_value());
    fs::remove_all(local, ec);
}

void engineSwitchesInProcessEnvironment()
{
    ProcessEnvironment env;
    env.set(kEngineSwitchCountVariable, "2");
    CHECK_EQ(AddEngineSwitch(env, kSoftwareRenderingSwitch), 3LL);
    CHECK_EQ(env.get("DRAVIX_ENGINE_SWITCH_3").value_or(""), std::string(kSoftwareRenderingSwitch));
    CHECK_EQ(env.get(kEngineSwitchCountVariable).value_or(""), std::string("3"));
    // Seen by the Win32 environment too, which a child process inherits.
    wchar_t buf[64] = {};
    GetEnvironmentVariableW(L"DRAVIX_ENGINE_SWITCHES", buf, 64);
    CHECK_EQ(std::wstring(buf), std::wstring(L"3"));
}

void windowPlacement()
{
    const unsigned dpi = MonitorDpiAt(10, 10);
    CHECK(dpi >= 96);
    CHECK(MainWindowDeviceRect() == ScaleWindowRect(kMainWindowLogicalRect, dpi));
}

} // namespace

int main()
{
    const std::vector<std::string> args = CommandLineArgsUtf8();
    if (!args.empty()) {
        if (args[0] == "--child-second-start")
            return childSecondStart();
        if (args[0] == "--child-hold")
            return childHoldForever();
        if (args[0] == "--child-expect-args")
            return childExpectArgs();
    }
    RUN_CASE(utf8FromUtf16);
    RUN_CASE(commandLineSplitting);
    RUN_CASE(singleInstanceAcrossProcesses);
    RUN_CASE(startAfterCrash);
    RUN_CASE(versionRule);
    RUN_CASE(gpuFilesOnWidePath);
    RUN_CASE(engineSwitchesInProcessEnvironment);
    RUN_CASE(windowPlacement);
    return wine_check::finishChecks();
}
