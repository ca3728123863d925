/*
 * Supplies the steps that print runs share: wrapping a page for the queue, reporting, and loading
 * settings. Both the run and its reports watch the service through a QPointer, so after its
 * destruction loading yields false and reports are dropped.
 */
#include "receipts/print_steps.h"

#include "printing/print_service.h"

// The page is captured by value, so the layout owns it. The PageFormat passed in is ignored.
PrintLayout receiptPageLayout(ReceiptPageLayout page)
{
    return [page](PageFormat) -> QCoro::Task<QByteArray> { co_return writeReceiptPdf(page); };
}

RunReports::RunReports(PrintService *service, PrintReporter reporter) : m_service(service), m_reporter(std::move(reporter))
{
}

void RunReports::deliver(PrintReport::Kind kind, const QString &text) const
{
    if (!m_service)
        return;
    PrintReport report;
    report.kind = kind;
    report.text = text;
    deliverPrintReport(m_reporter, report);
}

void RunReports::toast(const QString &text) const
{
    deliver(PrintReport::Kind::Toast, text);
}

void RunReports::notice(const QString &text) const
{
    deliver(PrintReport::Kind::Notice, text);
}

void RunReports::endNotice() const
{
    deliver(PrintReport::Kind::NoticeEnd, QString());
}

PrintRun::PrintRun(PrintService &s, PrintReporter reporter) : service(&s), report(&s, std::move(reporter))
{
}

QCoro::Task<bool> PrintRun::loadSettings()
{
    QCoro::Task<> loaded = service->ensureSettingsLoaded();
    co_await loaded;
    // The service may have gone during the wait, so it is tested before its settings are copied.
    if (!service)
        co_return false;
    settings = service->settings();
    co_return true;
}
