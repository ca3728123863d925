#include "engine_switches.h"

#include <QBackingStore>
#include <QCoreApplication>
#include <QGuiApplication>
#include <QWidget>

#include <qpa/qplatformbackingstore.h>
#include <qpa/qplatformintegration.h>
#include <private/qguiapplication_p.h>
#include <private/qrhi_p.h>
#include <private/qwidget_p.h>
#ifdef Q_OS_WIN
#include <private/qrhid3d11_p.h>
#else
#include <QOffscreenSurface>
#include <private/qrhigles2_p.h>
#endif

#include <memory>

namespace {

#ifdef Q_OS_WIN
constexpr const char *kRhiBackend = "d3d11";
#else
constexpr const char *kRhiBackend = "opengl";
#endif

void withdrawCompositionRequest(EnvironmentAccess &env)
{
    env.unset(kWidgetsRhiVariable);
    env.unset(kWidgetsRhiBackendVariable);
    env.unset(kWidgetsRhiMarker);
}

// What Qt does when it composes the first window, once: a backend that fails there leaves a
// window whose every flush fails.
bool rhiBackendCanBeCreated()
{
    QPlatformIntegration *integration = QGuiApplicationPrivate::platformIntegration();
    if (!integration || !integration->hasCapability(QPlatformIntegration::RhiBasedRendering))
        return false;
#ifdef Q_OS_WIN
    QRhiD3D11InitParams params;
    return QRhi::probe(QRhi::D3D11, &params);
#else
    QRhiGles2InitParams params;
    const std::unique_ptr<QOffscreenSurface> surface(QRhiGles2InitParams::newFallbackSurface());
    params.fallbackSurface = surface.get();
    return QRhi::probe(QRhi::OpenGLES2, &params);
#endif
}

} // namespace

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
        withdrawCompositionRequest(env);
    } else {
        QCoreApplication::setAttribute(Qt::AA_UseSoftwareOpenGL, false);
        QCoreApplication::setAttribute(Qt::AA_UseDesktopOpenGL, true);
        // Qt's switch itself is set once the backend has been created (ConfirmWindowComposition).
        withdrawCompositionRequest(env);
        env.set(kWidgetsRhiMarker, "1");
    }
}

const char *WindowRhiBackendName()
{
#ifdef Q_OS_WIN
    return "Direct3D 11";
#else
    return "OpenGL";
#endif
}

std::string ConfirmWindowComposition(EnvironmentAccess &env)
{
    if (!env.get(kWidgetsRhiMarker))
        return {};
    if (rhiBackendCanBeCreated()) {
        env.set(kWidgetsRhiVariable, "1");
        env.set(kWidgetsRhiBackendVariable, kRhiBackend);
        return {};
    }
    withdrawCompositionRequest(env);
    return std::string("[GPU] ") + WindowRhiBackendName()
        + " cannot be created here, falling back to software composition (raster)";
}

void ForgetWindowCompositionRequest(EnvironmentAccess &env)
{
    if (env.get(kWidgetsRhiMarker))
        withdrawCompositionRequest(env);
}

std::string DescribeWindowComposition(const QWidget &window)
{
    QBackingStore *store = window.backingStore();
    QPlatformBackingStore *platformStore = store ? store->handle() : nullptr;
    QRhi *rhi = platformStore ? platformStore->rhi() : nullptr;
    // Whether the window's flushes go to the RHI compositor, decided when its native window was
    // made.
    const bool composed = QWidgetPrivate::get(&window)->usesRhiFlush;
    if (!rhi || !composed)
        return "[GPU] Window composition: raster (software backing store)";
    std::string line = std::string("[GPU] Window composition: QRhi ") + rhi->backendName();
    const QByteArray device = rhi->driverInfo().deviceName;
    if (!device.isEmpty())
        line += " on " + device.toStdString();
    return line;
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
    ForgetWindowCompositionRequest(m_env);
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
