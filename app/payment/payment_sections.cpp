/*
 * Builds the payment page's sections around one shared state object, which is how they see each
 * other's changes, and places them in the page's slots. It then sets two hooks that can be called
 * later, when the page may be gone. The submission awaits the supplement hook before it sends a
 * payment.
 */
#include "payment/payment_sections.h"

#include "payment/order_detail_panel.h"
#include "payment/order_payment_page.h"
#include "payment/order_status_options.h"
#include "payment/order_tag_section.h"
#include "payment/payment_method_section.h"
#include "payment/payment_page_actions.h"
#include "payment/payment_summary_section.h"
#include "payment/promotion_panel.h"
#include "payment/split_payment_panel.h"

#include <QPointer>

void installPaymentSections(OrderPaymentDialog &page, OrderStatusOptionsProvider *statusOptions)
{
    OrderPaymentDialogState *state = &page.state();
    const OrderPaymentEnv &env = page.env();
    if (!statusOptions) {
        ApiClient *api = env.api;
        // The page becomes the parent and deletes this provider; a provider passed in stays with
        // its owner.
        statusOptions = new OrderStatusOptionsProvider([api] { return api; }, env.shop, &page);
    }
    // Created first because the summary section takes the button in.
    auto *drawer = new CashDrawerButton(state, env.printing, env.messenger);
    page.addSection(PaymentSlot::summary, new PaymentSummarySection(state, drawer));
    page.addSection(PaymentSlot::balanceNotice, new PaymentBalanceNotice(state));
    page.addSection(PaymentSlot::details, new OrderDetailSection(state, env.printing));
    page.addSection(PaymentSlot::tags, new OrderTagSection(state, statusOptions));
    page.addSection(PaymentSlot::methods, new PaymentMethodSection(state));
    page.addSection(PaymentSlot::split, new SplitPaymentPanel(state));
    page.addSection(PaymentSlot::titleActions, new OnceDiscountButton(state));
    page.addSection(PaymentSlot::promotions, buildPromotionPanel(page));

    QPointer<OrderPaymentDialog> self(&page);
    ShelfService *shelves = env.shelves;
    page.openShelfAllocation = [self, shelves]() -> QCoro::Task<> {
        // A vanished page is passed on as a null page and a null state, never as a dangling
        // pointer.
        return openShelfAllocation(self, self ? &self->state() : nullptr, shelves);
    };
    page.confirmSupplementCollected = [self](double amount) {
        return confirmSupplementCollected(self, amount, self && self->inputs().largePrint);
    };
}
