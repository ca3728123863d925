#pragma once
// The member card and its card type as the member desk reads them: strictly, every key of one
// kind, required keys present, no defaults. Garment intake keeps the selected card as the raw
// JSON map instead (its values vary in type); these records are for the screens that show cards.

#include "core/json.h"
#include "core/strict_json.h" // JsonReadError

#include <QString>
#include <QStringList>

#include <optional>

struct CardType {
    QString id;
    QString name;
    QString type; // "标准卡" or "计次卡"
    double discount = 1.0;
    double minimumFunds = 0;
    std::optional<double> minimumRecharge;
    double maximumBonusFunds = 0;
    int bonusPoints = 0;
    std::optional<QString> validFrom;
    std::optional<QString> validTo;
    bool isLimited = false;
    int limited = 0;
    std::optional<int> freeTimes;
    std::optional<QStringList> allowedStyles;
    std::optional<QString> remark;
    std::optional<QString> description;
    QString status;
    QString createdAt;
    std::optional<QString> updatedAt;

    // Throws JsonReadError.
    static CardType fromJson(const Json &json);
    Json toJson() const;
};

struct MemberCard {
    QString id;
    QString number;
    QString type; // "标准卡" or "计次卡"; compared as exact texts
    std::optional<QString> name;
    double funds = 0;
    QString status; // "正常" or "禁用"
    QString clientId;
    QString createdAt;
    std::optional<QString> updatedAt;
    std::optional<QString> activeAt;
    std::optional<QString> expiredAt;
    std::optional<int> validDays;
    double bonusFunds = 0;
    std::optional<double> minimumRecharge;
    double discount = 1.0;
    int points = 0;
    QString shopId;
    double totalConsume = 0;
    int totalPoints = 0;
    double totalRecharge = 0;
    double totalBonusRecharge = 0;
    QString clientName;
    bool shopLimited = false;
    std::optional<QString> shopName;
    std::optional<QString> clientPhone;
    std::optional<QString> remark;
    std::optional<int> freeTimes;
    std::optional<double> costPerFreeTime;
    std::optional<CardType> sysCard;

    bool isCountCard() const { return type == QStringLiteral("计次卡"); }
    bool isDisabled() const { return status == QStringLiteral("禁用"); }

    // Throws JsonReadError.
    static MemberCard fromJson(const Json &json);
    Json toJson() const;
};
