/*
 * Turns paper width, offsets and font scale into page sizes in points and builds the small layout
 * pieces that use them. createReceiptMetrics bounds the inputs once and the other functions take
 * them as they are, so a ReceiptMetrics filled by hand bypasses the limits. The content width
 * yields the character count, which decides where wrapTagPieces breaks the lines that tagLineTexts
 * turns into blocks.
 */
#include "receipts/receipt_metrics.h"

#include "receipts/receipt_page.h"

#include <algorithm>
#include <cmath>

ReceiptMetrics createReceiptMetrics(double fontScale, double leftOffsetMm, double rightOffsetMm, double paperWidthMm)
{
    ReceiptMetrics m;
    m.paperWidthMm = std::clamp(paperWidthMm, 58.0, 80.0);
    m.leftOffsetMm = std::clamp(leftOffsetMm, 0.0, 10.0);
    m.rightOffsetMm = std::clamp(rightOffsetMm, 0.0, 10.0);
    m.fontScale = std::clamp(fontScale, 0.85, 1.6);
    return m;
}

double ReceiptMetrics::rightMarginMm() const
{
    // The offset is added after the margin has been raised to the printable minimum, so it still
    // moves the content inwards: 80 mm paper gives 8.5 mm, and 10.5 mm with an offset of 2.
    return printableRightMarginMm(paperWidthMm, isNarrow() ? 5 : 6) + rightOffsetMm;
}

PageFormat pageFormatOf(const ReceiptMetrics &m)
{
    PageFormat f;
    f.width = mmToPt(m.paperWidthMm);
    f.height = kUnboundedHeight;
    f.marginTop = 0;
    f.marginBottom = mmToPt(5);
    f.marginLeft = mmToPt(m.leftMarginMm());
    f.marginRight = mmToPt(m.rightMarginMm());
    return f;
}

double scaledFontSize(const ReceiptMetrics &m, double size)
{
    return size * m.sizeFactor();
}

int charsPerLine(const ReceiptMetrics &m)
{
    // Half of a 9 pt em in mm, the size tagLineTexts prints at; the two must change together. At
    // scale 1 on 80 mm paper, 68.5 mm / 1.5875 mm * 0.9 is 38.8, so 38 characters fit.
    const double unit = m.sizeFactor() * 9 * 0.5 * kMmPerPt;
    if (!(unit > 0))
        return 0;
    const int n = int(std::floor(m.contentWidthMm() / unit * 0.9));
    return std::max(n, 8);
}

ReceiptBlock metricsText(const ReceiptMetrics &m, const QString &text, double size)
{
    return receiptText(text, scaledFontSize(m, size), TextAlign::Left);
}

ReceiptBlock centeredText(const ReceiptMetrics &m, const QString &text, double size)
{
    return receiptText(text, scaledFontSize(m, size), TextAlign::Center);
}

ReceiptBlock receiptRule(double spacing, bool dashed)
{
    return receiptRuleLine(spacing, spacing, dashed, 0.5);
}

ReceiptBlock labelValueRow(const ReceiptMetrics &m, const QString &label, const QString &value, double size)
{
    const double pt = scaledFontSize(m, size);
    std::vector<ReceiptCell> cells(2);
    cells[0].content.push_back(receiptText(label, pt));
    cells[0].intrinsic = true;
    cells[1].content.push_back(receiptText(value, pt, TextAlign::Right));
    cells[1].insetRight = m.isNarrow() ? 2 : 6;
    return receiptRow(std::move(cells), 4);
}

namespace {

int displayWidth(const QString &text)
{
    int w = 0;
    for (const QChar c : text)
        w += c.unicode() > 255 ? 2 : 1;
    return w;
}

} // namespace

QStringList wrapTagPieces(const ReceiptMetrics &m, const QStringList &pieces)
{
    const int limit = charsPerLine(m);
    QStringList lines;
    QString line;
    int width = 0;
    for (const QString &piece : pieces) {
        if (piece.isEmpty())
            continue;
        // The two joining blanks count as well: with a limit of 38, widths 20 and 16 share a line,
        // 20 and 17 do not. A piece wider than the limit is not split but gets a line of its own.
        const int w = displayWidth(piece);
        if (line.isEmpty()) {
            line = piece;
            width = w;
        } else if (width + 2 + w <= limit) {
            line += QStringLiteral("  ") + piece;
            width += 2 + w;
        } else {
            lines << line;
            line = piece;
            width = w;
        }
    }
    if (!line.isEmpty())
        lines << line;
    return lines;
}

ReceiptBlocks tagLineTexts(const ReceiptMetrics &m, const QStringList &pieces)
{
    ReceiptBlocks out;
    for (const QString &line : wrapTagPieces(m, pieces))
        out.push_back(metricsText(m, line, 9));
    return out;
}
