/*
 * Holds the start-up steps around the engine's creation. The rendering mode is settled through
 * environment switches before the application object exists; the main window is created
 * afterwards, and then the application is started in it. Secondary windows come from a factory
 * registered just before the application runs, and they delete themselves once their host window
 * is gone.
 */
#include "runner_common.h"

#include "engine_switches.h"
#include "host_window.h"
#include "channels/camera_channel.h"
#include "modules/module_devices.h"

#include "host/core/startup_rules.h"

#ifdef Q_OS_WIN
#include "host/platform/windows/camera_source_windows.h"
#include "host/platform/windows/windows_rendering.h"
#else
#include "platform/linux/data_folder.h"
#endif

#include "app/app_entry.h"
#include "app/personal/gpu_config.h"

#include <QCoreApplication>
#include <QStringList>

#include <cstdio>
#include <cstdlib>
#include <exception>
#include <stdexcept>

namespace {

// The rendering lines go where the rendering choice writes its own.
void renderingLine(const std::string &line)
{
#ifdef Q_OS_WIN
    WindowsRenderingPlatform().debugOutput(line);
#else
    const ProcessEnvironment env;
    LinuxRenderingPlatform(env).debugOutput(line);
#endif
}

// A secondary window (the customer display) is a second top-level window of this process.
QWidget *createSecondaryWindow(qint64 windowId, const QString &argumentsText)
{
    auto *secondary = new HostWindow({QStringLiteral("multi_window"), QString::number(windowId), argumentsText}, true);
    if (!secondary->createHostWindow()) {
        // Nothing else owns the window yet, so it is deleted here before the throw.
        delete secondary;
        throw std::runtime_error("the secondary window could not be created");
    }
    // Queued, so the deletion happens from the event loop and not while the window is still
    // emitting the signal.
    QObject::connect(secondary, &HostWindow::hostDestroyed, secondary, &QObject::deleteLater, Qt::QueuedConnection);
    appSecondaryWindowMain(*secondary);
    secondary->requestFirstFrame();
    return secondary;
}

} // namespace

RenderingMode SettleRenderingMode(EnvironmentAccess &env, RenderingPlatform &platform, EngineEnvironmentScope &scope)
{
    const RenderingMode mode = ChooseRenderingMode(platform);
    if (mode == RenderingMode::Software)
        scope.noteAddedSwitch(AddEngineSwitch(env, kSoftwareRenderingSwitch));
    platform.debugOutput(RenderingModeLine(mode));
    // Reads the switches back after the addition above, so the settings include software rendering
    // when it was chosen.
    ApplyEngineSettings(EngineSettingsFromSwitches(ReadEngineSwitches(env)), env);
    return mode;
}

std::optional<long> TakeReplacedProcessId(EnvironmentAccess &env, long ownId)
{
    const std::optional<std::string> text = env.get(kRestartWaitPidVariable);
    if (!text)
        return std::nullopt;
    // Removed even when the value proves unusable, so processes started later do not inherit it.
    env.unset(kRestartWaitPidVariable);
    // Text without a leading number gives 0, which the next check rejects along with negative ids
    // and this process's own; "123" gives 123.
    const long id = std::strtol(text->c_str(), nullptr, 10);
    if (id <= 0 || id == ownId)
        return std::nullopt;
    return id;
}

void HostDiagnostic(const char *line)
{
    std::fprintf(stderr, "%s\n", line);
    std::fflush(stderr);
}

std::unique_ptr<HostWindow> CreateMainWindow(const std::vector<std::string> &arguments)
{
    QStringList entryArguments;
    for (const std::string &a : arguments)
        entryArguments << QString::fromStdString(a);
    ProcessEnvironment env;
    if (const std::string line = ConfirmWindowComposition(env); !line.empty())
        renderingLine(line);
    auto window = std::make_unique<HostWindow>(entryArguments, HasArgument(arguments, kMultiWindowArgument));
    const bool created = window->createHostWindow();
    // Comes before the check of created, so the request is cleared on failure too.
    ForgetWindowCompositionRequest(env);
    if (!created) {
        HostDiagnostic("dravix: the main window could not be created");
        return nullptr;
    }
    // What draws the window once it shows: after the window's own first-frame step.
    window->onNextFrame([shown = window.get()] { renderingLine(DescribeWindowComposition(*shown)); });
    // DirectShow on Windows; elsewhere Qt Multimedia, loaded on the first call.
#ifdef Q_OS_WIN
    installCameraChannel(*window, std::make_unique<DirectShowFrameSource>());
#else
    installCameraChannel(*window, std::make_unique<ModuleCameraFrameSource>());
#endif
    // Queued, so a window destroyed before the loop starts still ends the program: the quit is
    // delivered once the loop runs, whereas a direct call before it would have no effect.
    QObject::connect(window.get(), &HostWindow::hostDestroyed, QCoreApplication::instance(), &QCoreApplication::quit,
                     Qt::QueuedConnection);
    return window;
}

void StartApplication(HostWindow &window)
{
    // Registered before appMain, so the factory is in place if the application opens a secondary
    // window while starting.
    installSecondaryWindowFactory(createSecondaryWindow);
    try {
        appMain(window);
    } catch (const std::exception &e) {
        // The exception stops here: the first frame is still requested and the caller goes on to
        // its event loop.
        std::fprintf(stderr, "dravix: the application failed to start: %s\n", e.what());
    }
    window.requestFirstFrame();
}
