#pragma once
// What dravix's windows add to Qt's handling of their native window: a title bar that follows
// the system's light or dark app mode, a tilt of the wheel that scrolls vertically, and the
// nudge after the first frame.

#include <windows.h>

#include <optional>

// The current user's app mode ("AppsUseLightTheme"): true for dark (the value 0), false for
// light, none when the value is missing or not a DWORD.
std::optional<bool> AppsUseDarkMode();

// A dark title bar in dark app mode, a light one otherwise; unchanged when the mode is unknown.
void ApplyTitleBarTheme(HWND window);

// The messages after which the app mode may have changed.
bool IsThemeChangeMessage(const MSG &message);

// Sends WM_MOUSEHWHEEL to the same window again as WM_MOUSEWHEEL with the same delta, key state
// and position: tilting the wheel to the right scrolls like turning it away from the user.
// True when the message was taken; *result is then the window's answer.
bool RedirectHorizontalWheel(const MSG &message, LRESULT *result);

// After the first frame: unless the window is maximised or minimised, its outer rectangle is made
// one pixel narrower and back (without moving, activating or reordering it), so that every
// child lays out and draws once more at its real size; then the window and its children are
// invalidated and drawn at once.
void NudgeRepaint(HWND window);
