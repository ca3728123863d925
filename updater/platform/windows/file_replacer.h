#pragma once
// Replacing the installed files with the staged ones: each replaced file is first renamed to
// "<target>.upd-old", and the first failure puts everything back.

#include <string>
#include <vector>

namespace updater {

// True when every staged file was copied and the backups deleted; false when nothing was staged
// or a step failed and the rollback ran (each backup it could not move back is logged).
bool FileReplacer(const std::wstring &src, const std::wstring &dst);
void ListFilesRecursive(const std::wstring &root, const std::wstring &prefix, std::vector<std::wstring> &list);
bool CopyWithRetry(const std::wstring &source, const std::wstring &target);
bool CreateDirectoryTree(const std::wstring &path);
std::wstring ParentFolderOf(const std::wstring &path);
void DeleteTreeRecursive(const std::wstring &folder);
void RestartMainProgram(const std::wstring &exe, const std::wstring &workingFolder);

bool IsFolder(const std::wstring &path);
bool IsFile(const std::wstring &path);

// Tests: the pause between copy attempts (700 ms).
void SetCopyRetryPauseForTesting(unsigned long ms);

} // namespace updater
