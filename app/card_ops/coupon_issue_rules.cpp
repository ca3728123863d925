/*
 * Turns the typed draft into the issue request without touching any widget. Each override text
 * passes through the same filter, and one that yields no number is left out of the body.
 */
#include "card_ops/coupon_issue_rules.h"

#include "core/json_fields.h"
#include "core/lenient_json.h"

#include <algorithm>
#include <cmath>

// Gives 0.85 for " 0.85 " and nothing for "0" or "-3".
std::optional<double> couponOverride(const QString &text)
{
    const QString trimmed = text.trimmed();
    if (trimmed.isEmpty())
        return std::nullopt;
    const std::optional<double> value = parseDecimalText(trimmed);
    // Written as a negated comparison so that NaN is refused too.
    if (!value || !(*value > 0))
        return std::nullopt;
    return value;
}

// Free times are cut towards zero, so 2.9 sends 2, and capped at 1e15 so that the cast stays
// within qint64.
std::optional<Json> couponIssueBody(const CouponIssueDraft &draft)
{
    if (!draft.plan)
        return std::nullopt;
    Json body = Json::object();
    body["template_id"] = textAt(*draft.plan, "id").toStdString();
    body["count"] = 1;
    // Exactly one of the two ids is sent, and the card wins when both are known.
    if (draft.cardId)
        body["card_id"] = draft.cardId->toStdString();
    else
        body["client_id"] = draft.clientId.toStdString();
    body["code_name"] = textAt(*draft.plan, "name").toStdString();
    if (const auto discount = couponOverride(draft.discount))
        body["discount"] = *discount;
    if (const auto threshold = couponOverride(draft.threshold))
        body["threshold"] = *threshold;
    if (const auto reduction = couponOverride(draft.reduction))
        body["reduction"] = *reduction;
    // The typed number decides whether it is sent, the cut whole number is what goes: 0.5 sends 0.
    if (const auto freeTimes = couponOverride(draft.freeTimes))
        body["free_times"] = static_cast<qint64>(std::min(std::trunc(*freeTimes), 1e15));
    // The payment type goes along only when money is paid in.
    if (const auto bonus = couponOverride(draft.bonusFunds)) {
        body["bonus_funds"] = *bonus;
        body["payment_type"] = "现金";
    }
    return body;
}
