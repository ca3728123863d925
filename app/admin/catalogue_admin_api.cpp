#include "admin/admin_api.h"

#include "admin/admin_readers.h"
#include "server/api_client.h"
#include "server/api_error.h"

#include <stdexcept>

namespace {

ApiClient &clientOf(const ApiClientAccess &access)
{
    ApiClient *client = access ? access() : nullptr;
    if (!client)
        throw NetworkError();
    return *client;
}

QCoro::Task<Json> send(ApiClient &client, QString method, QString path, Json body, Json query)
{
    ApiRequest request;
    request.path = std::move(path);
    request.method = std::move(method);
    if (!body.is_null())
        request.data = std::move(body);
    request.query = std::move(query);
    Json answer = co_await client.request(request);
    co_return answer;
}

} // namespace

QCoro::Task<Json> AdminApi::call(QString method, QString path, Json body, Json query)
{
    ApiClient &client = clientOf(m_client);
    auto sent = send(client, std::move(method), std::move(path), std::move(body), std::move(query));
    Json answer = co_await sent;
    co_return unwrapResponse(answer);
}

QCoro::Task<Json> AdminApi::callObject(QString method, QString path, Json body, Json query)
{
    ApiClient &client = clientOf(m_client);
    auto sent = send(client, std::move(method), std::move(path), std::move(body), std::move(query));
    Json answer = co_await sent;
    co_return unwrapObject(answer);
}

// --- staff ---------------------------------------------------------------------------------------

QCoro::Task<Json> AdminApi::listShopUsers()
{
    auto task = callObject(QStringLiteral("GET"), QStringLiteral("/admin/shop-users"));
    co_return co_await task;
}

QCoro::Task<> AdminApi::createShopUser(Json body)
{
    auto task = call(QStringLiteral("POST"), QStringLiteral("/admin/shop-users"), std::move(body));
    co_await task;
}

QCoro::Task<> AdminApi::updateShopUser(QString id, Json body)
{
    const QString path = QStringLiteral("/admin/shop-users/") + adminPathSegment(id);
    auto task = call(QStringLiteral("PUT"), path, std::move(body));
    co_await task;
}

QCoro::Task<Json> AdminApi::toggleShopUserStatus(QString id)
{
    const QString path = QStringLiteral("/admin/shop-users/") + adminPathSegment(id) + QStringLiteral("/status");
    auto task = call(QStringLiteral("POST"), path);
    co_return co_await task;
}

// --- product library -------------------------------------------------------------------------------

QCoro::Task<Json> AdminApi::listLibraryProducts()
{
    auto task = callObject(QStringLiteral("GET"), QStringLiteral("/admin/products/library"));
    const Json answer = co_await task;
    const Json &products = valueAt(answer, "products");
    Json list = Json::array();
    if (products.is_null())
        co_return list;
    if (!products.is_array())
        throw FormatError("products");
    for (const Json &item : products) {
        if (!item.is_object())
            throw FormatError("products");
        list.push_back(item);
    }
    co_return list;
}

QCoro::Task<> AdminApi::createLibraryProduct(Json body)
{
    auto task = call(QStringLiteral("POST"), QStringLiteral("/admin/products/library"), std::move(body));
    co_await task;
}

QCoro::Task<> AdminApi::updateLibraryProduct(QString id, Json body)
{
    auto task = call(QStringLiteral("PUT"), QStringLiteral("/admin/products/library/") + adminPathSegment(id), std::move(body));
    co_await task;
}

QCoro::Task<> AdminApi::deleteLibraryProduct(QString id)
{
    auto task = call(QStringLiteral("DELETE"), QStringLiteral("/admin/products/library/") + adminPathSegment(id));
    co_await task;
}

QCoro::Task<Json> AdminApi::batchUpdateLibraryProducts(Json body)
{
    auto task = callObject(QStringLiteral("POST"), QStringLiteral("/admin/products/library/batch"), std::move(body));
    co_return co_await task;
}

