#pragma once
// The administration calls of SMS settings and the SMS log, and the login password change.

#include <QCoro/QCoroTask>
#include <QString>

class ApiClient;

class SmsApi {
public:
    explicit SmsApi(ApiClient &client) : m_client(client) {}

    // POST "/auth/change-password"; a refusal in the answer's "error" throws its ApiError.
    QCoro::Task<> changePassword(QString currentPassword, QString newPassword);

private:
    ApiClient &m_client;
};
