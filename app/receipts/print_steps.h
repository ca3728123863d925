#pragma once
// What every print run of the receipts shares: a laid-out page as the queue's layout, the
// reports of one run, which stay silent once its print service is gone, and the run's start.

#include "printing/print_queue.h"
#include "printing/print_report.h"
#include "printing/printer_settings.h"
#include "receipts/receipt_document.h"

#include <QCoro/QCoroTask>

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

// The start of a run: its service, watched for the whole run (once it is gone the run ends
// quietly), its reports, and the printer settings as they were when they had loaded.
struct PrintRun {
    PrintRun(PrintService &service, PrintReporter reporter);
    // Waits until the service's settings are loaded and takes them; false once it is gone.
    QCoro::Task<bool> loadSettings();

    QPointer<PrintService> service;
    RunReports report;
    PrinterSettings settings;
};
