/*
 * Picks the folders for data and for the instance lock from the environment, and writes debug
 * lines to standard error. The folders are only worked out here, not created.
 */
#include "data_folder.h"

#include <cstdio>

namespace {
// A variable set to an empty string counts as unset.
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
    const std::optional<std::string> folder = dataFolderFrom([&env](const char *name) { return env.get(name); });
    if (!folder)
        return std::nullopt;
    return std::filesystem::path(*folder).lexically_normal();
}

std::optional<std::filesystem::path> LinuxInstanceFolder(const EnvironmentAccess &env)
{
    // A relative runtime folder is ignored, as it would depend on the working directory.
    if (auto runtime = nonEmpty(env, "XDG_RUNTIME_DIR"); runtime && std::filesystem::path(*runtime).is_absolute())
        return std::filesystem::path(*runtime);
    return LinuxDataFolder(env);
}

void LinuxRenderingPlatform::debugOutput(std::string_view line)
{
    // The view need not end in a zero byte, so its length bounds the print.
    std::fprintf(stderr, "%.*s\n", static_cast<int>(line.size()), line.data());
    std::fflush(stderr);
}
