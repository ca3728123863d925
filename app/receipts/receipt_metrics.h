#pragma once
// The adaptive engine's sizes: paper width, offsets and font scale of the receipt printer,
// clamped, and what follows from them (page format, margins, printable width, font sizes, how
// many half-width characters fit a line), with the layout pieces every adaptive document uses.

#include "receipts/receipt_document.h"

#include <QString>
#include <QStringList>

struct ReceiptMetrics {
    double paperWidthMm = 80;  // 58..80
    double leftOffsetMm = 0;   // 0..10
    double rightOffsetMm = 0;  // 0..10
    double fontScale = 1;      // 0.85..1.6

    // 60 mm and less.
    bool isNarrow() const { return paperWidthMm <= 60; }
    double leftMarginMm() const { return (isNarrow() ? 5 : 3) + leftOffsetMm; }
    // At least the margin that keeps the content inside the printer head's reach.
    double rightMarginMm() const;
    double contentWidthMm() const { return paperWidthMm - leftMarginMm() - rightMarginMm(); }
    double sizeFactor() const { return fontScale * (isNarrow() ? 0.9 : 1.0); }
};

ReceiptMetrics createReceiptMetrics(double fontScale, double leftOffsetMm, double rightOffsetMm, double paperWidthMm);
PageFormat pageFormatOf(const ReceiptMetrics &m);
double scaledFontSize(const ReceiptMetrics &m, double size);
int charsPerLine(const ReceiptMetrics &m);

// Left-aligned, wrapping, at the scaled size.
ReceiptBlock metricsText(const ReceiptMetrics &m, const QString &text, double size);
ReceiptBlock centeredText(const ReceiptMetrics &m, const QString &text, double size);
// A full-width 0.5 pt line, 3 on and 3 off when dashed, `spacing` free above and below; unscaled.
ReceiptBlock receiptRule(double spacing = 3, bool dashed = true);
// Label at the left, 4 pt, then the value right-aligned 6 pt (2 pt on narrow paper) from the
// right edge; both at the scaled size, aligned at their tops.
ReceiptBlock labelValueRow(const ReceiptMetrics &m, const QString &label, const QString &value, double size = 10);
// Greedy lines of pieces joined by two blanks within charsPerLine (a code unit above 255 counts 2).
QStringList wrapTagPieces(const ReceiptMetrics &m, const QStringList &pieces);
// One metricsText at 9 for each line of wrapTagPieces.
ReceiptBlocks tagLineTexts(const ReceiptMetrics &m, const QStringList &pieces);
