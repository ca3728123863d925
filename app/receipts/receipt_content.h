#pragma once
// What every receipt and voucher prints the same way, as pure functions over the print data's
// JSON maps: the shop's receipt title, amounts with the currency unit, a masked phone, the prices
// of a line as the printer settings ask for them, the texts of a garment line (colour, flaws,
// accessories, effects, brand, remark, shelves), the order-number barcode and the brand block.
// Missing keys never fail: they read as empty texts, 0, false or empty lists.

#include "receipts/receipt_document.h"
#include "receipts/receipt_metrics.h"

#include "core/json.h"

#include <QDateTime>
#include <QList>
#include <QString>
#include <QStringList>

#include <functional>
#include <optional>

// Which per-line prices a receipt prints.
struct PriceDisplayFlags {
    bool showSystemPrice = false;   // "system_price_print_enabled"
    bool showAdjustedPrice = true;  // "adjusted_price_print_enabled"
    bool originalOnly = false;      // "original_price_only_enabled"
    bool any() const { return showSystemPrice || showAdjustedPrice || originalOnly; }
    bool operator==(const PriceDisplayFlags &) const = default;
};

// One price printed beside a line or a total.
struct PriceLabel {
    QString label;    // "原价" or "调整价"
    double amount = 0;
    bool changed = false; // printed as a trailing "*"
    bool operator==(const PriceLabel &) const = default;
};

QString receiptTitleForShop(const Json &shop);
QString receiptAmountText(const Json &value, bool trimmed = false);
QString receiptAmountText(double value, bool trimmed = false);
QString currencyUnitText();
QString cardDiscountInvalidMark(const Json &order);
QString maskReceiptPhone(const Json &value);

double originalPriceOfLine(const Json &line);
double adjustedPriceOfLine(const Json &line);
bool lineHasAdjustedPrice(const Json &line);
// "amount_paid" over "quantity" when the quantity is at least 1, else the original price.
double unitPaidPriceOfLine(const Json &line);

PriceDisplayFlags countCardPriceFlags(const PriceDisplayFlags &flags);
QList<PriceLabel> originalPriceLabels(const PriceDisplayFlags &flags, double original, double adjusted);


QString brandFromTags(const QString &tags);
QString remarkWithoutBrand(const QString &remark);
bool isCouponLine(const Json &line);
QString maskCouponCodes(const QString &text);
QString maskMiddle(const QString &text);
// The line's remark as printed: brand entries removed, coupon codes masked on a coupon line.
QString printedRemarkOfLine(const Json &line);

QList<Json> surchargesOfLine(const Json &line);
QString tagTextWithPrices(const QList<Json> &surcharges, const QString &type, const QString &tagText);
double surchargeTotalOfLines(const Json &lines);

QStringList shelfTextOfLine(const Json &line);

// The text form of a date-time (ISO 8601 text, "yyyy-MM-dd HH:mm:ss" included) in local time as
// yyyy-MM-dd HH:mm:ss; the value's own text when it does not read; empty for none.
QString receiptDateText(const Json &value);
QString receiptDateText(const QDateTime &value);
std::optional<QDateTime> parseReceiptDateTime(const QString &text);

// The barcode of the order number with the number centred under it: legacy form with its text
// size and the available width in mm, adaptive form sized by the metrics.
ReceiptBlock receiptBarcodeBlock(const QString &text, double fontSize, double availableMm);
ReceiptBlock receiptBarcodeBlock(const ReceiptMetrics &m, const QString &text);

// The brand block at the foot; empty (no block) without a brand. The legacy form applies `size`
// to every size and gap (the font scale of the legacy receipts; none leaves sizes as they are).
std::optional<ReceiptBlock> buildBrandBlock(const Json &printData,
                                            const std::function<double(double)> &size = {});
std::optional<ReceiptBlock> buildBrandBlock(const ReceiptMetrics &m, const Json &printData);
