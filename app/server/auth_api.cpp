/*
 * Builds the session requests as JSON POSTs and turns the answers into typed results. Apart from
 * logout, the calls pass the answer through unwrapResponse first, so a refusal in the body
 * surfaces as a thrown ApiError before a model is parsed. Arguments are taken by value, because
 * they have to live in the coroutine frame while the request is under way.
 */
#include "server/auth_api.h"

#include "server/api_client.h"
#include "server/api_error.h"

namespace {


ApiRequest postRequest(const QString &path, Json body, bool skipAuth)
{
    ApiRequest r;
    r.path = path;
    r.method = QStringLiteral("POST");
    r.data = std::move(body);
    // True for refresh, login, both scan calls and logout; false only for selectShop and
    // changePassword, which act within a signed-in session.
    r.skipAuth = skipAuth;
    return r;
}

std::string s(const QString &text) { return text.toStdString(); }

} // namespace

QCoro::Task<LoginResult> AuthApi::refresh(QString refreshToken, std::optional<QString> shopId)
{
    Json body = Json::object();
    body["refresh_token"] = s(refreshToken);
    // An absent and an empty shop id are treated alike: the key is left out rather than sent
    // empty.
    if (shopId && !shopId->isEmpty())
        body["shop_id"] = s(*shopId);
    ApiRequest request = postRequest(QStringLiteral("/auth/refresh"), body, true);
    const Json answer = co_await m_client.request(request);
    co_return LoginResult::fromJson(unwrapResponse(answer));
}

QCoro::Task<LoginResult> AuthApi::login(QString phone, QString password, bool rememberMe)
{
    Json body = Json::object();
    body["provider"] = "password";
    body["phone"] = s(phone);
    body["password"] = s(password);
    body["remember_me"] = rememberMe;
    ApiRequest request = postRequest(QStringLiteral("/auth/login"), body, true);
    const Json answer = co_await m_client.request(request);
    co_return LoginResult::fromJson(unwrapResponse(answer));
}

QCoro::Task<SelectShopResult> AuthApi::selectShop(QString shopId)
{
    Json body = Json::object();
    body["shop_id"] = s(shopId);
    ApiRequest request = postRequest(QStringLiteral("/auth/select-shop"), body, false);
    const Json answer = co_await m_client.request(request);
    co_return SelectShopResult::fromJson(unwrapResponse(answer));
}

QCoro::Task<ScanTicket> AuthApi::createScanTicket(QString deviceInfo, QString deviceId, std::optional<QString> shopId)
{
    Json body = Json::object();
    body["device_info"] = s(deviceInfo);
    if (!deviceId.isEmpty())
        body["device_id"] = s(deviceId);
    if (shopId && !shopId->isEmpty())
        body["shop_id"] = s(*shopId);
    ApiRequest request = postRequest(QStringLiteral("/auth/scan/create"), body, true);
    const Json answer = co_await m_client.request(request);
    co_return ScanTicket::fromJson(unwrapResponse(answer));
}

QCoro::Task<std::optional<LoginResult>> AuthApi::pollScanTicket(QString ticket)
{
    Json body = Json::object();
    body["ticket"] = s(ticket);
    ApiRequest request = postRequest(QStringLiteral("/auth/scan/poll"), body, true);
    const Json answer = co_await m_client.request(request);
    const Json data = unwrapResponse(answer);
    // Another status, or a payload that is not an object, means not yet confirmed. The shape is
    // tested first because the key lookup relies on an object. An error object has already thrown
    // in unwrapResponse.
    if (data.is_object() && data.contains("status") && data["status"] == "confirmed")
        co_return LoginResult::fromJson(data);
    co_return std::nullopt;
}

QCoro::Task<> AuthApi::logout()
{
    // Without a token refresh: after the local logout nothing may end the session a second time.
    ApiRequest request = postRequest(QStringLiteral("/auth/logout"), Json::object(), true);
    // The answer is not unwrapped, so only a request that itself fails throws here.
    co_await m_client.request(request);
}

QCoro::Task<> AuthApi::changePassword(QString currentPassword, QString newPassword)
{
    Json body = Json::object();
    body["current_password"] = s(currentPassword);
    body["new_password"] = s(newPassword);
    ApiRequest request = postRequest(QStringLiteral("/auth/change-password"), body, false);
    const Json answer = co_await m_client.request(request);
    // A refusal may come with a success status; it must not read as a changed password.
    unwrapResponse(answer);
}
