#pragma once
// The updater's steps from its command line to its exit code.

#include <windows.h>

#include <string>
#include <vector>

namespace updater {

enum ExitCode : int {
    kExitReplaced = 0,
    kExitRolledBack = 1,
    kExitBadCommandLine = 2,
    kExitAlreadyRunning = 3,
    kExitStagingIncomplete = 4,
    kExitNoInstallFolder = 5,
    kExitHostStillRunning = 6,
};

inline constexpr const wchar_t *kUpdaterMutexName = L"Global\\QIV_POS_UPDATER_MUTEX_V1";

// True when the update may go on: the process ended (or cannot be opened) within `waitMs`.
bool WaitForMainExit(DWORD pid, DWORD waitMs);
int UpdaterMain(const std::vector<std::wstring> &args, HINSTANCE instance);

} // namespace updater
