#pragma once
// The cashier's session as one value; only AuthNotifier changes it.

#include "server/session_models.h"

#include <QList>
#include <QString>

#include <optional>

struct AuthState {
    bool initialising = true;
    bool busy = false;
    std::optional<QString> message;
    std::optional<LoginResult> loginResult; // its currentShop is the shop entered
    QList<Shop> shops;                      // offered while selectingShop
    bool selectingShop = false;
    bool needsRelogin = false;

    AuthState copyWith(std::optional<bool> busy = std::nullopt, std::optional<QString> message = std::nullopt,
                       bool clearMessage = false, std::optional<bool> needsRelogin = std::nullopt) const;

    // Nothing but the message; not initialising.
    static AuthState loggedOut(std::optional<QString> message = std::nullopt);
    static AuthState expired();
    // The current state with busy on and the message removed.
    AuthState busyFrom() const;

    bool hasCurrentShop() const { return loginResult && loginResult->currentShop.has_value(); }
};

inline const QString kSessionExpiredMessage = QStringLiteral("登录已过期，请重新登录");
