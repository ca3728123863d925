#pragma once
// Pure pricing rules of garment intake: money in integer cents and per-mille rates, the reading
// of a member card's rate and count-card cost, and the texts of a cart line's attributes.

#include "core/json.h"

#include <QString>
#include <QStringList>
#include <QVarLengthArray>

#include <string>
#include <string_view>
#include <vector>

// Amount rounded to cents, half away from zero on the exact double; never negative zero.
double roundMoney(double amount);

// unitPrice × quantity at `rate`, computed in whole cents and per-mille so that the same line
// always costs the same cent, whatever the double arithmetic would have made of it.
double discountedAmount(double unitPrice, long long quantity, double rate);

// Distinct, trimmed, non-empty values of a text separated by "、", "，" or ",", in order.
QStringList splitValues(const QString &text);

// The remark with its "品牌:" item replaced by the given brand (or dropped when it is empty).
QString mergeBrandIntoRemark(const QString &remark, const QString &brand);

// The same rules on UTF-8 texts, as JSON holds them; the views point into `text`. Blanks are
// those of QString::trimmed.
std::string_view trimmedUtf8(std::string_view text);
std::vector<std::string_view> splitValuesUtf8(std::string_view text);
// The same into a small buffer that stays on the stack for the usual few values.
using SplitValues = QVarLengthArray<std::string_view, 8>;
void splitValuesUtf8(std::string_view text, SplitValues &values);
std::string mergeBrandIntoRemarkUtf8(std::string_view remark, std::string_view brand);

// Readings of the selected card's map (null when no card is selected).
double cardDiscountRate(const Json &card);
double countCardUseCost(const Json &card);
