/*
 * Supplies the rendering choice with facts from Windows: the system version, a per-user data
 * folder and a debugger line. A failed lookup gives an empty optional, not a guess.
 */
#include "windows_rendering.h"

#include <windows.h>

#include <cwchar>

namespace {
using RtlGetVersionFn = LONG(WINAPI *)(PRTL_OSVERSIONINFOW);
}

std::optional<SystemVersion> QueryRtlGetVersion()
{
    HMODULE ntdll = GetModuleHandleW(L"ntdll.dll");
    if (!ntdll)
        return std::nullopt;
    auto fn = reinterpret_cast<RtlGetVersionFn>(
        reinterpret_cast<void *>(GetProcAddress(ntdll, "RtlGetVersion")));
    if (!fn)
        return std::nullopt;
    RTL_OSVERSIONINFOW info{};
    // The call requires the structure's size to be filled in beforehand.
    info.dwOSVersionInfoSize = sizeof(info);
    if (fn(&info) != 0)
        return std::nullopt;
    return SystemVersion{info.dwMajorVersion, info.dwMinorVersion};
}

std::optional<std::filesystem::path> WindowsRenderingPlatform::dataFolder()
{
    const DWORD needed = GetEnvironmentVariableW(L"LOCALAPPDATA", nullptr, 0);
    // The size includes the terminator, so 1 means an empty value.
    if (needed <= 1)
        return std::nullopt;
    std::wstring value(needed, L'\0');
    const DWORD got = GetEnvironmentVariableW(L"LOCALAPPDATA", value.data(), needed);
    // Success excludes the terminator: for four characters, needed is 5 and got is 4. A larger got
    // means the value grew between the calls.
    if (got == 0 || got >= needed)
        return std::nullopt;
    value.resize(got);
    return std::filesystem::path(value) / L"com.quellark.dravix";
}

void WindowsRenderingPlatform::debugOutput(std::string_view line)
{
    std::string text(line);
    text += '\n';
    OutputDebugStringA(text.c_str());
}
