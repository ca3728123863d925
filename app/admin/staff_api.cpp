/*
 * Turns each staff account operation into one request through the inherited call helpers. Listing
 * and status switching pass the server's answer on, while create and update only wait for
 * completion.
 */
#include "admin/staff_api.h"

#include "backoffice/backoffice_readers.h"

QCoro::Task<Json> StaffApi::listShopUsers()
{
    auto task = callObject(QStringLiteral("GET"), QStringLiteral("/admin/shop-users"));
    co_return co_await task;
}

QCoro::Task<> StaffApi::createShopUser(Json body)
{
    auto task = call(QStringLiteral("POST"), QStringLiteral("/admin/shop-users"), std::move(body));
    co_await task;
}

// Both arguments are taken by value, so the coroutine frame owns them.
QCoro::Task<> StaffApi::updateShopUser(QString id, Json body)
{
    const QString path = QStringLiteral("/admin/shop-users/") + adminPathSegment(id);
    auto task = call(QStringLiteral("PUT"), path, std::move(body));
    co_await task;
}

QCoro::Task<Json> StaffApi::toggleShopUserStatus(QString id)
{
    const QString path = QStringLiteral("/admin/shop-users/") + adminPathSegment(id) + QStringLiteral("/status");
    auto task = call(QStringLiteral("POST"), path);
    co_return co_await task;
}
