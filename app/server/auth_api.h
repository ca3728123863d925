#pragma once
// The session's server calls: token refresh, password login, shop choice, QR scan tickets, logout.

#include "server/login_models.h"
#include "server/session_models.h"

#include <QCoro/QCoroTask>
#include <QString>

#include <optional>

class ApiClient;

class AuthApi {
public:
    explicit AuthApi(ApiClient &client) : m_client(client) {}
    virtual ~AuthApi() = default;

    QCoro::Task<LoginResult> refresh(QString refreshToken, std::optional<QString> shopId);
    QCoro::Task<LoginResult> login(QString phone, QString password, bool rememberMe);
    QCoro::Task<SelectShopResult> selectShop(QString shopId);
    QCoro::Task<ScanTicket> createScanTicket(QString deviceInfo, QString deviceId, std::optional<QString> shopId);
    // A login result once the ticket is confirmed, else none.
    QCoro::Task<std::optional<LoginResult>> pollScanTicket(QString ticket);
    // With the bearer token still present; the caller ignores its failures.
    QCoro::Task<> logout();
    // A refusal in the answer's "error" throws its ApiError, even with a success status.
    QCoro::Task<> changePassword(QString currentPassword, QString newPassword);

    ApiClient &client() const { return m_client; }

private:
    ApiClient &m_client;
};
