#include "members/discount_format.h"

#include "ui/money_format.h"

#include <algorithm>
#include <cmath>

QString formatDiscount(double rate)
{
    if (!std::isfinite(rate))
        rate = 1;
    const double clamped = std::clamp(rate, 0.0, 1.0);
    const double read = QString::number(clamped, 'f', 3).toDouble();
    QString text = QString::number(read * 10, 'f', 2);
    while (text.endsWith(QLatin1Char('0')))
        text.chop(1);
    if (text.endsWith(QLatin1Char('.')))
        text.chop(1);
    return text + QStringLiteral("折");
}

QString formatMoneyNoPrefix(double amount, bool trimZeros)
{
    MoneyFormatOptions options;
    options.prefix = QString();
    options.trimZeros = trimZeros;
    return formatMoney(amount, options);
}
