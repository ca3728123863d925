#pragma once
// The upload of one order photo to "/order-images": the JPEG as the multipart file, with the
// order line's id as "order_line_id". The photo page sends its shot through it, the background
// queue its stored files. A refusal in the server's envelope is thrown like a failed request.

#include <QByteArray>
#include <QCoro/QCoroTask>
#include <QString>

#include <functional>

class ApiClient;

class OrderImageUpload {
public:
    // The client is looked up at every upload (the session may have replaced it).
    explicit OrderImageUpload(std::function<ApiClient *()> client) : m_client(std::move(client)) {}

    bool hasClient() const;
    // The shot's bytes under `fileName`. Without a session: ApiError "未登录".
    QCoro::Task<> uploadShot(QString orderLineId, QByteArray jpeg, QString fileName) const;
    // The file at `path` under `fileName`. Without a session: ApiError "未登录".
    QCoro::Task<> uploadFile(QString orderLineId, QString path, QString fileName) const;

private:
    ApiClient &client() const;
    std::function<ApiClient *()> m_client;
};
