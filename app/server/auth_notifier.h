#pragma once
// Owns the cashier's session (AuthState): restores it at start, logs in by password or QR code,
// enters a shop, logs an expired session back in, wipes the till's local data and logs out.

#include "server/auth_state.h"
#include "server/account_store.h"
#include "server/auth_api.h"
#include "server/login_models.h"

#include <QCoro/QCoroTask>
#include <QDateTime>
#include <QObject>

#include <functional>
#include <optional>

class ApiClient;
class TokenStore;
class CurrentShopStore;
class CurrentShopProvider;
class AccountStore;
class LoginDiagnostics;


class AuthNotifier : public QObject {
    Q_OBJECT
public:
    struct Hooks {
        std::function<void()> onLoggedIn;     // starts the server-to-till command poller
        std::function<void()> resetHomeTab;   // shows the first home tab
        std::function<void()> registerDevice; // till registration, not awaited
        std::function<void()> stopPoller;
        std::function<QString()> deviceId;    // may throw
    };

    AuthNotifier(AuthApi &api, ApiClient &client, TokenStore &tokens, CurrentShopStore &shops,
                 AccountStore &accounts, CurrentShopProvider &currentShop, LoginDiagnostics &diagnostics,
                 Hooks hooks, QObject *parent = nullptr);
    ~AuthNotifier() override;

    const AuthState &state() const { return m_state; }

    QCoro::Task<> restoreSession();
    // The client's answer to a 401 that a refresh could not cure.
    QCoro::Task<> handleUnauthorized();
    QCoro::Task<> expireSession();
    QCoro::Task<> logout();

    QCoro::Task<bool> passwordLogin(QString phone, QString password, bool rememberMe);
    QCoro::Task<bool> selectShop(QString shopId, std::optional<LoginResult> loginResult = std::nullopt);
    // None on success, else the text to show.
    QCoro::Task<std::optional<QString>> relogin(QString phone, QString password, bool rememberMe);
    QCoro::Task<ScanTicket> createScanTicket();
    QCoro::Task<ScanPollOutcome> pollScanLogin(QString ticket);
    QCoro::Task<> clearLocalCache();

    // Remembered account (the last phone number, for 7 days when remember-me is on).
    QCoro::Task<> saveRememberedAccount(QString phone, bool rememberMe, QString failurePrefix);
    QCoro::Task<std::optional<RememberedAccount>> loadRememberedAccount();

    // The shop name and the computer's host name, for the scan ticket.
    QString deviceLabel() const;

    AuthApi &api() const { return m_api; }

signals:
    void changed(const AuthState &previous, const AuthState &next);

private:
    void setState(AuthState next);
    QCoro::Task<> endSession(AuthState finalState);
    QCoro::Task<bool> runSelectShop(QString shopId, LoginResult base);
    void recordFailure(const QString &stage, std::exception_ptr error, const QString &message,
                       const std::optional<QString> &phone);

    AuthApi &m_api;
    ApiClient &m_client;
    TokenStore &m_tokens;
    CurrentShopStore &m_shopStore;
    AccountStore &m_accounts;
    CurrentShopProvider &m_currentShop;
    LoginDiagnostics &m_diagnostics;
    Hooks m_hooks;
    AuthState m_state;
};

class CurrentShopProvider;
class LocalDatabase;
class TokenSeal;

// The session's objects of one application instance, built together and owned here; AppScope
// holds one.
class SessionServices {
public:
    struct Options {
        std::function<LocalDatabase &()> database;
        QString apiBaseUrl;                // empty: from the .env configuration
        QString diagnosticsFolder;         // empty: the default log folder
        std::shared_ptr<TokenSeal> seal;   // empty: the default seal
        AuthNotifier::Hooks hooks;
    };
    explicit SessionServices(Options options);
    ~SessionServices();
    SessionServices(const SessionServices &) = delete;
    SessionServices &operator=(const SessionServices &) = delete;

    TokenStore &tokens() const { return *m_tokens; }
    CurrentShopStore &shopStore() const { return *m_shopStore; }
    CurrentShopProvider &currentShop() const { return *m_currentShop; }
    ApiClient &apiClient() const { return *m_client; }
    AuthApi &authApi() const { return *m_authApi; }
    AccountStore &accounts() const { return *m_accounts; }
    LoginDiagnostics &diagnostics() const { return *m_diagnostics; }
    AuthNotifier &auth() const { return *m_auth; }

    // Hooks that are known only after construction (the home tab, the command poller).
    AuthNotifier::Hooks &hooks() { return m_hooks; }

private:
    AuthNotifier::Hooks m_hooks;
    std::unique_ptr<TokenStore> m_tokens;
    std::unique_ptr<CurrentShopStore> m_shopStore;
    std::unique_ptr<CurrentShopProvider> m_currentShop;
    std::unique_ptr<ApiClient> m_client;
    std::unique_ptr<AuthApi> m_authApi;
    std::unique_ptr<AccountStore> m_accounts;
    std::unique_ptr<LoginDiagnostics> m_diagnostics;
    std::unique_ptr<AuthNotifier> m_auth;
};
