/*
 * Works out the sums of a recharge from typed text and server replies; the functions keep no
 * state, so each result depends on its arguments alone. Before the charge, rechargeAmount() turns
 * a draft into a sum or a refusal. After it, the two reply readers search several places for the
 * same value and take the first usable one.
 */
#include "card_ops/recharge_rules.h"

#include "core/json_fields.h"
#include "core/lenient_json.h"
#include "ui/money_format.h"

#include <initializer_list>

double typedAmount(const QString &text) { return parseDecimalText(text).value_or(0.0); }

// With typing barred and a minimum of 100, the result is 100 whatever the text says. With a
// minimum of 0, or with typing allowed, the typed amount counts.
std::variant<double, QString> rechargeAmount(const RechargeDraft &draft)
{
    if (!draft.typeable && !draft.minimum)
        return QStringLiteral("当前卡缺少最低续费配置，无法续费");
    if (!draft.typeable && *draft.minimum > 0)
        return *draft.minimum;
    const double amount = typedAmount(draft.amountText);
    // An empty amount with a bonus of 20 passes as 0 where the shop allows it; otherwise 0 is
    // refused.
    const bool bonusOnly = draft.bonusOnlyAllowed && typedAmount(draft.bonusText) > 0;
    // A negative amount would book a withdrawal as a recharge, bonus or not.
    if (amount < 0 || (amount == 0 && !bonusOnly))
        return QStringLiteral("请输入有效的充值金额");
    return amount;
}

std::optional<QString> rechargePerUseEstimate(const MemberCard &card, const QString &amountText, const QString &bonusText)
{
    if (!card.isCountCard() || !card.sysCard)
        return std::nullopt;
    const int uses = card.sysCard->freeTimes.value_or(0);
    // Also keeps the division below from dividing by zero.
    if (uses < 1)
        return std::nullopt;
    // An amount of 100 and a bonus of 20 over 12 uses give 10 per use.
    const double perUse = (typedAmount(amountText) + typedAmount(bonusText)) / uses;
    return QStringLiteral("本次预计折合：") + formatMoney(perUse) + QStringLiteral(" /次");
}

namespace {

// Zero and negative values are passed over; `otherwise` is returned unchecked. With 0 in the
// card's fields and 150 in the data's "funds_balance", the balance is 150.
double firstAbove0(std::initializer_list<double> values, double otherwise)
{
    for (double v : values)
        if (v > 0)
            return v;
    return otherwise;
}

} // namespace

RechargeBalances rechargeBalances(const Json &reply)
{
    const Json &card = valueAt(reply, "card");
    const Json &data = valueAt(reply, "data");
    RechargeBalances b;
    b.funds = firstAbove0({numberAt(card, "funds"), numberAt(card, "funds_balance"), numberAt(data, "funds_balance")},
                          numberAt(data, "funds"));
    b.bonusFunds = firstAbove0({numberAt(card, "bonus_funds"), numberAt(card, "bonus_funds_balance"),
                                numberAt(data, "bonus_funds_balance")},
                               numberAt(data, "bonus_funds"));
    return b;
}

// The reply itself wins, then its "data"; only the order number is also looked for under "order".
RechargeReceiptStamp rechargeReceiptStamp(const Json &reply)
{
    const Json &data = valueAt(reply, "data");
    RechargeReceiptStamp stamp;
    stamp.orderNumber = optionalTextAt(reply, "order_number");
    if (!stamp.orderNumber)
        stamp.orderNumber = optionalTextAt(data, "order_number");
    if (!stamp.orderNumber)
        stamp.orderNumber = optionalTextAt(objectAt(reply, "order"), "order_number");
    stamp.createdAt = optionalTextAt(reply, "created_at");
    if (!stamp.createdAt)
        stamp.createdAt = optionalTextAt(data, "created_at");
    return stamp;
}
