#pragma once
// What the report detail page reads from one answer and which total chips it shows, without
// widgets.

#include "core/json.h"

#include <QColor>
#include <QString>

#include <optional>
#include <vector>

struct ReportDetailPageAnswer {
    Json records = Json::array();
    qint64 count = 0;                  // "total", else the number of records
    Json paymentChips = Json::array(); // "payment_totals" then "offset_payment_totals"
    std::optional<double> walkinTotal, incomeTotal, cancelCashRefundTotal; // "charge_total"
    std::optional<double> writeoffTotal, salesTotal;                       // "sales_total"
    Json writeoffAdjustments = Json::array();
    std::optional<double> creditUnsettledTotal;                            // "credit_sales"
};

// Reads an answer for the report type. Records that are not a list, or a "total" that is not an
// integer, throw FormatError.
ReportDetailPageAnswer readReportDetailAnswer(const QString &reportType, const Json &answer);

// The sum of "amount" over the cross-month refund offsets.
double crossMonthSum(const Json &adjustments);

enum class ChipTone { Green, Red, Orange, Blue };
struct ReportDetailChip {
    QString label;  // e.g. "核销合计: "
    double amount = 0;
    QString suffix; // " 详情" on the cross-month chip
    ChipTone tone = ChipTone::Blue;
    bool opensCrossMonth = false;
};
struct ChipColours {
    QColor background, border, text;
};
ChipColours chipColours(ChipTone tone);

// The chips in screen order for the page's state.
std::vector<ReportDetailChip> reportDetailChips(const QString &reportType, const ReportDetailPageAnswer &state);

// The section title of a report type ("收款明细 (流水)", ..., "明细列表" for others).
QString reportDetailSectionTitle(const QString &reportType);

// 1.0, 15/13 and 19/13: the text sizes "小", "中" and "大".
const std::vector<double> &reportDetailFontScales();
// True only for one of the three scales exactly.
bool isReportDetailFontScale(double scale);
