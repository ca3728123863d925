#pragma once
// The amounts of a withdrawal without its window: the principal paid back and the bonus cleared
// with it (all of it, or what the cashier does not keep), in whole cents.

#include <QString>

#include <variant>

struct WithdrawDraft {
    double funds = 0;      // the card's principal
    double bonusFunds = 0; // the card's bonus
    bool clearBonus = false;
    QString keepText; // the bonus to keep, when not all is cleared
    QString amountText;
};

struct WithdrawAmounts {
    double amount = 0;
    double bonusToClear = 0;
};
// The amounts to send, or the refusal's toast.
std::variant<WithdrawAmounts, QString> withdrawAmounts(const WithdrawDraft &draft);
