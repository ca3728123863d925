/*
 * Builds the request body of a pickup confirmation, runs the two server calls and keeps the search
 * state that listeners redraw from. A search takes a load tag, publishes a loading state, awaits
 * the answer and publishes the outcome only while its tag is live. State changes go through
 * setState, which replaces the whole value and then emits changed(). A confirmation leaves the
 * state alone unless it succeeds; then the stored search runs again before the caller gets its
 * result.
 */
#include "pickup/pickup_notifier.h"

#include "core/debug_console.h"
#include "core/error_handlers.h"
#include "server/api_error.h"
#include "server/format_error.h"

Json pickupConfirmBody(const PickupConfirmation &c)
{
    Json body = Json::object();
    body["order_id"] = c.orderId.toStdString();
    body["is_paid"] = c.isPaid;
    if (!c.lineIds.isEmpty()) {
        Json ids = Json::array();
        for (const QString &id : c.lineIds)
            ids.push_back(id.toStdString());
        body["line_ids"] = std::move(ids);
    }
    if (c.confirmUnwashedPickup)
        body["confirm_unwashed_pickup"] = true;
    if (c.creditPaymentType && !c.creditPaymentType->isEmpty())
        body["credit_payment_type"] = c.creditPaymentType->toStdString();
    if (c.onceDiscountAmount && *c.onceDiscountAmount > 0)
        body["once_discount_amount"] = *c.onceDiscountAmount;
    if (c.onceDiscountRemark && !c.onceDiscountRemark->isEmpty())
        body["once_discount_remark"] = c.onceDiscountRemark->toStdString();
    // The type goes out only beside an amount above 0, so a type with amount 0 sends neither key.
    // The payment type and the remark below depend on their own text alone.
    const bool adjusted = c.adjustmentAmount && *c.adjustmentAmount > 0;
    if (c.adjustmentType && adjusted)
        body["adjustment_type"] = c.adjustmentType->toStdString();
    if (adjusted)
        body["adjustment_amount"] = *c.adjustmentAmount;
    if (c.adjustmentPaymentType && !c.adjustmentPaymentType->isEmpty())
        body["adjustment_payment_type"] = c.adjustmentPaymentType->toStdString();
    if (c.adjustmentRemark && !c.adjustmentRemark->isEmpty())
        body["adjustment_remark"] = c.adjustmentRemark->toStdString();
    return body;
}

QCoro::Task<Json> PickupApi::fetchPickupOrders(QString key, bool ascending) const
{
    Json query = Json::object();
    query["skey"] = key.toStdString();
    query["sort_order"] = ascending ? "asc" : "desc";
    auto called = callObject(QStringLiteral("GET"), QStringLiteral("/pickup/orders"), nullptr, std::move(query));
    Json data = co_await called;
    co_return data;
}

QCoro::Task<> PickupApi::confirmPickup(Json body) const
{
    auto called = call(QStringLiteral("POST"), QStringLiteral("/pickup/confirm"), std::move(body));
    co_await called;
}

PickupNotifier::PickupNotifier(ApiClientAccess client, QObject *parent) : QObject(parent), m_api(std::move(client)) {}

PickupNotifier::~PickupNotifier() { m_searches.close(); }

void PickupNotifier::setState(PickupSearchState next)
{
    m_state = std::move(next);
    emit changed();
}

QCoro::Task<> PickupNotifier::searchPickupOrders(QString key, std::optional<bool> ascending)
{
    const bool sortAscending = ascending.value_or(m_state.sortAscending);
    // Taken before the empty-key check, so clearing the key also supersedes a search still in
    // flight.
    const LoadTag tag = m_searches.begin();
    PickupSearchState next = m_state;
    next.errorMessage.reset();
    next.searchKey = key;
    next.sortAscending = sortAscending;
    // The copied loading flag is not reset here: a clearing during a running request keeps the
    // spinner until that request returns and takes it down.
    if (key.isEmpty()) {
        next.orders = Json::array();
        next.cards.clear();
        setState(std::move(next));
        co_return;
    }
    next.loading = true;
    setState(std::move(next));

    Json orders = Json::array();
    std::vector<Json> cards;
    std::optional<QString> failure;
    // Both catch blocks fall through to the decrement, so failed requests are counted out too.
    ++m_running;
    try {
        auto fetched = m_api.fetchPickupOrders(key, sortAscending);
        const Json data = co_await fetched;
        if (const auto found = data.find("orders"); found != data.end() && !found->is_null()) {
            if (!found->is_array())
                throw FormatError("\"orders\" is not a list");
            orders = *found;
        }
        if (const auto found = data.find("cards"); found != data.end() && !found->is_null()) {
            if (!found->is_array())
                throw FormatError("\"cards\" is not a list");
            // An entry that is no object becomes an empty one, so the number and order of the
            // cards stay as received.
            for (const Json &card : *found)
                cards.push_back(card.is_object() ? card : Json::object());
        }
    } catch (const ApiError &error) {
        failure = error.message;
    } catch (const std::exception &error) {
        debugConsole(QStringLiteral("[Pickup] search failed: ") + exceptionText(error));
        failure = QStringLiteral("加载失败，请重试");
    }
    --m_running;
    if (!tag.live()) {
        // A newer search or a clearing owns the state; only a spinner nobody ends is taken down.
        if (m_running == 0 && m_state.loading && !m_searches.closed()) {
            PickupSearchState idle = m_state;
            idle.loading = false;
            setState(std::move(idle));
        }
        co_return;
    }
    // Copied afresh, since the state may have changed during the await. On a failure the previous
    // orders and cards stay beside the error message.
    PickupSearchState done = m_state;
    done.loading = false;
    done.errorMessage = failure;
    if (!failure) {
        done.orders = std::move(orders);
        done.cards = std::move(cards);
    }
    setState(std::move(done));
}

QCoro::Task<PickupSubmitResult> PickupNotifier::submitPickup(PickupConfirmation confirmation)
{
    try {
        auto confirmed = m_api.confirmPickup(pickupConfirmBody(confirmation));
        co_await confirmed;
    } catch (const ApiError &error) {
        co_return PickupSubmitResult{false, error.message};
    } catch (const std::exception &error) {
        debugConsole(QStringLiteral("[Pickup] confirmation failed: ") + exceptionText(error));
        co_return PickupSubmitResult{false, QStringLiteral("网络请求异常")};
    }
    // A reload that fails only sets errorMessage; the pickup is booked by then, so the result
    // stays a success.
    if (!m_state.searchKey.isEmpty()) {
        auto again = searchPickupOrders(m_state.searchKey, m_state.sortAscending);
        co_await again;
    }
    co_return PickupSubmitResult{true, {}};
}
