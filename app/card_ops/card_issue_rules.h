#pragma once
// The numbers and texts of card issue: discount rates kept to three decimals, amounts as the
// debug log and the amount field write them, promo codes and their reservation times.

#include "core/json.h"

#include <QDateTime>
#include <QString>

#include <optional>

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