// --- card presets --------------------------------------------------------------------------------

QCoro::Task<Json> AdminApi::listSysCards()
{
    auto task = callObject(QStringLiteral("GET"), QStringLiteral("/admin/sys-cards"));
    co_return co_await task;
}

QCoro::Task<> AdminApi::createSysCard(Json body)
{
    auto task = call(QStringLiteral("POST"), QStringLiteral("/admin/sys-cards"), std::move(body));
    co_await task;
}

QCoro::Task<> AdminApi::updateSysCard(QString id, Json body)
{
    auto task = call(QStringLiteral("PUT"), QStringLiteral("/admin/sys-cards/") + adminPathSegment(id), std::move(body));
    co_await task;
}

QCoro::Task<> AdminApi::setOrgCardPhone(QString orgId, QString cardId, Json body)
{
    const QString path = QStringLiteral("/orgs/") + adminPathSegment(orgId) + QStringLiteral("/cards/")
        + adminPathSegment(cardId) + QStringLiteral("/phone");
    auto task = call(QStringLiteral("PUT"), path, std::move(body));
    co_await task;
}

QCoro::Task<> AdminApi::deleteSysCard(QString id)
{
    auto task = call(QStringLiteral("DELETE"), QStringLiteral("/admin/sys-cards/") + adminPathSegment(id));
    co_await task;
}

// --- photo storage ---------------------------------------------------------------------------------

QCoro::Task<Json> AdminApi::listShopImages(QString stime, QString etime, bool onlyClosed, int page)
{
    Json query = {{"stime", stime.toStdString()}, {"etime", etime.toStdString()},
                  {"page", QString::number(page).toStdString()}, {"page_size", "30"}};
    if (onlyClosed)
        query["only_closed"] = "true";
    auto task = callObject(QStringLiteral("GET"), QStringLiteral("/admin/images"), nullptr, std::move(query));
    co_return co_await task;
}

QCoro::Task<Json> AdminApi::deleteOldImages()
{
    auto task = callObject(QStringLiteral("POST"), QStringLiteral("/admin/images/delete-old"));
    co_return co_await task;
}

QCoro::Task<Json> AdminApi::deleteImages(QString stime, QString etime, bool onlyClosed)
{
    Json body = {{"stime", stime.toStdString()}, {"etime", etime.toStdString()}};
    if (onlyClosed)
        body["only_closed"] = true;
    auto task = callObject(QStringLiteral("POST"), QStringLiteral("/admin/images/delete"), std::move(body));
    co_return co_await task;
}

QCoro::Task<Json> AdminApi::recalcImageCapacity()
{
    auto task = callObject(QStringLiteral("POST"), QStringLiteral("/admin/images/recalc-capacity"));
    co_return co_await task;
}

// --- attribute catalogue ---------------------------------------------------------------------------

QCoro::Task<Json> AdminApi::listCategories(QString type, QString keyword)
{
    Json query = Json::object();
    if (!type.isEmpty())
        query["type"] = type.toStdString();
    if (!keyword.isEmpty())
        query["keyword"] = keyword.toStdString();
    auto task = callObject(QStringLiteral("GET"), QStringLiteral("/admin/categories"), nullptr, std::move(query));
    const Json answer = co_await task;
    co_return mapsOfList(valueAt(answer, "items"));
}

QCoro::Task<qint64> AdminApi::createCategory(Json body)
{
    auto task = call(QStringLiteral("POST"), QStringLiteral("/admin/categories"), std::move(body));
    const Json answer = co_await task;
    co_return intOrZero(valueAt(answer, "id"));
}

QCoro::Task<> AdminApi::updateCategory(qint64 id, Json body)
{
    auto task = call(QStringLiteral("PUT"), QStringLiteral("/admin/categories/") + adminPathSegment(QString::number(id)),
                     std::move(body));
    co_await task;
}

QCoro::Task<> AdminApi::deleteCategory(qint64 id)
{
    auto task = call(QStringLiteral("DELETE"), QStringLiteral("/admin/categories/") + adminPathSegment(QString::number(id)));
    co_await task;
}

