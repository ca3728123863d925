#pragma once
// What the card dialogs of the member desk work with: the server client of the moment, the
// current shop, the print service for vouchers and receipts (none: nothing is printed), the
// pole display, the customer display and the ticks of countdowns. The composition root fills
// it; tests fill it with their fakes.

#include "core/display_flags.h"
#include "core/ticker.h"
#include "server/api_service.h"

#include <QString>

#include <functional>

class CurrentShopProvider;
class CustomerDisplay;
class PrintService;

struct CardOpsEnv {
    ApiClientAccess client;
    CurrentShopProvider *shop = nullptr;
    PrintService *print = nullptr;
    std::function<void(double amount, QString lamp)> showPoleAmount;
    // The app's large-print mode (none: off), read as a dialog opens.
    ElderModeNotifier *elderMode = nullptr;
    bool largePrint() const { return elderMode && elderMode->value(); }
    // The customer display the card issue prompts for the card password on (none: no prompt).
    CustomerDisplay *display = nullptr;
    // The 1 s steps of the dialogs' countdowns (SMS resend, promo reservation); none: a Qt timer.
    TickerFactory ticker;
};
