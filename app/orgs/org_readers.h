#pragma once
// Lenient readers of the organisation records (organisations, their garments, group cards and
// card types), beside the core key readers. The server's records stay plain JSON maps; every value
// is read through these, so that a number sent as text or a missing key never fails a screen.

#include "core/json.h"
#include "core/json_fields.h"

#include <QString>
#include <QStringList>

#include <optional>

// A count: an integer, or a text that reads as a whole number; 0 for anything else, a real
// included (3.0 is no count).
qint64 orgCount(const Json &map, const char *key);

// The modes of an organisation map, with their defaults.
QString orgBillingMode(const Json &org); // "per_card" when absent
QString orgPaymentMode(const Json &org); // "prepaid" when absent
bool isOrgAccountBilling(const Json &org);
bool isOrgDisabled(const Json &org); // status exactly "停用"
QString billingModeLabel(const QString &mode); // "组织账户" or "按卡扣费"
QString paymentModeLabel(const QString &mode); // "后付款" or "预付款"

// The maps of a list value, other entries skipped; an empty list for anything but a list.
Json orgMapsOf(const Json &value);

// The counter payment methods of the organisation dialogs, "现金" first.
const QStringList &orgPaymentMethods();

// A typed amount: blanks around it allowed, an empty text is 0; none when the text is not a
// decimal number, so that a typing slip is refused instead of being taken as 0.
std::optional<double> readAmountText(const QString &text);

// "¥" and the amount with exactly two decimals, no grouping.
QString orgYuan(double amount);
// A discount factor times ten in its shortest form with at least one decimal (0.9 -> "9.0",
// 0.85 -> "8.5").
QString discountTenthsText(double discount);
