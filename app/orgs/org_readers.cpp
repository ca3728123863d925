#include "orgs/org_readers.h"

#include "core/lenient_json.h"

#include <QLocale>

#include <cmath>

QString orgText(const Json &map, const char *key, const QString &fallback)
{
    if (!map.is_object())
        return fallback;
    auto it = map.find(key);
    if (it == map.end() || it->is_null())
        return fallback;
    return jsonTextForm(*it);
}

double orgMoney(const Json &map, const char *key)
{
    const double value = parseDecimalText(orgText(map, key)).value_or(0.0);
    return std::isfinite(value) ? value : 0.0;
}

qint64 orgCount(const Json &map, const char *key) { return parseWholeText(orgText(map, key)).value_or(0); }

QString orgIdText(const Json &map) { return orgText(map, "id"); }

QString orgBillingMode(const Json &org) { return orgText(org, "billing_mode", QStringLiteral("per_card")); }

QString orgPaymentMode(const Json &org) { return orgText(org, "payment_mode", QStringLiteral("prepaid")); }

bool isOrgAccountBilling(const Json &org) { return orgBillingMode(org) == QLatin1String("org_account"); }

bool isOrgDisabled(const Json &org) { return orgText(org, "status") == QStringLiteral("停用"); }

QString billingModeLabel(const QString &mode)
{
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
    if (!text.contains(QLatin1Char('.')) && !text.contains(QLatin1Char('e')))
        text += QStringLiteral(".0");
    return text;
}
