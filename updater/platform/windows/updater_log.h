#pragma once
// The updater's log: every line goes to the debugger output and, when a log path is set, is
// appended to that file ("[yyyy-MM-dd HH:mm:ss] text" CR LF, UTF-8, emptied past 512 KiB).

#include <string>

namespace updater {

inline constexpr unsigned long kLogMaxBytes = 524288;

void SetLogFilePath(const std::wstring &path);
const std::wstring &LogFilePath();
void UpdateLog(const std::wstring &text);

} // namespace updater
