#pragma once
// The print runs of the label printers: wash tags and stickers of every piece of an order, or of
// one piece of one line, each label its own job in the print queue. A run never fails towards
// its caller; it reports how it went in a toast: success only when every label was accepted,
// otherwise how many were not.

#include "printing/print_report.h"

#include <QCoro/QCoroTask>

#include <QString>

#include <optional>

class PrintService;
struct Order;

// Which order a run prints: its id, its number when known and its shop.
struct LabelOrderRef {
    QString orderId;
    std::optional<QString> orderNumber;
    std::optional<QString> shopId;

    static LabelOrderRef of(const Order &order);
};

// The toast after a run of `jobs` labels of which `failed` were not accepted.
QString labelRunToast(const QString &successText, int jobs, int failed);

// `report` takes the run's toast (see print_report.h).
QCoro::Task<> printWashTags(PrintService &service, PrintReporter report, LabelOrderRef order,
                            std::optional<QString> lineId = std::nullopt, int pieceIndex = 1);
QCoro::Task<> printStickers(PrintService &service, PrintReporter report, LabelOrderRef order,
                            std::optional<QString> lineId = std::nullopt, int pieceIndex = 1);
