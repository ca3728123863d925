/*
 * Replaces the files of an installed tree with those of a staging folder and goes back to the old
 * ones when a step fails. FileReplacer lists the staged files, writes a journal, then renames each
 * installed file to a ".upd-old" backup and copies the new one into its place. After the last copy
 * it marks the journal as committed and deletes the backups; after a failure it deletes the new
 * files and renames the backups back. This order must hold: journal before the first change,
 * commit before the first backup is deleted. The other functions are file helpers and the restart
 * of the program.
 */
#include "updater/platform/windows/file_replacer.h"

#include "updater/platform/windows/progress_window.h"
#include "updater/platform/windows/update_journal.h"
#include "updater/platform/windows/updater_log.h"

#include <windows.h>

#include <utility>

namespace updater {
namespace {
// Milliseconds to wait after each failed copy attempt. A file that fails three times costs about
// 2.1 seconds, since the pause also follows the last attempt.
unsigned long g_retryPauseMs = 700;

std::wstring Num(unsigned long long v)
{
    return std::to_wstring(v);
}
} // namespace

void SetCopyRetryPauseForTesting(unsigned long ms)
{
    g_retryPauseMs = ms;
}

// A missing path must be ruled out first: INVALID_FILE_ATTRIBUTES has all bits set and would pass
// the directory test.
bool IsFolder(const std::wstring &path)
{
    const DWORD a = GetFileAttributesW(path.c_str());
    return a != INVALID_FILE_ATTRIBUTES && (a & FILE_ATTRIBUTE_DIRECTORY);
}

bool IsFile(const std::wstring &path)
{
    const DWORD a = GetFileAttributesW(path.c_str());
    return a != INVALID_FILE_ATTRIBUTES && !(a & FILE_ATTRIBUTE_DIRECTORY);
}

// "C:\app\a.dll" gives "C:\app". A name without a separator gives an empty string, which
// CreateDirectoryTree takes as nothing to create.
std::wstring ParentFolderOf(const std::wstring &path)
{
    const size_t pos = path.find_last_of(L"\\/");
    if (pos == std::wstring::npos)
        return {};
    return path.substr(0, pos);
}

bool CreateDirectoryTree(const std::wstring &path)
{
    if (path.empty() || IsFolder(path))
        return true;
    const std::wstring parent = ParentFolderOf(path);
    // Parents come first, because CreateDirectoryW makes only the last level of a path.
    if (!parent.empty() && parent != path && !CreateDirectoryTree(parent))
        return false;
    if (CreateDirectoryW(path.c_str(), nullptr))
        return true;
    return GetLastError() == ERROR_ALREADY_EXISTS;
}

// The paths are collected relative to the root, so that FileReplacer can append the same string to
// source and target. Folders themselves are not listed; an empty one is therefore not created in
// the installation.
void ListFilesRecursive(const std::wstring &root, const std::wstring &prefix, std::vector<std::wstring> &list)
{
    const std::wstring folder = prefix.empty() ? root : root + L"\\" + prefix;
    WIN32_FIND_DATAW fd;
    HANDLE find = FindFirstFileW((folder + L"\\*").c_str(), &fd);
    if (find == INVALID_HANDLE_VALUE)
        return;
    do {
        const std::wstring name = fd.cFileName;
        // Following these two entries would make the recursion endless.
        if (name == L"." || name == L"..")
            continue;
        const std::wstring rel = prefix.empty() ? name : prefix + L"\\" + name;
        if (fd.dwFileAttributes & FILE_ATTRIBUTE_DIRECTORY)
            ListFilesRecursive(root, rel, list);
        else
            list.push_back(rel);
    } while (FindNextFileW(find, &fd));
    FindClose(find);
}

bool CopyWithRetry(const std::wstring &source, const std::wstring &target)
{
    for (int attempt = 1; attempt <= 3; ++attempt) {
        // CopyFileW cannot overwrite a read-only file. For a target that does not exist yet the
        // call fails, and that is ignored.
        SetFileAttributesW(target.c_str(), FILE_ATTRIBUTE_NORMAL);
        if (CopyFileW(source.c_str(), target.c_str(), FALSE))
            return true;
        // Read at once, before the calls for logging can change it.
        const DWORD err = GetLastError();
        UpdateLog(L"复制失败(第" + Num(attempt) + L"次) err=" + Num(err) + L" -> " + target);
        Sleep(g_retryPauseMs);
    }
    return false;
}

// Empties the folder before removing it, as RemoveDirectoryW takes only empty folders. Failures
// are not reported: a file in use stays, and so do the folders above it.
void DeleteTreeRecursive(const std::wstring &folder)
{
    if (!IsFolder(folder))
        return;
    WIN32_FIND_DATAW fd;
    HANDLE find = FindFirstFileW((folder + L"\\*").c_str(), &fd);
    if (find != INVALID_HANDLE_VALUE) {
        do {
            const std::wstring name = fd.cFileName;
            if (name == L"." || name == L"..")
                continue;
            const std::wstring path = folder + L"\\" + name;
            if (fd.dwFileAttributes & FILE_ATTRIBUTE_DIRECTORY) {
                DeleteTreeRecursive(path);
            } else {
                SetFileAttributesW(path.c_str(), FILE_ATTRIBUTE_NORMAL);
                DeleteFileW(path.c_str());
            }
        } while (FindNextFileW(find, &fd));
        // An open search handle would keep the folder in use and make its removal below fail.
        FindClose(find);
    }
    RemoveDirectoryW(folder.c_str());
}

void RestartMainProgram(const std::wstring &exe, const std::wstring &workingFolder)
{
    if (exe.empty() || !IsFile(exe)) {
        UpdateLog(L"主程序不存在，跳过启动: " + exe);
        return;
    }
    // The quotes keep a path with spaces in one piece, since CreateProcessW gets no separate
    // program name and reads it from this string.
    std::wstring cmd = L"\"" + exe + L"\"";
    STARTUPINFOW si{};
    si.cb = sizeof(si);
    PROCESS_INFORMATION pi{};
    if (CreateProcessW(nullptr, cmd.data(), nullptr, nullptr, FALSE, 0, nullptr,
                       workingFolder.empty() ? nullptr : workingFolder.c_str(), &si, &pi)) {
        // Closing the handles only gives up this process's hold on them; the started program runs
        // on.
        CloseHandle(pi.hProcess);
        CloseHandle(pi.hThread);
        UpdateLog(L"已重新启动主程序: " + exe);
    } else {
        UpdateLog(L"启动主程序失败 err=" + Num(GetLastError()));
    }
}

// Returns true only when every staged file is in place. Installed files with no counterpart in the
// staging folder are left alone.
bool FileReplacer(const std::wstring &src, const std::wstring &dst)
{
    std::vector<std::wstring> files;
    ListFilesRecursive(src, L"", files);
    if (files.empty()) {
        UpdateLog(L"暂存目录为空，放弃更新");
        return false;
    }
    // The journal lists every target before the first one changes, so that a run cut short can
    // be put right. A backup left by an earlier run goes first: from here on a backup is this
    // run's.
    std::vector<JournalEntry> journal;
    for (const std::wstring &rel : files) {
        const std::wstring target = dst + L"\\" + rel;
        const bool installed = IsFile(target);
        if (installed) {
            const std::wstring backup = target + L".upd-old";
            SetFileAttributesW(backup.c_str(), FILE_ATTRIBUTE_NORMAL);
            DeleteFileW(backup.c_str());
        }
        // Records whether the target existed: a replaced file has a backup to return to, a new one
        // does not.
        journal.push_back({rel, installed});
    }
    // No target has been changed yet, so giving up here needs no rollback.
    if (!WriteUpdateJournal(dst, journal)) {
        UpdateLog(L"无法写入更新记录，放弃更新 err=" + Num(GetLastError()) + L" -> " + dst + L"\\" + kJournalName);
        return false;
    }
    // The lists differ for the file that fails: once renamed it is in the backups, but it enters
    // the written list only after a complete copy.
    std::vector<std::pair<std::wstring, std::wstring>> backups; // (backup, target)
    std::vector<std::wstring> written;
    const size_t n = files.size();
    bool failed = false;
    for (size_t k = 1; k <= n && !failed; ++k) {
        const std::wstring &rel = files[k - 1];
        const std::wstring source = src + L"\\" + rel;
        const std::wstring target = dst + L"\\" + rel;
        // Not every file updates the window: with 45 files the text changes at 1, 21, 41 and 45.
        if ((k - 1) % 20 == 0 || k == n)
            SetStatusText(L"正在更新程序文件（" + Num(k) + L"/" + Num(n) + L"）\n请勿关闭电源");
        const std::wstring folder = ParentFolderOf(target);
        if (!CreateDirectoryTree(folder)) {
            UpdateLog(L"创建目录失败: " + folder);
            failed = true;
            break;
        }
        if (IsFile(target)) {
            const std::wstring backup = target + L".upd-old";
            SetFileAttributesW(backup.c_str(), FILE_ATTRIBUTE_NORMAL);
            DeleteFileW(backup.c_str());
            // Renaming keeps the old content for the rollback, and Windows allows it for a loaded
            // program or library, which could not be overwritten.
            if (!MoveFileExW(target.c_str(), backup.c_str(), MOVEFILE_REPLACE_EXISTING)) {
                UpdateLog(L"旧文件改名失败 err=" + Num(GetLastError()) + L" -> " + target);
                failed = true;
                break;
            }
            backups.emplace_back(backup, target);
        }
        if (!CopyWithRetry(source, target)) {
            failed = true;
            break;
        }
        written.push_back(target);
    }
    if (!failed) {
        // Committed: a run cut short from here on is finished, not rolled back.
        if (!CommitUpdateJournal(dst))
            UpdateLog(L"无法标记更新记录为已完成 err=" + Num(GetLastError()));
        // A backup that cannot be deleted does not undo the success; the next run that replaces
        // the same file removes it.
        for (const auto &record : backups) {
            SetFileAttributesW(record.first.c_str(), FILE_ATTRIBUTE_NORMAL);
            DeleteFileW(record.first.c_str());
        }
        RemoveUpdateJournal(dst);
        UpdateLog(L"更新完成，替换文件数=" + Num(n));
        return true;
    }

    UpdateLog(L"更新失败，开始回滚（已写入 " + Num(written.size()) + L" 个文件，待还原 " + Num(backups.size()) + L" 个）");
    SetStatusText(L"更新失败，正在还原原版本...");
    // Clears the names for the backups and removes files that the old installation did not have.
    for (const std::wstring &path : written) {
        SetFileAttributesW(path.c_str(), FILE_ATTRIBUTE_NORMAL);
        DeleteFileW(path.c_str());
    }
    bool restored = true;
    for (auto it = backups.rbegin(); it != backups.rend(); ++it) {
        // Replacing is allowed because a broken-off copy of the failed file may still be there.
        // One failure does not stop the loop, so as many files as possible return.
        if (!MoveFileExW(it->first.c_str(), it->second.c_str(), MOVEFILE_REPLACE_EXISTING)) {
            UpdateLog(L"回滚还原失败: " + it->second);
            restored = false;
        }
    }
    // What could not be put back stays in the journal for the next repair.
    if (restored)
        RemoveUpdateJournal(dst);
    // False even after a full restore: the old files are back, but the update did not take place.
    return false;
}

} // namespace updater
