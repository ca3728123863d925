#pragma once
// The print operations of the card documents on the receipt printer: the card issue and
// recharge vouchers (the member desk starts them without waiting; the transaction list's reprint
// passes `force`) and the withdrawal confirmation. Each copy is its own job; none of them fails
// towards its caller or touches the card operation that came before.

#include "receipts/vouchers.h"

#include <QCoro/QCoroTask>

class PrintService;

QCoro::Task<> printCardIssueVoucher(PrintService &service, CardIssueVoucherArgs args, bool force = false);
QCoro::Task<> printRechargeVoucher(PrintService &service, RechargeVoucherArgs args, bool force = false);
QCoro::Task<> printWithdrawReceipt(PrintService &service, WithdrawReceiptArgs args);
