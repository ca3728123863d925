#pragma once
// The updater's small status window: one centred text, repainted only when the status changes
// (the updater has no message loop of its own), and not closable by the user.

#include <windows.h>

#include <functional>
#include <string>

namespace updater {

inline constexpr const wchar_t *kWindowClass = L"QIV_POS_UPDATER_WINDOW";
inline constexpr const wchar_t *kWindowTitle = L"岱沃干洗收银系统 - 更新";

// Registers the class and shows the window with "正在准备更新..."; false when there is none
// (the update goes on without it).
bool OpenProgressWindow(HINSTANCE instance);
void CloseProgressWindow();
HWND ProgressWindowHandle();
void SetStatusText(const std::wstring &text);
const std::wstring &StatusText();
void PumpMessages();
// Tests: sees every status text as it is set.
void SetStatusObserverForTesting(std::function<void(const std::wstring &)> observer);
LRESULT CALLBACK ProgressWindowProc(HWND window, UINT message, WPARAM wParam, LPARAM lParam);

} // namespace updater
