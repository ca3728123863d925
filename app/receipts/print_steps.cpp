#include "receipts/print_steps.h"

#include "printing/print_service.h"

PrintLayout receiptPageLayout(ReceiptPageLayout page)
{
    return [page](PageFormat) -> QCoro::Task<QByteArray> { co_return writeReceiptPdf(page); };
}

void toast(PrintService *service, const QString &text)
{
    if (service)
        service->showToast(text);
}
