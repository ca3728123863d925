#pragma once
// Asks the host program to pulse the cash drawer of the receipt printer, on the host's printer
// channel. The result is none when the drawer opened, else the text to show the cashier.

#include "embedding/method_channel.h"

#include <QString>

#include <QCoro/QCoroTask>

#include <optional>

inline constexpr const char *kHostPrinterChannel = "com.qiv.pos/printer";

QCoro::Task<std::optional<QString>> requestCashDrawerOpen(Messenger &messenger, QString printerName);
