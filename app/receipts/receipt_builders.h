#pragma once
// The four document builders of the order receipt (legacy and adaptive engine, templates v1
// and v2) and the choice among them from the printer settings. Each builder is a pure function
// from its arguments and the receipt font's family to the document; the asynchronous forms wait
// for the receipt font first.

#include "receipts/receipt_context.h"
#include "receipts/receipt_document.h"

#include "printing/printer_settings.h"

#include <QCoro/QCoroTask>


enum class ReceiptBuilder { LegacyV1, LegacyV2, AdaptiveV1, AdaptiveV2 };

// "adaptive" and "v2" select exactly; any other text is the legacy engine or template v1.
ReceiptBuilder receiptBuilderFor(const QString &engine, const QString &templ);
PriceDisplayFlags priceDisplayFlagsOf(const PrinterSettings &settings);
// The builder arguments of one copy from the settings (values unclamped: the engines clamp).
ReceiptBuildArgs receiptBuildArgs(const PrinterSettings &settings, const Json &printData, const QString &copyTitle,
                                  bool isStoreCopy, bool isRefundSlip);

ReceiptDocument receiptDocument(ReceiptBuilder builder, const ReceiptBuildArgs &args, const QString &fontFamily);

QCoro::Task<ReceiptDocument> buildLegacyReceiptV1(ReceiptBuildArgs args);
QCoro::Task<ReceiptDocument> buildLegacyReceiptV2(ReceiptBuildArgs args);
QCoro::Task<ReceiptDocument> buildAdaptiveReceiptV1(ReceiptBuildArgs args);
QCoro::Task<ReceiptDocument> buildAdaptiveReceiptV2(ReceiptBuildArgs args);

// One copy built with the builder and the values of `settings` (read at once).
QCoro::Task<ReceiptDocument> buildReceiptDocument(const PrinterSettings &settings, Json printData, QString copyTitle,
                                                  bool isStoreCopy, bool isRefundSlip = false);
