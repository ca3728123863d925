// IntakeTabState::submitOrder: the cart becomes an order on the server, the tab starts over for
// the next customer, and the new order goes on to its photos, its shelves and the payment page.
#include "intake_tab/intake_submission.h"

#include "camera/camera_services.h"
#include "core/debug_console.h"
#include "core/error_handlers.h"
#include "core/lenient_json.h"
#include "customer_display/pole_display.h"
#include "intake_tab/intake_api.h"
#include "intake_tab/intake_tab_state.h"
#include "intake_tab/order_submission_body.h"
#include "intake_tab/payment_hand_off.h"
#include "server/api_client.h"
#include "server/api_error.h"
#include "server/current_shop_provider.h"
#include "shelving/shelf_allocation_plan.h"
#include "shelving/shelf_assign_dialog.h"
#include "shelving/shelf_service.h"

#include <exception>

namespace {

// The fallback is a function-local static with no hook set, so callers always get a reference that
// outlives them. They only test the single hook they need and use the real neighbour when that one
// is empty.
const IntakeSubmissionHooks &hooksOf(const IntakeTabState &state)
{
    static const IntakeSubmissionHooks none;
    return state.env().submission ? *state.env().submission : none;
}

// Meant only for the time after the server has accepted the order. The log keeps the same number
// and detail as the toast, so a failure can still be traced once the toast has gone.
void reportCreatedOrderFailure(const IntakeTabState &state, const QString &orderNumber, const QString &detail)
{
    debugConsole(QStringLiteral("[Intake] order %1 created, later step failed: %2").arg(orderNumber, detail));
    state.showToast(createdOrderFailureText(orderNumber, detail));
}

// Both arguments are taken by value because they are moved into whichever receiver is used. The
// upload is started and not awaited, so the caller goes on to the shelves without waiting for it.
// Without a camera the photos are only counted in the log and the order continues.
void queueOrderPhotos(const IntakeTabState &state, std::vector<std::pair<QString, QString>> photos, QString orderId)
{
    const IntakeSubmissionHooks &hooks = hooksOf(state);
    if (hooks.queuePhotos) {
        hooks.queuePhotos(std::move(photos), std::move(orderId));
        return;
    }
    CameraServices *camera = state.env().garments.camera;
    if (!camera) {
        debugConsole(QStringLiteral("[Intake] no camera services: %1 photos not queued").arg(photos.size()));
        return;
    }
    spawnGuarded(camera->uploadQueue().enqueueAndUpload(std::move(photos), std::move(orderId)));
}

void showPole(const IntakeTabState &state, double amount)
{
    const IntakeSubmissionHooks &hooks = hooksOf(state);
    if (hooks.showPoleAmount)
        hooks.showPoleAmount(amount, QStringLiteral("收款"));
    else
        showPoleAmount(amount, QStringLiteral("收款"));
}

// The payment page runs on its own; when it closes, whatever its outcome, the pole display clears.
QCoro::Task<> runPaymentPage(PaymentHandOffHook hook, PaymentHandOff handOff, std::function<void()> clearPole,
                             QPointer<IntakeTabState> state)
{
    // Copied before handOff is moved into the hook, because the handler below still has to name
    // the order.
    const QString orderNumber = handOff.orderNumber;
    try {
        auto page = hook(std::move(handOff));
        co_await page;
    } catch (...) {
        const QString detail = errorText(std::current_exception(), QStringLiteral("未知错误"), ErrorTextFrom::serverOrOwn);
        // The payment page can stay open longer than the tab lives. With no living tab there is
        // nowhere to show a toast, so the failure goes to the log alone.
        if (state && state->alive())
            reportCreatedOrderFailure(*state, orderNumber, detail);
        else
            debugConsole(QStringLiteral("[Intake] payment page of order %1 failed: %2").arg(orderNumber, detail));
    }
    // Reached after success and failure alike, since the handler above swallows every exception.
    // An early return added before this point would leave the amount on the pole.
    if (clearPole)
        clearPole();
    else
        clearPoleDisplay();
}

// A missing order, a missing id and a null id all give an empty string.
QString idOf(const Json &order)
{
    if (!order.is_object())
        return {};
    const auto it = order.find("id");
    return it == order.end() || it->is_null() ? QString() : jsonTextForm(*it);
}

} // namespace

QString createdOrderFailureText(const QString &orderNumber, const QString &detail)
{
    return QStringLiteral("订单已创建（单号：%1），后续处理出错：%2。请勿重复提交，可在订单页继续处理")
        .arg(orderNumber, detail);
}

