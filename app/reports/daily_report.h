#pragma once
// The printed daily report ("门店日报"): the server's ready-made figures of one day read
// leniently, laid out as a roll-paper receipt and sent as one PDF job through the print queue.

#include "receipts/receipt_metrics.h"

#include "core/json.h"

#include <QByteArray>
#include <QCoro/QCoroTask>
#include <QString>

#include <functional>
#include <optional>
#include <vector>

class PrintService;

// 128 -> "128元", 128.5 -> "128.50元", -20 -> "-20元"; the till's currency suffix replaces "元".
QString formatYuan(double amount);
// The receipt label of a payment type ("微信支付" -> "微信扫码收款", "" -> "其他收款", ...).
QString dailyReportChannelLabel(const QString &paymentType);
// An ISO date-time in local time as "yyyy-MM-dd HH:mm:ss"; other text as it came.
QString formatDailyReportTime(const QString &text);
// One row per map entry whose total is at least 0.005 in absolute value.
ReceiptBlocks dailyReportChannelRows(const ReceiptMetrics &metrics, const Json &byPayment, const QString &prefix);

// The receipt's elements for the data (after toJsonMap and addCurrentBrand) and the brand name
// (empty: none). "collect_items" or "categories" of the wrong kind throw FormatError.
ReceiptBlocks layoutDailyReport(const ReceiptMetrics &metrics, const Json &data, const QString &brandName);
// The brand of the data: the "name" of a "current_brand" map; empty for anything else.
QString dailyReportBrand(const Json &data);

// The PDF: metrics from the four settings (clamped), the receipt font as the base font.
QCoro::Task<QByteArray> buildDailyReportDocument(Json data, QString brandName, double fontScale, double leftOffsetMm,
                                                 double rightOffsetMm, double paperWidthMm);

using DailyReportBuilder = std::function<QCoro::Task<QByteArray>()>;
// None when the job was accepted, else the text to show. Failures of the builder are thrown.
QCoro::Task<std::optional<QString>> sendDailyReportToPrinter(PrintService &printing, DailyReportBuilder builder,
                                                             QString jobName);
// A builder over the data that reads the receipt settings of the print service when it runs.
DailyReportBuilder dailyReportBuilder(PrintService &printing, Json data, QString brandName);
