/*
 * Draws the given text in the receipt font on a page of 80 by 60 mm at 203 dpi and returns the
 * PDF's bytes.
 */
#include "printing_fixture.h"

#include "printing/pdf_fonts.h"

#include "tests/core/run_task.h"

#include <QBuffer>
#include <QFont>
#include <QPageSize>
#include <QPainter>
#include <QPdfWriter>

namespace printing_test {

QByteArray receiptPdf(const QString &text)
{
    const ReceiptFont font = runTask(loadReceiptFont());
    QByteArray bytes;
    QBuffer buffer(&bytes);
    buffer.open(QIODevice::WriteOnly);
    {
        // The inner block ends the painter, then the writer, so the PDF is complete before bytes
        // is returned.
        QPdfWriter writer(&buffer);
        writer.setPageSize(QPageSize(QSizeF(80, 60), QPageSize::Millimeter));
        writer.setResolution(203);
        QPainter painter(&writer);
        QFont f(font.family);
        f.setPointSizeF(12);
        painter.setFont(f);
        painter.drawText(QRectF(20, 20, 560, 200), text);
    }
    return bytes;
}

} // namespace printing_test
