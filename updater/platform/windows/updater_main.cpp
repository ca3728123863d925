/*
 * Carries one update from the arguments to an exit code, holding a named mutex from before the
 * wait until after the restart. Repair and replacement start only once WaitForMainExit has
 * returned true. The repair comes before the staging check, so an installation left half-replaced
 * is put right even when there is nothing usable to install. Once the mutex is owned, each return
 * path releases it.
 */
#include "updater/platform/windows/updater_main.h"

#include "updater/platform/windows/file_replacer.h"
#include "updater/platform/windows/progress_window.h"
#include "updater/platform/windows/update_journal.h"
#include "updater/platform/windows/updater_log.h"
#include "updater/platform/windows/updater_options.h"

namespace updater {
namespace {

void ReleaseMutexHandle(HANDLE mutex)
{
    if (mutex) {
        ReleaseMutex(mutex);
        CloseHandle(mutex);
    }
}

} // namespace

bool WaitForMainExit(DWORD pid, DWORD waitMs)
{
    // Without a process id there is nothing to wait on, so a fixed pause takes the place of the
    // wait.
    if (pid == 0) {
        Sleep(1200);
        return true;
    }
    HANDLE process = OpenProcess(SYNCHRONIZE, FALSE, pid);
    if (!process) {
        UpdateLog(L"主进程句柄不可用，视为已退出 pid=" + std::to_wstring(pid));
        Sleep(1200);
        return true;
    }
    const DWORD result = WaitForSingleObject(process, waitMs);
    CloseHandle(process);
    UpdateLog(L"等待主进程退出结果=" + std::to_wstring(static_cast<unsigned long>(result)));
    // A timeout and a failed wait both end here; only a process that has ended passes.
    if (result != WAIT_OBJECT_0)
        return false;
    Sleep(1000);
    return true;
}

int UpdaterMain(const std::vector<std::wstring> &args, HINSTANCE instance)
{
    const UpdaterOptions o = ParseUpdaterOptions(args);
    // Returns before the log path is set, and logs nothing.
    if (!o.valid())
        return kExitBadCommandLine;
    // With dst "C:\POS" and no "--exe" this gives "C:\POS\dravix.exe".
    const std::wstring exe = o.exe.empty() ? o.dst + L"\\dravix.exe" : o.exe;

    SetLogFilePath(o.log);
    // UpdateLog can create the file but not a missing folder above it.
    if (!o.log.empty())
        CreateDirectoryTree(ParentFolderOf(o.log));

    HANDLE mutex = CreateMutexW(nullptr, TRUE, kUpdaterMutexName);
    // GetLastError has to be read before another API call can change it. When the mutex already
    // existed, the handle is valid but not owned, so it is closed without ReleaseMutex.
    if (!mutex || GetLastError() == ERROR_ALREADY_EXISTS) {
        UpdateLog(L"已有 updater 在运行，本次退出");
        if (mutex)
            CloseHandle(mutex);
        // The other updater is replacing the files: a till started now would run over them.
        return kExitAlreadyRunning;
    }

    UpdateLog(L"=== updater 启动 pid=" + std::to_wstring(o.pid) + L" src=" + o.src + L" dst=" + o.dst + L" ===");
    OpenProgressWindow(instance);
    SetStatusText(L"正在等待收银程序退出...");

    if (!WaitForMainExit(o.pid, o.wait)) {
        UpdateLog(L"主进程超时未退出，放弃本次升级（不动安装目录）");
        CloseProgressWindow();
        ReleaseMutexHandle(mutex);
        return kExitHostStillRunning;
    }

    // A replacement cut short by an earlier run is put right before anything else happens.
    if (IsFolder(o.dst) && RepairInterruptedUpdate(o.dst) == Repair::Incomplete) {
        UpdateLog(L"上次中断的更新未能完全还原，放弃本次更新: " + o.dst);
        RestartMainProgram(exe, o.dst);
        CloseProgressWindow();
        ReleaseMutexHandle(mutex);
        UpdateLog(L"=== updater 已回滚并退出 ===");
        return kExitRolledBack;
    }

    // Checked before the first rename, so a missing main program or library in the staging folder
    // leaves the installed files as they are.
    if (!IsFolder(o.src) || !IsFile(o.src + L"\\dravix.exe") || !IsFile(o.src + L"\\app.dll")) {
        UpdateLog(L"暂存目录不完整，放弃更新: " + o.src);
        RestartMainProgram(exe, o.dst);
        ReleaseMutexHandle(mutex);
        return kExitStagingIncomplete;
    }
    // Nothing is started on this path: o.dst would be the working folder of the restarted program,
    // and it is not there.
    if (!IsFolder(o.dst)) {
        UpdateLog(L"安装目录不存在，放弃更新: " + o.dst);
        ReleaseMutexHandle(mutex);
        return kExitNoInstallFolder;
    }

    // A rollback that could not put every file back has logged each one ("回滚还原失败: ").
    const bool replaced = FileReplacer(o.src, o.dst);
    if (replaced) {
        SetStatusText(L"更新完成，正在启动收银程序...");
        // The staged files are deleted here only after a full replacement; a rollback skips this.
        DeleteTreeRecursive(o.src);
    }
    // Reached after success and after a rollback alike, so the till is started again either way.
    RestartMainProgram(exe, o.dst);
    CloseProgressWindow();
    ReleaseMutexHandle(mutex);
    if (replaced) {
        UpdateLog(L"=== updater 正常结束 ===");
        return kExitReplaced;
    }
    UpdateLog(L"=== updater 已回滚并退出 ===");
    return kExitRolledBack;
}

} // namespace updater
