/*
 * Turns a report answer into plain values and those values into display data, with no state beyond
 * constant tables. readReportDetailAnswer fills a ReportDetailPageAnswer in which an unset
 * optional means "not sent", and reportDetailChips uses that difference to decide which chips
 * exist. The report type gates the special totals in both functions, so a new total needs a branch
 * in each. The section titles and the three text scales are fixed lookups beside them.
 */
#include "reports/report_detail_rules.h"

#include "reports/report_readers.h"

#include "core/json_fields.h"
#include "server/answer_lists.h"
#include "server/format_error.h"
#include "ui/palette.h"

#include <cmath>

ReportDetailPageAnswer readReportDetailAnswer(const QString &reportType, const Json &answer)
{
    ReportDetailPageAnswer out;
    // "lines" is preferred and "list" is the fallback.
    out.records = fieldAt(answer, "lines") ? answerListAt(answer, "lines") : answerListAt(answer, "list");
    const Json &total = valueAt(answer, "total");
    // Without a total, the count is just the size of this one page. A total of 57 is accepted,
    // while 57.0 or "57" is refused.
    if (total.is_null())
        out.count = qint64(out.records.size());
    else if (total.is_number_integer())
        out.count = total.get<qint64>();
    else
        throw FormatError("total is not an integer");
    // Both lists go into one array, and their order here is the order of the chips on screen.
    for (const char *key : {"payment_totals", "offset_payment_totals"})
        for (const Json &entry : listAt(answer, key))
            out.paymentChips.push_back(entry);
    // The table pairs each key with the address of its field in out, so one loop fills all three.
    // The loop's own total hides the JSON value of the same name above.
    if (reportType == QLatin1String("charge_total")) {
        // A total that is sent counts even when null (as 0): its chip is shown.
        const std::pair<const char *, std::optional<double> *> totals[] = {
            {"walkin_total", &out.walkinTotal},
            {"income_total", &out.incomeTotal},
            {"cancel_cash_refund_total", &out.cancelCashRefundTotal},
        };
        for (const auto &[key, total] : totals)
            if (answer.contains(key))
                *total = numFromAny(valueAt(answer, key));
    } else if (reportType == QLatin1String("sales_total")) {
        // "writeoff_total" is the switch for the whole group: without it the sales total and the
        // adjustments are not read, even if the answer has them.
        if (answer.contains("writeoff_total")) {
            out.writeoffTotal = numFromAny(valueAt(answer, "writeoff_total"));
            out.salesTotal = numFromAny(valueAt(answer, "sales_total"));
            out.writeoffAdjustments = listAt(answer, "writeoff_adjustments");
        }
    } else if (reportType == QLatin1String("credit_sales")) {
        if (answer.contains("credit_unsettled_total"))
            out.creditUnsettledTotal = numFromAny(valueAt(answer, "credit_unsettled_total"));
    }
    return out;
}

// Signs are kept, so 30 and -12.5 give 17.5. Anything but an array sums to 0.
double crossMonthSum(const Json &adjustments)
{
    double sum = 0;
    if (adjustments.is_array())
        for (const Json &entry : adjustments)
            sum += numFromAny(valueAt(entry, "amount"));
    return sum;
}

ChipColours chipColours(ChipTone tone)
{
    switch (tone) {
    case ChipTone::Green:
        return {QColor(pal::green50), QColor(pal::green100), QColor(pal::green800)};
    case ChipTone::Red:
        return {QColor(pal::red50), QColor(pal::red100), QColor(pal::red800)};
    case ChipTone::Orange:
        return {QColor(pal::orange50), QColor(pal::orange100), QColor(pal::orange800)};
    case ChipTone::Blue:
        break;
    }
    // Blue leaves the switch by its break and ends here, so the function returns a colour for
    // every path.
    return {QColor(pal::blue50), QColor(pal::blue100), QColor(pal::blue800)};
}

