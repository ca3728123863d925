#pragma once
// The base of the services that make the server's requests: the current server client, taken at
// every call, and one request through it. Failures are thrown (ApiError); no client at all is a
// NetworkError.

#include "core/json.h"

#include <QCoro/QCoroTask>
#include <QString>

#include <functional>

class ApiClient;

using ApiClientAccess = std::function<ApiClient *()>;

// The client of the moment; throws NetworkError (with `noClient` when given) when there is none.
ApiClient &currentClient(const ApiClientAccess &access, const QString &noClient = {});

// One request through `client`: the body only when it is not null; the answer as the server sent it.
QCoro::Task<Json> sendRequest(ApiClient &client, QString method, QString path, Json body = nullptr,
                              Json query = nullptr);

class ApiService {
public:
    explicit ApiService(ApiClientAccess client) : m_client(std::move(client)) {}

protected:
    // The answer as the server sent it.
    QCoro::Task<Json> send(QString method, QString path, Json body = nullptr, Json query = nullptr) const;
    // The answer through unwrapResponse.
    QCoro::Task<Json> call(QString method, QString path, Json body = nullptr, Json query = nullptr) const;
    // The answer through unwrapObject.
    QCoro::Task<Json> callObject(QString method, QString path, Json body = nullptr, Json query = nullptr) const;

    ApiClientAccess m_client;
};
