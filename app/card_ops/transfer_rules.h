#pragma once
// The rules of a card transfer without its window: the principal and bonus the new card takes
// as typed, checked against the old card's balances and the target type's minimum, the owner's
// code unless the shop waives it, and the factor by which a lower discount shrinks the balance.

#include "members/member_card.h"

#include <QString>

#include <optional>
#include <variant>

struct TransferDraft {
    std::optional<CardType> target;
    double cardFunds = 0;
    double cardBonusFunds = 0;
    QString principalText;
    QString bonusText;
    QString code;
    bool belowMinAllowed = false; // the shop's "转卡免补起充线": no minimum and no code
    bool foreignShop = false;     // no owner code
};

struct TransferAmounts {
    double principal = 0;
    double bonus = 0;
    QString code; // trimmed
};
// The amounts to send, or the refusal's toast, checked in the dialog's order.
std::variant<TransferAmounts, QString> checkTransfer(const TransferDraft &draft);

// The old discount over the new one at two decimals, trailing zeros and point dropped: 0.9 over
// 0.6 gives "1.5", 1 over 0.5 "2".
QString discountDropFactor(double cardDiscount, double targetDiscount);
