/*
 * Holds one status text and one window in file-level state and redraws the window when the text is
 * set. SetStatusText stores the text first, because ProgressWindowProc paints from that stored
 * copy and not from a message parameter. Queued messages wait until PumpMessages runs, which
 * opening, closing and setting a status all do. With no window the text and the observer still
 * work, so callers need not check that OpenProgressWindow succeeded.
 */
#include "updater/platform/windows/progress_window.h"

namespace updater {
namespace {
std::wstring g_statusText = L"正在准备更新...";
HWND g_window = nullptr;
std::function<void(const std::wstring &)> g_statusObserver;
} // namespace

void SetStatusObserverForTesting(std::function<void(const std::wstring &)> observer)
{
    g_statusObserver = std::move(observer);
}

HWND ProgressWindowHandle()
{
    return g_window;
}

const std::wstring &StatusText()
{
    return g_statusText;
}

void PumpMessages()
{
    MSG msg;
    // PeekMessageW returns at once when the queue is empty, so the loop ends after draining what
    // is waiting.
    while (PeekMessageW(&msg, nullptr, 0, 0, PM_REMOVE)) {
        TranslateMessage(&msg);
        DispatchMessageW(&msg);
    }
}

void SetStatusText(const std::wstring &text)
{
    g_statusText = text;
    if (g_statusObserver)
        g_statusObserver(text);
    if (g_window) {
        // This only marks the area as dirty; UpdateWindow then sends WM_PAINT straight to the
        // window procedure, so the new text is drawn before the caller starts its next long step.
        InvalidateRect(g_window, nullptr, TRUE);
        UpdateWindow(g_window);
    }
    PumpMessages();
}

LRESULT CALLBACK ProgressWindowProc(HWND window, UINT message, WPARAM wParam, LPARAM lParam)
{
    switch (message) {
    case WM_PAINT: {
        PAINTSTRUCT ps;
        HDC dc = BeginPaint(window, &ps);
        RECT rc;
        GetClientRect(window, &rc);
        FillRect(dc, &rc, GetSysColorBrush(COLOR_WINDOW));
        SetBkMode(dc, TRANSPARENT);
        HGDIOBJ previous = SelectObject(dc, GetStockObject(DEFAULT_GUI_FONT));
        DrawTextW(dc, g_statusText.c_str(), -1, &rc, DT_CENTER | DT_VCENTER | DT_WORDBREAK);
        // The device context must get its earlier font back before EndPaint releases it.
        SelectObject(dc, previous);
        EndPaint(window, &ps);
        return 0;
    }
    // DefWindowProcW would destroy the window on this message. CloseProgressWindow is unaffected,
    // as it calls DestroyWindow directly.
    case WM_CLOSE:
        // The cashier must not stop a replacement half-way.
        return 0;
    default:
        return DefWindowProcW(window, message, wParam, lParam);
    }
}

bool OpenProgressWindow(HINSTANCE instance)
{
    WNDCLASSW wc{};
    wc.style = 0;
    wc.lpfnWndProc = ProgressWindowProc;
    wc.hInstance = instance;
    wc.hCursor = LoadCursorW(nullptr, IDC_WAIT);
    wc.hbrBackground = GetSysColorBrush(COLOR_WINDOW);
    wc.lpszClassName = kWindowClass;
    // A class left from an earlier call counts as success, so the window can be opened again in
    // the same process.
    if (!RegisterClassW(&wc) && GetLastError() != ERROR_CLASS_ALREADY_EXISTS)
        return false;
    const int width = 420;
    const int height = 140;
    // Centres on the primary screen: 1920 x 1080 gives x = 750 and y = 470.
    const int x = (GetSystemMetrics(SM_CXSCREEN) - width) / 2;
    const int y = (GetSystemMetrics(SM_CYSCREEN) - height) / 2;
    g_window = CreateWindowExW(0, kWindowClass, kWindowTitle, WS_CAPTION, x, y, width, height, nullptr, nullptr,
                               instance, nullptr);
    if (!g_window)
        return false;
    ShowWindow(g_window, SW_SHOW);
    UpdateWindow(g_window);
    PumpMessages();
    return true;
}

void CloseProgressWindow()
{
    if (g_window) {
        DestroyWindow(g_window);
        // Cleared so that a later SetStatusText skips the repaint and a second close destroys
        // nothing.
        g_window = nullptr;
    }
    PumpMessages();
}

} // namespace updater
