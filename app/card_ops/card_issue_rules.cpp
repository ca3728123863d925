#include "card_ops/card_issue_rules.h"

#include "core/lenient_json.h"
#include "core/money.h"

#include <QLocale>
#include <QRegularExpression>

#include <cmath>
#include <limits>

double roundDiscount3(double rate) { return QString::number(rate, 'f', 3).toDouble(); }

std::optional<double> parseDiscount(const QString &text)
{
    const QString trimmed = text.trimmed();
    if (trimmed.isEmpty())
        return std::nullopt;
    const std::optional<double> value = parseDecimalText(trimmed);
    if (!value || *value < 0 || *value > 1)
        return std::nullopt;
    return roundDiscount3(*value);
}

QString discountInputText(double rate) { return withoutTrailingZeros(QString::number(roundDiscount3(rate), 'f', 3)); }

QString discountLabel(double rate)
{
    return withoutTrailingZeros(QString::number(roundDiscount3(rate) * 10, 'f', 2)) + QStringLiteral("折");
}

QString realText(double value)
{
    if (!std::isfinite(value))
        return QString::number(value);
    QString text = QString::number(value, 'g', QLocale::FloatingPointShortest);
    if (text.contains(QLatin1Char('e'))) {
        // Large or tiny numbers: written out in full, still the shortest digits.
        text = QString::number(value, 'f', 0);
        if (double(text.toDouble()) != value)
            text = QString::number(value, 'f', 17);
        text = withoutTrailingZeros(text);
    }
    if (!text.contains(QLatin1Char('.')))
        text += QStringLiteral(".0");
    return text;
}

QString cleanPromoCode(const QString &text)
{
    QString cleaned;
    for (QChar c : text.toUpper())
        if ((c >= QLatin1Char('A') && c <= QLatin1Char('Z')) || (c >= QLatin1Char('0') && c <= QLatin1Char('9')))
            cleaned += c;
    return cleaned;
}

bool isPromoCode(const QString &code)
{
    static const QRegularExpression pattern(QStringLiteral("^[A-Z0-9]+$"));
    return pattern.match(code).hasMatch();
}

QString promoFailureReason(const Json &reply, const QString &fallback)
{
    if (!reply.is_object())
        return fallback;
    for (const char *key : {"reason", "reson", "error", "message"}) {
        const auto it = reply.find(key);
        if (it != reply.end() && !it->is_null())
            return jsonTextForm(*it);
    }
    return fallback;
}

int promoSecondsLeft(const Json &reservedUntil, const QDateTime &now)
{
    constexpr int kWhenUnknown = 120;
    if (!reservedUntil.is_string())
        return kWhenUnknown;
    const QString text = QString::fromStdString(reservedUntil.get<std::string>()).trimmed();
    if (text.isEmpty())
        return kWhenUnknown;
    QDateTime until = QDateTime::fromString(text, Qt::ISODateWithMs);
    if (!until.isValid())
        until = QDateTime::fromString(text, QStringLiteral("yyyy-MM-dd HH:mm:ss"));
    if (!until.isValid())
        return kWhenUnknown;
    const qint64 ms = now.msecsTo(until);
    return ms > 0 ? int(std::min<qint64>(ms / 1000, std::numeric_limits<int>::max())) : 0;
}
