/*
 * Decides at start-up how to render and passes engine switches through environment variables. The
 * decision comes from a setting file, a marker file that detects an unfinished GPU test, and the
 * system version as the fallback. The switches form a numbered list with a separate count, which
 * the adding and the reading function interpret through the same helper. File and environment
 * access are kept in small functions, with the platform supplied by the caller.
 */
#include "rendering_mode.h"

#include <algorithm>
#include <cerrno>
#include <cstdlib>
#include <fstream>
#include <system_error>

namespace {

const char *const kConfName = "gpu.conf";
const char *const kLockName = "gpu.lock";

// Versions up to 6.1 get software rendering; 6.2 and later get hardware. An unknown version is
// treated like a new one.
RenderingMode versionRule(RenderingPlatform &platform)
{
    const std::optional<SystemVersion> v = platform.systemVersion();
    if (v && (v->major < 6 || (v->major == 6 && v->minor <= 1))) {
        platform.debugOutput("[GPU] Windows 7 or older detected, defaulting to software rendering");
        return RenderingMode::Software;
    }
    platform.debugOutput("[GPU] Windows 8+ detected, defaulting to hardware rendering");
    return RenderingMode::Hardware;
}

// The count as the engine's start-up reads it: 0 when missing, empty or over 15 characters,
// otherwise the decimal number at the start of the text (0 when there is none).
long long switchCount(const EnvironmentAccess &env)
{
    const std::optional<std::string> raw = env.get(kEngineSwitchCountVariable);
    if (!raw || raw->empty() || raw->size() > 15)
        return 0;
    errno = 0;
    // Trailing text is ignored, so "12abc" counts as 12. A negative number is returned as it is,
    // and the callers handle it.
    const long long n = std::strtoll(raw->c_str(), nullptr, 10);
    return errno == ERANGE ? 0 : n;
}

} // namespace

RenderingMode ChooseRenderingMode(RenderingPlatform &platform)
{
    const std::optional<std::filesystem::path> folder = platform.dataFolder();
    if (!folder)
        return versionRule(platform);

    const std::filesystem::path conf = *folder / kConfName;
    const std::string setting = ReadFirstLine(conf);
    // The comparison is exact: other spellings, an empty file or a missing one lead to the version
    // rule.
    if (setting == "gpu")
        return RenderingMode::Hardware;
    if (setting == "gpu_test") {
        const std::filesystem::path lock = *folder / kLockName;
        std::error_code ec;
        const std::filesystem::file_status st = std::filesystem::status(lock, ec);
        // A status that cannot be read counts as no marker, because the error code form yields a
        // type that does not exist.
        if (!std::filesystem::exists(st) || std::filesystem::is_directory(st)) {
            // The marker is written before the test begins, so that a crash during the test leaves
            // it behind for the next start.
            WriteTextFile(lock, "1");
            return RenderingMode::GpuTest;
        }
        // The marker outlived its test run: that run crashed or was closed unconfirmed.
        std::filesystem::remove(conf, ec);
        // The setting goes first. If the process stopped between the two removals, a leftover
        // marker alone would be ignored, whereas a leftover setting would start the test again.
        std::filesystem::remove(lock, ec);
        platform.debugOutput("[GPU] GPU test crash detected, rolling back to software");
        return RenderingMode::Software;
    }
    return versionRule(platform);
}

std::string_view RenderingModeLine(RenderingMode mode)
{
    switch (mode) {
    case RenderingMode::GpuTest:
        return "[GPU] GPU test mode - hardware acceleration enabled";
    case RenderingMode::Hardware:
        return "[GPU] Hardware acceleration enabled (confirmed)";
    case RenderingMode::Software:
        break;
    }
    return "[GPU] Software rendering requested (CPU mode)";
}

std::string ReadFirstLine(const std::filesystem::path &path)
{
    std::ifstream in(path, std::ios::binary);
    if (!in)
        return {};
    std::string line;
    if (!std::getline(in, line))
        return {};
    // A carriage return is dropped only when a line feed followed it: "gpu\r\n" gives "gpu", but a
    // file ending in "gpu\r" keeps the return.
    if (!in.eof() && !line.empty() && line.back() == '\r')
        line.pop_back();
    return line;
}

void WriteTextFile(const std::filesystem::path &path, std::string_view text)
{
    std::ofstream out(path, std::ios::binary | std::ios::trunc);
    if (out)
        out.write(text.data(), static_cast<std::streamsize>(text.size()));
}

std::optional<std::string> ProcessEnvironment::get(const std::string &name) const
{
    const char *v = std::getenv(name.c_str());
    if (!v)
        return std::nullopt;
    return std::string(v);
}

void ProcessEnvironment::set(const std::string &name, const std::string &value)
{
#ifdef _WIN32
    _putenv_s(name.c_str(), value.c_str());
#else
    setenv(name.c_str(), value.c_str(), 1);
#endif
}

void ProcessEnvironment::unset(const std::string &name)
{
#ifdef _WIN32
    _putenv_s(name.c_str(), "");
#else
    unsetenv(name.c_str());
#endif
}

long long AddEngineSwitch(EnvironmentAccess &env, const std::string &switchText)
{
    const long long count = switchCount(env);
    // With no count the first switch gets number 1; with a count of 2 it gets 3. A negative count
    // restarts at 1. The 15-character limit on the count keeps the addition from overflowing.
    const long long number = count < 0 ? 1 : count + 1;
    // The switch is set before the count, so the count does not cover a number that is still
    // unset.
    env.set(kEngineSwitchVariablePrefix + std::to_string(number), switchText);
    env.set(kEngineSwitchCountVariable, std::to_string(number));
    return number;
}

std::vector<std::string> ReadEngineSwitches(const EnvironmentAccess &env)
{
    // A wild count must not make the engine walk a billion variables.
    const long long count = std::min<long long>(switchCount(env), 1024);
    std::vector<std::string> switches;
    for (long long i = 1; i <= count; ++i) {
        // Missing or empty entries are skipped, so a gap does not end the list but the result may
        // be shorter than the count.
        if (auto s = env.get(kEngineSwitchVariablePrefix + std::to_string(i)); s && !s->empty())
            switches.push_back(*s);
    }
    return switches;
}