ShelfStepPlan planOrderShelves(const Json &orderLines, const Json &rules, const Json &occupiedShelves)
{
    ShelfStepPlan step;
    step.inputs.orderLines = planningLinesOf(orderLines);
    // Anything but an array counts as having no rules, which leads to the default plan below.
    step.inputs.shelfRules = rules.is_array() ? rules : Json::array();
    step.inputs.contiguous = true;
    Json occupied = Json::array();
    if (occupiedShelves.is_array())
        for (const Json &entry : occupiedShelves)
            occupied.push_back(occupiedPositionMap(entry));
    step.inputs.occupiedShelves = occupied;

    // Two cases end in the default plan: a shop without rules, and rules that produce no entry for
    // these lines. In both, rulePlan is empty.
    const Json rulePlan = step.inputs.shelfRules.empty() ? Json::array()
                                                         : planShelfAllocation(step.inputs.shelfRules, step.inputs.orderLines);
    if (!rulePlan.empty()) {
        step.initialPlan = planFromMaps(rulePlan);
    } else {
        int skipped = 0;
        const QSet<int> taken = occupiedPositionSet(occupied, &skipped);
        if (skipped > 0)
            debugConsole(QStringLiteral("[Intake] %1 occupied entries without a position skipped").arg(skipped));
        step.initialPlan = planDefaultShelfAllocation(taken, step.inputs.orderLines);
    }
    // The plan is stored twice: the copy in inputs goes to the dialog, while step.initialPlan
    // stays behind as the baseline for shelfPlanChanged.
    step.inputs.initialPlan = step.initialPlan;
    return step;
}

// An unconfirmed dialog counts as unchanged. The two plans are compared by their allocation
// signatures, not entry by entry.
bool shelfPlanChanged(const QList<ShelfAllocationEntry> &initialPlan, const std::optional<ShelfAssignResult> &result)
{
    return result && allocationSignature(result->assignedSlots) != allocationSignature(initialPlan);
}

// The two loads fail independently: if the rules cannot be fetched, the occupied list is still
// asked for, and the default plan then avoids the taken positions. The order lines are taken by
// value so that they stay in the coroutine across its waits.
QCoro::Task<ShelfStepResult> arrangeOrderShelves(QPointer<IntakeTabState> state, Json orderLines)
{
    if (!state)
        co_return ShelfStepResult{};
    Json rules = Json::array();
    try {
        auto asked = state->api().fetchShelfRules();
        rules = co_await asked;
        debugConsole(QStringLiteral("0xSHELF_RULES: %1 rules loaded").arg(rules.size()));
    } catch (...) {
        rules = Json::array();
    }
    if (!state)
        co_return ShelfStepResult{};
    Json occupied = Json::array();
    try {
        auto asked = state->api().fetchOccupiedShelves();
        occupied = co_await asked;
    } catch (...) {
        occupied = Json::array();
    }
    // The tab may have closed during either load. The default result returned here means no
    // assignment and no change.
    if (!state || !state->alive())
        co_return ShelfStepResult{};

    // The dialog works on copies of the entries, so the plan kept here is the one it was opened with.
    ShelfStepPlan plan = planOrderShelves(orderLines, rules, occupied);
    const IntakeSubmissionHooks &hooks = hooksOf(*state);
    std::optional<ShelfAssignResult> result;
    if (hooks.assignShelves) {
        auto opened = hooks.assignShelves(state->host(), plan.inputs);
        result = co_await opened;
    } else {
        // The dialog gets a bare pointer to this service, so it has to stay a local of the
        // coroutine, which keeps it alive until the await below is finished.
        ShelfService service(state->env().client);
        auto opened = ShelfAssignDialog::open(state->host(), plan.inputs, &service);
        result = co_await opened;
    }
    co_return ShelfStepResult{result, shelfPlanChanged(plan.initialPlan, result)};
}

