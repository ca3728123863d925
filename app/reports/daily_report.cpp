/*
 * Turns one day's figures into a receipt PDF and hands it to the configured receipt printer.
 * layoutDailyReport reads the data and stacks the blocks from top to bottom;
 * buildDailyReportDocument adds metrics, font and page format and renders them. dailyReportBuilder
 * postpones that work until sendDailyReportToPrinter has loaded the settings and found the
 * printer, because the settings decide the layout. Totals are printed as they arrive and are not
 * summed from the rows, so leaving out a row near zero changes no total.
 */
#include "reports/daily_report.h"

#include "reports/report_readers.h"

#include "core/json_fields.h"
#include "core/lenient_json.h"
#include "printing/pdf_fonts.h"
#include "printing/print_service.h"
#include "server/answer_lists.h"
#include "ui/money_format.h"

#include <cmath>

QString formatYuan(double amount)
{
    QString number;
    // Below 1e15 a whole double is exact and fits a qint64, so the cast loses nothing. NaN,
    // infinities and larger values take the branch with two decimals.
    if (std::isfinite(amount) && amount == std::floor(amount) && std::abs(amount) < 1e15)
        number = QString::number(static_cast<qint64>(amount));
    else
        number = QString::number(amount, 'f', 2);
    // A small negative amount such as -0.004 rounds to "-0.00"; dropping the first character
    // leaves "0.00".
    if (number == QLatin1String("-0.00") || number == QLatin1String("-0"))
        number = number.mid(1);
    const QString suffix = MoneyDisplaySettings::current().currencySuffix;
    return number + (suffix.isEmpty() ? QStringLiteral("元") : suffix);
}

// Matches by contained word, and the first match wins: a type holding both 微信 and 余额 gets the 微信
// label. A type without a known word keeps its own name, so "代金券" becomes "代金券收款".
QString dailyReportChannelLabel(const QString &paymentType)
{
    const QString type = paymentType.trimmed();
    if (type.isEmpty())
        return QStringLiteral("其他收款");
    const auto has = [&](const char *word) { return type.contains(QString::fromUtf8(word)); };
    if (has("微信"))
        return QStringLiteral("微信扫码收款");
    if (has("余额"))
        return QStringLiteral("账户余额扣款");
    if (has("现金"))
        return QStringLiteral("现金收款");
    if (has("支付宝"))
        return QStringLiteral("支付宝收款");
    // Three words share one label. Rows are not merged by label, so a report can show this one
    // more than once.
    if (has("银联") || has("银行") || has("刷卡"))
        return QStringLiteral("银行卡收款");
    if (has("挂账"))
        return QStringLiteral("挂账未收");
    return type + QStringLiteral("收款");
}

QString formatDailyReportTime(const QString &text)
{
    const QString trimmed = text.trimmed();
    if (trimmed.isEmpty())
        return {};
    // A date alone is no time of printing; it is printed as it came.
    if (!trimmed.contains(QLatin1Char(':')))
        return trimmed;
    // Text with a colon that still does not read as a date-time is printed trimmed and not
    // dropped.
    const std::optional<QDateTime> moment = readServerDateTime(trimmed);
    return moment ? moment->toString(QStringLiteral("yyyy-MM-dd HH:mm:ss")) : trimmed;
}

ReceiptBlocks dailyReportChannelRows(const ReceiptMetrics &metrics, const Json &byPayment,
                                                   const QString &prefix)
{
    // Anything but a list gives no rows here, whereas layoutDailyReport lets a wrong kind of
    // "categories" or "collect_items" throw.
    ReceiptBlocks rows;
    if (!byPayment.is_array())
        return rows;
    for (const Json &entry : byPayment) {
        if (!entry.is_object())
            continue;
        // The absolute value is tested so that a negative total such as -20 keeps its row, while
        // 0.004, which would print as 0.00, is left out.
        const double total = lenientDoubleAt(entry, "total");
        if (std::abs(total) < 0.005)
            continue;
        rows.push_back(labelValueRow(metrics, prefix + dailyReportChannelLabel(textOrEmptyTrimmed(valueAt(entry, "payment_type"))),
                                     formatYuan(total)));
    }
    return rows;
}

// The name is trimmed, so one made of blanks counts as no brand and the receipt ends with the
// order and item counts instead.
QString dailyReportBrand(const Json &data)
{
    return textOrEmptyTrimmed(valueAt(objectAt(data, "current_brand"), "name"));
}

namespace {

// Takes its second list by value and moves the blocks out of it, so a list returned by a call is
// appended without copying the blocks.
void append(ReceiptBlocks &out, ReceiptBlocks more)
{
    out.insert(out.end(), std::make_move_iterator(more.begin()), std::make_move_iterator(more.end()));
}

} // namespace

