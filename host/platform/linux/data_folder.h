#pragma once
// The Linux data folder, by the rule the application follows too (app/core/data_folder.h):
// "com.quellark.dravix" under LOCALAPPDATA when that is set (as on Windows, and how tests
// isolate it), else under the XDG data home.

#include "app/core/data_folder.h"
#include "host/core/rendering_mode.h"

#include <filesystem>
#include <optional>

// None when neither LOCALAPPDATA, XDG_DATA_HOME nor HOME is usable.
std::optional<std::filesystem::path> LinuxDataFolder(const EnvironmentAccess &env);

// Where the single-instance lock and socket live: XDG_RUNTIME_DIR when set, else the data folder.
std::optional<std::filesystem::path> LinuxInstanceFolder(const EnvironmentAccess &env);

// The rendering choice on Linux. There is no Windows version here: the version rule treats the
// system as one whose version call is unavailable, which means hardware rendering.
class LinuxRenderingPlatform : public RenderingPlatform {
public:
    explicit LinuxRenderingPlatform(const EnvironmentAccess &env) : m_env(env) {}
    std::optional<std::filesystem::path> dataFolder() override { return LinuxDataFolder(m_env); }
    std::optional<SystemVersion> systemVersion() override { return std::nullopt; }
    // Standard error stands in for the debugger output.
    void debugOutput(std::string_view line) override;

private:
    const EnvironmentAccess &m_env;
};
