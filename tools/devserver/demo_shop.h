#pragma once
// The in-memory data of the development server.

#include "core/json.h"

#include <QDateTime>
#include <QHash>
#include <QString>

#include <optional>

struct DemoSession {
    QString accessToken;
    QString refreshToken;
    QString shopId; // empty until a shop is chosen
    QDateTime accessExpiresAt;
};

struct DemoScanTicket {
    QString ticket;
    QDateTime createdAt;
    QDateTime expiresAt;
};

class DemoShop {
public:
    DemoShop();

    // Access tokens live this long; refresh tokens do not expire.
    int accessTokenSeconds = 900;
    // A scan ticket counts as confirmed on the phone this long after it was created.
    int scanConfirmSeconds = 8;
    int scanTicketSeconds = 120;

    QString phone = QStringLiteral("13800000000");
    QString password = QStringLiteral("123456");
    Json user;
    Json shops; // array of shop objects

    std::optional<Json> shopById(const QString &id) const;

    DemoSession &issue(const QString &shopId);
    DemoSession *byAccess(const QString &token);
    DemoSession *byRefresh(const QString &token);
    void revoke(const QString &accessToken);

    // {"access_token", "refresh_token", "token_version", "user", "shops"}
    Json loginAnswer(const DemoSession &session) const;

    DemoScanTicket &newTicket();
    DemoScanTicket *ticket(const QString &id);

private:
    QString randomToken(const char *prefix) const;

    QHash<QString, DemoSession> m_sessions; // by access token
    QHash<QString, QString> m_refresh;      // refresh token -> access token
    QHash<QString, DemoScanTicket> m_tickets;
};
