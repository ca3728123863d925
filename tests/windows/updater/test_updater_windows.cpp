// The updater program under wine: every exit code, the log, and the installation folder's tree
// before and after a replacement and a rollback.
#include "wine_check.h"

#include "updater/platform/windows/file_replacer.h"
#include "updater/platform/windows/progress_window.h"
#include "updater/platform/windows/update_journal.h"
#include "updater/platform/windows/updater_log.h"
#include "updater/platform/windows/updater_main.h"
#include "updater/platform/windows/updater_options.h"

#include <windows.h>

#include <algorithm>
#include <cstdint>
#include <fstream>
#include <map>
#include <string>
#include <vector>

using namespace updater;

namespace {

std::wstring Widen(const char *s)
{
    std::wstring w;
    for (; *s; ++s)
        w.push_back(static_cast<wchar_t>(static_cast<unsigned char>(*s)));
    return w;
}

// A Linux path as wine sees it.
std::wstring WinePath(const char *unixPath)
{
    std::wstring w = L"Z:" + Widen(unixPath);
    std::replace(w.begin(), w.end(), L'/', L'\\');
    return w;
}

const std::wstring kUpdater = WinePath(DRAVIX_UPDATER_EXE);
const std::wstring kHelper = WinePath(DRAVIX_HELPER_EXE);

std::wstring g_root;

void WriteFile(const std::wstring &path, const std::string &content)
{
    const size_t slash = path.find_last_of(L'\\');
    std::wstring dir = path.substr(0, slash);
    // Parents first.
    for (size_t pos = 3; (pos = dir.find(L'\\', pos)) != std::wstring::npos; ++pos)
        CreateDirectoryW(dir.substr(0, pos).c_str(), nullptr);
    CreateDirectoryW(dir.c_str(), nullptr);
    HANDLE f = CreateFileW(path.c_str(), GENERIC_WRITE, 0, nullptr, CREATE_ALWAYS, FILE_ATTRIBUTE_NORMAL, nullptr);
    DWORD n = 0;
    ::WriteFile(f, content.data(), static_cast<DWORD>(content.size()), &n, nullptr);
    CloseHandle(f);
}

// UTF-8, as the log holds it.
std::string Narrow(const std::wstring &w)
{
    const int n = WideCharToMultiByte(CP_UTF8, 0, w.c_str(), static_cast<int>(w.size()), nullptr, 0, nullptr, nullptr);
    std::string s(static_cast<size_t>(n), '\0');
    WideCharToMultiByte(CP_UTF8, 0, w.c_str(), static_cast<int>(w.size()), s.data(), n, nullptr, nullptr);
    return s;
}

std::string ReadFile(const std::wstring &path)
{
    HANDLE f = CreateFileW(path.c_str(), GENERIC_READ, FILE_SHARE_READ | FILE_SHARE_WRITE, nullptr, OPEN_EXISTING,
                           FILE_ATTRIBUTE_NORMAL, nullptr);
    if (f == INVALID_HANDLE_VALUE)
        return "<missing>";
    std::string out;
    char buf[4096];
    DWORD n = 0;
    while (::ReadFile(f, buf, sizeof buf, &n, nullptr) && n > 0)
        out.append(buf, n);
    CloseHandle(f);
    return out;
}

bool Exists(const std::wstring &path)
{
    return GetFileAttributesW(path.c_str()) != INVALID_FILE_ATTRIBUTES;
}

void DeleteTree(const std::wstring &folder)
{
    WIN32_FIND_DATAW fd;
    HANDLE h = FindFirstFileW((folder + L"\\*").c_str(), &fd);
    if (h != INVALID_HANDLE_VALUE) {
        do {
            std::wstring name = fd.cFileName;
            if (name == L"." || name == L"..")
                continue;
            std::wstring p = folder + L"\\" + name;
            if (fd.dwFileAttributes & FILE_ATTRIBUTE_DIRECTORY)
                DeleteTree(p);
            else {
                SetFileAttributesW(p.c_str(), FILE_ATTRIBUTE_NORMAL);
                DeleteFileW(p.c_str());
            }
        } while (FindNextFileW(h, &fd));
        FindClose(h);
    }
    RemoveDirectoryW(folder.c_str());
}

// Relative path -> content ("<dir>" for a folder) of everything under root.
using Tree = std::map<std::wstring, std::string>;
void Collect(const std::wstring &root, const std::wstring &prefix, Tree &tree)
{
    WIN32_FIND_DATAW fd;
    const std::wstring folder = prefix.empty() ? root : root + L"\\" + prefix;
    HANDLE h = FindFirstFileW((folder + L"\\*").c_str(), &fd);
    if (h == INVALID_HANDLE_VALUE)
        return;
    do {
        std::wstring name = fd.cFileName;
        if (name == L"." || name == L"..")
            continue;
        std::wstring rel = prefix.empty() ? name : prefix + L"\\" + name;
        if (fd.dwFileAttributes & FILE_ATTRIBUTE_DIRECTORY) {
            tree[rel] = "<dir>";
            Collect(root, rel, tree);
        } else {
            tree[rel] = ReadFile(root + L"\\" + rel);
        }
    } while (FindNextFileW(h, &fd));
    FindClose(h);
}
Tree TreeOf(const std::wstring &root)
{
    Tree t;
    Collect(root, L"", t);
    return t;
}

HANDLE Start(const std::wstring &exe, const std::wstring &args, const std::wstring &cwd = {})
{
    std::wstring cmd = L"\"" + exe + L"\" " + args;
    STARTUPINFOW si{};
    si.cb = sizeof si;
    PROCESS_INFORMATION pi{};
    if (!CreateProcessW(nullptr, cmd.data(), nullptr, nullptr, FALSE, 0, nullptr, cwd.empty() ? nullptr : cwd.c_str(),
                        &si, &pi))
        return nullptr;
    CloseHandle(pi.hThread);
    return pi.hProcess;
}

// A run of the updater inside a job of its own: every process it starts belongs to the job as
// well, so the job's count tells whether it started the till, without waiting for signs of it.
struct JobRun {
    HANDLE job = nullptr;
    HANDLE process = nullptr;
};

JobRun StartInJob(const std::wstring &exe, const std::wstring &args)
{
    JobRun run;
    run.job = CreateJobObjectW(nullptr, nullptr);
    std::wstring cmd = L"\"" + exe + L"\" " + args;
    STARTUPINFOW si{};
    si.cb = sizeof si;
    PROCESS_INFORMATION pi{};
    if (!run.job || !CreateProcessW(nullptr, cmd.data(), nullptr, nullptr, FALSE, CREATE_SUSPENDED, nullptr, nullptr, &si, &pi))
        return run;
    AssignProcessToJobObject(run.job, pi.hProcess);
    ResumeThread(pi.hThread);
    CloseHandle(pi.hThread);
    run.process = pi.hProcess;
    return run;
}

// Processes that ever ran in the job: 1 when the updater started nothing.
DWORD ProcessesInJob(HANDLE job)
{
    JOBOBJECT_BASIC_ACCOUNTING_INFORMATION info{};
    if (!QueryInformationJobObject(job, JobObjectBasicAccountingInformation, &info, sizeof info, nullptr))
        return 0;
    return info.TotalProcesses;
}

DWORD Finish(HANDLE process, DWORD waitMs = 60000)
{
    if (!process)
        return 0xFFFFFFFF;
    WaitForSingleObject(process, waitMs);
    DWORD code = 0xFFFFFFFF;
    GetExitCodeProcess(process, &code);
    CloseHandle(process);
    return code;
}

std::wstring Q(const std::wstring &s)
{
    return L"\"" + s + L"\"";
}

// A fresh case folder with an installation (dst), a staged version (src), the log path and a
// copy of the helper as the program to restart.
struct Case {
    std::wstring dir, src, dst, log, exe;
    explicit Case(const wchar_t *name)
    {
        dir = g_root + L"\\" + name;
        DeleteTree(dir);
        CreateDirectoryW(dir.c_str(), nullptr);
        src = dir + L"\\staging\\dravix";
        dst = dir + L"\\install";
        log = dir + L"\\logs\\updater.log";
        exe = dst + L"\\restart.exe";
        WriteFile(dst + L"\\dravix.exe", "old exe");
        WriteFile(dst + L"\\app.dll", "old dll");
        WriteFile(dst + L"\\data\\app.so", "old so");
        WriteFile(dst + L"\\data\\flutter_assets\\AssetManifest.json", "old manifest");
        WriteFile(dst + L"\\keep.txt", "installed only");
        CopyFileW(kHelper.c_str(), exe.c_str(), FALSE);
        WriteFile(src + L"\\dravix.exe", "new exe");
        WriteFile(src + L"\\app.dll", "new dll");
        WriteFile(src + L"\\data\\app.so", "new so");
        WriteFile(src + L"\\data\\flutter_assets\\AssetManifest.json", "new manifest");
        WriteFile(src + L"\\data\\new_only.dat", "brand new");
    }
    std::wstring args(const std::wstring &extra = {}) const
    {
        return L"--src " + Q(src) + L" --dst " + Q(dst) + L" --exe " + Q(exe) + L" --log " + Q(log) + L" " + extra;
    }
    std::string logText() const { return ReadFile(log); }
    bool restarted() const { return Exists(dst + L"\\started.txt"); }
};

bool Has(const std::string &text, const char *needle)
{
    return text.find(needle) != std::string::npos;
}

std::string LastLine(const std::string &text)
{
    std::string t = text;
    while (!t.empty() && (t.back() == '\n' || t.back() == '\r'))
        t.pop_back();
    const size_t pos = t.rfind('\n');
    return pos == std::string::npos ? t : t.substr(pos + 1);
}

void WaitFor(const std::wstring &path, DWORD ms = 10000)
{
    const ULONGLONG until = GetTickCount64() + ms;
    while (!Exists(path) && GetTickCount64() < until)
        Sleep(20);
}

// ---- screenshots: the window's pixels from the screen, as a PNG (stored deflate blocks).
uint32_t Crc(const unsigned char *p, size_t n, uint32_t c = 0xFFFFFFFFu)
{
    for (size_t i = 0; i < n; ++i) {
        c ^= p[i];
        for (int k = 0; k < 8; ++k)
            c = (c >> 1) ^ (0xEDB88320u & (0u - (c & 1u)));
    }
    return c;
}
void Be32(std::string &s, uint32_t v)
{
    for (int i = 3; i >= 0; --i)
        s.push_back(static_cast<char>((v >> (i * 8)) & 0xFF));
}
void Chunk(std::string &png, const char *type, const std::string &data)
{
    Be32(png, static_cast<uint32_t>(data.size()));
    std::string body = std::string(type, 4) + data;
    png += body;
    Be32(png, Crc(reinterpret_cast<const unsigned char *>(body.data()), body.size()) ^ 0xFFFFFFFFu);
}
bool SavePng(const std::wstring &path, int w, int h, const std::vector<uint32_t> &bgra)
{
    std::string raw;
    for (int y = 0; y < h; ++y) {
        raw.push_back(0);
        for (int x = 0; x < w; ++x) {
            const uint32_t p = bgra[static_cast<size_t>(y) * w + x];
            raw.push_back(static_cast<char>((p >> 16) & 0xFF));
            raw.push_back(static_cast<char>((p >> 8) & 0xFF));
            raw.push_back(static_cast<char>(p & 0xFF));
        }
    }
    std::string z = "\x78\x01";
    uint32_t a = 1, b = 0;
    for (unsigned char c : raw) {
        a = (a + c) % 65521;
        b = (b + a) % 65521;
    }
    for (size_t off = 0; off < raw.size() || off == 0; off += 65535) {
        const size_t len = std::min<size_t>(65535, raw.size() - off);
        z.push_back(off + len >= raw.size() ? 1 : 0);
        z.push_back(static_cast<char>(len & 0xFF));
        z.push_back(static_cast<char>(len >> 8));
        z.push_back(static_cast<char>(~len & 0xFF));
        z.push_back(static_cast<char>((~len >> 8) & 0xFF));
        z.append(raw, off, len);
        if (off + len >= raw.size())
            break;
    }
    Be32(z, (b << 16) | a);
    std::string png = "\x89PNG\r\n\x1a\n";
    std::string ihdr;
    Be32(ihdr, static_cast<uint32_t>(w));
    Be32(ihdr, static_cast<uint32_t>(h));
    ihdr += std::string("\x08\x02\x00\x00\x00", 5);
    Chunk(png, "IHDR", ihdr);
    Chunk(png, "IDAT", z);
    Chunk(png, "IEND", "");
    HANDLE f = CreateFileW(path.c_str(), GENERIC_WRITE, 0, nullptr, CREATE_ALWAYS, FILE_ATTRIBUTE_NORMAL, nullptr);
    if (f == INVALID_HANDLE_VALUE)
        return false;
    DWORD n = 0;
    ::WriteFile(f, png.data(), static_cast<DWORD>(png.size()), &n, nullptr);
    CloseHandle(f);
    return true;
}
// The prefix's default GUI font has no Chinese; link it to the system's CJK font (wine reads
// the fonts through fontconfig) so the screenshots show the texts. Programs started later see it.
void LinkChineseFont()
{
    HKEY key = nullptr;
    if (RegCreateKeyExW(HKEY_LOCAL_MACHINE, L"Software\\Microsoft\\Windows NT\\CurrentVersion\\FontLink\\SystemLink", 0,
                        nullptr, 0, KEY_SET_VALUE, nullptr, &key, nullptr) != ERROR_SUCCESS)
        return;
    const wchar_t value[] = L"NotoSansCJK-Regular.ttc,Noto Sans CJK SC\0";
    for (const wchar_t *face : {L"Tahoma", L"MS Shell Dlg", L"MS Sans Serif", L"Microsoft Sans Serif"})
        RegSetValueExW(key, face, 0, REG_MULTI_SZ, reinterpret_cast<const BYTE *>(value), sizeof value);
    RegCloseKey(key);
}

bool CaptureUpdaterWindow(const std::wstring &name, DWORD settleMs = 300)
{
    HWND wnd = nullptr;
    for (int i = 0; i < 200 && !wnd; ++i) {
        wnd = FindWindowW(L"QIV_POS_UPDATER_WINDOW", nullptr);
        if (!wnd)
            Sleep(20);
    }
    if (!wnd)
        return false;
    Sleep(settleMs);
    RECT r;
    GetWindowRect(wnd, &r);
    const int w = r.right - r.left, h = r.bottom - r.top;
    HDC screen = GetDC(nullptr);
    HDC mem = CreateCompatibleDC(screen);
    BITMAPINFO bi{};
    bi.bmiHeader.biSize = sizeof bi.bmiHeader;
    bi.bmiHeader.biWidth = w;
    bi.bmiHeader.biHeight = -h;
    bi.bmiHeader.biPlanes = 1;
    bi.bmiHeader.biBitCount = 32;
    void *bits = nullptr;
    HBITMAP bmp = CreateDIBSection(screen, &bi, DIB_RGB_COLORS, &bits, nullptr, 0);
    HGDIOBJ old = SelectObject(mem, bmp);
    BitBlt(mem, 0, 0, w, h, screen, r.left, r.top, SRCCOPY);
    std::vector<uint32_t> px(static_cast<uint32_t *>(bits), static_cast<uint32_t *>(bits) + static_cast<size_t>(w) * h);
    SelectObject(mem, old);
    DeleteObject(bmp);
    DeleteDC(mem);
    ReleaseDC(nullptr, screen);
    std::wstring dir = DRAVIX_SCREENSHOT_DIR;
    for (size_t pos = 3; (pos = dir.find(L'\\', pos)) != std::wstring::npos; ++pos)
        CreateDirectoryW(dir.substr(0, pos).c_str(), nullptr);
    CreateDirectoryW(dir.c_str(), nullptr);
    return SavePng(dir + L"\\" + name, w, h, px);
}

// ---- cases

void options_parsing()
{
    struct Row {
        std::vector<std::wstring> args;
        DWORD pid, wait;
        const wchar_t *src, *dst;
    } rows[] = {
        {{L"--src", L"C:\\s\\", L"--dst", L"C:\\d//"}, 0, 30000, L"C:\\s", L"C:\\d"},
        {{L"--wait", L"0", L"--src", L"a", L"--dst", L"b"}, 0, 30000, L"a", L"b"},
        {{L"--wait", L"-5", L"--src", L"a", L"--dst", L"b"}, 0, 30000, L"a", L"b"},
        {{L"--wait", L"abc", L"--src", L"a", L"--dst", L"b"}, 0, 30000, L"a", L"b"},
        {{L"--wait", L" 60000x", L"--pid", L"+42", L"--src", L"a", L"--dst", L"b"}, 42, 60000, L"a", L"b"},
        {{L"--other", L"--src", L"a", L"--dst", L"b"}, 0, 30000, L"a", L"b"},
        {{L"--src", L"a", L"--dst", L"b", L"--wait"}, 0, 30000, L"a", L"b"},
        {{L"--src", L"a", L"--src", L"c", L"--dst", L"\\"}, 0, 30000, L"c", L"\\"},
        {{L"--SRC", L"a", L"--dst", L"b"}, 0, 30000, L"", L"b"},
    };
    for (const Row &r : rows) {
        const UpdaterOptions o = ParseUpdaterOptions(r.args);
        CHECK_EQ(o.pid, r.pid);
        CHECK_EQ(o.wait, r.wait);
        CHECK(o.src == r.src);
        CHECK(o.dst == r.dst);
    }
}

void exit_2_without_src()
{
    Case c(L"exit2");
    const Tree before = TreeOf(c.dst);
    CHECK_EQ(Finish(Start(kUpdater, L"--dst " + Q(c.dst) + L" --log " + Q(c.log))), 2u);
    CHECK(!Exists(c.log));
    CHECK(!c.restarted());
    CHECK(TreeOf(c.dst) == before);
    // Also with the program named, an invalid command line starts nothing.
    const JobRun run = StartInJob(kUpdater, L"--src \"\" --dst " + Q(c.dst) + L" --exe " + Q(c.exe));
    CHECK_EQ(Finish(run.process), 2u);
    CHECK_EQ(ProcessesInJob(run.job), 1u);
    CloseHandle(run.job);
    CHECK(!c.restarted());
    CHECK(!Exists(c.log));
}

void exit_3_second_updater()
{
    Case c(L"exit3");
    HANDLE held = CreateMutexW(nullptr, TRUE, L"Global\\QIV_POS_UPDATER_MUTEX_V1");
    const Tree before = TreeOf(c.dst);
    // The other updater is replacing the files: the till must not start meanwhile.
    const JobRun run = StartInJob(kUpdater, c.args());
    CHECK_EQ(Finish(run.process), 3u);
    CHECK_EQ(ProcessesInJob(run.job), 1u);
    CloseHandle(run.job);
    ReleaseMutex(held);
    CloseHandle(held);
    CHECK(Has(LastLine(c.logText()), "已有 updater 在运行，本次退出"));
    CHECK(!c.restarted());
    CHECK(TreeOf(c.dst) == before);
}

void exit_4_incomplete_staging()
{
    Case c(L"exit4");
    DeleteFileW((c.src + L"\\app.dll").c_str());
    const Tree before = TreeOf(c.dst);
    CHECK_EQ(Finish(Start(kUpdater, c.args())), 4u);
    WaitFor(c.dst + L"\\started.txt");
    const std::string log = c.logText();
    CHECK(Has(log, "暂存目录不完整，放弃更新: "));
    CHECK(Has(LastLine(log), "已重新启动主程序: "));
    CHECK(c.restarted());
    Tree after = TreeOf(c.dst);
    after.erase(L"started.txt");
    CHECK(after == before);
}

void exit_5_no_install_folder()
{
    Case c(L"exit5");
    const std::wstring missing = c.dir + L"\\nowhere";
    CHECK_EQ(Finish(Start(kUpdater, L"--src " + Q(c.src) + L" --dst " + Q(missing) + L" --log " + Q(c.log))), 5u);
    CHECK(Has(LastLine(c.logText()), "安装目录不存在，放弃更新: "));
    CHECK(Exists(c.src + L"\\dravix.exe"));
}

void exit_6_host_still_running()
{
    Case c(L"exit6");
    HANDLE host = Start(kHelper, L"--sleep 8000");
    const Tree before = TreeOf(c.dst);
    CHECK_EQ(Finish(Start(kUpdater, c.args(L"--pid " + std::to_wstring(GetProcessId(host)) + L" --wait 300"))), 6u);
    const std::string log = c.logText();
    CHECK(Has(log, "等待主进程退出结果=258"));
    CHECK(Has(LastLine(log), "主进程超时未退出，放弃本次升级（不动安装目录）"));
    CHECK(!c.restarted());
    CHECK(TreeOf(c.dst) == before);
    TerminateProcess(host, 0);
    CloseHandle(host);
}

void exit_0_replacement_after_wait()
{
    Case c(L"exit0");
    SetFileAttributesW((c.dst + L"\\dravix.exe").c_str(), FILE_ATTRIBUTE_READONLY);
    WriteFile(c.dst + L"\\data\\app.so.upd-old", "left from an earlier run");
    HANDLE host = Start(kHelper, L"--sleep 1500");
    HANDLE run = Start(kUpdater, c.args(L"--pid " + std::to_wstring(GetProcessId(host)) + L" --wait 20000"));
    // The window waits for the till (not repainted meanwhile).
    if (!CaptureUpdaterWindow(L"updater_progress_waiting.png"))
        std::printf("note: no updater window to capture (no display?)\n");
    CHECK_EQ(Finish(run), 0u);
    Finish(host);
    WaitFor(c.dst + L"\\started.txt");

    Tree expected = {
        {L"app.dll", "new dll"},
        {L"data", "<dir>"},
        {L"data\\app.so", "new so"},
        {L"data\\flutter_assets", "<dir>"},
        {L"data\\flutter_assets\\AssetManifest.json", "new manifest"},
        {L"data\\new_only.dat", "brand new"},
        {L"dravix.exe", "new exe"},
        {L"keep.txt", "installed only"},
        {L"restart.exe", ReadFile(c.exe)},
        {L"started.txt", ""},
    };
    CHECK(TreeOf(c.dst) == expected);
    CHECK(!Exists(c.src));
    const std::string log = c.logText();
    CHECK(Has(log, "=== updater 启动 pid="));
    CHECK(Has(log, "等待主进程退出结果=0"));
    CHECK(Has(log, "更新完成，替换文件数=5"));
    CHECK(Has(log, "已重新启动主程序: "));
    CHECK(Has(LastLine(log), "=== updater 正常结束 ==="));
    // "[yyyy-MM-dd HH:mm:ss] " and CR LF line ends.
    CHECK(log.size() > 22 && log[0] == '[' && log[5] == '-' && log[20] == ']');
    CHECK(Has(log, "\r\n"));
}

void exit_0_pid_already_gone()
{
    Case c(L"pidgone");
    // An odd id is never a process id (they are multiples of 4); a freshly ended helper's id may
    // already belong to another process under wine.
    const DWORD pid = 999999997;
    CHECK_EQ(Finish(Start(kUpdater, c.args(L"--pid " + std::to_wstring(pid)))), 0u);
    CHECK(Has(c.logText(), ("主进程句柄不可用，视为已退出 pid=" + std::to_string(pid)).c_str()));
}

void exit_1_locked_target_rolls_back()
{
    Case c(L"exit1");
    const Tree before = TreeOf(c.dst);
    // The first files are replaced, then the locked one fails and everything goes back.
    HANDLE holder = Start(kHelper, L"--hold " + Q(c.dst + L"\\dravix.exe") + L" 15000");
    Sleep(500);
    CHECK_EQ(Finish(Start(kUpdater, c.args())), 1u);
    TerminateProcess(holder, 0);
    Finish(holder);
    WaitFor(c.dst + L"\\started.txt");
    const std::string log = c.logText();
    CHECK(Has(log, "旧文件改名失败 err="));
    CHECK(Has(log, "更新失败，开始回滚（已写入 "));
    CHECK(Has(LastLine(log), "=== updater 已回滚并退出 ==="));
    Tree after = TreeOf(c.dst);
    after.erase(L"started.txt");
    CHECK(after == before);
    CHECK(Exists(c.src + L"\\dravix.exe")); // the staging folder stays after a failure
}

// A rollback that cannot put a backup back still ends as a rollback (code 1, its final line),
// with the file it could not restore named on a line before.
void exit_1_rollback_that_cannot_restore()
{
    Case c(L"exit1b");
    // "dravix.exe" is replaced first (its backup exists), then a target that is a folder makes
    // every copy attempt fail; meanwhile a helper opens the backup without sharing, so it cannot
    // be moved back.
    DeleteTree(c.src + L"\\data");
    WriteFile(c.src + L"\\data\\app.so", "new so");
    WriteFile(c.src + L"\\zz_folder_target", "x");
    CreateDirectoryW((c.dst + L"\\zz_folder_target").c_str(), nullptr);
    HANDLE holder = Start(kHelper, L"--hold-when " + Q(c.dst + L"\\dravix.exe.upd-old") + L" 6000");
    HANDLE run = Start(kUpdater, c.args());
    CaptureUpdaterWindow(L"updater_progress_files.png", 1900);
    CHECK_EQ(Finish(run), 1u);
    Finish(holder);
    WaitFor(c.dst + L"\\started.txt");
    const std::string log = c.logText();
    CHECK(Has(log, "复制失败(第3次) err="));
    const std::string unrestored = "回滚还原失败: " + Narrow(c.dst + L"\\dravix.exe");
    const size_t failedAt = log.find(unrestored);
    CHECK(failedAt != std::string::npos);
    CHECK(failedAt != std::string::npos && failedAt < log.rfind("=== updater 已回滚并退出 ==="));
    CHECK(Has(LastLine(log), "=== updater 已回滚并退出 ==="));
    CHECK(Exists(c.dst + L"\\dravix.exe.upd-old"));
    CHECK(c.restarted());
}

// The status texts of a whole run, in order, and the file counter's steps for several sizes.
void status_texts()
{
    CHECK(StatusText() == L"正在准备更新...");
    std::vector<std::wstring> seen;
    SetStatusObserverForTesting([&seen](const std::wstring &text) { seen.push_back(text); });
    auto files = [](int k, int n) {
        return L"正在更新程序文件（" + std::to_wstring(k) + L"/" + std::to_wstring(n) + L"）\n请勿关闭电源";
    };

    Case whole(L"status");
    const std::vector<std::wstring> args = {L"updater", L"--src", whole.src, L"--dst", whole.dst,
                                            L"--exe", whole.exe, L"--log", whole.log};
    CHECK_EQ(UpdaterMain(args, GetModuleHandleW(nullptr)), 0);
    CHECK(seen == (std::vector<std::wstring>{L"正在等待收银程序退出...", files(1, 5), files(5, 5),
                                             L"更新完成，正在启动收银程序..."}));
    SetLogFilePath(L"");

    struct Row {
        int n;
        std::vector<int> shown;
    } rows[] = {{1, {1}}, {20, {1, 20}}, {21, {1, 21}}, {45, {1, 21, 41, 45}}};
    for (const Row &r : rows) {
        Case c(L"counter");
        DeleteTree(c.src);
        for (int i = 0; i < r.n; ++i)
            WriteFile(c.src + L"\\f" + std::to_wstring(100 + i) + L".dat", "x");
        seen.clear();
        CHECK(FileReplacer(c.src, c.dst));
        std::vector<std::wstring> expected;
        for (int k : r.shown)
            expected.push_back(files(k, r.n));
        CHECK(seen == expected);
    }

    // A failed step shows the rollback's text last.
    Case failing(L"statusfail");
    CreateDirectoryW((failing.dst + L"\\zz_folder_target").c_str(), nullptr);
    WriteFile(failing.src + L"\\zz_folder_target", "x");
    seen.clear();
    CHECK(!FileReplacer(failing.src, failing.dst));
    CHECK(!seen.empty() && seen.back() == L"更新失败，正在还原原版本...");
    SetStatusObserverForTesting({});
}

// A staging folder that holds only empty folders changes nothing and says so.
void empty_staging_folder()
{
    Case c(L"empty");
    DeleteTree(c.src);
    CreateDirectoryTree(c.src + L"\\data\\empty");
    const Tree before = TreeOf(c.dst);
    CreateDirectoryTree(ParentFolderOf(c.log));
    SetLogFilePath(c.log);
    CHECK(!FileReplacer(c.src, c.dst));
    SetLogFilePath(L"");
    CHECK(Has(LastLine(c.logText()), "暂存目录为空，放弃更新"));
    CHECK(TreeOf(c.dst) == before);
}

// A program to restart that is missing (or is a folder) is logged and nothing is started.
void missing_program_to_restart()
{
    Case c(L"noexe");
    const std::wstring missing = c.dst + L"\\gone.exe";
    const JobRun run = StartInJob(kUpdater, L"--src " + Q(c.src) + L" --dst " + Q(c.dst) + L" --exe " + Q(missing)
                                                + L" --log " + Q(c.log));
    CHECK_EQ(Finish(run.process), 0u);
    CHECK_EQ(ProcessesInJob(run.job), 1u);
    CloseHandle(run.job);
    const std::string log = c.logText();
    CHECK(Has(log, ("主程序不存在，跳过启动: " + Narrow(missing)).c_str()));
    CHECK(Has(LastLine(log), "=== updater 正常结束 ==="));

    SetLogFilePath(c.log);
    RestartMainProgram(c.dst + L"\\data", c.dst);
    SetLogFilePath(L"");
    CHECK(Has(LastLine(c.logText()), ("主程序不存在，跳过启动: " + Narrow(c.dst + L"\\data")).c_str()));
    CHECK(!c.restarted());
}

// The installation folder after a complete replacement of a Case's staged files.
Tree ReplacedTree(const Case &c)
{
    return {
        {L"app.dll", "new dll"},
        {L"data", "<dir>"},
        {L"data\\app.so", "new so"},
        {L"data\\flutter_assets", "<dir>"},
        {L"data\\flutter_assets\\AssetManifest.json", "new manifest"},
        {L"data\\new_only.dat", "brand new"},
        {L"dravix.exe", "new exe"},
        {L"keep.txt", "installed only"},
        {L"restart.exe", ReadFile(c.exe)},
        {L"started.txt", ""},
    };
}

// True once nobody else has the file open (the helper's hold has started when this is false).
bool OpenableAlone(const std::wstring &path)
{
    HANDLE f = CreateFileW(path.c_str(), GENERIC_READ, 0, nullptr, OPEN_EXISTING, FILE_ATTRIBUTE_NORMAL, nullptr);
    if (f == INVALID_HANDLE_VALUE)
        return false;
    CloseHandle(f);
    return true;
}

// An updater killed in the middle of its copies, as a power cut ends it: one staged file cannot
// be read, and while its copy is retried the process is killed. The installation folder is then
// a mix: files already replaced, their backups, and the file being copied gone.
bool KillMidCopy(const Case &c)
{
    HANDLE holder = Start(kHelper, L"--hold " + Q(c.src + L"\\data\\app.so") + L" 60000");
    for (int i = 0; i < 500 && OpenableAlone(c.src + L"\\data\\app.so"); ++i)
        Sleep(20);
    HANDLE run = Start(kUpdater, c.args());
    const ULONGLONG until = GetTickCount64() + 30000;
    while (!Has(c.logText(), "复制失败(第1次)") && GetTickCount64() < until)
        Sleep(20);
    const bool midCopy = Has(c.logText(), "复制失败(第1次)");
    TerminateProcess(run, 9);
    Finish(run);
    TerminateProcess(holder, 0);
    Finish(holder);
    CHECK(midCopy);
    CHECK(!Exists(c.dst + L"\\data\\app.so"));
    CHECK_EQ(ReadFile(c.dst + L"\\data\\app.so.upd-old"), std::string("old so"));
    CHECK(Exists(c.dst + L"\\" + kJournalName));
    return midCopy;
}

void killed_mid_copy_then_the_next_run()
{
    Case c(L"killed");
    if (!KillMidCopy(c))
        return;
    // The next run puts the folder right from the journal, then replaces it all.
    CHECK_EQ(Finish(Start(kUpdater, c.args())), 0u);
    WaitFor(c.dst + L"\\started.txt");
    CHECK(TreeOf(c.dst) == ReplacedTree(c));
    const std::string log = c.logText();
    CHECK(Has(log, "发现中断的更新，已还原原版本"));
    CHECK(Has(LastLine(log), "=== updater 正常结束 ==="));
}

// dravix.exe at its start: the interrupted run is rolled back to the installed version.
void killed_mid_copy_then_repaired_at_start()
{
    Case c(L"killedstart");
    const Tree before = TreeOf(c.dst);
    if (!KillMidCopy(c))
        return;
    SetLogFilePath(c.log);
    CHECK(RepairInterruptedUpdate(c.dst) == Repair::RolledBack);
    CHECK(RepairInterruptedUpdate(c.dst) == Repair::None);
    SetLogFilePath(L"");
    CHECK(TreeOf(c.dst) == before);
}

// A run cut short after its last copy is finished, not rolled back; a backup of a program that
// is running (the till repairing its own folder) is put back by moving the running file aside,
// which the next repair deletes once it has ended.
void journal_repairs_finish_and_set_aside()
{
    Case c(L"committed");
    for (const wchar_t *rel : {L"dravix.exe", L"app.dll"}) {
        const std::wstring target = c.dst + L"\\" + rel;
        MoveFileExW(target.c_str(), (target + L".upd-old").c_str(), MOVEFILE_REPLACE_EXISTING);
        CopyFileW((c.src + L"\\" + rel).c_str(), target.c_str(), FALSE);
    }
    CHECK(WriteUpdateJournal(c.dst, {{L"app.dll", true}, {L"dravix.exe", true}}));
    CHECK(CommitUpdateJournal(c.dst));
    CHECK(RepairInterruptedUpdate(c.dst) == Repair::Finished);
    CHECK_EQ(ReadFile(c.dst + L"\\dravix.exe"), std::string("new exe"));
    CHECK_EQ(ReadFile(c.dst + L"\\app.dll"), std::string("new dll"));
    CHECK(!Exists(c.dst + L"\\dravix.exe.upd-old") && !Exists(c.dst + L"\\app.dll.upd-old"));
    CHECK(!Exists(c.dst + L"\\" + kJournalName));

    // restart.exe (the helper) is this run's new copy and runs; its backup is the installed one.
    WriteFile(c.exe + L".upd-old", "old tool");
    HANDLE running = Start(c.exe, L"--sleep 60000");
    CHECK(WriteUpdateJournal(c.dst, {{L"restart.exe", true}}));
    CHECK(RepairInterruptedUpdate(c.dst) == Repair::RolledBack);
    CHECK_EQ(ReadFile(c.exe), std::string("old tool"));
    // Wine may let the running file be replaced in place; Windows does not.
    CHECK_EQ(Exists(c.dst + L"\\" + kJournalName), Exists(c.exe + L".upd-del"));
    TerminateProcess(running, 0);
    Finish(running);
    CHECK(RepairInterruptedUpdate(c.dst) == Repair::None);
    CHECK(!Exists(c.exe + L".upd-del"));
    CHECK(!Exists(c.dst + L"\\" + kJournalName));
}

void log_file_is_emptied_past_512_kib()
{
    Case c(L"biglog");
    WriteFile(c.log, std::string(600 * 1024, 'x'));
    CHECK_EQ(Finish(Start(kUpdater, c.args())), 0u);
    const std::string log = c.logText();
    CHECK(log.size() < 10000);
    CHECK(Has(log.substr(0, 200), "=== updater 启动 pid=0"));
}

} // namespace

