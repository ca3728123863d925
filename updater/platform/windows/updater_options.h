#pragma once
// The updater's command line: "--pid", "--src", "--dst", "--exe", "--log" and "--wait", each
// followed by its value, in any order.

#include <windows.h>

#include <string>
#include <vector>

namespace updater {

struct UpdaterOptions {
    DWORD pid = 0;
    std::wstring src;
    std::wstring dst;
    std::wstring exe;
    std::wstring log;
    DWORD wait = 30000;
    bool valid() const { return !src.empty() && !dst.empty(); }
};

// Arguments without the program itself (argument 0 already removed).
UpdaterOptions ParseUpdaterOptions(const std::vector<std::wstring> &args);
// The process's own command line split by the Windows rules; false when it cannot be split.
bool ProcessArguments(std::vector<std::wstring> &args);
// Decimal reading of "--pid" and "--wait": leading blanks and a sign, digits up to the first
// other character, 0 without digits.
long long ReadDecimal(const std::wstring &text);

} // namespace updater
