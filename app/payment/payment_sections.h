#pragma once
// Puts the sections of the payment page into its slots: the summary with the cash-drawer button,
// the balance notice, the order tags, the payment methods, the split panel and the one-off
// discount button; and sets the page's hooks for the shelf button and the supplement reminder.

class OrderPaymentDialog;
class OrderStatusOptionsProvider;

// `statusOptions`: the app-wide tag options; without them the page loads its own once.
void installPaymentSections(OrderPaymentDialog &page, OrderStatusOptionsProvider *statusOptions = nullptr);