// Everything up to setSubmitting runs without a wait and can refuse the cart at no cost. After the
// post there are two phases: until success is confirmed a failure keeps the cart for another try,
// and afterwards a failure is only reported while the remaining steps go on.
QCoro::Task<> IntakeTabState::submitOrder(bool walkIn)
{
    // A search may still be replacing the card: a cart priced for a card must not go without it.
    if (m_submitting || m_searching)
        co_return;
    if (m_lines.empty()) {
        showToast(QStringLiteral("请先添加衣物"));
        co_return;
    }

    // Shop, print size, lines, card and amounts are fixed here, before the first wait. reset()
    // later empties the members, yet the pole display and the payment hand-off still need the
    // values the order was priced with.
    const std::optional<Shop> shop = m_env.shop ? m_env.shop->value() : std::optional<Shop>();
    const bool large = largePrint();
    const CartLines lines = linesForCard();
    const Json card = m_card;
    const OrderAmounts amounts = orderAmounts(lines, card);
    // Checked before the submitting flag is set, so a refusal leaves the tab usable and the cart
    // as it was.
    if (const auto refusal = countUsesRefusal(card, amounts)) {
        showToast(*refusal);
        co_return;
    }
    const Json body = orderBody(card, lines, amounts, walkIn);
    const QStringList photos = cartPhotoPaths(m_lines);

    // Blocks a second submission while this one waits. Each return below that still finds the tab
    // alive switches the flag off first; a new exit has to do the same or the tab stays locked.
    setSubmitting(true);
    QPointer<IntakeTabState> self(this);
    Json reply;
    try {
        auto posted = m_api->createOrder(body);
        reply = co_await posted;
    } catch (const ApiError &error) {
        // The state may have been destroyed during the wait, so self is tested before any member
        // is touched.
        if (self && alive()) {
            showToast(error.message);
            setSubmitting(false);
        }
        co_return;
    } catch (...) {
        if (self && alive()) {
            showToast(QStringLiteral("提交失败，请检查网络或联系管理员"));
            setSubmitting(false);
        }
        co_return;
    }
    if (!self || !alive())
        co_return;

    // Only a boolean true counts as success. A missing field, the number 1 or the text "true" is
    // treated as a refusal, and the cart stays.
    const auto success = reply.find("success");
    if (success == reply.end() || !success->is_boolean() || !success->get<bool>()) {
        showToast(orderRefusalText(reply));
        setSubmitting(false);
        co_return;
    }

    // From here on the order exists: the tab starts over whatever happens next, and a failure
    // names the order instead of inviting a second one.
    const auto orderIt = reply.find("order");
    // Three cases: an absent or null order is accepted quietly, an object is used, and any other
    // type leaves order null and is reported after the reset.
    const bool orderSent = orderIt != reply.end() && !orderIt->is_null();
    const Json order = orderSent && orderIt->is_object() ? *orderIt : Json(nullptr);
    const QString orderNumber = orderNumberOf(order);
    reset();
    showPole(*this, amounts.payable);
    if (orderSent && !order.is_object())
        reportCreatedOrderFailure(*this, orderNumber, QStringLiteral("服务器返回的订单信息无效"));

    // Missing or null order lines simply mean no photos and no shelf step. Only a value of the
    // wrong type is reported, and then too the payment still follows.
    Json orderLines = Json::array();
    if (order.is_object()) {
        const auto linesIt = order.find("order_lines");
        if (linesIt != order.end() && linesIt->is_array())
            orderLines = *linesIt;
        else if (linesIt != order.end() && !linesIt->is_null())
            reportCreatedOrderFailure(*this, orderNumber, QStringLiteral("服务器返回的订单明细无效"));
    }

    auto mapping = photosByOrderLine(orderLines, photos);
    if (!mapping.empty()) {
        try {
            queueOrderPhotos(*this, std::move(mapping), idOf(order));
        } catch (...) {
            reportCreatedOrderFailure(*this, orderNumber, errorText(std::current_exception(), QStringLiteral("未知错误"), ErrorTextFrom::serverOrOwn));
        }
    }

    // Stays at its default, with no result and no change, when there are no order lines or the
    // shelf step throws. The hand-off below then carries no preset shelves.
    ShelfStepResult shelves;
    if (!orderLines.empty()) {
        try {
            auto step = arrangeOrderShelves(self, orderLines);
            shelves = co_await step;
        } catch (...) {
            const QString detail = errorText(std::current_exception(), QStringLiteral("未知错误"), ErrorTextFrom::serverOrOwn);
            if (self && alive())
                reportCreatedOrderFailure(*this, orderNumber, detail);
        }
    }
    if (!self || !alive())
        co_return;

    // order may be null here if the reply held no usable one. The shop pointer refers to the local
    // copy made before the post.
    PaymentHandOff handOff = paymentHandOffFor(order, card, amounts, shop ? &*shop : nullptr, large);
    if (shelves.result)
        handOff.presetShelfAllocation = shelves.result->assignedSlots;
    handOff.shelfPlanEdited = shelves.planChanged;
    // The callback holds the guarded pointer instead of this, because payment may finish after the
    // tab has been destroyed.
    handOff.onPaid = [self] {
        if (self && self->alive())
            self->showToast(QStringLiteral("订单已完成支付"));
    };
    // The payment page is not awaited, so the tab is released for the next customer while the page
    // is still open.
    if (m_env.handOffToPayment) {
        spawnGuarded(runPaymentPage(m_env.handOffToPayment, std::move(handOff), hooksOf(*this).clearPoleDisplay, self));
    } else {
        showToast(QStringLiteral("订单已创建（单号：%1），待支付").arg(orderNumber));
    }
    // Released only now, so no second order could be submitted while the shelf dialog was open.
    setSubmitting(false);
}
