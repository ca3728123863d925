#pragma once
// Two steps every receipt-printer document takes: a laid-out page as the queue's layout, and
// the reports of one run, which stay silent once its print service is gone.

#include "printing/print_queue.h"
#include "printing/print_report.h"
#include "receipts/receipt_document.h"

#include <QPointer>

class PrintService;
class QString;

PrintLayout receiptPageLayout(ReceiptPageLayout page);

class RunReports {
public:
    RunReports(PrintService *service, PrintReporter reporter);
    void toast(const QString &text) const;
    void notice(const QString &text) const;
    void endNotice() const;

private:
    void deliver(PrintReport::Kind kind, const QString &text) const;
    QPointer<PrintService> m_service;
    PrintReporter m_reporter;
};
