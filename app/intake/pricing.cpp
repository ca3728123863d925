#include "pricing.h"

#include "foundation/lenient_json.h"
#include "foundation/money.h"

#include <algorithm>
#include <cmath>

namespace {

// A card value that should be a number: numbers as they are, texts parsed, else `fallback`.
double cardNumber(const Json &value, double fallback)
{
    if (value.is_number())
        return value.get<double>();
    return parseDecimalText(jsonTextForm(value)).value_or(fallback);
}

const Json &keyOf(const Json &map, const char *key)
{
    static const Json null;
    if (!map.is_object())
        return null;
    const auto it = map.find(key);
    return it == map.end() ? null : *it;
}

} // namespace

double roundMoney(double amount)
{
    const double rounded = roundHalfAwayFromZero(amount, 2);
    return rounded == 0.0 ? 0.0 : rounded;
}

double discountedAmount(double unitPrice, long long quantity, double rate)
{
    const long long cents = std::llround(roundMoney(unitPrice) * 100.0);
    const long long permille = std::llround(rate * 1000.0);
    const long long product = quantity * cents * permille;
    // Half a cent rounds away from zero on both sides; adding 500 to a negative product and
    // truncating would make -0.85 come out as -0.84.
    const long long roundedCents = product >= 0 ? (product + 500) / 1000 : (product - 500) / 1000;
    return static_cast<double>(roundedCents) / 100.0;
}

QString trimmedText(const Json &value)
{
    return jsonTextForm(value).trimmed();
}

QStringList splitValues(const QString &text)
{
    QString unified = text;
    unified.replace(QStringLiteral("、"), QStringLiteral(","));
    unified.replace(QStringLiteral("，"), QStringLiteral(","));
    QStringList values;
    for (const QString &piece : unified.split(QLatin1Char(','))) {
        const QString value = piece.trimmed();
        if (!value.isEmpty() && !values.contains(value))
            values.append(value);
    }
    return values;
}

QString mergeBrandIntoRemark(const QString &remark, const QString &brand)
{
    QStringList items;
    for (const QString &item : splitValues(remark)) {
        if (!item.startsWith(QStringLiteral("品牌:")))
            items.append(item);
    }
    const QString trimmedBrand = brand.trimmed();
    if (!trimmedBrand.isEmpty())
        items.append(QStringLiteral("品牌:") + trimmedBrand);
    return items.join(QLatin1Char(','));
}

bool isCountCard(const Json &card)
{
    const Json &type = keyOf(card, "type");
    return type.is_string() && type.get<std::string>() == "计次卡";
}

double cardDiscountRate(const Json &card)
{
    double v = cardNumber(keyOf(card, "discount"), 1.0);
    if (!std::isfinite(v) || v <= 0)
        v = 1.0;
    else if (v > 1 && v <= 10)
        v = v / 10;
    else if (v > 10 && v <= 100)
        v = v / 100;
    v = std::clamp(v, 0.0, 1.0);
    return roundHalfAwayFromZero(v, 3);
}

double countCardUseCost(const Json &card)
{
    const Json *value = &keyOf(card, "cost_per_free_time");
    if (value->is_null())
        value = &keyOf(card, "costPerFreeTime");
    if (value->is_null())
        value = &keyOf(keyOf(card, "sys_card"), "cost_per_free_time");
    const double cost = cardNumber(*value, 0.0);
    return std::isfinite(cost) && cost > 0 ? cost : 0.0;
}
