#pragma once
// What the printing tests share beside the CUPS queues of tests/testkit/cups_queue.h: a PDF in
// the receipt font.

#include "tests/testkit/cups_queue.h"

#include <QByteArray>
#include <QString>

namespace printing_test {

// A PDF with Chinese text in the receipt font.
QByteArray receiptPdf(const QString &text);

} // namespace printing_test
