/*
 * Turns the process's UTF-16 command line into UTF-8 arguments and finds the path of the running
 * program. Both rely on Windows calls whose results need a size check or an explicit release.
 */
#include "command_line.h"

#include <windows.h>
#include <shellapi.h>

std::string Utf8FromUtf16(const wchar_t *text)
{
    if (!text)
        return {};
    const int length = static_cast<int>(wcslen(text));
    if (length == 0)
        return {};
    const int bytes = WideCharToMultiByte(CP_UTF8, WC_ERR_INVALID_CHARS, text, length, nullptr, 0,
                                          nullptr, nullptr);
    if (bytes <= 0)
        return {};
    std::string out(static_cast<size_t>(bytes), '\0');
    // The second call must fill exactly the measured size; otherwise nothing is returned rather
    // than a partial text.
    if (WideCharToMultiByte(CP_UTF8, WC_ERR_INVALID_CHARS, text, length, out.data(), bytes, nullptr,
                            nullptr)
        != bytes)
        return {};
    return out;
}

std::vector<std::string> CommandLineArgsUtf8(const wchar_t *commandLine)
{
    std::vector<std::string> out;
    int count = 0;
    wchar_t **argv = CommandLineToArgvW(commandLine, &count);
    if (!argv)
        return out;
    for (int i = 1; i < count; ++i)
        out.push_back(Utf8FromUtf16(argv[i]));
    // The pointers and their strings share one block, so a single LocalFree releases them all.
    LocalFree(argv);
    return out;
}

std::vector<std::string> CommandLineArgsUtf8()
{
    return CommandLineArgsUtf8(GetCommandLineW());
}

std::wstring RunningProgramPath()
{
    std::wstring path(MAX_PATH, L'\0');
    for (;;) {
        const DWORD length = GetModuleFileNameW(nullptr, path.data(), static_cast<DWORD>(path.size()));
        if (length == 0)
            return {};
        // A truncated path returns the full buffer size, so only a smaller length is complete; 260
        // characters grow to 520, then 1040.
        if (length < path.size()) {
            path.resize(length);
            return path;
        }
        path.resize(path.size() * 2);
    }
}
