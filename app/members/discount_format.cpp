/*
 * Writes a discount rate as its "折" text and leaves plain amounts to formatMoney.
 */
#include "members/discount_format.h"

#include "core/money.h"
#include "ui/money_format.h"

#include <algorithm>
#include <cmath>

QString formatDiscount(double rate)
{
    // NaN and infinity read as no discount, "10折"; NaN would otherwise pass through the clamp.
    if (!std::isfinite(rate))
        rate = 1;
    const double clamped = std::clamp(rate, 0.0, 1.0);
    const double read = QString::number(clamped, 'f', 3).toDouble();
    return withoutTrailingZeros(QString::number(read * 10, 'f', 2)) + QStringLiteral("折");
}

QString formatMoneyNoPrefix(double amount, bool trimZeros)
{
    MoneyFormatOptions options;
    options.prefix = QString();
    options.trimZeros = trimZeros;
    return formatMoney(amount, options);
}