// Payment chips come first for any type, followed by those of the report type. An optional that is
// unset gives no chip, whereas a write-off, unsettled or walk-in total of 0 still does.
std::vector<ReportDetailChip> reportDetailChips(const QString &reportType, const ReportDetailPageAnswer &s)
{
    std::vector<ReportDetailChip> chips;
    auto add = [&](QString label, double amount, ChipTone tone, QString suffix = {}, bool crossMonth = false) {
        chips.push_back({std::move(label), amount, std::move(suffix), tone, crossMonth});
    };
    for (const Json &entry : s.paymentChips) {
        const QString type = textFormOf(valueAt(entry, "payment_type")).value_or(QStringLiteral("其他"));
        const double amount = numFromAny(valueAt(entry, "total"));
        // Zero counts as blue; only a negative amount such as -5 turns red.
        add(type + QStringLiteral(": "), amount, amount >= 0 ? ChipTone::Blue : ChipTone::Red);
    }
    if (reportType == QLatin1String("sales_total") && s.writeoffTotal) {
        add(QStringLiteral("核销合计: "), *s.writeoffTotal, ChipTone::Green);
        add(QStringLiteral("订单实收: "), s.salesTotal.value_or(0), ChipTone::Blue);
        const double sum = crossMonthSum(s.writeoffAdjustments);
        // Offsets that cancel out, such as 30 and -30, show no chip, and neither does a tiny
        // remainder of floating-point addition. The limit is on the absolute value, so negative
        // sums appear too.
        if (std::abs(sum) > 0.005)
            add(QStringLiteral("跨月退款冲减: "), sum, ChipTone::Orange, QStringLiteral(" 详情"), true);
    }
    if (reportType == QLatin1String("credit_sales") && s.creditUnsettledTotal)
        add(QStringLiteral("其中未结清: "), *s.creditUnsettledTotal, ChipTone::Orange);
    if (reportType == QLatin1String("charge_total")) {
        if (s.walkinTotal) {
            add(QStringLiteral("散客充值: "), *s.walkinTotal, ChipTone::Orange);
            // The member-card part isn't sent but derived: an income total of 500 with 120 from
            // walk-ins gives 380. It needs both figures, so an income total alone shows nothing.
            if (s.incomeTotal)
                add(QStringLiteral("会员卡充值: "), *s.incomeTotal - *s.walkinTotal, ChipTone::Green);
        }
        // Unlike the walk-in total, a refund total of 0 is left out.
        if (s.cancelCashRefundTotal && *s.cancelCashRefundTotal != 0)
            add(QStringLiteral("取消直接提现: "), *s.cancelCashRefundTotal, ChipTone::Red);
    }
    return chips;
}

QString reportDetailSectionTitle(const QString &reportType)
{
    static const std::pair<const char *, const char *> titles[] = {
        {"sales_total", "消费订单明细"}, {"credit_sales", "赊账洗衣明细"}, {"charge_total", "收款明细 (流水)"},
        {"collect_total", "收衣明细"},   {"pickup_total", "取衣明细"},     {"waiting_total", "待取明细"},
        {"pending_total", "待洗明细"},
    };
    for (const auto &[type, title] : titles)
        if (reportType == QLatin1String(type))
            return QString::fromUtf8(title);
    // Types outside the table still get a usable heading.
    return QStringLiteral("明细列表");
}

// Chosen so that 13-unit text becomes 13, 15 or 19 units. The divisions must stay in floating
// point, as 15 / 13 in integers would be 1. The list is built once, so callers can compare its
// values exactly.
const std::vector<double> &reportDetailFontScales()
{
    static const std::vector<double> scales{1.0, 15.0 / 13.0, 19.0 / 13.0};
    return scales;
}

// Needs the same double, not a near one: 1.15 is refused although it is close to 15/13.
bool isReportDetailFontScale(double scale)
{
    for (double s : reportDetailFontScales())
        if (s == scale)
            return true;
    return false;
}
