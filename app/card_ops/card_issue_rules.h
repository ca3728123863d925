#pragma once
// The rules of card issue without its window: discount rates kept to three decimals, amounts as
// the debug log and the amount field write them, promo codes and their reservation times, and
// the issue itself as typed: its checks in their fixed order and the body of the request.

#include "core/json.h"
#include "members/member_card.h"

#include <QDateTime>
#include <QString>

#include <optional>
#include <variant>

// A rate written with exactly three decimals and read back: 0.8555 gives 0.856.
double roundDiscount3(double rate);
// The trimmed text as a rate from 0 to 1, rounded to three decimals; none when empty, no number
// or out of range.
std::optional<double> parseDiscount(const QString &text);
// The rate at three decimals without trailing zeros or point: 0.85, 1, 0.
QString discountInputText(double rate);
// The rate times ten at two decimals without trailing zeros or point, then "折"; not clamped.
QString discountLabel(double rate);
// The shortest decimal text that reads back as the number, always with a point: 500.0, 99.5.
QString realText(double value);

// Upper-cased, every character outside A-Z and 0-9 dropped.
QString cleanPromoCode(const QString &text);
// Upper-case Latin letters and digits, at least one.
bool isPromoCode(const QString &code);
// The first present, non-null "reason", "reson", "error" or "message" of a map, as text; else
// the fallback.
QString promoFailureReason(const Json &reply, const QString &fallback);
// Seconds from `now` until the reservation's "reserved_until" (a time without a zone is local),
// fractions dropped, 0 once passed; 120 when it is missing, empty or no date-time.
int promoSecondsLeft(const Json &reservedUntil, const QDateTime &now);

// A count card ("计次卡") has uses instead of a discount.
bool isCountCardType(const CardType &type);

// The card issue as the dialog holds it when "确认办理" is pressed.
struct CardIssueDraft {
    std::optional<CardType> type;
    std::optional<QString> clientId; // a found client
    std::optional<QString> phone;    // the found client's, or the one typed on the desk
    QString name;
    bool smsRequired = false;
    QString smsCode;
    bool manualAmounts = false; // the shop lets the cashier type the amount and discount
    QString discountText;
    QString amountText;
    QString bonusText;
    QString password;
    QString confirm;
    QString promoCode; // trimmed, upper-cased
    bool promoValid = false;
    std::optional<QString> checkedPromo;
    bool promoReserved = false;
    // Read again once the code is reserved: the shop may have gone meanwhile.
    bool shopChosen = false;
    bool promoApplied = false; // the checked code's bonus and discount are in force
    QString paymentType;
};

// A refused issue: the debug line's reason and the cashier's toast.
struct CardIssueRefusal {
    QString reason;
    QString toast;
};

// The checks before the code is reserved, with what the fields show once their check passed.
struct CardIssueCheck {
    std::optional<CardIssueRefusal> refusal;
    std::optional<QString> discountField; // the typed discount at three decimals
    std::optional<QString> amountField;   // the fixed amount
    double discount = 0;
    double amount = 0;
};
CardIssueCheck checkCardIssue(const CardIssueDraft &draft);
// The checks after the reservation and the body of "/cards/create"; `check` passed.
std::variant<Json, CardIssueRefusal> cardIssueBody(const CardIssueDraft &draft, const CardIssueCheck &check);
// The debug line that starts an issue.
QString cardIssueStartLine(const CardIssueDraft &draft);
