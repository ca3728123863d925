#pragma once
// The app-wide pickup search (the tab shows it, the pickup dialog confirms through it) and the two
// server calls of pickup: GET "/pickup/orders" and POST "/pickup/confirm". Only searchPickupOrders
// and submitPickup change the state; an answer of a search that a newer one (or a clearing)
// superseded is dropped, so the cashier never sees an earlier key's orders under the current one.

#include "core/json.h"
#include "core/load_tags.h"
#include "server/api_service.h"

#include <QCoro/QCoroTask>
#include <QObject>
#include <QString>
#include <QStringList>

#include <optional>
#include <vector>

struct PickupSearchState {
    Json orders = Json::array();  // as the server sent them, in its order
    std::vector<Json> cards;      // each a map of its own
    bool loading = false;
    std::optional<QString> errorMessage;
    QString searchKey;
    bool sortAscending = false;
};

// What a confirmation sends; the optional values go out only under their conditions.
struct PickupConfirmation {
    QString orderId;
    bool isPaid = true;
    QStringList lineIds;
    bool confirmUnwashedPickup = false;
    std::optional<QString> creditPaymentType;
    std::optional<double> onceDiscountAmount;
    std::optional<QString> onceDiscountRemark;
    std::optional<QString> adjustmentType;
    std::optional<double> adjustmentAmount;
    std::optional<QString> adjustmentPaymentType;
    std::optional<QString> adjustmentRemark;
};

// The body of POST "/pickup/confirm", key by key in the server's order.
Json pickupConfirmBody(const PickupConfirmation &confirmation);

class PickupApi : public ApiService {
public:
    using ApiService::ApiService;
    // The data object of the search answer.
    QCoro::Task<Json> fetchPickupOrders(QString key, bool ascending) const;
    // Any answer without an error object is a booked pickup, whatever its data.
    QCoro::Task<> confirmPickup(Json body) const;
};

struct PickupSubmitResult {
    bool success = false;
    QString error; // the text to show when it failed
};

class PickupNotifier : public QObject {
    Q_OBJECT
public:
    explicit PickupNotifier(ApiClientAccess client, QObject *parent = nullptr);
    ~PickupNotifier() override;

    const PickupSearchState &state() const { return m_state; }

    // Never throws: a failure becomes errorMessage. Without `ascending` the stored order stays.
    QCoro::Task<> searchPickupOrders(QString key, std::optional<bool> ascending = std::nullopt);
    // Never throws; after a success the stored key (when not empty) is searched again first.
    QCoro::Task<PickupSubmitResult> submitPickup(PickupConfirmation confirmation);

signals:
    void changed();

private:
    void setState(PickupSearchState next);

    PickupApi m_api;
    PickupSearchState m_state;
    LoadTags m_searches;
    int m_running = 0; // search requests in flight, superseded ones included
};
