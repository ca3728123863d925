// The host's Win32 pieces under wine: the single-instance mutex and the marked main window across
// real processes, the UTF-8 argument list, the version rule and the rendering files on a
// wide-character path, and the main window's native messages and first-frame nudge.
#include "wine_check.h"

#include "host/core/rendering_mode.h"
#include "host/core/startup_rules.h"
#include "host/platform/windows/command_line.h"
#include "host/platform/windows/native_window.h"
#include "host/platform/windows/single_instance.h"
#include "host/platform/windows/windows_rendering.h"

#include <windows.h>

#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

namespace fs = std::filesystem;

namespace {

// Different from 0 and from the 1 that childHoldForever returns, so the parent can tell from the
// exit code which answer it got.
constexpr int kChildWasOwner = 10;
constexpr int kChildBadArgs = 11;

// Written as bytes so that the value doesn't depend on the character set the compiler assumes for
// the source.
const char *const kChineseArg = "\xE6\x94\xB6\xE9\x93\xB6\xE5\x8F\xB0";              // 收银台
const char *const kChineseSpacedArg = "\xE5\xB8\xA6 \xE7\xA9\xBA\xE6\xA0\xBC";     // 带 空格

std::wstring selfPath()
{
    wchar_t buf[MAX_PATH];
    const DWORD n = GetModuleFileNameW(nullptr, buf, MAX_PATH);
    return std::wstring(buf, n);
}

// Starts this same program in one of the child modes that main() picks by its first argument. On
// failure hProcess is null and the caller must check it; on success the caller owns both handles,
// which waitPumping() closes.
PROCESS_INFORMATION startSelf(const std::wstring &arguments)
{
    // The path is quoted because it may contain spaces. The line is kept in a string of our own
    // because CreateProcessW may write into the buffer it is given.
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
        // Returns when the child ends, when a message arrives, or after 200 ms, so the time limit
        // below is checked even if nothing happens.
        const DWORD r = MsgWaitForMultipleObjects(1, &pi.hProcess, FALSE, 200, QS_ALLINPUT);
        if (r == WAIT_OBJECT_0)
            break;
        MSG msg;
        // The queue is emptied on every round, because messages left in it would not wake the next
        // wait.
        while (PeekMessageW(&msg, nullptr, 0, 0, PM_REMOVE)) {
            TranslateMessage(&msg);
            DispatchMessageW(&msg);
        }
        // The unsigned difference stays right when the tick count wraps. A child that hangs is
        // ended with 99, a code no case expects, and waited for so that the exit code read below
        // is final.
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

// The window starts hidden, since the style has no WS_VISIBLE. Registering a class name a second
// time fails and the first window procedure stays, so each probe needs a class name of its own.
HWND createWindow(const wchar_t *className, const wchar_t *title, WNDPROC proc = DefWindowProcW)
{
    WNDCLASSW wc{};
    wc.lpfnWndProc = proc;
    wc.hInstance = GetModuleHandleW(nullptr);
    wc.lpszClassName = className;
    RegisterClassW(&wc);
    return CreateWindowExW(0, className, title, WS_OVERLAPPEDWINDOW, 10, 10, 320, 200, nullptr, nullptr,
                           wc.hInstance, nullptr);
}

// --- child modes ----------------------------------------------------------------------------

int childSecondStart()
{
    // Tells the parent what a second start would see: 0 when a copy is already running,
    // kChildWasOwner when the mutex was free.
    SingleInstanceMutex mutex;
    return mutex.acquire() == SingleInstanceMutex::Outcome::Owner ? kChildWasOwner : 0;
}

int childHoldForever()
{
    SingleInstanceMutex mutex;
    if (mutex.acquire() != SingleInstanceMutex::Outcome::Owner)
        return 1;
    // The parent ends this process from outside, so the mutex is never released in the normal way,
    // just as in a crash.
    Sleep(INFINITE);
    return 0;
}

int childExpectArgs()
{
    // The mode switch is part of the list because only the program path is left out. The empty
    // last argument checks that "" is kept.
    const std::vector<std::string> expected{"--child-expect-args", kChineseArg, kChineseSpacedArg, ""};
    return CommandLineArgsUtf8() == expected ? 0 : kChildBadArgs;
}

// --- cases ----------------------------------------------------------------------------------

void utf8FromUtf16()
{
    CHECK_EQ(Utf8FromUtf16(L"abc"), std::string("abc"));
    CHECK_EQ(Utf8FromUtf16(L"\u6536\u94f6\u53f0"), std::string(kChineseArg));
    // A surrogate pair, U+1F600, which must become one four-byte sequence and not two of three
    // bytes.
    const wchar_t pair[] = {0xD83D, 0xDE00, 0};
    CHECK_EQ(Utf8FromUtf16(pair), std::string("\xF0\x9F\x98\x80"));
    // One unpaired surrogate makes the whole result empty; the letters around it are not kept.
    const wchar_t loneHigh[] = {L'a', 0xD800, L'b', 0};
    CHECK_EQ(Utf8FromUtf16(loneHigh), std::string());
    const wchar_t loneLowAtEnd[] = {L'a', 0xDC00, 0};
    CHECK_EQ(Utf8FromUtf16(loneLowAtEnd), std::string());
    CHECK_EQ(Utf8FromUtf16(nullptr), std::string());
    CHECK_EQ(Utf8FromUtf16(L""), std::string());
}

void commandLineSplitting()
{
    // Quotes group words, "" stays as an empty argument, and a backslash before a quote makes the
    // quote part of the text.
    const std::vector<std::string> expected{kChineseArg, "a b", "", "--gpu-test", "x\"y"};
    CHECK(CommandLineArgsUtf8(L"\"C:\\Program Files\\dravix.exe\" \u6536\u94f6\u53f0 \"a b\" \"\" --gpu-test x\\\"y")
          == expected);
    // Added as a number because a string literal can't name a lone surrogate. The argument it
    // spoils becomes empty but keeps its place, so "last" is still the third.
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
    // The main window goes by its mark, not by its class or title: Qt's classes belong to every
    // Qt program. The decoy, made last so that it comes first in z-order, has Qt's class and our
    // title but no mark.
    HWND window = createWindow(L"AnyClassOfOurs", L"any title");
    CHECK(MarkHostWindow(window));
    HWND decoy = createWindow(L"Qt640QWindowIcon", L"dravix");
    CHECK(window != nullptr && decoy != nullptr);
    // Both are minimised so that bringing a window forward can be seen: afterwards the marked one
    // must be restored and the decoy still minimised.
    ShowWindow(window, SW_SHOWMINIMIZED);
    ShowWindow(decoy, SW_SHOWMINIMIZED);
    CHECK(window && IsIconic(window));
    CHECK(FindHostWindow() == window);

    {
        SingleInstanceMutex mine;
        CHECK(mine.acquire() == SingleInstanceMutex::Outcome::Owner);
        CHECK(mine.held());

        // A second ordinary start: exit code 0, and our minimised window comes back.
        PROCESS_INFORMATION pi = startSelf(L"--child-second-start");
        CHECK(pi.hProcess != nullptr);
        // Messages must be served while waiting, because the child restores a window that belongs
        // to this thread.
        if (pi.hProcess)
            CHECK_EQ(waitPumping(pi), DWORD(0));
        CHECK(window && !IsIconic(window));
        CHECK(decoy && IsIconic(decoy));

        // The same process asking again also sees the running instance, and keeps its own.
        SingleInstanceMutex again;
        // `again` must not take ownership just because it is in the same process, and its end must
        // not release what `mine` holds.
        CHECK(again.acquire() == SingleInstanceMutex::Outcome::AnotherRunning);
        CHECK(!again.held());
        CHECK(mine.held());
    }

    // Released: the next start owns it.
    PROCESS_INFORMATION after = startSelf(L"--child-second-start");
    // `mine` went out of scope above, so the child finds the mutex free and reports that it became
    // the owner.
    if (after.hProcess)
        CHECK_EQ(waitPumping(after), DWORD(kChildWasOwner));

    // No marked window (the main window unmarks itself when it goes): nothing to activate, and
    // the unmarked window is never taken.
    UnmarkHostWindow(window);
    CHECK(FindHostWindow() == nullptr);
    CHECK(!ActivateRunningInstance());
    CHECK(decoy && IsIconic(decoy));
    DestroyWindow(window);
    DestroyWindow(decoy);
}

// A copy that was ended without cleaning up must not block the next start.
void startAfterCrash()
{
    PROCESS_INFORMATION holder = startSelf(L"--child-hold");
    CHECK(holder.hProcess != nullptr);
    if (!holder.hProcess)
        return;
    HANDLE seen = nullptr;
    // The child needs time to start: up to 200 tries with 25 ms between them, about five seconds,
    // until its mutex can be opened.
    for (int i = 0; i < 200 && !seen; ++i) {
        seen = OpenMutexW(SYNCHRONIZE, FALSE, kHostMutexName);
        if (!seen)
            Sleep(25);
    }
    CHECK(seen != nullptr);
    // A named mutex exists as long as any handle to it is open, so this one must be closed before
    // the start after the crash is tested.
    if (seen)
        CloseHandle(seen);
    {
        // The holder shows no window: another copy, but none to bring forward.
        SingleInstanceMutex blocked;
        CHECK(blocked.acquire() == SingleInstanceMutex::Outcome::AnotherRunningUnseen);
    }
    TerminateProcess(holder.hProcess, 3);
    // Ending a process isn't immediate. Without this wait the mutex could still be held when
    // `fresh` asks for it.
    WaitForSingleObject(holder.hProcess, 10000);
    CloseHandle(holder.hProcess);
    CloseHandle(holder.hThread);

    SingleInstanceMutex fresh;
    CHECK(fresh.acquire() == SingleInstanceMutex::Outcome::Owner);
}

// Answers from plain fields instead of the system. With `folder` left empty there are no files to
// read, so the version alone decides; the log lines are kept for checking.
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
    // The border lies between 6.1 and 6.2, so both sides are listed. An unknown version counts as
    // new enough for hardware.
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
        // Each choice writes exactly one line saying what was chosen.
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
    // The Chinese characters test the wide path, and the process id keeps this folder apart from
    // those of other runs.
    const fs::path local = fs::path(tmp) / (L"dravix-\u6d4b\u8bd5-" + std::to_wstring(GetCurrentProcessId()));
    const fs::path folder = local / L"com.quellark.dravix";
    std::error_code ec;
    // With an error code, a folder that isn't there is no exception.
    fs::remove_all(local, ec);
    fs::create_directories(folder);
    // Set before the platform is asked, because its data folder is found through this variable.
    SetEnvironmentVariableW(L"LOCALAPPDATA", local.wstring().c_str());

    WindowsRenderingPlatform platform;
    CHECK(platform.dataFolder() == folder);

    // The line ending must not become part of the value.
    WriteTextFile(folder / L"gpu.conf", "gpu\r\n");
    CHECK(ChooseRenderingMode(platform) == RenderingMode::Hardware);

    WriteTextFile(folder / L"gpu.conf", "gpu_test");
    CHECK(ChooseRenderingMode(platform) == RenderingMode::GpuTest);
    // Choosing the test mode leaves a lock behind. If the lock is still there at the next start,
    // the test run was not confirmed, so software is chosen and both files go.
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
    // This works only if the reader also allows others to write, because the writer's handle is
    // still open.
    CHECK_EQ(ReadFirstLine(folder / L"gpu.conf"), std::string("gpu"));
    CloseHandle(writer);

    // An empty variable and a missing one are different states for Windows, and both must mean
    // that there is no folder.
    SetEnvironmentVariableW(L"LOCALAPPDATA", L"");
    CHECK(!platform.dataFolder().has_value());
    SetEnvironmentVariableW(L"LOCALAPPDATA", nullptr);
    CHECK(!platform.dataFolder().has_value());
    fs::remove_all(local, ec);
}

void engineSwitchesInProcessEnvironment()
{
    ProcessEnvironment env;
    // Two switches are already counted, so the new one must be stored as number 3 and the count
    // raised, leaving the earlier two alone.
    env.set(kEngineSwitchCountVariable, "2");
    CHECK_EQ(AddEngineSwitch(env, kSoftwareRenderingSwitch), 3LL);
    CHECK_EQ(env.get("DRAVIX_ENGINE_SWITCH_3").value_or(""), std::string(kSoftwareRenderingSwitch));
    CHECK_EQ(env.get(kEngineSwitchCountVariable).value_or(""), std::string("3"));
    // Seen by the Win32 environment too, which a child process inherits.
    wchar_t buf[64] = {};
    GetEnvironmentVariableW(L"DRAVIX_ENGINE_SWITCHES", buf, 64);
    CHECK_EQ(std::wstring(buf), std::wstring(L"3"));
}

// The nudge's probe records every outer size the window takes and the paints of the window and
// of its child.
struct NudgeRecord {
    std::vector<SIZE> sizes;
    int paints = 0;
    int childPaints = 0;
};
NudgeRecord g_nudge;

LRESULT CALLBACK nudgeProbeProc(HWND window, UINT message, WPARAM wParam, LPARAM lParam)
{
    if (message == WM_WINDOWPOSCHANGED) {
        // The message also comes for moves and changes of order. Only those without SWP_NOSIZE
        // carry a new size.
        const auto *pos = reinterpret_cast<const WINDOWPOS *>(lParam);
        if (!(pos->flags & SWP_NOSIZE))
            g_nudge.sizes.push_back(SIZE{pos->cx, pos->cy});
    } else if (message == WM_PAINT) {
        // One procedure serves both windows; only the child has a parent.
        ++(GetParent(window) ? g_nudge.childPaints : g_nudge.paints);
    }
    // The default handling of WM_PAINT marks the window as drawn. Without it Windows would keep
    // sending the message.
    return DefWindowProcW(window, message, wParam, lParam);
}

void nudgeAfterTheFirstFrame()
{
    HWND window = createWindow(L"NudgeProbe", L"nudge", nudgeProbeProc);
    CHECK(window != nullptr);
    if (!window)
        return;
    // Uses the class registered for the window above, so its paints arrive in the same procedure.
    HWND child = CreateWindowExW(0, L"NudgeProbe", L"child", WS_CHILD | WS_VISIBLE, 0, 0, 100, 80, window, nullptr,
                                 GetModuleHandleW(nullptr), nullptr);
    CHECK(child != nullptr);
    ShowWindow(window, SW_SHOWNORMAL);
    RECT before;
    GetWindowRect(window, &before);
    const LONG width = before.right - before.left;
    const LONG height = before.bottom - before.top;
    // The nudge must not take the focus, so the active window is compared afterwards.
    const auto activeBefore = GetActiveWindow();
    // Normal: one pixel narrower and back, in place, then both drawn at once.
    g_nudge = {};
    NudgeRepaint(window);
    CHECK_EQ(g_nudge.sizes.size(), size_t(2));
    // Guards the indexing, as a failed check may not stop the case. For a window 320 wide the two
    // sizes are 319 and then 320, with the height unchanged.
    if (g_nudge.sizes.size() == 2) {
        CHECK(g_nudge.sizes[0].cx == width - 1 && g_nudge.sizes[0].cy == height);
        CHECK(g_nudge.sizes[1].cx == width && g_nudge.sizes[1].cy == height);
    }
    RECT after;
    GetWindowRect(window, &after);
    CHECK(EqualRect(&before, &after));
    CHECK(g_nudge.paints >= 1);
    CHECK(g_nudge.childPaints >= 1);
    CHECK(GetActiveWindow() == activeBefore);
    // Maximised or minimised: only drawn again.
    for (const int state : {SW_MAXIMIZE, SW_MINIMIZE}) {
        // The state is changed before the record is cleared, so the sizes caused by ShowWindow
        // itself don't count.
        ShowWindow(window, state);
        g_nudge = {};
        NudgeRepaint(window);
        CHECK(g_nudge.sizes.empty());
        // A minimised window has no visible area to draw, so paints are asked for only when it is
        // maximised.
        if (state == SW_MAXIMIZE)
            CHECK(g_nudge.paints >= 1);
    }
    DestroyWindow(window);
    NudgeRepaint(window); // gone: nothing happens
}

// The probe answers a vertical wheel with a value of its own and records it.
struct WheelRecord {
    WPARAM wParam = 0;
    LPARAM lParam = 0;
    int count = 0;
};
WheelRecord g_wheel;
// Nonzero, so that a lost result shows: the answer to the vertical message must come back as the
// answer to the horizontal one.
constexpr LRESULT kWheelAnswer = 7;

LRESULT CALLBACK wheelProbeProc(HWND window, UINT message, WPARAM wParam, LPARAM lParam)
{
    // The redirect takes a whole message, so one is built from the arguments; time and cursor
    // position are left at zero.
    MSG msg{window, message, wParam, lParam, 0, {0, 0}};
    LRESULT result = 0;
    if (RedirectHorizontalWheel(msg, &result))
        return result;
    if (message == WM_MOUSEWHEEL) {
        // The old count is read before the record is replaced, so a message delivered twice would
        // give 2.
        g_wheel = {wParam, lParam, g_wheel.count + 1};
        return kWheelAnswer;
    }
    return DefWindowProcW(window, message, wParam, lParam);
}

void horizontalWheelScrollsVertically()
{
    HWND window = createWindow(L"WheelProbe", L"wheel", wheelProbeProc);
    CHECK(window != nullptr);
    struct Row {
        short delta;
        WORD keys;
        WPARAM high; // bits above the low 32 of wparam, which the vertical message does not carry
    };
    const Row rows[] = {{WHEEL_DELTA, MK_SHIFT, 0}, {short(-2 * WHEEL_DELTA), MK_CONTROL | MK_LBUTTON, 0},
                        {WHEEL_DELTA, 0, WPARAM(0xABCDull << 32)}};
    for (const Row &row : rows) {
        // The cast keeps the bits of a negative delta: -240 becomes 0xFF10 in the upper word and
        // is read back below as -240.
        const WPARAM wParam = row.high | MAKEWPARAM(row.keys, WORD(row.delta));
        const LPARAM lParam = MAKELPARAM(300, -20); // screen position, negative on a left monitor
        g_wheel = {};
        CHECK_EQ(SendMessageW(window, WM_MOUSEHWHEEL, wParam, lParam), kWheelAnswer);
        CHECK_EQ(g_wheel.count, 1);
        CHECK_EQ(GET_WHEEL_DELTA_WPARAM(g_wheel.wParam), row.delta);
        CHECK_EQ(GET_KEYSTATE_WPARAM(g_wheel.wParam), row.keys);
        // The third row sets bits up there, and they must be gone after the redirect.
        CHECK_EQ(g_wheel.wParam >> 32, WPARAM(0));
        CHECK_EQ(g_wheel.lParam, lParam);
    }
    // A vertical wheel passes untouched.
    g_wheel = {};
    CHECK_EQ(SendMessageW(window, WM_MOUSEWHEEL, MAKEWPARAM(0, WHEEL_DELTA), 0), kWheelAnswer);
    CHECK_EQ(g_wheel.count, 1);
    DestroyWindow(window);
}

void titleBarFollowsAppMode()
{
    const wchar_t *const personalize = L"Software\\Microsoft\\Windows\\CurrentVersion\\Themes\\Personalize";
    HKEY key = nullptr;
    CHECK_EQ(RegCreateKeyExW(HKEY_CURRENT_USER, personalize, 0, nullptr, 0, KEY_READ | KEY_WRITE, nullptr, &key,
                             nullptr),
             LSTATUS(ERROR_SUCCESS));
    if (!key)
        return;
    // The prefix is shared with the other tests: put the user's value back afterwards.
    DWORD saved = 0;
    DWORD savedSize = sizeof(saved);
    // Noted before the first change. If there was no number before, the value stays deleted at the
    // end.
    const bool hadValue = RegGetValueW(key, nullptr, L"AppsUseLightTheme", RRF_RT_REG_DWORD, nullptr, &saved,
                                       &savedSize) == ERROR_SUCCESS;
    const auto setDword = [key](DWORD value) {
        RegSetValueExW(key, L"AppsUseLightTheme", 0, REG_DWORD, reinterpret_cast<const BYTE *>(&value), sizeof(value));
    };
    // The value says whether apps are light, so 0 means dark.
    setDword(0);
    CHECK(AppsUseDarkMode() == std::optional<bool>(true));
    setDword(1);
    CHECK(AppsUseDarkMode() == std::optional<bool>(false));
    const wchar_t text[] = L"0";
    // The right name with the wrong type: a string "0" must give no answer, not dark.
    RegSetValueExW(key, L"AppsUseLightTheme", 0, REG_SZ, reinterpret_cast<const BYTE *>(text), sizeof(text));
    CHECK(!AppsUseDarkMode().has_value());
    RegDeleteValueW(key, L"AppsUseLightTheme");
    CHECK(!AppsUseDarkMode().has_value());
    if (hadValue)
        setDword(saved);
    RegCloseKey(key);

    struct Row {
        UINT message;
        const wchar_t *area;
        bool expected;
    };
    // A settings change counts only when its area is ImmersiveColorSet. The row without an area
    // checks that a null pointer is not read as text.
    const Row rows[] = {{WM_DWMCOLORIZATIONCOLORCHANGED, nullptr, true},
                        {WM_SETTINGCHANGE, L"ImmersiveColorSet", true},
                        {WM_SETTINGCHANGE, L"intl", false},
                        {WM_SETTINGCHANGE, nullptr, false},
                        {WM_SIZE, nullptr, false}};
    for (const Row &row : rows) {
        const MSG msg{nullptr, row.message, 0, reinterpret_cast<LPARAM>(row.area), 0, {0, 0}};
        CHECK_EQ(IsThemeChangeMessage(msg), row.expected);
    }
}

} // namespace

int main()
{
    const std::vector<std::string> args = CommandLineArgsUtf8();
    // Decided before any case runs, so that a child does its one task and exits instead of running
    // all the cases and starting children of its own.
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
    RUN_CASE(nudgeAfterTheFirstFrame);
    RUN_CASE(horizontalWheelScrollsVertically);
    RUN_CASE(titleBarFollowsAppMode);
    return wine_check::finishChecks();
}
