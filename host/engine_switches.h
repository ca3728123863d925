#pragma once
// The engine's start: it reads its switches from the environment and turns them into Qt's
// settings, which only count before the QApplication (Qt attributes) or before the first window
// (the composition of the windows) exists.

#include "host/core/rendering_mode.h"

#include <optional>
#include <string>
#include <vector>

// What the engine makes of its switches.
struct EngineSettings {
    bool softwareRendering = false;
};
EngineSettings EngineSettingsFromSwitches(const std::vector<std::string> &switches);

// Sets the Qt attributes and how the windows are composed: with hardware rendering Qt is asked
// to compose and flush every widget window's backing store through its RHI (Direct3D 11 on
// Windows, OpenGL elsewhere); software rendering keeps the raster backing store (and, on Linux,
// sets Mesa's software rasteriser for this process). Call before the QApplication is constructed.
void ApplyEngineSettings(const EngineSettings &settings, EnvironmentAccess &env);

// The RHI backend that composes the windows: "Direct3D 11" on Windows, "OpenGL" elsewhere.
const char *WindowRhiBackendName();

// After the QApplication exists and before the first window: when hardware composition was
// asked for, creates the backend and the compositor's pipeline once and, when that works, sets
// Qt's switch (read when the first window is made). When they cannot be created here (no
// graphics device, no OpenGL, shaders the system cannot compile, a platform without RHI
// windows) the request is withdrawn, so the windows stay on the raster path, and the line that
// says so comes back. Empty when there is nothing to report.
std::string ConfirmWindowComposition(EnvironmentAccess &env);

// Once the first window exists: Qt has read the request, so it leaves the environment, and a
// program this one starts decides its own composition.
void ForgetWindowCompositionRequest(EnvironmentAccess &env);

class QWidget;
// The "[GPU]" line that names what draws the shown window: the RHI backend and its device, or
// the raster backing store.
std::string DescribeWindowComposition(const QWidget &window);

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
    // Drops a rasteriser variable or a composition request that an earlier dravix set and a
    // child inherited.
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
// Qt's own switch for RHI-composed widget windows, its backend, and the host's mark on them.
inline constexpr const char *kWidgetsRhiVariable = "QT_WIDGETS_RHI";
inline constexpr const char *kWidgetsRhiBackendVariable = "QT_WIDGETS_RHI_BACKEND";
inline constexpr const char *kWidgetsRhiMarker = "DRAVIX_HOST_SET_WIDGETS_RHI";
