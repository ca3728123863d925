#pragma once
// The server-to-till commands of the main application: the "print_receipt" executor that
// reprints an order's intake receipt, and the session hooks that register the till and start
// and stop the command poller with the login.

#include "server/till_command_poller.h"

#include <QCoro/QCoroTask>
#include <QString>

#include <functional>
#include <optional>

class AppScope;
class PrintService;
class CurrentShopProvider;
class SessionServices;

struct PrintResult {
    bool ok = false;
    std::optional<QString> message;
};

// Reprints the customer copy (and the store copy when it is switched on) of an order's intake
// receipt; never throws.
QCoro::Task<PrintResult> reprintReceiptForCommand(PrintService *service, QString orderId,
                                                  std::optional<QString> orderNumber);

// The "print_receipt" executor over the print service that `printing` gives when it runs.
PosCommandExecutor printReceiptExecutor(CurrentShopProvider *currentShop, std::function<PrintService *()> printing);
void registerPrintReceiptExecutor(PosCommandPoller &poller, CurrentShopProvider *currentShop,
                                  std::function<PrintService *()> printing);

// Builds the scope's poller and fills the session's hooks: registration after a login or a
// restored session, the executor, the REST transport and the start on login, the stop on logout
// and expiry.
void installTillCommands(AppScope &scope);
