#pragma once
// The entry of the application library. The host calls it once per engine (window) after the
// QApplication exists; it returns when the start-up has handed the window its root widget.

#include "app/app_export.h"

#include <QString>

#include <functional>

class Engine;
class QWidget;

DRAVIX_APP_EXPORT void appMain(Engine &engine);
// The entry of a secondary window ("multi_window", id, JSON) opened inside a running process.
DRAVIX_APP_EXPORT void appSecondaryWindowMain(Engine &engine);
// The host's way of making a secondary top-level window (it returns the window, still hidden,
// with the application started in it). Installed in this library's multi-window facility.
DRAVIX_APP_EXPORT void installSecondaryWindowFactory(std::function<QWidget *(qint64 windowId, const QString &argumentsText)> factory);
