/*
 * Holds the fixed tile table and turns a summary answer into the text of each tile.
 * storeReportTileValue picks the field by report type: three types are amounts read from named
 * keys, and the remaining ones are counts read under the type itself. The date functions make the
 * whole-day bounds and their texts. Nothing here keeps state beyond the constant table.
 */
#include "reports/store_report_rules.h"

#include "reports/report_readers.h"
#include "ui/money_format.h"
#include "ui/palette.h"

const std::vector<StoreReportTileSpec> &storeReportTiles()
{
    // Built on the first call and kept for the program's life, so the returned reference stays
    // valid.
    static const std::vector<StoreReportTileSpec> tiles{
        {QStringLiteral("收款"), QStringLiteral("charge_total"), QColor(pal::orange500)},
        {QStringLiteral("洗衣核销"), QStringLiteral("sales_total"), QColor(pal::green500)},
        {QStringLiteral("赊账洗衣"), QStringLiteral("credit_sales"), QColor(pal::brown500)},
        {QStringLiteral("收衣数"), QStringLiteral("collect_total"), QColor(pal::blue500)},
        {QStringLiteral("取衣数"), QStringLiteral("pickup_total"), QColor(pal::purple500)},
        {QStringLiteral("待取衣数"), QStringLiteral("waiting_total"), QColor(pal::cyan500)},
        {QStringLiteral("待清洗数量"), QStringLiteral("pending_total"), QColor(pal::red500)},
    };
    return tiles;
}

namespace {

QString reportAmountText(const Json &value) { return formatMoney(value.is_null() ? 0.0 : numFromAny(value)); }

QString countText(const Json &value)
{
    // A text of blanks only counts as no figure and shows "0" too.
    const QString text = textOrEmptyTrimmed(value);
    return text.isEmpty() ? QStringLiteral("0") : text;
}

} // namespace

QString storeReportTileValue(const Json &summary, const QString &reportType)
{
    if (reportType == QLatin1String("charge_total"))
        return reportAmountText(valueAt(summary, "charge_total"));
    if (reportType == QLatin1String("sales_total")) {
        const Json &writeoff = valueAt(summary, "writeoff_total");
        return reportAmountText(writeoff.is_null() ? valueAt(summary, "sales_total") : writeoff);
    }
    // The tile opens the "credit_sales" report, but its figure is the summary's credit_sales_total.
    if (reportType == QLatin1String("credit_sales"))
        return reportAmountText(valueAt(summary, "credit_sales_total"));
    // The report type doubles as the summary key here, so a new count tile needs only a table row
    // whose type names its field.
    return countText(valueAt(summary, reportType.toUtf8().constData()));
}

QDateTime startOfReportDay(const QDate &day) { return QDateTime(day, QTime(0, 0, 0)); }

QDateTime endOfReportDay(const QDate &day) { return QDateTime(day, QTime(23, 59, 59)); }

QString reportQueryTime(const QDateTime &moment) { return moment.toString(QStringLiteral("yyyy-MM-dd HH:mm:ss")); }

QString reportRangeText(const QDateTime &start, const QDateTime &end)
{
    return start.toString(QStringLiteral("yyyy-MM-dd")) + QStringLiteral(" 至 ") + end.toString(QStringLiteral("yyyy-MM-dd"));
}
