#include "shelving/shelf_service.h"

#include "server/answer_lists.h"
#include "server/api_client.h"
#include "server/api_error.h"

#include <stdexcept>

namespace {

Json textList(const QStringList &texts)
{
    Json list = Json::array();
    for (const QString &text : texts)
        list.push_back(text.toStdString());
    return list;
}

} // namespace

QString occupiedLinesQuery(const QList<int> &positions)
{
    QStringList parts;
    for (int position : positions)
        parts << QString::number(position);
    return parts.join(QLatin1Char(','));
}

ApiClient &ShelfService::client() const
{
    ApiClient *current = m_client ? m_client() : nullptr;
    if (!current)
        throw std::logic_error("ShelfService: no server client");
    return *current;
}

QCoro::Task<Json> ShelfService::fetchShelfRules()
{
    ApiRequest request;
    request.path = QStringLiteral("/shelf-rules");
    const Json body = co_await client().request(request);
    co_return answerListAt(unwrapObject(body), "rules");
}

QCoro::Task<Json> ShelfService::fetchOccupiedLines(QList<int> positions)
{
    if (positions.isEmpty())
        co_return Json::array();
    ApiRequest request;
    request.path = QStringLiteral("/shelves/occupied-lines");
    request.query = Json{{"positions", occupiedLinesQuery(positions).toStdString()}};
    const Json body = co_await client().request(request);
    co_return answerMapsAt(unwrapObject(body), "shelves");
}

QCoro::Task<Json> ShelfService::lookupPosition(int position)
{
    ApiRequest request;
    request.path = QStringLiteral("/shelves/position");
    request.query = Json{{"position", std::to_string(position)}};
    const Json body = co_await client().request(request);
    co_return unwrapObject(body);
}

QCoro::Task<Json> ShelfService::fetchCandidatePositions(QString orderId, int position)
{
    ApiRequest request;
    request.path = QStringLiteral("/shelves/candidates");
    Json query = Json::object();
    query["position"] = std::to_string(position);
    if (!orderId.isEmpty())
        query["order_id"] = orderId.toStdString();
    query["limit"] = "8";
    request.query = query;
    const Json body = co_await client().request(request);
    co_return answerMapsAt(unwrapObject(body), "candidates");
}

QCoro::Task<Json> ShelfService::adjustLine(QString lineId, QString orderId, int position,
                                           std::optional<QString> targetShelfId)
{
    Json data = Json::object();
    data["order_id"] = orderId.toStdString();
    data["line_id"] = lineId.toStdString();
    if (targetShelfId && !targetShelfId->isEmpty())
        data["target_shelf_id"] = targetShelfId->toStdString();
    data["target_position"] = position;
    ApiRequest request;
    request.path = QStringLiteral("/shelves/adjust-line");
    request.method = QStringLiteral("POST");
    request.data = data;
    const Json body = co_await client().request(request);
    co_return unwrapObject(body);
}

QCoro::Task<> ShelfService::updateLineServiceStatus(QStringList lineIds, QString serviceStatus)
{
    Json data = Json::object();
    data["line_ids"] = textList(lineIds);
    data["service_status"] = serviceStatus.toStdString();
    ApiRequest request;
    request.path = QStringLiteral("/order-lines/service-status");
    request.method = QStringLiteral("PUT");
    request.data = data;
    co_await client().request(request);
}

QCoro::Task<> ShelfService::updateShelfStatus(QStringList shelfIds, QString status)
{
    Json data = Json::object();
    data["shelf_ids"] = textList(shelfIds);
    data["status"] = status.toStdString();
    ApiRequest request;
    request.path = QStringLiteral("/shelves/status");
    request.method = QStringLiteral("PUT");
    request.data = data;
    co_await client().request(request);
}

QCoro::Task<> ShelfService::moveLines(QStringList lineIds, QString sourceShelfId, std::optional<int> targetPosition,
                                      std::optional<QString> targetShelfId)
{
    Json data = Json::object();
    data["source_shelf_id"] = sourceShelfId.toStdString();
    data["line_ids"] = textList(lineIds);
    if (targetShelfId)
        data["target_shelf_id"] = targetShelfId->toStdString();
    if (targetPosition)
        data["target_position"] = *targetPosition;
    ApiRequest request;
    request.path = QStringLiteral("/shelves/move-lines");
    request.method = QStringLiteral("POST");
    request.data = data;
    co_await client().request(request);
}

QCoro::Task<Json> ShelfService::fetchOrderDetail(QString orderId)
{
    ApiRequest request;
    request.path = QStringLiteral("/orders/detail");
    request.query = Json{{"id", orderId.toStdString()}};
    const Json body = co_await client().request(request);
    co_return unwrapObject(body);
}

QCoro::Task<Json> ShelfService::fetchOccupiedShelves()
{
    ApiRequest request;
    request.path = QStringLiteral("/shelves/occupied");
    const Json body = co_await client().request(request);
    co_return answerListAt(unwrapObject(body), "shelves");
}
