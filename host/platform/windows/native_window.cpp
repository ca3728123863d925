#include "native_window.h"

#include <dwmapi.h>

#include <cwchar>

namespace {
// DWMWA_USE_IMMERSIVE_DARK_MODE, which mingw-w64's dwmapi.h does not name.
constexpr DWORD kImmersiveDarkModeAttribute = 20;
} // namespace

std::optional<bool> AppsUseDarkMode()
{
    DWORD value = 0;
    DWORD size = sizeof(value);
    const wchar_t *const key = L"Software\\Microsoft\\Windows\\CurrentVersion\\Themes\\Personalize";
    const LSTATUS status =
        RegGetValueW(HKEY_CURRENT_USER, key, L"AppsUseLightTheme", RRF_RT_REG_DWORD, nullptr, &value, &size);
    if (status != ERROR_SUCCESS)
        return std::nullopt;
    return value == 0;
}

void ApplyTitleBarTheme(HWND window)
{
    const std::optional<bool> dark = AppsUseDarkMode();
    if (!window || !dark)
        return;
    // Systems before Windows 10 20H1 refuse the attribute and keep their title bar.
    const BOOL value = *dark ? TRUE : FALSE;
    DwmSetWindowAttribute(window, kImmersiveDarkModeAttribute, &value, sizeof(value));
}

bool IsThemeChangeMessage(const MSG &message)
{
    if (message.message == WM_DWMCOLORIZATIONCOLORCHANGED)
        return true;
    // The system announces a change of app mode with no parameter number and this area name.
    const auto *area = reinterpret_cast<const wchar_t *>(message.lParam);
    return message.message == WM_SETTINGCHANGE && message.wParam == 0 && area
        && std::wcscmp(area, L"ImmersiveColorSet") == 0;
}

bool RedirectHorizontalWheel(const MSG &message, LRESULT *result)
{
    if (message.message != WM_MOUSEHWHEEL)
        return false;
    // Sent, not posted: the answer goes back to the sender, and the input state of the tilt
    // (message time, extra info) still holds while the vertical one is handled.
    const WPARAM deltaAndKeys = message.wParam & 0xFFFFFFFFu;
    const LRESULT answer = SendMessageW(message.hwnd, WM_MOUSEWHEEL, deltaAndKeys, message.lParam);
    if (result)
        *result = answer;
    return true;
}

void NudgeRepaint(HWND window)
{
    if (!window || !IsWindow(window))
        return;
    RECT outer;
    if (!IsZoomed(window) && !IsIconic(window) && GetWindowRect(window, &outer)) {
        const int width = outer.right - outer.left;
        const int height = outer.bottom - outer.top;
        if (width > 1 && height > 1) {
            const UINT keep = SWP_NOMOVE | SWP_NOZORDER | SWP_NOACTIVATE;
            SetWindowPos(window, nullptr, 0, 0, width - 1, height, keep);
            SetWindowPos(window, nullptr, 0, 0, width, height, keep);
        }
    }
    RedrawWindow(window, nullptr, nullptr, RDW_INVALIDATE | RDW_ALLCHILDREN | RDW_UPDATENOW);
}
