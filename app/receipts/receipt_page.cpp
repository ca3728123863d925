/*
 * Computes the roll-paper page in points from millimetre settings, keeping the right margin within
 * what the printer head can reach, and puts a body on such a page.
 */
#include "receipts/receipt_page.h"

#include <algorithm>

double printableWidthMm(double paperWidthMm)
{
    return paperWidthMm - (paperWidthMm <= 60 ? 10 : 8);
}

double printableRightMarginMm(double paperWidthMm, double wantedMm)
{
    // On 80 mm paper the minimum is 80 - 72 + 0.5 = 8.5 mm, on 58 mm paper 10.5 mm, so a wanted 6
    // mm gives way on both.
    return std::max(wantedMm, paperWidthMm - printableWidthMm(paperWidthMm) + 0.5);
}

PageFormat rollPaperPageFormat(double leftOffsetMm, double paperWidthMm, double rightOffsetMm)
{
    PageFormat f;
    // Clamped first because the right margin below is derived from the paper width and must match
    // the page width.
    const double paper = std::clamp(paperWidthMm, 58.0, 80.0);
    f.width = mmToPt(paper);
    f.height = kUnboundedHeight;
    f.marginTop = 0;
    f.marginBottom = mmToPt(5);
    f.marginLeft = mmToPt(3 + std::clamp(leftOffsetMm, 0.0, 10.0));
    f.marginRight = mmToPt(printableRightMarginMm(paper, 6) + std::clamp(rightOffsetMm, 0.0, 10.0));
    return f;
}

ReceiptDocument receiptDocumentOn(const PageFormat &format, const QString &fontFamily, const QString &title,
                                  ReceiptBlocks body)
{
    ReceiptDocument doc;
    doc.format = format;
    doc.fontFamily = fontFamily;
    doc.title = title;
    doc.body = std::move(body);
    return doc;
}