int main()
{
    wchar_t temp[MAX_PATH];
    GetTempPathW(MAX_PATH, temp);
    g_root = std::wstring(temp) + L"dravix-updater-tests";
    DeleteTree(g_root);
    CreateDirectoryW(g_root.c_str(), nullptr);

    LinkChineseFont();
    RUN_CASE(options_parsing);
    RUN_CASE(exit_2_without_src);
    RUN_CASE(exit_3_second_updater);
    RUN_CASE(exit_4_incomplete_staging);
    RUN_CASE(exit_5_no_install_folder);
    RUN_CASE(exit_6_host_still_running);
    RUN_CASE(exit_0_replacement_after_wait);
    RUN_CASE(exit_0_pid_already_gone);
    RUN_CASE(exit_1_locked_target_rolls_back);
    RUN_CASE(exit_1_rollback_that_cannot_restore);
    RUN_CASE(status_texts);
    RUN_CASE(empty_staging_folder);
    RUN_CASE(missing_program_to_restart);
    RUN_CASE(log_file_is_emptied_past_512_kib);
    RUN_CASE(killed_mid_copy_then_the_next_run);
    RUN_CASE(killed_mid_copy_then_repaired_at_start);
    RUN_CASE(journal_repairs_finish_and_set_aside);
    DeleteTree(g_root);
    return wine_check::finishChecks();
}
