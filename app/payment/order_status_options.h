#pragma once
// The order statuses and the status-limited tags the server offers (GET "/orders/status-options"),
// loaded once per current shop and read without waiting: no options while none have arrived.

#include "core/json.h"
#include "core/load_tags.h"

#include <QObject>
#include <QPointer>
#include <QString>
#include <QStringList>

#include <QCoro/QCoroTask>

#include <functional>
#include <optional>

class ApiClient;
class CurrentShopProvider;

struct OrderTagOption {
    QString value;
    std::optional<QString> onlyStatus; // absent or empty: every status

    static OrderTagOption fromJson(const Json &map);
    bool hasOnlyStatus() const { return onlyStatus && !onlyStatus->isEmpty(); }
    bool appliesToStatus(const QString &status) const { return !hasOnlyStatus() || *onlyStatus == status; }
    bool operator==(const OrderTagOption &) const = default;
};

struct OrderStatusOptions {
    QStringList statuses;
    QList<OrderTagOption> tags;
    bool operator==(const OrderStatusOptions &) const = default;
};

// Any failure gives the empty options; nothing is shown or logged.
QCoro::Task<OrderStatusOptions> loadOrderStatusOptions(ApiClient *client);

class OrderStatusOptionsProvider : public QObject {
    Q_OBJECT
public:
    OrderStatusOptionsProvider(std::function<ApiClient *()> client, CurrentShopProvider *shops,
                               QObject *parent = nullptr);

    // The options as last delivered (empty while loading); the first read starts the load.
    const OrderStatusOptions &value();
    bool hasValue() const { return m_hasValue; }

signals:
    void changed();

private:
    void reload();
    QCoro::Task<> load(LoadTag tag);

    std::function<ApiClient *()> m_client;
    QPointer<CurrentShopProvider> m_shops;
    OrderStatusOptions m_value;
    bool m_started = false;
    bool m_hasValue = false;
    LoadTags m_loads;
};
