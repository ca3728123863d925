#pragma once
// The engine's start on Linux: it reads its switches from the environment and turns them into
// Qt attributes, which only count before the QApplication exists.

#include "host/core/rendering_mode.h"

#include <optional>
#include <string>
#include <vector>

// What the engine makes of its switches.
struct EngineSettings {
    bool softwareRendering = false;
};
EngineSettings EngineSettingsFromSwitches(const std::vector<std::string> &switches);

// Sets the Qt attributes (and, for software rendering, Mesa's software rasteriser for this
// process). Call before the QApplication is constructed.
void ApplyEngineSettings(const EngineSettings &settings, EnvironmentAccess &env);

// Every text of the till is Chinese: unless the user set FC_LANG, fontconfig matches fonts as for
// Simplified Chinese whatever the machine's locale, so CJK text takes its Chinese glyph forms (not
// the Japanese ones a C locale falls back to) and one family serves Latin and CJK text alike, as
// on a Chinese desktop. Call before the QApplication is constructed.
void PreferChineseFonts(EnvironmentAccess &env);

// Takes back from the environment what this start added for its own engine (the switch it
// appended, the rasteriser variable it set), so that a dravix started from this process decides
// its rendering afresh instead of inheriting software rendering.
class EngineEnvironmentScope {
public:
    explicit EngineEnvironmentScope(EnvironmentAccess &env);
    // Drops a rasteriser variable that an earlier dravix set and a child inherited.
    void dropInherited();
    void noteAddedSwitch(long long number) { m_addedSwitch = number; }
    // Restores the switch variables; the engine has read them by now.
    void restoreSwitches();

private:
    EnvironmentAccess &m_env;
    std::optional<std::string> m_count;
    long long m_addedSwitch = 0;
};

inline constexpr const char *kSoftwareGlVariable = "LIBGL_ALWAYS_SOFTWARE";
inline constexpr const char *kSoftwareGlMarker = "DRAVIX_HOST_SET_LIBGL_SOFTWARE";
inline constexpr const char *kFontLanguageVariable = "FC_LANG";
