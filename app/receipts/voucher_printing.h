#pragma once
// The print operations of the card documents on the receipt printer: the card issue and
// recharge vouchers (the member desk starts them without waiting; the transaction list's reprint
// passes `force`) and the withdrawal confirmation. Each copy is its own job; none of them fails
// towards its caller or touches the card operation that came before.

#include "printing/print_report.h"
#include "receipts/vouchers.h"

#include <QCoro/QCoroTask>

class PrintService;

// `report` takes each run's toasts and its notice (see print_report.h).
QCoro::Task<> printCardIssueVoucher(PrintService &service, PrintReporter report, CardIssueVoucherArgs args,
                                    bool force = false);
QCoro::Task<> printRechargeVoucher(PrintService &service, PrintReporter report, RechargeVoucherArgs args,
                                   bool force = false);
QCoro::Task<> printWithdrawReceipt(PrintService &service, PrintReporter report, WithdrawReceiptArgs args);
