#pragma once
// The coupon slip: one coupon's code, name and benefit on a small page of its own (80 x 120 mm),
// handed to a customer. It prints on the shop's receipt printer through the print queue and
// reports its outcome in toasts.

#include "printing/print_report.h"
#include "receipts/receipt_document.h"

#include <QCoro/QCoroTask>
#include <QDateTime>
#include <QString>

class PrintService;

inline constexpr double kCouponSlipWidthMm = 80;
inline constexpr double kCouponSlipHeightMm = 120;
inline constexpr double kCouponSlipMarginMm = 6;

// The slip's page: 80 x 120 mm with 6 mm margins all round, in points.
PageFormat couponSlipPageFormat();

// The slip as one left-aligned column: title, shop, name, content (left out when empty), a rule,
// the code spaced out, and `printedAt` as "yyyy-MM-dd HH:mm". Texts are used as given.
ReceiptDocument buildCouponSlip(const QString &shopName, const QString &name, const QString &content,
                                const QString &code, const QString &fontFamily, const QDateTime &printedAt);

// Waits for the shop's printer settings, checks the receipt printer and the code, and queues the
// slip as job "Promo_" + code (so a second press while the first is queued shares its job).
// Blank name and shop fall back to "优惠码" and "门店". Failures end in a toast to `report`, not
// a throw.
QCoro::Task<> printCouponSlip(PrintService &service, PrintReporter report, QString name, QString code, QString content);
