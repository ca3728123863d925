#include "engine_switches.h"

#include <QCoreApplication>

EngineSettings EngineSettingsFromSwitches(const std::vector<std::string> &switches)
{
    EngineSettings settings;
    for (const std::string &s : switches) {
        const auto eq = s.find('=');
        const std::string name = s.substr(0, eq);
        const std::string value = eq == std::string::npos ? std::string("true") : s.substr(eq + 1);
        if (name == "enable-software-rendering")
            settings.softwareRendering = value == "true";
    }
    return settings;
}

void ApplyEngineSettings(const EngineSettings &settings, EnvironmentAccess &env)
{
    if (settings.softwareRendering) {
        QCoreApplication::setAttribute(Qt::AA_UseSoftwareOpenGL, true);
        QCoreApplication::setAttribute(Qt::AA_UseDesktopOpenGL, false);
        if (!env.get(kSoftwareGlVariable)) {
            env.set(kSoftwareGlVariable, "1");
            env.set(kSoftwareGlMarker, "1");
        }
    } else {
        QCoreApplication::setAttribute(Qt::AA_UseSoftwareOpenGL, false);
        QCoreApplication::setAttribute(Qt::AA_UseDesktopOpenGL, true);
    }
}

void PreferChineseFonts(EnvironmentAccess &env)
{
    if (!env.get(kFontLanguageVariable))
        env.set(kFontLanguageVariable, "zh-cn");
}

EngineEnvironmentScope::EngineEnvironmentScope(EnvironmentAccess &env)
    : m_env(env)
    , m_count(env.get(kEngineSwitchCountVariable))
{
}

void EngineEnvironmentScope::dropInherited()
{
    if (m_env.get(kSoftwareGlMarker)) {
        m_env.unset(kSoftwareGlVariable);
        m_env.unset(kSoftwareGlMarker);
    }
}

void EngineEnvironmentScope::restoreSwitches()
{
    if (m_addedSwitch <= 0)
        return;
    m_env.unset(kEngineSwitchVariablePrefix + std::to_string(m_addedSwitch));
    if (m_count)
        m_env.set(kEngineSwitchCountVariable, *m_count);
    else
        m_env.unset(kEngineSwitchCountVariable);
    m_addedSwitch = 0;
}
