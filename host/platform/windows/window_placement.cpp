/*
 * Turns the main window's logical rectangle into device pixels, using the DPI of the monitor
 * nearest its origin. The DPI comes from the first source that answers: the monitor, the screen
 * device context, then a constant.
 */
#include "window_placement.h"

#include <windows.h>

namespace {
using GetDpiForMonitorFn = HRESULT(WINAPI *)(HMONITOR, int, UINT *, UINT *);
constexpr int kEffectiveDpi = 0; // MDT_EFFECTIVE_DPI
} // namespace

unsigned MonitorDpiAt(int x, int y)
{
    HMONITOR monitor = MonitorFromPoint(POINT{x, y}, MONITOR_DEFAULTTONEAREST);
    if (HMODULE shcore = LoadLibraryW(L"shcore.dll")) {
        auto fn = reinterpret_cast<GetDpiForMonitorFn>(
            reinterpret_cast<void *>(GetProcAddress(shcore, "GetDpiForMonitor")));
        UINT dpiX = 0;
        UINT dpiY = 0;
        const bool ok = fn && monitor && SUCCEEDED(fn(monitor, kEffectiveDpi, &dpiX, &dpiY)) && dpiX > 0;
        // Unloaded only after the call above, since fn points into this library.
        FreeLibrary(shcore);
        if (ok)
            return dpiX;
    }
    if (HDC screen = GetDC(nullptr)) {
        const int dpi = GetDeviceCaps(screen, LOGPIXELSX);
        ReleaseDC(nullptr, screen);
        if (dpi > 0)
            return static_cast<unsigned>(dpi);
    }
    return 96;
}

WindowRect MainWindowDeviceRect(const WindowRect &logical)
{
    // The logical origin is used unscaled to pick the monitor.
    return ScaleWindowRect(logical, MonitorDpiAt(logical.x, logical.y));
}
