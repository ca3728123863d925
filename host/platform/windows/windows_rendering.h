#pragma once
// The Windows side of the rendering choice: the data folder under LOCALAPPDATA, the true system
// version from ntdll, and the debugger output.

#include "host/core/rendering_mode.h"

// RtlGetVersion, looked up by name at run time; none when missing or failing.
std::optional<SystemVersion> QueryRtlGetVersion();

class WindowsRenderingPlatform : public RenderingPlatform {
public:
    // "<LOCALAPPDATA>\com.quellark.dravix"; none when LOCALAPPDATA is missing or empty.
    std::optional<std::filesystem::path> dataFolder() override;
    std::optional<SystemVersion> systemVersion() override { return QueryRtlGetVersion(); }
    void debugOutput(std::string_view line) override;
};
