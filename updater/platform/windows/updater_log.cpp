/*
 * Builds one timestamped line per call and opens and closes the log file around it, so a changed
 * path applies from the next line on. The debugger output comes first and therefore still appears
 * when the file cannot be opened.
 */
#include "updater/platform/windows/updater_log.h"

#include <windows.h>

namespace updater {
namespace {
std::wstring g_logFilePath;
}

void SetLogFilePath(const std::wstring &path)
{
    g_logFilePath = path;
}

const std::wstring &LogFilePath()
{
    return g_logFilePath;
}

void UpdateLog(const std::wstring &text)
{
    SYSTEMTIME t;
    GetLocalTime(&t);
    wchar_t stamp[64];
    wsprintfW(stamp, L"[%04d-%02d-%02d %02d:%02d:%02d] ", t.wYear, t.wMonth, t.wDay, t.wHour, t.wMinute, t.wSecond);
    const std::wstring line = stamp + text + L"\r\n";
    OutputDebugStringW(line.c_str());
    if (g_logFilePath.empty())
        return;

    // With append access alone, writes land at the end of the file without a seek.
    HANDLE file = CreateFileW(g_logFilePath.c_str(), FILE_APPEND_DATA, FILE_SHARE_READ, nullptr, OPEN_ALWAYS,
                              FILE_ATTRIBUTE_NORMAL, nullptr);
    if (file == INVALID_HANDLE_VALUE)
        return;
    LARGE_INTEGER size{};
    // The size is checked before writing, so a file of exactly 524288 bytes still gets this line
    // and is emptied by the next call.
    if (GetFileSizeEx(file, &size) && size.QuadPart > static_cast<LONGLONG>(kLogMaxBytes)) {
        // The first handle shares reading only, so reopening for writing would fail while it is
        // open.
        CloseHandle(file);
        file = CreateFileW(g_logFilePath.c_str(), GENERIC_WRITE, FILE_SHARE_READ, nullptr, CREATE_ALWAYS,
                           FILE_ATTRIBUTE_NORMAL, nullptr);
        if (file == INVALID_HANDLE_VALUE)
            return;
    }
    const int bytes = WideCharToMultiByte(CP_UTF8, 0, line.data(), static_cast<int>(line.size()), nullptr, 0, nullptr, nullptr);
    if (bytes > 0) {
        std::string utf8(static_cast<size_t>(bytes), '\0');
        WideCharToMultiByte(CP_UTF8, 0, line.data(), static_cast<int>(line.size()), utf8.data(), bytes, nullptr, nullptr);
        DWORD written = 0;
        WriteFile(file, utf8.data(), static_cast<DWORD>(utf8.size()), &written, nullptr);
    }
    CloseHandle(file);
}

} // namespace updater
