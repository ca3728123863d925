#pragma once
// The start-up choice between hardware and software rendering, and the engine switches that
// carry it to the engine. Plain C++ so that the Linux host and the Windows build share it; the
// platform supplies the data folder, the system version and the diagnostics sink.

#include <filesystem>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

enum class RenderingMode { Software, GpuTest, Hardware };

struct SystemVersion {
    unsigned long major = 0;
    unsigned long minor = 0;
};

class RenderingPlatform {
public:
    virtual ~RenderingPlatform() = default;
    // The folder that holds "gpu.conf" and "gpu.lock"; none when it cannot be determined, in
    // which case no file is read, written or deleted.
    virtual std::optional<std::filesystem::path> dataFolder() = 0;
    // The true Windows version; none when the system cannot tell it.
    virtual std::optional<SystemVersion> systemVersion() = 0;
    virtual void debugOutput(std::string_view line) = 0;
};

// Reads the rendering files once and decides; may write "gpu.lock" or delete both files.
RenderingMode ChooseRenderingMode(RenderingPlatform &platform);

// The line the host writes for the mode in force (software: after adding the switch).
std::string_view RenderingModeLine(RenderingMode mode);

// The text up to the first line feed (a carriage return right before it is dropped, as a
// text-mode read does), or "" when the file cannot be opened.
std::string ReadFirstLine(const std::filesystem::path &path);
// Creates or empties the file and writes the text; a failure is not reported.
void WriteTextFile(const std::filesystem::path &path, std::string_view text);

// Process environment access, so that the switch rules can be tested without touching it.
class EnvironmentAccess {
public:
    virtual ~EnvironmentAccess() = default;
    virtual std::optional<std::string> get(const std::string &name) const = 0;
    virtual void set(const std::string &name, const std::string &value) = 0;
    virtual void unset(const std::string &name) = 0;
};

// The real process environment (getenv/setenv, _putenv_s on Windows).
class ProcessEnvironment : public EnvironmentAccess {
public:
    std::optional<std::string> get(const std::string &name) const override;
    void set(const std::string &name, const std::string &value) override;
    void unset(const std::string &name) override;
};

// The engine reads its switches from a count variable and numbered variables.
inline constexpr const char *kEngineSwitchCountVariable = "DRAVIX_ENGINE_SWITCHES";
inline constexpr const char *kEngineSwitchVariablePrefix = "DRAVIX_ENGINE_SWITCH_";
inline constexpr const char *kSoftwareRenderingSwitch = "enable-software-rendering=true";

// Appends one "name=value" switch after those already set; returns its number.
long long AddEngineSwitch(EnvironmentAccess &env, const std::string &switchText);
// The switches as the engine reads them at its start, in order.
std::vector<std::string> ReadEngineSwitches(const EnvironmentAccess &env);
