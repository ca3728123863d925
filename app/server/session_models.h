#pragma once
// The cashier's session as the server describes it: the login answer, the staff user and the
// shops with their per-shop switches. Read strictly by JSON type (a value of the wrong type makes
// the whole record unreadable, FormatError); absent or null keys take their defaults.

#include "core/json.h"

#include <QDateTime>
#include <QList>
#include <QString>

#include <optional>

struct User {
    QString id;
    QString phone;
    QString name;
    QString role; // "admin" is the administrator
    QString brandCode;

    static User fromJson(const Json &json);
    bool operator==(const User &) const = default;
};

struct Shop {
    QString id;
    QString name;
    QString code;
    QString status;
    std::optional<QString> address;
    std::optional<QString> shopClass;
    std::optional<QDateTime> validTo; // kept in UTC
    bool remoted = false;
    bool allowFixedPrice = false;
    bool forbidBelowGuide = false;
    bool selfModCard = false;
    bool smsVerified = true;
    bool allowMixedCredit = false;
    bool allowOnceDiscount = false;
    bool allowTransferBelowMin = false;
    bool allowBonusOnlyCharge = false;
    bool printBrandInfo = true;
    bool isForeign = false;
    qint64 customProductsAmount = 100;
    std::optional<QString> receiptTitle;
    std::optional<QString> brandName;
    std::optional<QString> contactPhone;
    qint64 uploadsLimitBytes = 0;
    qint64 uploadsUsedBytes = 0;
    std::optional<Json> shopSettings; // a JSON object when present

    static Shop fromJson(const Json &json);
    Json toJson() const;
    bool operator==(const Shop &) const = default;
};

struct LoginResult {
    QString accessToken;
    QString refreshToken;
    qint64 tokenVersion = 0;
    User user;
    QList<Shop> shops;
    std::optional<Shop> currentShop; // never read from JSON; set by the session for the shop entered

    static LoginResult fromJson(const Json &json);
    // The same result for the shop that was entered.
    LoginResult withCurrentShop(std::optional<Shop> shop) const;
    bool operator==(const LoginResult &) const = default;
};

namespace json_record {
struct Problem;
}

// The session records' error rules for their field tables (core/json_record.h): FormatError
// naming the key ("\"id\" must be a string, got number", "\"access_token\" is required").
[[noreturn]] void raiseSessionFormatError(const json_record::Problem &problem);

// ISO 8601 text of a time: date, "T", time with milliseconds, "Z" for UTC.
QString isoTimeText(const QDateTime &time);
std::optional<QDateTime> parseIsoTime(const QString &text);
