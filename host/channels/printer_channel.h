#pragma once
// The host's printer channel "com.qiv.pos/printer": "openCashDrawer" pulses the drawer of the
// named printer with a raw job through the system's spooler (SpoolerCashDrawerPulse).

#include "host/channels/printer_pulse.h"

#include "embedding/method_channel.h"

#include <functional>
#include <string>

// Sends the 5 pulse bytes to the printer; false with a Chinese message when it did not.
using CashDrawerPulseFn = std::function<bool(const std::string &printerUtf8, const DrawerPulseArgs &, std::string &message)>;

// The arguments as the channel reads them: "printer" when a text, the three numbers when each
// is a 32-bit integer, defaults for the rest.
struct OpenDrawerRequest {
    QString printer;
    DrawerPulseArgs pulse;
};
OpenDrawerRequest ReadOpenDrawerArguments(const QVariant &arguments);

MethodHandler PrinterChannelHandler(CashDrawerPulseFn pulse);
