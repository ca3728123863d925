#pragma once
// One label of a print run: the queue's job name, the laid-out page and whether the run pauses
// after it, in ms (the label printers are given 300 ms between pieces).

#include "receipts/receipt_document.h"

#include <QString>

struct LabelJob {
    QString name;
    ReceiptPageLayout page;
    int pauseAfterMs = 0;
};