QCoro::Task<> AdminApi::restoreCategory(qint64 id)
{
    auto task = call(QStringLiteral("POST"), QStringLiteral("/admin/categories/") + adminPathSegment(QString::number(id))
                                                 + QStringLiteral("/restore"));
    co_await task;
}

// --- former-system data ----------------------------------------------------------------------------

namespace {
Json legacyQuery(int page, const QString &keyword)
{
    Json query = {{"page", QString::number(page).toStdString()}, {"page_size", "20"}};
    if (!keyword.isEmpty())
        query["skey"] = keyword.toStdString();
    return query;
}
} // namespace

QCoro::Task<Json> AdminApi::listLegacyMembers(int page, QString keyword)
{
    auto task = call(QStringLiteral("GET"), QStringLiteral("/admin/legacy/members"), nullptr, legacyQuery(page, keyword));
    co_return co_await task;
}

QCoro::Task<Json> AdminApi::listLegacyOrders(int page, QString keyword)
{
    auto task = call(QStringLiteral("GET"), QStringLiteral("/admin/legacy/orders"), nullptr, legacyQuery(page, keyword));
    co_return co_await task;
}

QCoro::Task<Json> AdminApi::checkLegacyMember(qint64 legacyMemberId, QString phone)
{
    Json body = {{"legacy_member_id", legacyMemberId}, {"phone", phone.toStdString()}};
    auto task = callObject(QStringLiteral("POST"), QStringLiteral("/admin/legacy/members/check"), std::move(body));
    co_return co_await task;
}

QCoro::Task<Json> AdminApi::importLegacyMember(Json body)
{
    auto task = call(QStringLiteral("POST"), QStringLiteral("/admin/legacy/members/import"), std::move(body));
    co_return co_await task;
}

QCoro::Task<Json> AdminApi::rollbackLegacyMember(qint64 legacyMemberId)
{
    Json body = {{"legacy_member_id", legacyMemberId}};
    auto task = call(QStringLiteral("POST"), QStringLiteral("/admin/legacy/members/rollback"), std::move(body));
    co_return co_await task;
}

QCoro::Task<> AdminApi::completeLegacyOrder(qint64 orderId)
{
    ApiClient &client = clientOf(m_client);
    const QString path = QStringLiteral("/admin/legacy/orders/") + adminPathSegment(QString::number(orderId))
                         + QStringLiteral("/complete");
    auto sent = send(client, QStringLiteral("POST"), path, nullptr, nullptr);
    co_await sent;
}

// --- SMS -------------------------------------------------------------------------------------------

QCoro::Task<Json> SmsApi::getSmsSettings()
{
    ApiClient &client = clientOf(m_client);
    auto sent = send(client, QStringLiteral("GET"), QStringLiteral("/user/shop/sms-settings"), nullptr, nullptr);
    const Json answer = co_await sent;
    co_return unwrapObject(answer);
}

QCoro::Task<Json> SmsApi::saveSmsSettings(bool charge, bool consume, bool pickup, bool pickupProgress)
{
    ApiClient &client = clientOf(m_client);
    Json body = {{"charge_sms", charge}, {"consume_sms", consume}, {"pickup_sms", pickup},
                 {"pickup_progress_sms", pickupProgress}};
    auto sent = send(client, QStringLiteral("POST"), QStringLiteral("/admin/sms-settings"), std::move(body), nullptr);
    const Json answer = co_await sent;
    co_return unwrapResponse(answer);
}

QCoro::Task<Json> SmsApi::listSmsLogs(int page)
{
    ApiClient &client = clientOf(m_client);
    Json query = {{"page", page}, {"page_size", 20}};
    auto sent = send(client, QStringLiteral("GET"), QStringLiteral("/admin/sms-logs"), nullptr, std::move(query));
    const Json answer = co_await sent;
    co_return unwrapObject(answer);
}
