#pragma once
// The numbers of a recharge without its window: typed amounts, the amount that goes for the
// shop's rights and the card's minimum renewal, a count card's estimate per use, and what the
// voucher prints from the reply.

#include "core/json.h"
#include "members/member_card.h"

#include <QString>

#include <optional>
#include <variant>

// A typed amount: the text as a decimal number, blanks around it allowed; 0 when it is empty or
// no number.
double typedAmount(const QString &text);

struct RechargeDraft {
    bool typeable = false;         // the shop lets the cashier type the amount
    bool bonusOnlyAllowed = false; // the shop lets a recharge add only a bonus
    std::optional<double> minimum; // the card's minimum renewal
    QString amountText;
    QString bonusText;
};
// The amount to charge, or the refusal's toast.
std::variant<double, QString> rechargeAmount(const RechargeDraft &draft);

// A count card's recharge per use, as the amount and bonus are typed: "本次预计折合：", the money
// text of (amount + bonus) over the uses its card type grants ("free_times"), and " /次". None
// for another card, and for a count card whose type grants no use.
std::optional<QString> rechargePerUseEstimate(const MemberCard &card, const QString &amountText, const QString &bonusText);

// The new balances the voucher prints from a recharge reply.
struct RechargeBalances {
    double funds = 0;
    double bonusFunds = 0;
};
RechargeBalances rechargeBalances(const Json &reply);
// The order number and time the voucher prints, wherever the reply carries them.
struct RechargeReceiptStamp {
    std::optional<QString> orderNumber;
    std::optional<QString> createdAt;
};
RechargeReceiptStamp rechargeReceiptStamp(const Json &reply);