ReceiptBlocks layoutDailyReport(const ReceiptMetrics &m, const Json &data, const QString &brandName)
{
    const QString shopName = textOrEmptyTrimmed(valueAt(data, "shop_name"));
    const QString operatorName = textOrEmptyTrimmed(valueAt(data, "operator_name"));
    const QString date = textOrEmptyTrimmed(valueAt(data, "date"));
    const QString generatedAt = formatDailyReportTime(textOrEmptyTrimmed(valueAt(data, "generated_at")));
    const qint64 orderCount = wholeAt(data, "order_count");
    const qint64 collectTotal = wholeAt(data, "collect_total");
    const Json charge = objectAt(data, "charge");
    const Json sales = objectAt(data, "sales");
    // Both lists are read before the first block is made, so a wrong kind throws without a
    // half-built receipt. Single entries that are not maps are skipped later.
    const Json items = answerListAt(data, "collect_items");
    const Json categories = answerListAt(charge, "categories");

    ReceiptBlocks out;
    if (!shopName.isEmpty())
        out.push_back(centeredText(m, shopName, 15));
    out.push_back(centeredText(m, QStringLiteral("门店日报"), 12));
    out.push_back(receiptGap(3));
    out.push_back(receiptRule(3, false));
    out.push_back(labelValueRow(m, QStringLiteral("打印时间"), generatedAt));
    out.push_back(labelValueRow(m, QStringLiteral("对账日期"), date));
    out.push_back(labelValueRow(m, QStringLiteral("员工姓名"), operatorName));
    out.push_back(labelValueRow(m, QStringLiteral("订单数量"), QString::number(orderCount) + QStringLiteral("单")));
    out.push_back(labelValueRow(m, QStringLiteral("收衣数量"), QString::number(collectTotal) + QStringLiteral("件")));
    out.push_back(receiptRule());

    out.push_back(labelValueRow(m, QStringLiteral("收款总额合计"), formatYuan(lenientDoubleAt(charge, "total")), 11));
    append(out, dailyReportChannelRows(m, valueAt(charge, "by_payment"), QString()));
    // Category rows are parts of the total above, not additions to it; hence the "其中" in front of
    // the label.
    for (const Json &category : categories) {
        if (!category.is_object())
            continue;
        out.push_back(labelValueRow(m, QStringLiteral("其中 ") + textOrEmptyTrimmed(valueAt(category, "label")),
                                    formatYuan(lenientDoubleAt(category, "total"))));
        // Only the recharge category is broken down further. Its bonus and new-member rows are
        // printed even at zero, and the two leading spaces indent them under the category.
        if (textOrEmptyTrimmed(valueAt(category, "key")) == QLatin1String("recharge")) {
            append(out, dailyReportChannelRows(m, valueAt(category, "by_payment"), QStringLiteral("  ")));
            out.push_back(labelValueRow(m, QStringLiteral("  赠送金额（不计入收款）"),
                                        formatYuan(lenientDoubleAt(category, "bonus_total"))));
            out.push_back(labelValueRow(m, QStringLiteral("  新会员充值"),
                                        QString::number(wholeAt(category, "new_member_count")) + QStringLiteral("笔")));
        }
    }
    // Compared strictly, so exactly 0.005 prints no row here, while dailyReportChannelRows keeps
    // that value. The offset, gap and credit rows follow the same rule.
    const double offset = lenientDoubleAt(charge, "offset_total");
    if (std::abs(offset) > 0.005)
        out.push_back(labelValueRow(m, QStringLiteral("冲减（提现/退款，未计入）"), formatYuan(offset)));
    out.push_back(receiptRule());

    out.push_back(labelValueRow(m, QStringLiteral("洗衣营收总额"), formatYuan(lenientDoubleAt(sales, "total")), 11));
    append(out, dailyReportChannelRows(m, valueAt(sales, "by_payment"), QString()));
    // The gap is read from the data and not worked out from the channel rows above.
    const double gap = lenientDoubleAt(sales, "gap");
    if (std::abs(gap) > 0.005)
        out.push_back(labelValueRow(m, QStringLiteral("未分摊差额"), formatYuan(gap)));
    const double credit = lenientDoubleAt(sales, "credit_total");
    if (std::abs(credit) > 0.005) {
        out.push_back(labelValueRow(m, QStringLiteral("  其中赊账（未计入）"), formatYuan(credit)));
        // Nested under the credit row: with a credit total of 0 an unsettled amount is not
        // printed, whatever its value.
        const double unsettled = lenientDoubleAt(sales, "credit_unsettled_total");
        if (std::abs(unsettled) > 0.005)
            out.push_back(labelValueRow(m, QStringLiteral("    未结清"), formatYuan(unsettled)));
    }
    out.push_back(centeredText(m, QStringLiteral("※洗衣营收为财务核销口径（含余额扣款，退款按退款日冲减；赊账单不计入）"), 8));
    out.push_back(receiptRule());

    out.push_back(receiptGap(1));
    out.push_back(metricsText(m, QStringLiteral("收衣明细："), 10.5));
    out.push_back(receiptGap(2));
    out.push_back(labelValueRow(m, QStringLiteral("衣物名称"), QStringLiteral("件数")));
    // Counts the rows printed, not the list's size, so a list without a single map still gets the
    // line for an empty day.
    int intakeRows = 0;
    for (const Json &item : items) {
        if (!item.is_object())
            continue;
        QString name = textOrEmptyTrimmed(valueAt(item, "product_name"));
        if (name.isEmpty())
            name = QStringLiteral("（未命名）");
        out.push_back(labelValueRow(m, name, QString::number(wholeAt(item, "quantity"))));
        ++intakeRows;
    }
    if (intakeRows == 0)
        out.push_back(centeredText(m, QStringLiteral("（当天无收衣）"), 9));
    // This is the "collect_total" already shown at the top, not a sum of the quantities listed
    // above.
    out.push_back(labelValueRow(m, QStringLiteral("合计"), QString::number(collectTotal), 11));
    out.push_back(receiptGap(6));
    out.push_back(receiptRule(3, false));
    if (!brandName.isEmpty())
        out.push_back(centeredText(m, brandName, 10));
    else
        out.push_back(centeredText(m, QStringLiteral("共 %1 单 / %2 件").arg(orderCount).arg(collectTotal), 9));
    out.push_back(receiptGap(8));
    return out;
}

