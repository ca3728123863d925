/*
 * Splits the process command line and turns its key and value pairs into UpdaterOptions. Parsing
 * reports no errors: words it does not know are skipped, and the caller has to check valid()
 * afterwards. When a key is repeated, the later value replaces the earlier one, except that
 * "--wait" ignores values that are not positive.
 */
#include "updater/platform/windows/updater_options.h"

#include <shellapi.h>
#include <cwctype>

namespace updater {
namespace {

std::wstring TrimTrailingSeparators(std::wstring path)
{
    // "C:\POS\" becomes "C:\POS", so appending "\dravix.exe" yields a single separator; a lone "\"
    // is kept.
    while (path.size() > 1 && (path.back() == L'\\' || path.back() == L'/'))
        path.pop_back();
    return path;
}

} // namespace

long long ReadDecimal(const std::wstring &text)
{
    size_t i = 0;
    while (i < text.size() && std::iswspace(text[i]))
        ++i;
    bool negative = false;
    if (i < text.size() && (text[i] == L'+' || text[i] == L'-')) {
        negative = text[i] == L'-';
        ++i;
    }
    long long value = 0;
    while (i < text.size() && text[i] >= L'0' && text[i] <= L'9') {
        // Further digits are consumed but no longer added, which keeps the value below 10^12 and
        // clear of overflow.
        if (value < 100000000000LL)
            value = value * 10 + (text[i] - L'0');
        ++i;
    }
    return negative ? -value : value;
}

UpdaterOptions ParseUpdaterOptions(const std::vector<std::wstring> &args)
{
    UpdaterOptions o;
    // Index 0 here is argument 1 of the process.
    size_t i = 0;
    while (i < args.size()) {
        const std::wstring &key = args[i];
        // A last word with no value after it is ignored, even if it is a known key.
        if (i + 1 >= args.size())
            break;
        const std::wstring &value = args[i + 1];
        if (key == L"--pid") {
            const long long v = ReadDecimal(value);
            o.pid = static_cast<DWORD>(v);
        } else if (key == L"--src") {
            o.src = TrimTrailingSeparators(value);
        } else if (key == L"--dst") {
            o.dst = TrimTrailingSeparators(value);
        } else if (key == L"--exe") {
            o.exe = value;
        } else if (key == L"--log") {
            o.log = value;
        } else if (key == L"--wait") {
            const long long v = ReadDecimal(value);
            // Zero, a negative number or text without digits keeps the default of 30000.
            if (v > 0)
                o.wait = static_cast<DWORD>(v);
        } else {
            // Moves on by one word, not two, so in "--other --pid 42" the pid is still read.
            ++i;
            continue;
        }
        i += 2;
    }
    return o;
}

bool ProcessArguments(std::vector<std::wstring> &args)
{
    int count = 0;
    LPWSTR *argv = CommandLineToArgvW(GetCommandLineW(), &count);
    if (!argv)
        return false;
    args.clear();
    for (int i = 1; i < count; ++i)
        args.emplace_back(argv[i]);
    // The strings share one block with the array, so this single call frees them all, after they
    // were copied into args.
    LocalFree(argv);
    return true;
}

} // namespace updater
