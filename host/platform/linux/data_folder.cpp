#include "data_folder.h"

#include <cstdio>

namespace {
std::optional<std::string> nonEmpty(const EnvironmentAccess &env, const char *name)
{
    std::optional<std::string> v = env.get(name);
    if (v && v->empty())
        v.reset();
    return v;
}
} // namespace

std::optional<std::filesystem::path> LinuxDataFolder(const EnvironmentAccess &env)
{
    if (auto local = nonEmpty(env, "LOCALAPPDATA"))
        return std::filesystem::path(*local) / kDataFolderName;
    // The XDG rules ignore a relative XDG_DATA_HOME.
    if (auto xdg = nonEmpty(env, "XDG_DATA_HOME"); xdg && std::filesystem::path(*xdg).is_absolute())
        return std::filesystem::path(*xdg) / kDataFolderName;
    if (auto home = nonEmpty(env, "HOME"))
        return std::filesystem::path(*home) / ".local" / "share" / kDataFolderName;
    return std::nullopt;
}

std::optional<std::filesystem::path> LinuxInstanceFolder(const EnvironmentAccess &env)
{
    if (auto runtime = nonEmpty(env, "XDG_RUNTIME_DIR"); runtime && std::filesystem::path(*runtime).is_absolute())
        return std::filesystem::path(*runtime);
    return LinuxDataFolder(env);
}

void LinuxRenderingPlatform::debugOutput(std::string_view line)
{
    std::fprintf(stderr, "%.*s\n", static_cast<int>(line.size()), line.data());
    std::fflush(stderr);
}
