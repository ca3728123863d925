/*
 * Turns loosely typed organisation records and typed amounts into values with fixed fallbacks, and
 * formats them for display. The functions keep no state between calls; the mode tests build on the
 * mode readers, so a missing key gets the same default everywhere.
 */
#include "orgs/org_readers.h"

#include "core/json_fields.h"
#include "core/lenient_json.h"

#include <QLocale>

#include <cmath>

qint64 orgCount(const Json &map, const char *key) { return parseWholeText(textAt(map, key)).value_or(0); }

QString orgBillingMode(const Json &org) { return textAt(org, "billing_mode", QStringLiteral("per_card")); }

QString orgPaymentMode(const Json &org) { return textAt(org, "payment_mode", QStringLiteral("prepaid")); }

bool isOrgAccountBilling(const Json &org) { return orgBillingMode(org) == QLatin1String("org_account"); }

// A missing or unknown status counts as enabled.
bool isOrgDisabled(const Json &org) { return textAt(org, "status") == QStringLiteral("停用"); }

QString billingModeLabel(const QString &mode)
{
    // Any unknown mode gets the per-card label, in line with isOrgAccountBilling().
    return mode == QLatin1String("org_account") ? QStringLiteral("组织账户") : QStringLiteral("按卡扣费");
}

QString paymentModeLabel(const QString &mode)
{
    return mode == QLatin1String("postpaid") ? QStringLiteral("后付款") : QStringLiteral("预付款");
}

Json orgMapsOf(const Json &value)
{
    Json out = Json::array();
    if (!value.is_array())
        return out;
    for (const Json &item : value)
        if (item.is_object())
            out.push_back(item);
    return out;
}

const QStringList &orgPaymentMethods()
{
    // Built on the first call and kept for the whole run, so the returned reference stays valid.
    static const QStringList methods{QStringLiteral("现金"), QStringLiteral("支付宝"), QStringLiteral("微信"),
                                     QStringLiteral("银行卡"), QStringLiteral("线上"), QStringLiteral("其他")};
    return methods;
}

std::optional<double> readAmountText(const QString &text)
{
    const QString trimmed = text.trimmed();
    if (trimmed.isEmpty())
        return 0.0;
    const std::optional<double> value = parseDecimalText(trimmed);
    // Infinity and NaN are refused too, so callers can calculate with any value they get.
    if (!value || !std::isfinite(*value))
        return std::nullopt;
    return *value;
}

QString orgYuan(double amount) { return QStringLiteral("¥") + QString::number(amount, 'f', 2); }

QString discountTenthsText(double discount)
{
    const double tenths = discount * 10;
    // Products such as 0.85 * 10 carry binary noise; twelve significant digits remove it.
    QString text = QString::number(QString::number(tenths, 'g', 12).toDouble(), 'g', QLocale::FloatingPointShortest);
    // A whole result such as "5" (from 0.5) becomes "5.0"; text with a point or an exponent is
    // left alone.
    if (!text.contains(QLatin1Char('.')) && !text.contains(QLatin1Char('e')))
        text += QStringLiteral(".0");
    return text;
}
