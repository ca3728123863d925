/*
 * Turns each shelf operation into one HTTP request: it builds a query or body as Json, awaits the
 * answer and hands back the part the caller needs. List reads unwrap one named field, while single
 * lookups return the whole answer. Queries carry numbers as text, but bodies carry them as JSON
 * numbers. Parameters are taken by value because the coroutine frame then owns them while a
 * request is pending; a reference could dangle once the caller's temporaries are gone.
 */
#include "shelving/shelf_service.h"

#include "core/json_fields.h"
#include "server/answer_lists.h"
#include "server/server_config.h"

// Duplicates are kept and nothing is sorted: {12, 7, 12} gives "12,7,12". An empty list gives
// empty text.
QString occupiedLinesQuery(const QList<int> &positions)
{
    QStringList parts;
    for (int position : positions)
        parts << QString::number(position);
    return parts.join(QLatin1Char(','));
}

QCoro::Task<Json> ShelfService::fetchShelfRules()
{
    auto asked = callObject(QStringLiteral("GET"), QStringLiteral("/shelf-rules"));
    const Json answer = co_await asked;
    co_return answerListAt(answer, "rules");
}

QCoro::Task<Json> ShelfService::fetchOccupiedLines(QList<int> positions)
{
    // Returns before any request is built, so this path cannot raise a server error, and the
    // caller still gets an array to walk.
    if (positions.isEmpty())
        co_return Json::array();
    const Json query{{"positions", occupiedLinesQuery(positions).toStdString()}};
    auto asked = callObject(QStringLiteral("GET"), QStringLiteral("/shelves/occupied-lines"), nullptr, query);
    const Json answer = co_await asked;
    co_return answerMapsAt(answer, "shelves");
}

QCoro::Task<Json> ShelfService::lookupPosition(int position)
{
    const Json query{{"position", std::to_string(position)}};
    auto asked = callObject(QStringLiteral("GET"), QStringLiteral("/shelves/position"), nullptr, query);
    Json answer = co_await asked;
    co_return answer;
}

QCoro::Task<Json> ShelfService::fetchCandidatePositions(QString orderId, int position)
{
    Json query = Json::object();
    query["position"] = std::to_string(position);
    // Without an order the key is left out altogether, not sent as empty text.
    if (!orderId.isEmpty())
        query["order_id"] = orderId.toStdString();
    // The limit is only passed on in the request; the list that comes back is not cut to 8 here.
    query["limit"] = "8";
    auto asked = callObject(QStringLiteral("GET"), QStringLiteral("/shelves/candidates"), nullptr, std::move(query));
    const Json answer = co_await asked;
    co_return answerMapsAt(answer, "candidates");
}

QCoro::Task<Json> ShelfService::adjustLine(QString lineId, QString orderId, int position,
                                           std::optional<QString> targetShelfId)
{
    Json data = Json::object();
    data["order_id"] = orderId.toStdString();
    data["line_id"] = lineId.toStdString();
    // Null and empty text both mean that no shelf is named. With position 12 and an empty id, the
    // body holds order_id, line_id and target_position 12.
    if (targetShelfId && !targetShelfId->isEmpty())
        data["target_shelf_id"] = targetShelfId->toStdString();
    data["target_position"] = position;
    auto asked = callObject(QStringLiteral("POST"), QStringLiteral("/shelves/adjust-line"), std::move(data));
    Json answer = co_await asked;
    co_return answer;
}

// Sets one status on all the given lines in a single request. An empty list is not filtered out
// here and still goes to the server.
QCoro::Task<> ShelfService::updateLineServiceStatus(QStringList lineIds, QString serviceStatus)
{
    Json data = Json::object();
    data["line_ids"] = textListJson(lineIds);
    data["service_status"] = serviceStatus.toStdString();
    auto sent = send(QStringLiteral("PUT"), QStringLiteral("/order-lines/service-status"), std::move(data));
    co_await sent;
}

QCoro::Task<> ShelfService::updateShelfStatus(QStringList shelfIds, QString status)
{
    Json data = Json::object();
    data["shelf_ids"] = textListJson(shelfIds);
    data["status"] = status.toStdString();
    auto sent = send(QStringLiteral("PUT"), QStringLiteral("/shelves/status"), std::move(data));
    co_await sent;
}

QCoro::Task<> ShelfService::moveLines(QStringList lineIds, QString sourceShelfId, std::optional<int> targetPosition,
                                      std::optional<QString> targetShelfId)
{
    Json data = Json::object();
    data["source_shelf_id"] = sourceShelfId.toStdString();
    data["line_ids"] = textListJson(lineIds);
    // Unlike in adjustLine, only a null id drops the key; empty text is sent as it is. The two
    // targets are tested separately, so either, both or neither may be in the body.
    if (targetShelfId)
        data["target_shelf_id"] = targetShelfId->toStdString();
    if (targetPosition)
        data["target_position"] = *targetPosition;
    auto sent = send(QStringLiteral("POST"), QStringLiteral("/shelves/move-lines"), std::move(data));
    co_await sent;
}

QCoro::Task<Json> ShelfService::fetchOrderDetail(QString orderId)
{
    const Json query{{"id", orderId.toStdString()}};
    auto asked = callObject(QStringLiteral("GET"), QStringLiteral("/orders/detail"), nullptr, query);
    Json answer = co_await asked;
    co_return answer;
}

QCoro::Task<Json> ShelfService::fetchOccupiedShelves()
{
    auto asked = callObject(QStringLiteral("GET"), QStringLiteral("/shelves/occupied"));
    const Json answer = co_await asked;
    co_return answerListAt(answer, "shelves");
}

QCoro::Task<Json> ShelfService::createShelfRule(Json rule)
{
    auto asked = callObject(QStringLiteral("POST"), QStringLiteral("/shelf-rules"), std::move(rule));
    Json created = co_await asked;
    co_return created;
}

QCoro::Task<> ShelfService::updateShelfRule(QString id, Json rule)
{
    // A raw id containing a slash would otherwise split into further path levels.
    auto asked = call(QStringLiteral("PUT"), QStringLiteral("/shelf-rules/") + pathSegment(id), std::move(rule));
    co_await asked;
}

QCoro::Task<> ShelfService::removeShelfRule(QString id)
{
    auto asked = call(QStringLiteral("DELETE"), QStringLiteral("/shelf-rules/") + pathSegment(id));
    co_await asked;
}
