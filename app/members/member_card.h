#pragma once
// The member card and its card type as the member desk reads them: strictly, every key of one
// kind, required keys present, no defaults. Garment intake keeps the selected card as the raw
// JSON map instead (its values vary in type); these records are for the screens that show cards.

#include "core/json.h"
#include "core/strict_json.h" // JsonReadError

#include <QString>
#include <QStringList>

#include <QList>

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

// A customer of the shop with his cards, newest first.
struct Client {
    QString id;
    QString name;
    QString phone;
    std::optional<QString> address;
    QString status;
    QString createdAt;
    std::optional<QString> updatedAt;
    std::optional<QString> birthdate;
    std::optional<QString> sex;
    std::optional<QList<MemberCard>> cards; // absent when the server sent none

    // Sorts "cards" newest first by their "created_at" text, then reads. Throws JsonReadError.
    static Client fromJson(const Json &json);
    Json toJson() const;
};

// A list of cards sorted in place by "created_at" text, descending; a card without one last.
void sortCardsNewestFirst(Json &cards);

// The till keeps only whether a card has a payment password: every map in `value` (the card,
// its nested maps, a list of cards, a whole reply) loses its "password" and carries the flag
// "has_password" instead (true for a non-empty text). Values without one are returned as given.
Json withPasswordAsFlag(const Json &value);
// Whether the card asks for its payment password, read from either form.
bool cardHasPassword(const Json &card);
