/*
 * Reads server values leniently for the report pages: list entries that are not maps are dropped,
 * and a date-time that cannot be read gives nothing or the caller's fallback text instead of an
 * exception.
 */
#include "reports/report_readers.h"


#include <QRegularExpression>
#include <QTimeZone>

Json mapRows(const Json &value)
{
    Json rows = Json::array();
    if (!value.is_array())
        return rows;
    for (const Json &entry : value)
        if (entry.is_object())
            rows.push_back(toJsonMap(entry));
    return rows;
}

std::optional<QDateTime> readServerDateTime(const QString &text)
{
    // Date, optional time (seconds and fraction optional), optional zone: Z or +hh[:mm].
    static const QRegularExpression form(QStringLiteral(
        R"(^(\d{4})-(\d{2})-(\d{2})(?:[T ](\d{2}):(\d{2})(?::(\d{2})(?:[.,](\d{1,9}))?)?)?\s*(Z|z|[+-]\d{2}(?::?\d{2})?)?$)"));
    const auto m = form.match(text.trimmed());
    if (!m.hasMatch())
        return std::nullopt;
    // The pattern checks only the digit counts, so the calendar check happens here: 2024-02-30
    // matches the pattern but gives no value.
    const QDate date(m.captured(1).toInt(), m.captured(2).toInt(), m.captured(3).toInt());
    if (!date.isValid())
        return std::nullopt;
    QTime time(0, 0);
    if (m.capturedLength(4) > 0) {
        int msec = 0;
        // Pads or cuts the fraction to three digits, so "5" becomes 500 ms and "123456" becomes
        // 123 ms.
        if (m.capturedLength(7) > 0)
            msec = (m.captured(7) + QStringLiteral("00")).left(3).toInt();
        // Seconds left out are captured as empty text, which toInt reads as 0.
        time = QTime(m.captured(4).toInt(), m.captured(5).toInt(), m.captured(6).toInt(), msec);
        if (!time.isValid())
            return std::nullopt;
    }
    const QString zone = m.captured(8);
    if (zone.isEmpty())
        return QDateTime(date, time); // local wall-clock time
    // Z keeps the offset at 0. "+05:30" loses its colon and gives 5 * 3600 + 30 * 60 = 19800
    // seconds; "-08" has no minutes and gives -28800.
    int offsetSeconds = 0;
    if (zone.compare(QLatin1String("Z"), Qt::CaseInsensitive) != 0) {
        QString digits = zone.mid(1);
        digits.remove(QLatin1Char(':'));
        const int hours = digits.left(2).toInt();
        const int minutes = digits.size() >= 4 ? digits.mid(2, 2).toInt() : 0;
        if (hours > 23 || minutes > 59)
            return std::nullopt;
        offsetSeconds = (hours * 3600 + minutes * 60) * (zone.startsWith(QLatin1Char('-')) ? -1 : 1);
    }
    return QDateTime(date, time, QTimeZone(offsetSeconds)).toLocalTime();
}

QString localDateTimeText(const QString &text, const QString &format, const QString &fallback)
{
    if (text.trimmed().isEmpty())
        return fallback;
    const std::optional<QDateTime> moment = readServerDateTime(text);
    return moment ? moment->toString(format) : fallback;
}
