#pragma once
// The loaded orders of the orders tab, held app-wide: the state (status, orders, last page loaded,
// whether more may follow, the credit total) and the one notifier that loads it page by page from
// GET "/orders" (OrderListApi) and patches one order in place after a remark, tag or shelf edit. Every change
// replaces the whole state; the orders are shared, so only a changed order is a new copy.

#include "core/json.h"
#include "core/load_tags.h"
#include "intake/order.h"
#include "server/api_service.h"

#include <QCoro/QCoroTask>
#include <QObject>
#include <QPointer>
#include <QString>
#include <QStringList>

#include <memory>
#include <optional>
#include <vector>

using OrderPtr = std::shared_ptr<const Order>;

enum class OrderListStatus { idle, loading, success, error };

inline constexpr int kOrderPageSize = 20;

struct OrderListState {
    OrderListStatus status = OrderListStatus::idle;
    std::vector<OrderPtr> orders;
    std::optional<QString> errorMessage;
    int page = 1; // the last page loaded successfully
    bool hasMore = true;
    double totalCreditAmount = 0;

    static OrderListState loading(std::vector<OrderPtr> orders, int page);
    static OrderListState success(std::vector<OrderPtr> orders, int page, bool hasMore, double totalCreditAmount = 0);
    static OrderListState error(QString message, std::vector<OrderPtr> orders, int page);
};

// The criteria of one load, each sent only when not empty.
struct OrderListCriteria {
    QString keyword;
    QString startDate; // "yyyy-MM-dd"
    QString endDate;
    QString status;
    QString tag;
};

// The query of GET "/orders" for one page.
Json orderListQuery(int page, const OrderListCriteria &criteria);

// The list's two server calls; failures are thrown (ApiError for an error object).
class OrderListApi : public ApiService {
public:
    using ApiService::ApiService;
    // GET "/orders" with orderListQuery: the unwrapped answer.
    QCoro::Task<Json> fetchOrders(int page, OrderListCriteria criteria) const;
    // POST "/orders/tags" {"order_id", "tags"}, and "delivery_note" when not empty: the unwrapped answer.
    QCoro::Task<Json> saveTags(QString orderId, QStringList tags, std::optional<QString> deliveryNote) const;
};

class OrderListNotifier : public QObject {
    Q_OBJECT
public:
    explicit OrderListNotifier(ApiClientAccess client, QObject *parent = nullptr);
    ~OrderListNotifier() override;

    const OrderListState &state() const { return m_state; }
    void setState(OrderListState state);

    // A refresh asks for page 1 afresh; a further page (refresh false) asks for the page after the
    // last one loaded, unless a load runs or no more may follow. A refresh supersedes every load
    // still out: their answers are dropped. Never throws.
    QCoro::Task<> loadOrders(bool refresh, OrderListCriteria criteria);

    // In-place edits of one order; status, message, page, more-pages flag and total stay.
    void updateLineShelves(const QString &lineId, const QString &orderId, const Json &shelves);
    void updateOrderRemark(const QString &orderId, const QString &remark);
    // POST "/orders/tags"; the order takes the tags and the remark of the answer, which is returned.
    // Failures reach the caller.
    QCoro::Task<QString> updateOrderTags(QString orderId, QStringList tags, std::optional<QString> deliveryNote);

signals:
    void changed();

private:
    void replaceOrder(const QString &orderId, const std::function<void(Order &)> &edit);

    OrderListApi m_api;
    OrderListState m_state;
    LoadTags m_loads;
};
