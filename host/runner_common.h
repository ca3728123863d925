#pragma once
// The steps of RunnerMain that the Linux and the Windows start-up share: the rendering choice
// before the QApplication exists, the main window and the application's start in it.

#include "host/core/rendering_mode.h"

#include <memory>
#include <optional>
#include <string>
#include <vector>

class EngineEnvironmentScope;
class HostWindow;

// Chooses the rendering mode, adds the software switch when it is chosen, writes the "[GPU]"
// line and sets the engine's attributes from its switches. Before the QApplication exists.
RenderingMode SettleRenderingMode(EnvironmentAccess &env, RenderingPlatform &platform, EngineEnvironmentScope &scope);

// The id that DRAVIX_WAIT_FOR_PID names (taken out of the environment, so that a process this
// one starts does not wait too); none when unset, not a positive number or this process's own.
std::optional<long> TakeReplacedProcessId(EnvironmentAccess &env, long ownId);

// Writes one line to standard error at once.
void HostDiagnostic(const char *line);

// The main window on the entry arguments, created (still hidden) with its camera channel, the
// loop ending when it goes; null when it cannot be created.
std::unique_ptr<HostWindow> CreateMainWindow(const std::vector<std::string> &arguments);

// Installs the factory of secondary windows, starts the application in the window and asks for
// its first frame.
void StartApplication(HostWindow &window);
