/*
 * Sends one request through the client that is current at that moment and hands back the raw
 * answer, the unwrapped payload or a payload checked to be an object. The service methods look the
 * client up inside the coroutine on each call, so a replaced client is picked up and a missing one
 * surfaces as NetworkError when the task is awaited.
 */
#include "server/api_service.h"

#include "server/api_client.h"
#include "server/api_error.h"

ApiClient &currentClient(const ApiClientAccess &access, const QString &noClient)
{
    ApiClient *client = access ? access() : nullptr;
    if (!client)
        throw noClient.isEmpty() ? NetworkError() : NetworkError(noClient);
    return *client;
}

QCoro::Task<Json> sendRequest(ApiClient &client, QString method, QString path, Json body, Json query)
{
    ApiRequest request;
    request.path = std::move(path);
    request.method = std::move(method);
    // A null body leaves request.data unset, while an empty object is still handed over as a body.
    if (!body.is_null())
        request.data = std::move(body);
    request.query = std::move(query);
    Json answer = co_await client.request(request);
    co_return answer;
}

QCoro::Task<Json> ApiService::send(QString method, QString path, Json body, Json query) const
{
    ApiClient &client = currentClient(m_client);
    auto sent = sendRequest(client, std::move(method), std::move(path), std::move(body), std::move(query));
    Json answer = co_await sent;
    co_return answer;
}

QCoro::Task<Json> ApiService::call(QString method, QString path, Json body, Json query) const
{
    ApiClient &client = currentClient(m_client);
    auto sent = sendRequest(client, std::move(method), std::move(path), std::move(body), std::move(query));
    Json answer = co_await sent;
    co_return unwrapResponse(answer);
}

QCoro::Task<Json> ApiService::callObject(QString method, QString path, Json body, Json query) const
{
    ApiClient &client = currentClient(m_client);
    auto sent = sendRequest(client, std::move(method), std::move(path), std::move(body), std::move(query));
    Json answer = co_await sent;
    co_return unwrapObject(answer);
}
