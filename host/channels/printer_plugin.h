#pragma once
// The printing plug-in of the host: "printPdf" (asks the application for the document with
// "onLayout", spools it as PDF or, in raw mode, as ESC/POS, and reports "onCompleted" when the
// job has left the queue), "cancelPrintJob" by job name, and "listPrinters", over the spooler of
// print_spooler.h (CUPS on Linux, the Windows print spooler in dravix.exe).

#include "embedding/method_channel.h"

#include <QString>

#include <chrono>
#include <functional>
#include <memory>

inline constexpr const char *kPrintingPluginChannelName = "dravix/printing";
inline constexpr const char *kPrintingCallbackChannelName = "dravix/printing/callbacks";

// Installs the plug-in's handler on `messenger`; the handler lives as long as the messenger.
void InstallPrintingPlugin(Messenger &messenger);
