#pragma once
// What the customer display window shows, worked out from its data without any widget: the
// brand lines of the welcome screen, the window rectangle, and the card panel and totals of the
// running intake.

#include "core/json.h"

#include <QRectF>
#include <QString>

#include <optional>

enum class DisplayScreen { Welcome, Password, Intake };

// By the data's "type": "password", "collect" with a card map, anything else the welcome.
DisplayScreen displayScreenFor(const Json &data);

// The data's "current_brand" map, and its "current_shop" (else "shop") map; empty when not maps.
Json displayBrandMap(const Json &data);
Json displayShopOf(const Json &data);
QString brandTitle(const Json &brand, const Json &shop);
QString brandSlogan(const Json &brand, const Json &shop);

// A map of numbers "x", "y", "width", "height" with a positive size; none otherwise.
std::optional<QRectF> parseWindowRect(const Json &value);

// The password prompt's lines: "正在办理: ..." and "(remark)"; empty when not shown.
QString passwordCardLine(const Json &data);
QString passwordRemarkLine(const Json &data);

// "bonus_funds", or "gift_funds" when it is absent: a number, or a text that parses; 0 otherwise.
double cardBonus(const Json &card);
QString cardTypeName(const Json &card);
bool isPremiumCard(const QString &typeName);
QString discountTagText(const Json &card);
QString groupCardSummary(const Json &card);
bool hasGroupCard(const Json &card);

// The detail cell: "细节:..", "配件:..", "效果:.." joined with " | ", "-" when all are empty.
QString lineDetailText(const Json &line);

struct CollectTotals {
    qint64 pieces = 0;
    double total = 0;
    double discounts = 0;
    qint64 uses = 0;
    double cardMoney = 0;
    double payable = 0;
    double cardDeduction = 0; // the smaller of payable and card money
    double cash = 0;
};
CollectTotals collectTotals(const Json &items, const Json &card);
