#pragma once
// The shelf calls of the server. The service holds no state: it asks for the current ApiClient
// at every call, and failures (ApiError, or FormatError for an answer of the wrong shape) reach
// the caller unchanged.

#include "core/json.h"
#include "server/api_service.h"

#include <QCoro/QCoroTask>
#include <QList>
#include <QString>
#include <QStringList>

#include <functional>
#include <optional>

class ShelfService : public ApiService {
public:
    explicit ShelfService(ApiClientAccess client) : ApiService(std::move(client)) {}

    QCoro::Task<Json> fetchShelfRules();
    // Empty positions: no request.
    QCoro::Task<Json> fetchOccupiedLines(QList<int> positions);
    QCoro::Task<Json> lookupPosition(int position);
    QCoro::Task<Json> fetchCandidatePositions(QString orderId, int position);
    QCoro::Task<Json> adjustLine(QString lineId, QString orderId, int position, std::optional<QString> targetShelfId);
    QCoro::Task<> updateLineServiceStatus(QStringList lineIds, QString serviceStatus);
    QCoro::Task<> updateShelfStatus(QStringList shelfIds, QString status);
    QCoro::Task<> moveLines(QStringList lineIds, QString sourceShelfId, std::optional<int> targetPosition,
                            std::optional<QString> targetShelfId);
    QCoro::Task<Json> fetchOrderDetail(QString orderId);
    // GET "/shelves/occupied": the "shelves" list (empty when absent).
    QCoro::Task<Json> fetchOccupiedShelves();

    // The rule writes; the id goes into the path as one segment. Update and delete read their
    // answer too, so that a refusal in a successful answer is raised as the ApiError it is.
    QCoro::Task<Json> createShelfRule(Json rule);
    QCoro::Task<> updateShelfRule(QString id, Json rule);
    QCoro::Task<> removeShelfRule(QString id);
};

// The "positions" query text: the numbers in decimal, in the given order, joined by ",".
QString occupiedLinesQuery(const QList<int> &positions);
