#pragma once
// One label of a print run: the queue's job name, how its page is laid out and whether the run
// pauses after it, in ms (the label printers are given 300 ms between pieces). A run lays out
// each page only when its job goes to the queue, so a large run never holds the UI thread, nor
// every page at once.

#include "receipts/receipt_document.h"

#include <QString>

#include <functional>

struct LabelJob {
    QString name;
    std::function<ReceiptPageLayout()> layout;
    int pauseAfterMs = 0;
};
