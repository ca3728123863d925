/*
 * Reads the names, cells and date ranges out of the server's report and settles how they look:
 * amount text, metric colour and column width. Periods and metrics come from the report's own
 * lists where these hold names, otherwise from the keys of its maps. The functions keep no
 * changing state, and a part that is absent leads to an empty list or a placeholder.
 */
#include "reports/finance_report_rules.h"

#include "backoffice/backoffice_readers.h"
#include "core/json_fields.h"
#include "core/lenient_json.h"
#include "reports/client_report_rules.h"
#include "ui/money_format.h"
#include "ui/palette.h"

#include <algorithm>
#include <cmath>

namespace {

// Anything but an array gives an empty list, which makes the callers fall back to map keys. Null
// entries and empty texts are dropped; order and duplicates stay.
QStringList namesOfList(const Json &value)
{
    QStringList out;
    if (!value.is_array())
        return out;
    for (const Json &entry : value) {
        const QString name = entry.is_null() ? QString() : jsonTextForm(entry);
        if (!name.isEmpty())
            out << name;
    }
    return out;
}

QStringList keysOf(const Json &map)
{
    QStringList out;
    for (auto it = map.begin(); it != map.end(); ++it)
        out << QString::fromStdString(it.key());
    return out;
}

} // namespace

Json asTextKeyedMap(const Json &value) { return value.is_object() ? value : Json::object(); }

QStringList financePeriods(const Json &report)
{
    const QStringList listed = namesOfList(valueAt(report, "periods"));
    if (!listed.isEmpty())
        return listed;
    return keysOf(objectAt(report, "by_period"));
}

QStringList financeMetrics(const Json &report)
{
    const QStringList listed = namesOfList(valueAt(report, "metrics"));
    if (!listed.isEmpty())
        return listed;
    const Json &matrix = objectAt(report, "matrix");
    if (!matrix.empty())
        return keysOf(matrix);
    const Json &byPeriod = objectAt(report, "by_period");
    // begin().value() below needs at least one entry.
    if (byPeriod.empty())
        return {};
    // The first period's keys serve as the metric names; a value that is no object counts as an
    // empty map.
    return keysOf(asTextKeyedMap(byPeriod.begin().value()));
}

// matrix is keyed by metric and then period, by_period the other way round. Presence decides, not
// content: a null in matrix is returned as it is, without a look at by_period.
Json financeCellValue(const Json &report, const QString &metric, const QString &period)
{
    const Json &row = objectAt(objectAt(report, "matrix"), metric.toUtf8().constData());
    if (row.contains(period.toStdString()))
        return row.at(period.toStdString());
    return valueAt(objectAt(objectAt(report, "by_period"), period.toUtf8().constData()), metric.toUtf8().constData());
}

QString formatPeriodBound(const Json &value)
{
    if (value.is_null())
        return QStringLiteral("--");
    return formatAnswerTime(value, QStringLiteral("yyyy-MM-dd HH:mm:ss")).value_or(QStringLiteral("--"));
}

QString financePeriodRangeText(const Json &report, const QString &period)
{
    const Json &range = objectAt(objectAt(report, "period_ranges"), period.toUtf8().constData());
    return formatPeriodBound(valueAt(range, "start")) + QStringLiteral(" ~ ") + formatPeriodBound(valueAt(range, "end"));
}

QColor financeMetricColor(const QString &metric)
{
    static const std::pair<const char *, QRgb> colours[] = {
        {"充值", 0x0A7F5A}, {"核销", 0xD97706}, {"支付宝", 0x2563EB}, {"微信", 0x16A34A},
        {"现金", 0xEA580C}, {"余额", 0x0284C7}, {"银联", 0x7C3AED}, {"银行卡", 0x475569},
    };
    // Only an exact name matches. The numbers carry no alpha, which QColor ignores here, so the
    // colours are opaque.
    for (const auto &[label, rgb] : colours)
        if (metric == QString::fromUtf8(label))
            return QColor(rgb);
    return QColor(pal::slate700);
}

QString financeAmountText(double amount)
{
    MoneyFormatOptions options;
    options.thousands = true;
    options.prefix = QString();
    options.suffix = QString();
    const QString digits = formatMoney(std::abs(amount), options);
    // The sign is judged after formatting, so a tiny negative amount that comes out as 0.00 gets
    // no minus. It is placed before the currency sign.
    const bool negative = amount < 0 && digits != QStringLiteral("0.00");
    return (negative ? QStringLiteral("-¥") : QStringLiteral("¥")) + digits;
}

double financePeriodColumnWidth(double available, int periods)
{
    if (periods <= 0)
        return 70;
    // Shares out what the margins, the name column and one gap per period leave. For 4 periods 120
    // goes off: 486 gives 91.5, 786 gives 166.5 and is cut to 118, 300 gives 45 and is raised to
    // 70, so the table then scrolls.
    const double width = (available - (2 * 6 + 76 + periods * 8)) / periods;
    return std::clamp(width, 70.0, 118.0);
}

bool financeAnswerSucceeded(const Json &answer)
{
    return flagAt(answer, "success");
}

QString financeFailureText(const Json &answer)
{
    return textAt(answer, "error", QStringLiteral("财务报告请求失败"));
}
