#pragma once
// Answers of the login calls beside LoginResult: the shop choice and the QR scan ticket.

#include "core/json.h"
#include "server/session_models.h"

#include <QString>

// The answer of "/auth/select-shop".
struct SelectShopResult {
    QString accessToken;
    QString refreshToken;
    qint64 tokenVersion = 0;
    Shop currentShop; // an absent shop reads as an empty one

    static SelectShopResult fromJson(const Json &json);
};

// The answer of "/auth/scan/create".
struct ScanTicket {
    QString ticket;
    qint64 expiresIn = 0; // seconds

    static ScanTicket fromJson(const Json &json);
};

enum class ScanPollOutcome { confirmed, pending };

QString toString(ScanPollOutcome outcome);
