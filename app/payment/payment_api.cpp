/*
 * Wraps the payment endpoints as coroutines that share one pattern: get the client, build the
 * JSON, send, await, and unwrap the answer. The pay page and coupon calls use client(), whose
 * missing-client error carries a displayable text; the transfer calls use transferClient() and
 * require an object as answer. payOrder() is the exception that returns the answer with its
 * envelope. The object's own members are read before the first wait, after which a call depends on
 * the client alone.
 */
#include "payment/payment_api.h"

#include "core/json_fields.h"
#include "server/api_client.h"
#include "server/api_error.h"
#include "server/api_service.h"
#include "server/server_config.h"

#include <stdexcept>

namespace {

// A POST whose answer is unwrapped (unwrapResponse).
QCoro::Task<Json> postUnwrapped(ApiClient &client, QString path, Json body)
{
    // Path and body are taken by value, so they live in the coroutine frame during the wait. The
    // client is a reference and must outlive the call.
    auto sent = sendRequest(client, QStringLiteral("POST"), std::move(path), std::move(body));
    const Json answer = co_await sent;
    co_return unwrapResponse(answer);
}

// A call whose answer must be an object (unwrapObject).
QCoro::Task<Json> sendForObject(ApiClient &client, QString method, QString path, Json body, Json query = nullptr)
{
    // A query left at its default is passed on as JSON null.
    auto sent = sendRequest(client, std::move(method), std::move(path), std::move(body), std::move(query));
    const Json answer = co_await sent;
    co_return unwrapObject(answer);
}

} // namespace

// The calls use this inside their coroutine bodies, so the exception reaches the caller when the
// task is awaited, not when the method is called.
ApiClient &PaymentApi::client() const
{
    if (!m_client)
        throw ApiError(QStringLiteral("no_client"), QStringLiteral("未连接服务器"));
    return *m_client;
}

ApiClient &PaymentApi::transferClient() const
{
    if (!m_client)
        throw std::runtime_error("no server client");
    return *m_client;
}

QCoro::Task<Json> PaymentApi::orderDetail(QString orderId)
{
    // The id travels in the query and the body stays null. The key here is "id", while the other
    // calls name it "order_id".
    Json query = Json{{"id", orderId.toStdString()}};
    auto sent = sendRequest(client(), QStringLiteral("GET"), QStringLiteral("/orders/detail"), nullptr, std::move(query));
    const Json answer = co_await sent;
    co_return unwrapResponse(answer);
}

QCoro::Task<Json> PaymentApi::payPreview(QString orderId)
{
    Json body = Json{{"order_id", orderId.toStdString()}};
    auto sent = postUnwrapped(client(), QStringLiteral("/orders/pay/preview"), std::move(body));
    co_return co_await sent;
}

QCoro::Task<Json> PaymentApi::payOrder(Json body)
{
    // Nothing is unwrapped here, so a refusal inside the envelope comes back as an ordinary value
    // and the caller has to inspect it.
    auto sent = sendRequest(client(), QStringLiteral("POST"), QStringLiteral("/orders/pay"), std::move(body));
    co_return co_await sent;
}

QCoro::Task<> PaymentApi::saveOrderTags(QString orderId, QStringList tags)
{
    Json body = Json{{"order_id", orderId.toStdString()}, {"tags", textListJson(tags)}};
    auto sent = postUnwrapped(client(), QStringLiteral("/orders/tags"), std::move(body));
    // The answer's content is dropped, but awaiting it still lets an exception from sending or
    // unwrapping reach the caller.
    co_await sent;
}

QCoro::Task<Json> PaymentApi::checkCoupon(Json body)
{
    auto sent = postUnwrapped(client(), QStringLiteral("/coupons/check"), std::move(body));
    co_return co_await sent;
}

QCoro::Task<Json> PaymentApi::reserveCoupon(QString code, Json body)
{
    // The code becomes part of the path, so it goes through pathSegment() to stay a single segment
    // whatever characters it holds.
    const QString path = QStringLiteral("/coupons/") + pathSegment(code) + QStringLiteral("/reserve");
    auto sent = postUnwrapped(client(), path, std::move(body));
    co_return co_await sent;
}

QCoro::Task<Json> PaymentApi::autoSelectCoupons(Json body)
{
    auto sent = postUnwrapped(client(), QStringLiteral("/coupons/auto-select"), std::move(body));
    co_return co_await sent;
}

QCoro::Task<Json> PaymentApi::transferCards(QString orderId)
{
    // Unlike the two POST calls below, this one sends the order id as a query with a null body.
    Json query = Json{{"order_id", orderId.toStdString()}};
    auto sent = sendForObject(transferClient(), QStringLiteral("GET"), QStringLiteral("/orders/transfer/cards"), nullptr,
                              std::move(query));
    co_return co_await sent;
}

QCoro::Task<Json> PaymentApi::previewTransfer(QString orderId, QString newCardId)
{
    Json body = Json::object();
    body["order_id"] = orderId.toStdString();
    body["new_card_id"] = newCardId.toStdString();
    // sendForObject() passes the answer through unwrapObject(), so the change-card page can look
    // up fields without first checking the answer's type.
    auto sent = sendForObject(transferClient(), QStringLiteral("POST"), QStringLiteral("/orders/transfer/preview"),
                              std::move(body));
    co_return co_await sent;
}

QCoro::Task<Json> PaymentApi::transferOrder(Json body)
{
    auto sent = sendForObject(transferClient(), QStringLiteral("POST"), QStringLiteral("/orders/transfer"), std::move(body));
    co_return co_await sent;
}
