// What another program sees of dravix.exe's main window, for a test on the Linux side: the window
// carrying the host's mark, found within a minute of the start.
//
//   dravix_window_probe placement   "normal LEFT TOP WIDTH HEIGHT": its outer rectangle in the
//                                   normal (restored) state, in device pixels
#include "host/platform/windows/single_instance.h"

#include <windows.h>

#include <cstdio>
#include <cwchar>

int wmain(int argc, wchar_t **argv)
{
    if (argc != 2 || std::wcscmp(argv[1], L"placement") != 0) {
        std::fprintf(stderr, "usage: dravix_window_probe placement\n");
        return 2;
    }
    HWND window = nullptr;
    for (int round = 0; round < 600 && !window; ++round) {
        window = FindHostWindow();
        if (!window)
            Sleep(100);
    }
    if (!window) {
        std::printf("no window\n");
        return 1;
    }
    WINDOWPLACEMENT placement{};
    placement.length = sizeof(placement);
    if (!GetWindowPlacement(window, &placement))
        return 1;
    const RECT &r = placement.rcNormalPosition;
    std::printf("normal %ld %ld %ld %ld\n", r.left, r.top, r.right - r.left, r.bottom - r.top);
    std::fflush(stdout);
    return 0;
}
