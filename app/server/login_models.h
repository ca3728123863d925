#pragma once
// Answers of the login calls beside LoginResult: the shop choice and the QR scan ticket.

#include "foundation/json.h"

#include <QString>

// The answer of "/auth/scan/create".
struct ScanTicket {
    QString ticket;
    int expiresIn = 0; // seconds

    static ScanTicket fromJson(const Json &json);
};

enum class ScanPollOutcome { confirmed, pending };

QString toString(ScanPollOutcome outcome);
