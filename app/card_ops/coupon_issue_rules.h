#pragma once
// The coupon issue to a member without its window: the chosen plan, whom the coupon is bound to
// and the cashier's overrides as typed, and the body of the issue request. An override counts
// only as a number above 0; otherwise the plan's own value stands.

#include "core/json.h"

#include <QString>

#include <optional>

struct CouponIssueDraft {
    std::optional<Json> plan;      // the chosen plan as the server listed it
    std::optional<QString> cardId; // bound to this card, else to the client alone
    QString clientId;
    QString discount;
    QString threshold;
    QString reduction;
    QString freeTimes;
    QString bonusFunds;
};

// The request body; none without a plan.
std::optional<Json> couponIssueBody(const CouponIssueDraft &draft);
// A typed override as a number above 0; none for an empty text, no number, 0 or below.
std::optional<double> couponOverride(const QString &text);
