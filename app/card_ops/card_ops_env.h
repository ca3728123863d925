#pragma once
// What the card dialogs of the member desk work with: the server client of the moment, the
// current shop, the print service for vouchers and receipts (none: nothing is printed) and the
// pole display. The composition root fills it; tests fill it with their fakes.

#include "payment/order_payment_state.h" // PaymentTickerFactory
#include "server/api_service.h"

#include <QString>

#include <functional>

class CurrentShopProvider;
class PrintService;

struct CardOpsEnv {
    ApiClientAccess client;
    CurrentShopProvider *shop = nullptr;
    PrintService *print = nullptr;
    std::function<void(double amount, QString lamp)> showPoleAmount;
    bool largePrint = false;
    // The 1 s steps of the SMS resend countdowns; none: a Qt timer.
    PaymentTickerFactory codeTicker;
};
