/*
 * Runs two side actions of the payment page: opening the cash drawer and planning shelves by hand.
 * Both are coroutines that check their inputs, wait on a service or dialog, and then make sure the
 * page still exists before touching it. The drawer action ends in a toast; the shelf action
 * collects lines, rules and the current plan from the state and writes an accepted plan back to
 * it. CashDrawerButton starts the first action and follows the state's busy flag.
 */
#include "payment/payment_page_actions.h"

#include "payment/order_payment_state.h"
#include "payment/payment_shelf_plan.h"

#include "core/debug_console.h"
#include "core/error_handlers.h"
#include "printing/cash_drawer.h"
#include "printing/print_service.h"
#include "shelving/shelf_allocation_plan.h"
#include "shelving/shelf_assign_dialog.h"
#include "shelving/shelf_service.h"
#include "ui/overlay.h"
#include "ui/palette.h"
#include "ui/screen_adapt.h"


QCoro::Task<> openCashDrawerFromPayment(QWidget *host, PrintService *printing, Messenger *messenger)
{
    QPointer<QWidget> shown(host);
    // The name is empty when there is no print service or no receipt printer is set; the request
    // is still made with it.
    const QString printer = printing ? printing->settings().receiptPrinterName.value_or(QString()) : QString();
    // A messenger passed by the caller wins, and the print service's own is the fallback.
    if (!messenger && printing)
        messenger = printing->messenger();
    std::optional<QString> failure;
    if (messenger) {
        auto opening = requestCashDrawerOpen(*messenger, printer);
        failure = co_await opening;
    } else {
        // No host channel at all: the same answers as a host without the method.
        Messenger none;
        // The local messenger lives in the coroutine frame, so it stays valid until the awaited
        // request has finished.
        auto opening = requestCashDrawerOpen(none, printer);
        failure = co_await opening;
    }
    // An empty optional means the drawer opened; otherwise it holds the reason, which is appended
    // to the toast.
    if (shown)
        Overlay::toast(shown, failure ? QStringLiteral("打开钱箱失败：") + *failure : QStringLiteral("钱箱已打开"));
}

QCoro::Task<> openShelfAllocation(QWidget *host, QPointer<OrderPaymentDialogState> state, ShelfService *shelves)
{
    QPointer<QWidget> shown(host);
    if (!state || !shown || !shelves)
        co_return;
    if (!state->orderLines || !state->orderLines->is_array() || state->orderLines->empty()) {
        Overlay::toast(shown, QStringLiteral("订单暂无明细数据"));
        co_return;
    }
    // The dialog starts from the page's present plan, occupied shelves and consecutive setting.
    // Lines without a shelf line id are left out, so it can receive fewer lines than the order
    // has.
    ShelfAssignInputs inputs;
    for (const Json &line : *state->orderLines)
        if (hasShelfLineId(line))
            inputs.orderLines.push_back(shelfLineOf(line));
    inputs.occupiedShelves = state->occupiedShelves;
    inputs.initialPlan = state->shelfPlan;
    inputs.contiguous = state->consecutiveShelving;
    // Rules are requested only when the state names a shop. An exception leaves the rule list
    // empty and the dialog opens all the same.
    if (shelves && !state->inputs().shopId.isEmpty()) {
        try {
            auto fetching = shelves->fetchShelfRules();
            const Json rules = co_await fetching;
            for (const Json &rule : rules)
                if (rule.is_object())
                    inputs.shelfRules.push_back(rule);
        } catch (const std::exception &e) {
            // Without rules the dialog still plans by number.
            debugConsole(QStringLiteral("0xSHELF_RULES: fetch failed: ") + exceptionText(e));
        }
    }
    // Fetching the rules may have taken a while, and the page or its state can be gone by now.
    if (!state || !shown)
        co_return;
    auto opening = ShelfAssignDialog::open(shown, std::move(inputs), shelves);
    const std::optional<ShelfAssignResult> result = co_await opening;
    // No result means no plan was returned, and the page keeps the one it had.
    if (result && state && shown)
        state->applyCustomShelfPlan(result->assignedSlots);
}

CashDrawerButton::CashDrawerButton(OrderPaymentDialogState *state, PrintService *printing, Messenger *messenger,
                                   QWidget *parent)
    : QPushButton(parent), m_state(state), m_printing(printing), m_messenger(messenger)
{
    // The glyph of the method "现金".
    for (const PaymentMethodInfo &method : builtInPaymentMethodList())
        if (method.name == QStringLiteral("现金"))
            setText(method.icon);
    setObjectName(QStringLiteral("paymentCashDrawer"));
    setToolTip(QStringLiteral("打开钱箱"));
    setCursor(Qt::PointingHandCursor);
    setFixedSize(rpx(34), rpx(34));
    setStyleSheet("QPushButton{background:@teal50;color:@teal700;border:1px solid @teal500;border-radius:6px;"_qss
                                 "font-weight:bold;font-size:%1px;}"
                                 "QPushButton:disabled{background:@grey200;color:@grey500;border-color:@grey400;}"_qss
                      .arg(sppx(16)));
    // The messenger is held as a plain pointer, unlike the state and the print service, so it must
    // outlive the button.
    connect(this, &QPushButton::clicked, this, [this] { spawnGuarded(openCashDrawerFromPayment(this, m_printing, m_messenger)); });
    // Disabling the button while the page is busy blocks taps during that time. The name refers to
    // this lambda, not to QWidget::update(), and the direct call below sets the initial state
    // before any signal arrives.
    auto update = [this] { setEnabled(m_state && !m_state->busy); };
    connect(state, &OrderPaymentDialogState::changed, this, update);
    update();
}
