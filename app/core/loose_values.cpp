/*
 * Turns loosely typed JSON values and date texts into whole numbers, date-times and display
 * strings. Input that cannot be used gives nullopt, a dash, an empty string or the text itself,
 * depending on the function. The two time formatters share parseIsoInstant and show its result in
 * the machine's local time, while parseServerDateTime relies on Qt's own ISO parsing.
 */
#include "core/loose_values.h"

#include "core/lenient_json.h"

#include <QDateTime>
#include <QRegularExpression>
#include <QTimeZone>

#include <cmath>
#include <limits>

std::optional<qint64> parseIntLoose(const Json &value)
{
    // Must come before the signed test, because is_number_integer() is also true for unsigned
    // values and would skip the range check.
    if (value.is_number_unsigned()) {
        const auto u = value.get<std::uint64_t>();
        if (u > static_cast<std::uint64_t>(std::numeric_limits<qint64>::max()))
            return std::nullopt;
        return static_cast<qint64>(u);
    }
    if (value.is_number_integer())
        return value.get<qint64>();
    if (value.is_number_float()) {
        // Drops the fraction towards zero: 3.9 gives 3 and -3.9 gives -3.
        const double d = std::trunc(value.get<double>());
        // Outside the range of a whole number of ours there is nothing sensible to give.
        if (!std::isfinite(d) || d < -9.2e18 || d > 9.2e18)
            return std::nullopt;
        // The bounds lie just inside the qint64 limits of about 9.223e18, so this cast cannot
        // overflow.
        return static_cast<qint64>(d);
    }
    const QString text = value.is_null() ? QString() : jsonTextForm(value);
    if (const auto whole = parseWholeText(text))
        return static_cast<qint64>(*whole);
    return std::nullopt;
}

QString textOrDash(const Json &value)
{
    if (value.is_null())
        return QStringLiteral("-");
    const QString text = jsonTextForm(value).trimmed();
    return text.isEmpty() ? QStringLiteral("-") : text;
}

std::optional<QDateTime> parseServerDateTime(const QString &input)
{
    QString text = input.trimmed();
    if (text.isEmpty())
        return std::nullopt;
    // Index 10 is the separator after a yyyy-MM-dd date, so "2024-05-01 10:00" becomes
    // "2024-05-01T10:00".
    if (text.size() > 10 && text.at(10) == QLatin1Char(' '))
        text[10] = QLatin1Char('T');
    QDateTime parsed = QDateTime::fromString(text, Qt::ISODateWithMs);
    if (!parsed.isValid())
        parsed = QDateTime::fromString(text, Qt::ISODate);
    if (!parsed.isValid())
        return std::nullopt;
    return parsed;
}

std::optional<QDateTime> parseIsoInstant(const QString &text)
{
    // Time, seconds and zone are optional; a fraction of a second is accepted but not captured, so
    // it is dropped.
    static const QRegularExpression iso(QStringLiteral(
        R"(^(\d{4})-(\d{2})-(\d{2})(?:[T ](\d{2}):(\d{2})(?::(\d{2})(?:[.,]\d+)?)?)?\s*(Z|z|[+-]\d{2}(?::?\d{2})?)?$)"));
    const auto m = iso.match(text.trimmed());
    if (!m.hasMatch())
        return std::nullopt;
    const QDate date(m.captured(1).toInt(), m.captured(2).toInt(), m.captured(3).toInt());
    const QTime time(m.captured(4).isEmpty() ? 0 : m.captured(4).toInt(),
                     m.captured(5).isEmpty() ? 0 : m.captured(5).toInt(),
                     m.captured(6).isEmpty() ? 0 : m.captured(6).toInt());
    // The pattern checks only digit counts; a date such as 2024-02-30 matches it and is rejected
    // here.
    if (!date.isValid() || !time.isValid())
        return std::nullopt;
    const QString zone = m.captured(7);
    QDateTime at;
    // A text without a zone is read as local time, not UTC.
    if (zone.isEmpty()) {
        at = QDateTime(date, time, Qt::LocalTime);
    } else if (zone.compare(QLatin1String("Z"), Qt::CaseInsensitive) == 0) {
        at = QDateTime(date, time, Qt::UTC);
    } else {
        // "+05:30" becomes "0530", giving 5 hours and 30 minutes, or 19800 seconds; "+08" has no
        // minutes part and counts as 0.
        QString digits = zone.mid(1);
        digits.remove(QLatin1Char(':'));
        const int hours = digits.left(2).toInt();
        const int minutes = digits.size() > 2 ? digits.mid(2).toInt() : 0;
        if (hours > 23 || minutes > 59)
            return std::nullopt;
        const int sign = zone.startsWith(QLatin1Char('-')) ? -1 : 1;
        at = QDateTime(date, time, Qt::OffsetFromUTC, sign * (hours * 3600 + minutes * 60));
    }
    if (!at.isValid())
        return std::nullopt;
    return at;
}

namespace {

QString twoDigits(int n) { return QStringLiteral("%1").arg(n, 2, 10, QLatin1Char('0')); }

} // namespace

QString formatCouponTime(const Json &value)
{
    if (value.is_null())
        return QStringLiteral("-");
    const QString text = jsonTextForm(value);
    if (text.isEmpty())
        return QStringLiteral("-");
    // Text that does not parse is shown unchanged, whereas formatPickedAt gives an empty string
    // for it.
    const auto at = parseIsoInstant(text);
    if (!at)
        return text;
    const QDateTime local = at->toLocalTime();
    const QDate d = local.date();
    const QTime t = local.time();
    return QString::number(d.year()) + QLatin1Char('-') + twoDigits(d.month()) + QLatin1Char('-') + twoDigits(d.day())
        + QLatin1Char(' ') + twoDigits(t.hour()) + QLatin1Char(':') + twoDigits(t.minute());
}

QString formatPickedAt(const Json &value)
{
    const QString text = value.is_null() ? QString() : jsonTextForm(value).trimmed();
    if (text.isEmpty())
        return {};
    const auto at = parseIsoInstant(text);
    if (!at)
        return {};
    return at->toLocalTime().toString(QStringLiteral("yyyy-MM-dd HH:mm"));
}
