/*
 * Builds the text of an amount from one process-wide MoneyDisplaySettings object, which lives for
 * the whole run and is read anew by formatMoney on each call. Applying new settings writes that
 * object first and then emits the change signal, so a slot that formats an amount already gets the
 * new look. Formatting runs in a fixed order: settle the options, round, print, trim zeros, group,
 * then add prefix and suffix.
 */
#include "ui/money_format.h"

#include "core/money.h"

#include <algorithm>

MoneyDisplaySettings &MoneyDisplaySettings::current()
{
    static MoneyDisplaySettings settings;
    return settings;
}

MoneyDisplayChanges &moneyDisplayChanges()
{
    static MoneyDisplayChanges changes;
    return changes;
}

void applyMoneyDisplaySettings(bool thousandSeparator, const QString &prefix, const QString &suffix)
{
    MoneyDisplaySettings &settings = MoneyDisplaySettings::current();
    // Equal values return here without a signal, so applying the same settings again causes no
    // redraw.
    if (settings.thousandSeparatorEnabled == thousandSeparator && settings.currencyPrefix == prefix
        && settings.currencySuffix == suffix)
        return;
    settings.thousandSeparatorEnabled = thousandSeparator;
    settings.currencyPrefix = prefix;
    settings.currencySuffix = suffix;
    emit moneyDisplayChanges().changed();
}

bool containsAsciiDigit(const QString &text)
{
    return std::any_of(text.begin(), text.end(), [](QChar c) { return c >= u'0' && c <= u'9'; });
}

QString removeAsciiDigits(const QString &text)
{
    QString out;
    out.reserve(text.size());
    for (QChar c : text) {
        if (!(c >= u'0' && c <= u'9'))
            out.append(c);
    }
    return out;
}

// Expects a plain decimal number: an optional minus, digits and at most one dot. The sign is set
// aside so it is not counted as a digit. "-1234567.5" has seven integer digits; commas go in where
// six and three remain, giving "-1,234,567.5".
QString groupThousands(const QString &number)
{
    QString text = number;
    const bool negative = text.startsWith(u'-');
    if (negative)
        text.remove(0, 1);
    const qsizetype dot = text.indexOf(u'.');
    const QString integer = dot < 0 ? text : text.left(dot);
    const QString fraction = dot < 0 ? QString() : text.mid(dot);
    QString grouped;
    grouped.reserve(integer.size() + integer.size() / 3);
    for (qsizetype i = 0; i < integer.size(); ++i) {
        const qsizetype remaining = integer.size() - i;
        if (i > 0 && remaining % 3 == 0)
            grouped.append(u',');
        grouped.append(integer.at(i));
    }
    grouped.append(fraction);
    return negative ? u'-' + grouped : grouped;
}

QString formatMoney(double amount, const MoneyFormatOptions &options)
{
    const MoneyDisplaySettings &settings = MoneyDisplaySettings::current();
    const bool thousands = options.thousands.value_or(settings.thousandSeparatorEnabled);
    const QString prefix = options.prefix.value_or(settings.currencyPrefix);
    const QString suffix = options.suffix.value_or(settings.currencySuffix);
    QString shownPrefix;
    QString shownSuffix;
    // Outside a foreign shop both stay empty, even when the options pass a prefix or suffix. Text
    // holding a digit is dropped whole, since it would read as part of the amount.
    if (settings.isForeignShop) {
        shownPrefix = containsAsciiDigit(prefix) ? QString() : prefix;
        shownSuffix = containsAsciiDigit(suffix) ? QString() : suffix;
    }

    const int decimals = std::clamp(options.decimals, 0, 20);
    // Exact-double rounding, half away from zero; beyond 15 places the double prints as it is.
    double rounded = decimals <= 15 ? roundHalfAwayFromZero(amount, decimals) : amount;
    if (rounded == 0.0)
        rounded = 0.0; // no "-0.00" for a tiny negative amount
    QString number = QString::number(rounded, 'f', decimals);

    // Trimming comes before grouping, so it works on a number without commas.
    if (options.trimZeros)
        number = withoutTrailingZeros(number);
    if (thousands)
        number = groupThousands(number);

    // The prefix touches the number while the suffix gets a space: 1234.5 with grouping, "¥" and
    // "元" becomes "¥1,234.50 元".
    QString result = shownPrefix + number;
    if (!shownSuffix.isEmpty())
        result += u' ' + shownSuffix;
    return result;
}
