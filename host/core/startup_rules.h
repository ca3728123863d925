#pragma once
// Small start-up rules of the host that both platforms share: which arguments exempt a start
// from the single-instance rule, the argument list handed to the application, and the DPI
// scaling of the main window's rectangle.

#include <string>
#include <string_view>
#include <vector>

inline constexpr const char *kGpuTestArgument = "--gpu-test";
inline constexpr const char *kMultiWindowArgument = "multi_window";

// True when an argument equals "--gpu-test" or "multi_window" exactly (case and length).
bool IsSingleInstanceExempt(const std::vector<std::string> &arguments);
bool HasArgument(const std::vector<std::string> &arguments, std::string_view argument);

// Strict UTF-8 check: no overlong forms, no surrogates, nothing above U+10FFFF.
bool IsValidUtf8(std::string_view text);

// The process arguments without the program path; an argument that is not valid UTF-8 becomes
// "" in its place, so the list keeps its length and order.
std::vector<std::string> EntryArgumentsFromArgv(int argc, const char *const *argv);

struct WindowRect {
    int x = 0;
    int y = 0;
    int width = 0;
    int height = 0;
    bool operator==(const WindowRect &) const = default;
};

// Logical pixels (96 dots per inch) to device pixels on a monitor of the given DPI, each
// product truncated toward zero.
WindowRect ScaleWindowRect(const WindowRect &logical, double dpi);

// Where and how big the main window starts, in logical pixels.
inline constexpr WindowRect kMainWindowLogicalRect{10, 10, 1280, 720};
