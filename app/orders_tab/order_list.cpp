/*
 * Loads the orders page by page and keeps the result as one state object that is swapped whole on
 * every change. A load publishes a loading state, awaits the server, then publishes success or
 * error, provided the notifier still exists and no later refresh has replaced the load. Edits go
 * through replaceOrder, which clones the matching order and leaves the others shared, so a view
 * can tell by pointer which cards to rebuild.
 */
#include "orders_tab/order_list.h"

#include "core/json_fields.h"
#include "core/lenient_json.h"
#include "server/answer_lists.h"
#include "server/api_client.h"
#include "server/api_error.h"

OrderListState OrderListState::loading(std::vector<OrderPtr> orders, int page)
{
    OrderListState s;
    s.status = OrderListStatus::loading;
    s.orders = std::move(orders);
    s.page = page;
    return s;
}

OrderListState OrderListState::success(std::vector<OrderPtr> orders, int page, bool hasMore, double totalCreditAmount)
{
    OrderListState s;
    s.status = OrderListStatus::success;
    s.orders = std::move(orders);
    s.page = page;
    s.hasMore = hasMore;
    s.totalCreditAmount = totalCreditAmount;
    return s;
}

// The page stays the last one loaded and hasMore falls back to its default of true, so paging can
// go on after a failure: if page 3 fails, the state keeps page 2 and the next call asks for 3
// again.
OrderListState OrderListState::error(QString message, std::vector<OrderPtr> orders, int page)
{
    OrderListState s;
    s.status = OrderListStatus::error;
    s.errorMessage = std::move(message);
    s.orders = std::move(orders);
    s.page = page;
    return s;
}

Json orderListQuery(int page, const OrderListCriteria &criteria)
{
    Json query{{"page", QString::number(page).toStdString()}, {"page_size", std::to_string(kOrderPageSize)}};
    const auto put = [&query](const char *key, const QString &value) {
        if (!value.isEmpty())
            query[key] = value.toStdString();
    };
    put("skey", criteria.keyword);
    put("stime", criteria.startDate);
    put("etime", criteria.endDate);
    put("status", criteria.status);
    put("tag", criteria.tag);
    return query;
}

QCoro::Task<Json> OrderListApi::fetchOrders(int page, OrderListCriteria criteria) const
{
    auto called = call(QStringLiteral("GET"), QStringLiteral("/orders"), nullptr, orderListQuery(page, criteria));
    Json answer = co_await called;
    co_return answer;
}

QCoro::Task<Json> OrderListApi::saveTags(QString orderId, QStringList tags, std::optional<QString> deliveryNote) const
{
    Json body{{"order_id", orderId.toStdString()}, {"tags", textListJson(tags)}};
    if (deliveryNote && !deliveryNote->isEmpty())
        body["delivery_note"] = deliveryNote->toStdString();
    auto called = call(QStringLiteral("POST"), QStringLiteral("/orders/tags"), std::move(body));
    Json answer = co_await called;
    co_return answer;
}

OrderListNotifier::OrderListNotifier(ApiClientAccess client, QObject *parent)
    : QObject(parent), m_api(std::move(client))
{
}

OrderListNotifier::~OrderListNotifier() = default;

void OrderListNotifier::setState(OrderListState state)
{
    // Stored before the signal, so that a slot reading state() sees the new one.
    m_state = std::move(state);
    emit changed();
}

QCoro::Task<> OrderListNotifier::loadOrders(bool refresh, OrderListCriteria criteria)
{
    if (!refresh && (m_state.status == OrderListStatus::loading || !m_state.hasMore))
        co_return;
    // The orders and page that stay on screen while this load runs, and after it fails.
    std::vector<OrderPtr> kept = refresh ? std::vector<OrderPtr>{} : m_state.orders;
    const int keptPage = refresh ? 1 : m_state.page;
    const int page = refresh ? 1 : m_state.page + 1;
    // A further page joins the current refresh, so a later refresh invalidates both.
    LoadTag tag = refresh ? m_loads.begin() : m_loads.join();
    if (!tag) // a further page before any refresh
        tag = m_loads.begin();
    setState(OrderListState::loading(kept, keptPage));
    const QPointer<OrderListNotifier> self(this);
    try {
        auto fetched = m_api.fetchOrders(page, criteria);
        const Json answer = co_await fetched;
        // Checked before any member is touched: during the await the notifier may have been
        // destroyed or a newer refresh begun.
        if (!self || !tag)
            co_return;
        const Json list = answerListAt(answer, "orders");
        std::vector<OrderPtr> orders = std::move(kept);
        orders.reserve(orders.size() + list.size());
        for (const Json &item : list)
            orders.push_back(std::make_shared<const Order>(Order::fromJson(item)));
        // A full page is taken to mean that more may follow. With 40 orders in all, page 2 still
        // brings 20, so page 3 is asked for and its empty list ends the paging.
        const bool more = list.size() == static_cast<size_t>(kOrderPageSize);
        setState(OrderListState::success(std::move(orders), page, more, numberAt(answer, "total_credit_amount")));
    } catch (const ApiError &error) {
        if (self && tag)
            setState(OrderListState::error(error.message, std::move(kept), keptPage));
    } catch (const std::exception &error) {
        if (self && tag)
            setState(OrderListState::error(QStringLiteral("获取订单失败: ") + errorText(error), std::move(kept), keptPage));
    }
}

// Edits every entry with this id; changed() is emitted even when none matches.
void OrderListNotifier::replaceOrder(const QString &orderId, const std::function<void(Order &)> &edit)
{
    OrderListState next = m_state;
    for (OrderPtr &order : next.orders) {
        if (order->id != orderId)
            continue;
        // The listed orders are const and shared, so the edit is made on a copy. The new pointer
        // also tells OrderListView::setOrders that this row is no longer the same.
        auto copy = std::make_shared<Order>(*order);
        edit(*copy);
        order = std::move(copy);
    }
    setState(std::move(next));
}

void OrderListNotifier::updateLineShelves(const QString &lineId, const QString &orderId, const Json &shelves)
{
    replaceOrder(orderId, [&](Order &order) {
        if (!order.orderLines)
            return;
        for (OrderLine &line : *order.orderLines) {
            if (line.id != lineId)
                continue;
            Json map = line.toJson();
            map["shelves"] = shelves;
            line = OrderLine::fromJson(map);
        }
    });
}

void OrderListNotifier::updateOrderRemark(const QString &orderId, const QString &remark)
{
    replaceOrder(orderId, [&](Order &order) { order.remark = remark; });
}

// The local order changes only after the server has answered, and takes the tags and remark of the
// answer, not the tags passed in. If the call throws, the state stays as it was.
QCoro::Task<QString> OrderListNotifier::updateOrderTags(QString orderId, QStringList tags,
                                                        std::optional<QString> deliveryNote)
{
    const QPointer<OrderListNotifier> self(this);
    auto saved = m_api.saveTags(orderId, tags, deliveryNote);
    const Json answer = co_await saved;
    QStringList stored;
    for (const Json &tag : listAt(answer, "tags"))
        stored << jsonTextForm(tag);
    const QString remark = textAt(answer, "remark");
    // Without the notifier only the local edit is skipped; the caller still gets the remark.
    if (self)
        self->replaceOrder(orderId, [&](Order &order) {
        order.tags = stored;
        order.remark = remark;
    });
    co_return remark;
}