// The arguments are taken by value because the coroutine suspends while the font loads; references
// to a caller's temporaries could dangle by then.
QCoro::Task<QByteArray> buildDailyReportDocument(Json data, QString brandName, double fontScale, double leftOffsetMm,
                                                 double rightOffsetMm, double paperWidthMm)
{
    const ReceiptMetrics metrics = createReceiptMetrics(fontScale, leftOffsetMm, rightOffsetMm, paperWidthMm);
    const ReceiptFont font = co_await loadReceiptFont();
    ReceiptDocument document;
    document.format = pageFormatOf(metrics);
    document.fontFamily = font.family;
    document.body = layoutDailyReport(metrics, data, brandName);
    document.title = QStringLiteral("门店日报");
    co_return renderReceiptPdf(document);
}

// Holds the print service by reference, so the service must outlive the builder. The data and the
// brand name are copied into it.
DailyReportBuilder dailyReportBuilder(PrintService &printing, Json data, QString brandName)
{
    // The captures live in the closure and not in the coroutine frame, so the builder must stay
    // alive until its task has finished.
    return [&printing, data, brandName]() -> QCoro::Task<QByteArray> {
        const PrinterSettings settings = printing.settings();
        auto built = buildDailyReportDocument(data, brandName, settings.receiptFontScale, settings.receiptLeftOffsetMm,
                                              settings.receiptRightOffsetMm, settings.receiptPaperWidthMm);
        QByteArray pdf = co_await built;
        co_return pdf;
    };
}

QCoro::Task<std::optional<QString>> sendDailyReportToPrinter(PrintService &printing, DailyReportBuilder builder,
                                                             QString jobName)
{
    // Must come first: both the printer name below and the metrics the builder works out are read
    // from these settings.
    co_await printing.ensureSettingsLoaded();
    // An unset printer name and an empty one are treated alike.
    const QString name = printing.settings().receiptPrinterName.value_or(QString());
    if (name.isEmpty())
        co_return QStringLiteral("未配置小票打印机，请先到「打印设置」绑定");
    // Looked up before the PDF is built, so an offline printer ends the job without any rendering.
    const std::optional<Printer> printer = co_await printing.findPrinter(name);
    if (!printer)
        co_return QStringLiteral("打印机 [") + name + QStringLiteral("] 离线");
    // The builder is a by-value parameter held in this coroutine's frame, which keeps its captures
    // valid during the await. Its exceptions pass through to the caller and do not become a
    // returned text.
    auto built = builder();
    const QByteArray pdf = co_await built;
    // The page format offered by the print queue is ignored, since the PDF was already laid out
    // for the paper width in the settings.
    PrintLayout layout = [pdf](PageFormat) -> QCoro::Task<QByteArray> { co_return pdf; };
    const bool accepted = co_await printing.submitPrintJob(jobName, layout, *printer);
    if (!accepted)
        co_return QStringLiteral("打印机 [") + name + QStringLiteral("] 未接受任务");
    co_return std::nullopt;
}
