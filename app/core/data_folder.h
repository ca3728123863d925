#pragma once
// The one rule for the data folder, which the host reads before Qt starts (its rendering files)
// and the application writes (the same files, its logs and database): plain C++, header only,
// so that both sides include it. "com.quellark.dravix" under LOCALAPPDATA when that is set and
// not empty; elsewhere than on Windows, without it, under the XDG data home (an absolute
// XDG_DATA_HOME, else ~/.local/share).

#include <optional>
#include <string>

inline constexpr const char *kDataFolderName = "com.quellark.dravix";

// `variable(name)` is a variable's value, none when unset. The paths use '/' and keep the
// variables' encoding; none when nothing fits.
template <class Lookup>
std::optional<std::string> xdgDataHomeFrom(const Lookup &variable)
{
    // The XDG rules ignore a relative XDG_DATA_HOME.
    if (std::optional<std::string> xdg = variable("XDG_DATA_HOME"); xdg && !xdg->empty() && xdg->front() == '/')
        return xdg;
    if (std::optional<std::string> home = variable("HOME"); home && !home->empty())
        return *home + "/.local/share";
    return std::nullopt;
}

template <class Lookup>
std::optional<std::string> dataFolderFrom(const Lookup &variable)
{
    if (std::optional<std::string> local = variable("LOCALAPPDATA"); local && !local->empty())
        return *local + '/' + kDataFolderName;
#if defined(_WIN32)
    return std::nullopt;
#else
    if (std::optional<std::string> base = xdgDataHomeFrom(variable))
        return *base + '/' + kDataFolderName;
    return std::nullopt;
#endif
}
