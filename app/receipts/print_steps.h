#pragma once
// Two steps every receipt-printer document takes: a laid-out page as the queue's layout, and a
// toast through a print service that may be gone by the time a job ends.

#include "printing/print_queue.h"
#include "receipts/receipt_document.h"

class PrintService;
class QString;

PrintLayout receiptPageLayout(ReceiptPageLayout page);
void toast(PrintService *service, const QString &text); // nothing when the service is gone
