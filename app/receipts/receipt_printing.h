#pragma once
// The print operations of one laundry order on the receipt printer: the laundry receipt, the
// pickup confirmation and the refund confirmation. Each waits for the printer settings, checks
// its switch and the passive print mode, fetches the order's print data, finds the receipt
// printer by its exact name, and queues one job per copy (customer copy, then the store copy
// when it is switched on), each built just before it is queued. They never fail towards their
// caller: problems are logged with the operation's code and reported at most as a toast.

#include "printing/print_report.h"
#include "receipts/receipt_document.h"

#include "core/json.h"

#include <QCoro/QCoroTask>

#include <QString>

#include <optional>

class PrintService;
struct Order;

struct ReceiptOrderRef {
    QString id;
    std::optional<QString> orderNumber;
    std::optional<QString> shopId;
};

ReceiptOrderRef receiptOrderRef(const Order &order);
// The print data of an order: "shop" and "order" both present and not null.
bool isPrintData(const Json &data);
// An order id given as any value, used as its text.
ReceiptOrderRef receiptOrderRefById(const Json &orderId, std::optional<QString> orderNumber = std::nullopt,
                                std::optional<QString> shopId = std::nullopt);

// "Order_" + (order number, else id) + "_" + copy index, and likewise "Pickup_" and "Cancel_".
QString receiptJobName(const QString &prefix, const ReceiptOrderRef &order, int copyIndex);

// `report` takes the run's toasts and its notice (see print_report.h).
QCoro::Task<> printOrderReceipt(PrintService *service, PrintReporter report, ReceiptOrderRef order, bool manual = false);
QCoro::Task<> printPickupReceipt(PrintService *service, PrintReporter report, ReceiptOrderRef order, bool manual = false);
QCoro::Task<> printCancelSlip(PrintService *service, PrintReporter report, ReceiptOrderRef order);
