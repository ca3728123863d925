#include "reports/report_detail_rules.h"

#include "reports/report_readers.h"

#include "server/format_error.h"
#include "ui/palette.h"

#include <cmath>

namespace {

Json listOrEmpty(const Json &value, const char *what)
{
    if (value.is_null())
        return Json::array();
    if (!value.is_array())
        throw FormatError(std::string(what) + " is not a list");
    return value;
}

std::optional<double> numberIfPresent(const Json &answer, const char *key)
{
    if (auto value = presentValue(answer, key))
        return numFromAny(*value);
    return std::nullopt;
}

} // namespace

ReportDetailPageAnswer readReportDetailAnswer(const QString &reportType, const Json &answer)
{
    ReportDetailPageAnswer out;
    const Json &lines = valueAt(answer, "lines");
    out.records = !lines.is_null() ? listOrEmpty(lines, "lines") : listOrEmpty(valueAt(answer, "list"), "list");
    const Json &total = valueAt(answer, "total");
    if (total.is_null())
        out.count = qint64(out.records.size());
    else if (total.is_number_integer())
        out.count = total.get<qint64>();
    else
        throw FormatError("total is not an integer");
    for (const char *key : {"payment_totals", "offset_payment_totals"}) {
        const Json &list = valueAt(answer, key);
        if (list.is_array())
            for (const Json &entry : list)
                out.paymentChips.push_back(entry);
    }
    if (reportType == QLatin1String("charge_total")) {
        out.walkinTotal = numberIfPresent(answer, "walkin_total");
        out.incomeTotal = numberIfPresent(answer, "income_total");
        out.cancelCashRefundTotal = numberIfPresent(answer, "cancel_cash_refund_total");
    } else if (reportType == QLatin1String("sales_total")) {
        if (presentValue(answer, "writeoff_total")) {
            out.writeoffTotal = numFromAny(valueAt(answer, "writeoff_total"));
            out.salesTotal = numFromAny(valueAt(answer, "sales_total"));
            const Json &adjustments = valueAt(answer, "writeoff_adjustments");
            out.writeoffAdjustments = adjustments.is_array() ? adjustments : Json::array();
        }
    } else if (reportType == QLatin1String("credit_sales")) {
        out.creditUnsettledTotal = numberIfPresent(answer, "credit_unsettled_total");
    }
    return out;
}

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
    return {QColor(pal::blue50), QColor(pal::blue100), QColor(pal::blue800)};
}

std::vector<ReportDetailChip> reportDetailChips(const QString &reportType, const ReportDetailPageAnswer &s)
{
    std::vector<ReportDetailChip> chips;
    auto add = [&](QString label, double amount, ChipTone tone, QString suffix = {}, bool crossMonth = false) {
        chips.push_back({std::move(label), amount, std::move(suffix), tone, crossMonth});
    };
    for (const Json &entry : s.paymentChips) {
        QString type = QStringLiteral("其他");
        if (auto value = presentValue(entry, "payment_type"); value && !value->is_null())
            type = textFormOf(*value).value_or(type);
        const double amount = numFromAny(valueAt(entry, "total"));
        add(type + QStringLiteral(": "), amount, amount >= 0 ? ChipTone::Blue : ChipTone::Red);
    }
    if (reportType == QLatin1String("sales_total") && s.writeoffTotal) {
        add(QStringLiteral("核销合计: "), *s.writeoffTotal, ChipTone::Green);
        add(QStringLiteral("订单实收: "), s.salesTotal.value_or(0), ChipTone::Blue);
        const double sum = crossMonthSum(s.writeoffAdjustments);
        if (std::abs(sum) > 0.005)
            add(QStringLiteral("跨月退款冲减: "), sum, ChipTone::Orange, QStringLiteral(" 详情"), true);
    }
    if (reportType == QLatin1String("credit_sales") && s.creditUnsettledTotal)
        add(QStringLiteral("其中未结清: "), *s.creditUnsettledTotal, ChipTone::Orange);
    if (reportType == QLatin1String("charge_total")) {
        if (s.walkinTotal) {
            add(QStringLiteral("散客充值: "), *s.walkinTotal, ChipTone::Orange);
            if (s.incomeTotal)
                add(QStringLiteral("会员卡充值: "), *s.incomeTotal - *s.walkinTotal, ChipTone::Green);
        }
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
    return QStringLiteral("明细列表");
}

const std::vector<double> &reportDetailFontScales()
{
    static const std::vector<double> scales{1.0, 15.0 / 13.0, 19.0 / 13.0};
    return scales;
}

bool isReportDetailFontScale(double scale)
{
    for (double s : reportDetailFontScales())
        if (s == scale)
            return true;
    return false;
}
