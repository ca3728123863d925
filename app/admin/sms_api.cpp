#include "admin/sms_api.h"

#include "server/api_client.h"
#include "server/api_error.h"

QCoro::Task<> SmsApi::changePassword(QString currentPassword, QString newPassword)
{
    ApiRequest request;
    request.path = QStringLiteral("/auth/change-password");
    request.method = QStringLiteral("POST");
    Json body = Json::object();
    body["current_password"] = currentPassword.toStdString();
    body["new_password"] = newPassword.toStdString();
    request.data = std::move(body);
    const Json answer = co_await m_client.request(request);
    // A refusal may come with a success status; it must not read as a changed password.
    unwrapResponse(answer);
}
