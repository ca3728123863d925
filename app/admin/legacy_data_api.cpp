/*
 * Builds the HTTP requests for the former system's data and returns the server's answers as unread
 * Json. The two list calls share legacyQuery() for their query string, the member actions send a
 * JSON body, and the order action puts its id in the path. Failures are not handled here, so they
 * pass through co_await to the page or dialog that made the call.
 */
#include "admin/legacy_data_api.h"

#include "backoffice/backoffice_readers.h"

namespace {
Json legacyQuery(int page, const QString &keyword)
{
    // The query values are text, so page 3 goes out as "3".
    Json query = {{"page", QString::number(page).toStdString()}, {"page_size", "20"}};
    if (!keyword.isEmpty())
        query["skey"] = keyword.toStdString();
    return query;
}
} // namespace

QCoro::Task<Json> LegacyDataApi::listLegacyMembers(int page, QString keyword)
{
    auto task = call(QStringLiteral("GET"), QStringLiteral("/admin/legacy/members"), nullptr, legacyQuery(page, keyword));
    co_return co_await task;
}

QCoro::Task<Json> LegacyDataApi::listLegacyOrders(int page, QString keyword)
{
    auto task = call(QStringLiteral("GET"), QStringLiteral("/admin/legacy/orders"), nullptr, legacyQuery(page, keyword));
    co_return co_await task;
}

QCoro::Task<Json> LegacyDataApi::checkLegacyMember(qint64 legacyMemberId, QString phone)
{
    Json body = {{"legacy_member_id", legacyMemberId}, {"phone", phone.toStdString()}};
    auto task = callObject(QStringLiteral("POST"), QStringLiteral("/admin/legacy/members/check"), std::move(body));
    co_return co_await task;
}

QCoro::Task<Json> LegacyDataApi::importLegacyMember(Json body)
{
    auto task = call(QStringLiteral("POST"), QStringLiteral("/admin/legacy/members/import"), std::move(body));
    co_return co_await task;
}

QCoro::Task<Json> LegacyDataApi::rollbackLegacyMember(qint64 legacyMemberId)
{
    Json body = {{"legacy_member_id", legacyMemberId}};
    auto task = call(QStringLiteral("POST"), QStringLiteral("/admin/legacy/members/rollback"), std::move(body));
    co_return co_await task;
}

QCoro::Task<> LegacyDataApi::completeLegacyOrder(qint64 orderId)
{
    // For order 42 the path is /admin/legacy/orders/42/complete, and the request has no body.
    const QString path = QStringLiteral("/admin/legacy/orders/") + adminPathSegment(QString::number(orderId))
                         + QStringLiteral("/complete");
    auto sent = send(QStringLiteral("POST"), path);
    co_await sent;
}
