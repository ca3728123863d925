#include "updater/platform/windows/update_journal.h"

#include "updater/platform/windows/updater_log.h"

#include <windows.h>

namespace updater {
namespace {

constexpr const char *kHeader = "dravix-update-journal 1";
constexpr const char *kCommitted = "committed";
// Entry lines: "+" an installed file backed up, "-" a new file, "x" a file moved aside that is
// still to be deleted.

std::wstring JournalPath(const std::wstring &dst)
{
    return dst + L"\\" + kJournalName;
}

std::string Utf8(const std::wstring &w)
{
    const int n = WideCharToMultiByte(CP_UTF8, 0, w.data(), static_cast<int>(w.size()), nullptr, 0, nullptr, nullptr);
    std::string s(static_cast<size_t>(n > 0 ? n : 0), '\0');
    if (n > 0)
        WideCharToMultiByte(CP_UTF8, 0, w.data(), static_cast<int>(w.size()), s.data(), n, nullptr, nullptr);
    return s;
}

std::wstring Wide(const std::string &s)
{
    const int n = MultiByteToWideChar(CP_UTF8, 0, s.data(), static_cast<int>(s.size()), nullptr, 0);
    std::wstring w(static_cast<size_t>(n > 0 ? n : 0), L'\0');
    if (n > 0)
        MultiByteToWideChar(CP_UTF8, 0, s.data(), static_cast<int>(s.size()), w.data(), n);
    return w;
}

bool Exists(const std::wstring &path)
{
    return GetFileAttributesW(path.c_str()) != INVALID_FILE_ATTRIBUTES;
}

bool IsPlainFile(const std::wstring &path)
{
    const DWORD a = GetFileAttributesW(path.c_str());
    return a != INVALID_FILE_ATTRIBUTES && !(a & FILE_ATTRIBUTE_DIRECTORY);
}

// The whole text reaches the disk under a temporary name first; the rename makes it the journal
// in one step, so a journal is either absent or complete.
bool WriteWhole(const std::wstring &path, const std::string &text)
{
    const std::wstring temporary = path + L".tmp";
    HANDLE f = CreateFileW(temporary.c_str(), GENERIC_WRITE, 0, nullptr, CREATE_ALWAYS, FILE_ATTRIBUTE_NORMAL, nullptr);
    if (f == INVALID_HANDLE_VALUE)
        return false;
    DWORD written = 0;
    const bool ok = WriteFile(f, text.data(), static_cast<DWORD>(text.size()), &written, nullptr)
                    && written == text.size() && FlushFileBuffers(f);
    CloseHandle(f);
    if (ok && MoveFileExW(temporary.c_str(), path.c_str(), MOVEFILE_REPLACE_EXISTING | MOVEFILE_WRITE_THROUGH))
        return true;
    DeleteFileW(temporary.c_str());
    return false;
}

bool ReadWhole(const std::wstring &path, std::string &text)
{
    HANDLE f = CreateFileW(path.c_str(), GENERIC_READ, FILE_SHARE_READ, nullptr, OPEN_EXISTING, FILE_ATTRIBUTE_NORMAL, nullptr);
    if (f == INVALID_HANDLE_VALUE)
        return false;
    char buffer[8192];
    DWORD n = 0;
    while (ReadFile(f, buffer, sizeof buffer, &n, nullptr) && n > 0)
        text.append(buffer, n);
    CloseHandle(f);
    return true;
}

std::vector<std::string> Lines(const std::string &text)
{
    std::vector<std::string> lines;
    size_t start = 0;
    while (start < text.size()) {
        size_t end = text.find('\n', start);
        if (end == std::string::npos)
            end = text.size();
        std::string line = text.substr(start, end - start);
        if (!line.empty() && line.back() == '\r')
            line.pop_back();
        lines.push_back(line);
        start = end + 1;
    }
    return lines;
}

bool DeleteOrSetAside(const std::wstring &path, std::vector<std::wstring> &setAside, const std::wstring &rel)
{
    if (!Exists(path))
        return true;
    SetFileAttributesW(path.c_str(), FILE_ATTRIBUTE_NORMAL);
    if (DeleteFileW(path.c_str()))
        return true;
    // In use (a running program or a loaded library): it can still change its name.
    const std::wstring aside = path + L".upd-del";
    DeleteFileW(aside.c_str());
    if (MoveFileExW(path.c_str(), aside.c_str(), MOVEFILE_REPLACE_EXISTING)) {
        setAside.push_back(rel + L".upd-del");
        return true;
    }
    return false;
}

} // namespace

bool WriteUpdateJournal(const std::wstring &dst, const std::vector<JournalEntry> &entries)
{
    std::string text = std::string(kHeader) + "\r\n";
    for (const JournalEntry &e : entries)
        text += (e.hadOriginal ? "+" : "-") + Utf8(e.rel) + "\r\n";
    return WriteWhole(JournalPath(dst), text);
}

bool CommitUpdateJournal(const std::wstring &dst)
{
    std::string text;
    if (!ReadWhole(JournalPath(dst), text))
        return false;
    return WriteWhole(JournalPath(dst), text + kCommitted + "\r\n");
}

void RemoveUpdateJournal(const std::wstring &dst)
{
    DeleteFileW(JournalPath(dst).c_str());
}

Repair RepairInterruptedUpdate(const std::wstring &dst)
{
    const std::wstring journal = JournalPath(dst);
    DeleteFileW((journal + L".tmp").c_str()); // a journal that was never complete
    std::string text;
    if (!ReadWhole(journal, text))
        return Repair::None;
    const std::vector<std::string> lines = Lines(text);
    if (lines.empty() || lines.front() != kHeader) {
        UpdateLog(L"更新记录无法识别，已忽略: " + journal);
        RemoveUpdateJournal(dst);
        return Repair::None;
    }
    const bool committed = lines.back() == kCommitted;
    std::vector<std::wstring> setAside;
    size_t entries = 0, restored = 0, removed = 0, failures = 0;
    // Newest first, as the rollback of a run that fails.
    for (auto it = lines.rbegin(); it != lines.rend(); ++it) {
        const std::string &line = *it;
        if (line.size() < 2 || (line[0] != '+' && line[0] != '-' && line[0] != 'x'))
            continue;
        const std::wstring rel = Wide(line.substr(1));
        const std::wstring target = dst + L"\\" + rel;
        const std::wstring backup = target + L".upd-old";
        if (line[0] == 'x') {
            SetFileAttributesW(target.c_str(), FILE_ATTRIBUTE_NORMAL);
            if (Exists(target) && !DeleteFileW(target.c_str()))
                setAside.push_back(rel); // still in use: the next repair tries again
            continue;
        }
        ++entries;
        if (committed) {
            // Every new file is in place: only the backups are left over.
            if (line[0] == '+' && IsPlainFile(backup)) {
                SetFileAttributesW(backup.c_str(), FILE_ATTRIBUTE_NORMAL);
                DeleteFileW(backup.c_str());
            }
            continue;
        }
        if (line[0] == '-') {
            // A file this run added, complete or not.
            if (IsPlainFile(target)) {
                if (DeleteOrSetAside(target, setAside, rel)) {
                    ++removed;
                } else {
                    UpdateLog(L"回滚还原失败: " + target);
                    ++failures;
                }
            }
            continue;
        }
        // An installed file: while its backup exists, the target is this run's copy (or nothing);
        // without a backup the rename never happened and the target is the installed file.
        if (!IsPlainFile(backup))
            continue;
        SetFileAttributesW(target.c_str(), FILE_ATTRIBUTE_NORMAL);
        bool back = MoveFileExW(backup.c_str(), target.c_str(), MOVEFILE_REPLACE_EXISTING);
        if (!back && DeleteOrSetAside(target, setAside, rel))
            back = MoveFileExW(backup.c_str(), target.c_str(), MOVEFILE_REPLACE_EXISTING);
        if (back) {
            ++restored;
        } else {
            UpdateLog(L"回滚还原失败: " + target);
            ++failures;
        }
    }
    if (failures > 0) {
        // The next repair tries again, and deletes what was moved aside meanwhile.
        std::string again = text;
        for (const std::wstring &rel : setAside)
            again += "x" + Utf8(rel) + "\r\n";
        WriteWhole(journal, again);
        UpdateLog(L"未完成的更新无法全部还原（" + std::to_wstring(failures) + L" 个文件），保留更新记录: " + journal);
        return Repair::Incomplete;
    }
    // A journal of files moved aside by an earlier repair only has nothing to report.
    if (entries > 0 && committed)
        UpdateLog(L"发现已复制完成但未收尾的更新，已删除旧文件备份");
    else if (entries > 0)
        UpdateLog(L"发现中断的更新，已还原原版本（还原 " + std::to_wstring(restored) + L" 个，删除新增 " + std::to_wstring(removed)
                  + L" 个）");
    if (setAside.empty()) {
        RemoveUpdateJournal(dst);
    } else {
        // What is still in use is deleted by the next repair.
        std::string rest = std::string(kHeader) + "\r\n";
        for (const std::wstring &rel : setAside)
            rest += "x" + Utf8(rel) + "\r\n";
        WriteWhole(journal, rest);
    }
    if (entries == 0)
        return Repair::None;
    return committed ? Repair::Finished : Repair::RolledBack;
}

} // namespace updater
