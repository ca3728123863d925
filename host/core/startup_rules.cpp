/*
 * Stateless helpers for start-up: exact argument matching, conversion of the raw argument vector
 * and scaling of a window rectangle. The conversion relies on the UTF-8 check to decide which
 * arguments are kept.
 */
#include "startup_rules.h"

#include <algorithm>

bool HasArgument(const std::vector<std::string> &arguments, std::string_view argument)
{
    return std::find(arguments.begin(), arguments.end(), argument) != arguments.end();
}

bool IsSingleInstanceExempt(const std::vector<std::string> &arguments)
{
    return HasArgument(arguments, kGpuTestArgument) || HasArgument(arguments, kMultiWindowArgument);
}

bool IsValidUtf8(std::string_view text)
{
    const auto *p = reinterpret_cast<const unsigned char *>(text.data());
    const auto *end = p + text.size();
    while (p < end) {
        const unsigned char c = *p;
        int extra = 0;
        char32_t cp = 0;
        // The smallest code point that needs this sequence length; a lower result means an
        // overlong form.
        char32_t min = 0;
        if (c < 0x80) {
            ++p;
            continue;
        } else if ((c & 0xE0) == 0xC0) {
            extra = 1, cp = c & 0x1F, min = 0x80;
        } else if ((c & 0xF0) == 0xE0) {
            extra = 2, cp = c & 0x0F, min = 0x800;
        } else if ((c & 0xF8) == 0xF0) {
            extra = 3, cp = c & 0x07, min = 0x10000;
        } else {
            return false;
        }
        // The sequence needs extra + 1 bytes. A lone 0xE4 at the end has 1 left and needs 3, so it
        // fails before reading past the end.
        if (end - p <= extra)
            return false;
        for (int i = 1; i <= extra; ++i) {
            if ((p[i] & 0xC0) != 0x80)
                return false;
            cp = (cp << 6) | (p[i] & 0x3F);
        }
        // For example, C0 80 decodes to 0, below the minimum 0x80, and is rejected.
        if (cp < min || cp > 0x10FFFF || (cp >= 0xD800 && cp <= 0xDFFF))
            return false;
        p += extra + 1;
    }
    return true;
}

std::vector<std::string> EntryArgumentsFromArgv(int argc, const char *const *argv)
{
    std::vector<std::string> out;
    for (int i = 1; i < argc; ++i) {
        // A null entry becomes an empty string and keeps its place.
        const std::string_view arg = argv[i] ? std::string_view(argv[i]) : std::string_view();
        out.emplace_back(IsValidUtf8(arg) ? std::string(arg) : std::string());
    }
    return out;
}

// At 144 DPI the scale is 1.5, so a rectangle of 10, 10, 1280, 720 becomes 15, 15, 1920, 1080.
WindowRect ScaleWindowRect(const WindowRect &logical, double dpi)
{
    const double scale = dpi / 96.0;
    // static_cast truncates toward zero, as the window rectangle must.
    return {static_cast<int>(logical.x * scale), static_cast<int>(logical.y * scale),
            static_cast<int>(logical.width * scale), static_cast<int>(logical.height * scale)};
}
