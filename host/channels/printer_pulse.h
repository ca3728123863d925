#pragma once
// The ESC/POS drawer pulse (ESC p m t1 t2), shared by the Linux and the Windows printer channel.
// Qt-free, header only.

#include <array>
#include <cstdint>

struct DrawerPulseArgs {
    int pin = 0;
    int onMs = 100;
    int offMs = 100;
};

inline std::uint8_t DrawerPulseTime(int ms)
{
    int t = ms / 2; // units of 2 ms, truncated towards zero
    if (t < 1)
        t = 1;
    if (t > 255)
        t = 255;
    return static_cast<std::uint8_t>(t);
}

inline std::array<std::uint8_t, 5> DrawerPulseBytes(const DrawerPulseArgs &args)
{
    return {0x1B, 0x70, static_cast<std::uint8_t>(args.pin == 1 ? 1 : 0), DrawerPulseTime(args.onMs),
            DrawerPulseTime(args.offMs)};
}
