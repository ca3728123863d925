#pragma once
// Pure pricing rules of garment intake: money in integer cents and per-mille rates, the reading
// of a member card's rate and count-card cost, and the texts of a cart line's attributes.

#include "foundation/json.h"

#include <QString>
#include <QStringList>

// Amount rounded to cents, half away from zero on the exact double; never negative zero.
double roundMoney(double amount);

// unitPrice × quantity at `rate`, computed in whole cents and per-mille so that the same line
// always costs the same cent, whatever the double arithmetic would have made of it.
double discountedAmount(double unitPrice, long long quantity, double rate);

// Text form of a value, trimmed; the empty text for null.
QString trimmedText(const Json &value);

// Distinct, trimmed, non-empty values of a text separated by "、", "，" or ",", in order.
QStringList splitValues(const QString &text);

// The remark with its "品牌:" item replaced by the given brand (or dropped when it is empty).
QString mergeBrandIntoRemark(const QString &remark, const QString &brand);

// Readings of the selected card's map (null when no card is selected).
bool isCountCard(const Json &card);
double cardDiscountRate(const Json &card);
double countCardUseCost(const Json &card);
