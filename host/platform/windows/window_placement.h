#pragma once
// Where the main window starts on Windows: the logical rectangle scaled by the DPI of the
// monitor nearest to its origin.

#include "host/core/startup_rules.h"

// The DPI of the monitor nearest to the point (per-monitor when the system offers it, looked
// up at run time; the system DPI otherwise; 96 when neither answers).
unsigned MonitorDpiAt(int x, int y);

WindowRect MainWindowDeviceRect(const WindowRect &logical = kMainWindowLogicalRect);
