#pragma once
// The values one copy of an order receipt, pickup confirmation or refund confirmation is built
// from: the builders derive them from the print data and the printer settings, and the page
// layouts only read them. The legacy and the adaptive engine fill the same record; where the
// two read a value differently, `adaptive` says which reading applies.

#include "receipts/receipt_content.h"
#include "receipts/receipt_metrics.h"

#include "core/json.h"

#include <QDateTime>
#include <QList>
#include <QString>

#include <optional>

// The arguments every receipt document builder takes, in the builders' order.
struct ReceiptBuildArgs {
    Json printData;
    QString copyTitle;
    double fontScale = 1.0;
    bool isStoreCopy = false;
    double leftOffsetMm = 0;
    double paperWidthMm = 80;
    PriceDisplayFlags priceFlags;
    double rightOffsetMm = 0;
    bool estCleanAtPrintEnabled = false;
    bool isRefundSlip = false;
};

struct Surcharge {
    QString type;
    QString name;
    double price = 0;
};

// One garment line as the adaptive engine reads it.
struct ReceiptLine {
    QString productName;
    QString colourText;
    QString details;
    QString parts;
    QString effects;
    QString brand;
    QString remark;
    int quantity = 1;
    double originalPrice = 0;
    double adjustedPrice = 0;
    double amountPaid = 0;
    QList<Surcharge> surcharges;
    double surchargeSum = 0;
    QString shelfText;
    bool isVirtual = false;
    Json source; // the line map it was read from
};

ReceiptLine readReceiptLine(const Json &line);

struct ReceiptContext {
    Json printData;
    QString copyTitle;
    bool isStoreCopy = false;
    bool isRefundSlip = false;
    bool adaptive = false;
    // Page geometry: the legacy engine's four values (font scale clamped), and the metrics of
    // the adaptive engine made from the same four.
    double fontScale = 1.0;
    double leftOffsetMm = 0;
    double paperWidthMm = 80; // unclamped; the page format clamps it
    double rightOffsetMm = 0;
    ReceiptMetrics metrics;

    Json shop;   // empty map when absent
    Json order;  // empty map when absent
    Json lines;  // the line list as sent ("order_line", else "order_lines"); an empty list
    QList<ReceiptLine> receiptLines; // the map lines, read
    QString orderNumber;
    QString receiptTitle;
    bool printBrandInfo = true;
    bool isLaundryReceipt = false;
    bool showsPieceCount = false;
    bool isCountCard = false;
    PriceDisplayFlags priceFlags;
    int pieceCount = 0;
    std::optional<QDateTime> pickupTime;
    Json cardBalanceInfo; // empty map when absent
    double surchargeTotal = 0;
    double onceDiscount = 0;
    bool hasOnceDiscount = false;
    double paid = 0;
    double discountedTotal = 0;
    bool showDiscountedTotal = false;
    bool hasBalanceInfo = false;  // template v1: a non-null "before", "after" or "use_funds"
    bool hasBalanceAfter = false; // template v2: a non-null "after"
    double adjustedTotal = 0;
    double totalOriginalPrice = 0;
    bool isCredit = false;
    double creditAmount = 0;
    bool partialCredit = false;
    double balancePaid = 0;

    double scaleSize(double size) const { return size * fontScale; }
};

using LegacyReceiptContext = ReceiptContext;
using AdaptiveReceiptContext = ReceiptContext;

ReceiptContext makeReceiptContext(const ReceiptBuildArgs &args, bool adaptive);

// "计次卡", "次卡" or any card type containing "计次".
bool isCountCardType(const Json &order);
// The order's "total_price", else "total_adjust_price", else 0, written as the server sent it.
QString rawTotalText(const Json &order);
// The promised pickup time: "est_clean_at" when it reads, else the latest readable "eta" of the
// line maps.
std::optional<QDateTime> receiptPickupTime(const Json &order, const Json &lines);
