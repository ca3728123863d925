#pragma once
// The card documents of the receipt roll: the card issue voucher, the recharge voucher and the
// withdrawal confirmation. They share one frame (head, shop block, member block, closing block)
// and exist in both receipt engines: the legacy one with fixed sizes and hyphen rules, the
// adaptive one sized by ReceiptMetrics at font scale 1.0. Builders are pure: the voucher data
// (a JSON map the print operation puts together) in, a document out.

#include "receipts/receipt_document.h"
#include "receipts/receipt_metrics.h"

#include "core/json.h"

#include <QDateTime>
#include <QString>

#include <optional>

// The voucher data of each document, as the print operations build it (before the brand).
// What every card document names: the card and its client, the amounts and the order.
struct VoucherArgs {
    Json card = Json::object();
    Json client = Json::object();
    double amount = 0;
    double bonusAmount = 0;
    std::optional<QString> orderNumber;
};
// A paid document names how it was paid, and may bring its own time.
struct PaidVoucherArgs : VoucherArgs {
    QString paymentType;
    std::optional<QString> createdAtText;
};
struct CardIssueVoucherArgs : PaidVoucherArgs {
    Json cardType = Json::object();
    double balance = 0;
};
struct RechargeVoucherArgs : PaidVoucherArgs {
    double fundsBalance = 0;
    double bonusBalance = 0;
};
struct WithdrawReceiptArgs : VoucherArgs {
    QString reason;
    double balance = 0;
    double bonusBalance = 0;
};

Json cardIssueVoucherData(const std::optional<Json> &shop, const CardIssueVoucherArgs &args);
Json rechargeVoucherData(const std::optional<Json> &shop, const RechargeVoucherArgs &args);
Json withdrawReceiptData(const std::optional<Json> &shop, const WithdrawReceiptArgs &args);

QString cardTypeText(const Json &card, const Json &cardType);
QString cardNameText(const Json &card, const Json &cardType);
QString cardDescriptionText(const Json &card, const Json &cardType);

// The data's "created_at" when it reads as an ISO 8601 date or date and time, else `now`; local
// time, "yyyy-MM-dd HH:mm:ss".
QString formatVoucherTime(const Json &data, const QDateTime &now);
// The amount with 2 decimals, a blank and the receipt currency unit.
QString voucherAmountText(double amount);

// The ids and amounts of a recharge for the debug log; the phone masked, no names.
QString rechargePrintLogLine(const Json &data);

// One copy of a card document: the copy's title and store flag, the roll geometry, the font
// and the time printed when the data has none.
struct VoucherCopy {
    QString title;
    bool isStoreCopy = false;
    double leftOffsetMm = 0;
    double paperWidthMm = 80;
    double rightOffsetMm = 0;
    QString fontFamily;
    QDateTime now;
};

// The adaptive page of `metrics` around a body.
ReceiptDocument buildAdaptiveDocument(const ReceiptMetrics &metrics, ReceiptBlocks body, const QString &fontFamily);

ReceiptDocument buildLegacyIssueVoucher(const Json &data, const VoucherCopy &copy);
ReceiptDocument buildAdaptiveIssueVoucher(const Json &data, const VoucherCopy &copy);
ReceiptDocument buildLegacyRechargeVoucher(const Json &data, const VoucherCopy &copy);
ReceiptDocument buildAdaptiveRechargeVoucher(const Json &data, const VoucherCopy &copy);
ReceiptDocument buildLegacyWithdrawReceipt(const Json &data, const VoucherCopy &copy);
ReceiptDocument buildAdaptiveWithdrawReceipt(const Json &data, const VoucherCopy &copy);

enum class VoucherKind { CardIssue, Recharge, Withdraw };
// The builder of the kind for the engine setting ("adaptive", else legacy).
ReceiptDocument buildVoucher(VoucherKind kind, const QString &engine, const Json &data, const VoucherCopy &copy);
