/*
 * Turns a list of receipt elements into a one-page PDF whose height follows its content. Small
 * factory functions fill in elements with sizes already scaled by the metrics, and pageFormatOf
 * converts paper and margins from millimetres to points. renderReceiptPdf then walks the list
 * twice through placeElement: first without a painter to add up the heights, then with one to
 * draw. Both passes must use the same resolution, width and font, or the page would no longer fit
 * what is drawn on it.
 */
#include "reports/receipt_layout.h"

#include <QBuffer>
#include <QFont>
#include <QFontMetricsF>
#include <QPageLayout>
#include <QPageSize>
#include <QPainter>
#include <QPdfWriter>

#include <algorithm>
#include <cmath>

namespace report_receipt {

// Values outside the supported ranges are pulled to the nearest limit and not refused: a 50 mm
// paper becomes 58 and a font scale of 2.0 becomes 1.6.
ReceiptMetrics createReceiptMetrics(double fontScale, double leftOffsetMm, double rightOffsetMm, double paperWidthMm)
{
    ReceiptMetrics m;
    m.paperWidthMm = std::clamp(paperWidthMm, 58.0, 80.0);
    m.leftOffsetMm = std::clamp(leftOffsetMm, 0.0, 10.0);
    m.rightOffsetMm = std::clamp(rightOffsetMm, 0.0, 10.0);
    m.fontScale = std::clamp(fontScale, 0.85, 1.6);
    return m;
}

// On 80 mm paper without offsets the margins are 3 and 6 mm, leaving 71 mm or about 201 points for
// content; on 58 mm they are 5 and 5, leaving 48 mm or about 136 points.
ReceiptPageFormat pageFormatOf(const ReceiptMetrics &metrics)
{
    ReceiptPageFormat f;
    f.widthPt = metrics.paperWidthMm * pointsPerMm;
    f.topPt = 0;
    f.bottomPt = 5 * pointsPerMm;
    f.leftPt = metrics.leftMarginMm() * pointsPerMm;
    f.rightPt = metrics.rightMarginMm() * pointsPerMm;
    return f;
}

ReceiptElement centeredText(const ReceiptMetrics &metrics, const QString &text, double size)
{
    ReceiptElement e;
    e.text = text;
    // Narrow paper shrinks text by a further tenth: size 10 at font scale 1.0 becomes 9 on 58 mm
    // paper.
    e.size = size * metrics.sizeFactor();
    e.centred = true;
    return e;
}

ReceiptElement metricsText(const ReceiptMetrics &metrics, const QString &text, double size)
{
    ReceiptElement e;
    e.text = text;
    e.size = size * metrics.sizeFactor();
    return e;
}

ReceiptElement labelValueRow(const ReceiptMetrics &metrics, const QString &label, const QString &value, double size)
{
    ReceiptElement e;
    e.kind = ReceiptElement::Kind::Row;
    e.text = label;
    e.value = value;
    e.size = size * metrics.sizeFactor();
    e.rightInset = metrics.narrow() ? 2 : 6;
    return e;
}

ReceiptElement receiptRule(double spacing, bool dashed)
{
    ReceiptElement e;
    e.kind = ReceiptElement::Kind::Rule;
    e.dashed = dashed;
    e.spaceAbove = spacing;
    e.spaceBelow = spacing;
    return e;
}

ReceiptElement receiptSpace(double points)
{
    ReceiptElement e;
    e.kind = ReceiptElement::Kind::Space;
    e.spaceAbove = points;
    return e;
}

namespace {

constexpr double ruleWidth = 0.5;
constexpr double rowGap = 4;

QFont fontAt(const QString &family, double size)
{
    // Qt accepts only point sizes above zero, so tiny or negative sizes are raised to 1.
    QFont font(family);
    font.setPointSizeF(std::max(size, 1.0));
    return font;
}

// Height of the element at this content width, and, when a painter is given, drawn at top.
double placeElement(const ReceiptElement &e, double left, double width, double top, const QString &family,
                    QPaintDevice *device, QPainter *painter)
{
    switch (e.kind) {
    case ReceiptElement::Kind::Space:
        return e.spaceAbove;
    case ReceiptElement::Kind::Rule: {
        if (painter) {
            QPen pen(Qt::black, ruleWidth);
            // Qt counts dash lengths in pen widths, so 3 / 0.5 = 6 units give dashes and gaps of 3
            // points.
            if (e.dashed)
                pen.setDashPattern({3 / ruleWidth, 3 / ruleWidth});
            painter->setPen(pen);
            const double y = top + e.spaceAbove;
            painter->drawLine(QPointF(left, y), QPointF(left + width, y));
        }
        return e.spaceAbove + ruleWidth + e.spaceBelow;
    }
    case ReceiptElement::Kind::Text: {
        const QFont font = fontAt(family, e.size);
        // Measuring against the target device makes the font resolve at its resolution and not the
        // screen's.
        const QFontMetricsF metrics(font, device);
        const int flags = Qt::TextWordWrap | (e.centred ? Qt::AlignHCenter : Qt::AlignLeft);
        // The box is practically endless in height, so wrapping is limited by the width alone and
        // the bounding rectangle gives the height really needed.
        const QRectF box(left, top + e.spaceAbove, width, 1e6);
        const double textHeight = metrics.boundingRect(box, flags, e.text).height();
        if (painter) {
            painter->setFont(font);
            painter->setPen(Qt::black);
            painter->drawText(QRectF(left, top + e.spaceAbove, width, textHeight), flags, e.text);
        }
        return e.spaceAbove + textHeight + e.spaceBelow;
    }
    case ReceiptElement::Kind::Row: {
        const QFont font = fontAt(family, e.size);
        const QFontMetricsF metrics(font, device);
        // The label keeps its natural width while the value still fits beside it; otherwise it
        // wraps within half the row and the value wraps in the rest.
        const double labelNatural = metrics.horizontalAdvance(e.text) + 1;
        const double valueNatural = metrics.horizontalAdvance(e.value) + 1;
        // With width 201, inset 6 and a value 80 wide, 111 points are free for the label: one of
        // 60 keeps 60, one of 150 wraps at 111 and the value still gets its 80. With a value of
        // 120 only 71 would be free, so the label may take half, 100.5, and the value wraps in the
        // remaining 90.5.
        const double labelWidth = std::min(labelNatural, std::max(width * 0.5, width - rowGap - e.rightInset - valueNatural));
        const double valueLeft = left + labelWidth + rowGap;
        // Keeps the wrapping width positive even if gap and inset use up the row.
        const double valueWidth = std::max(1.0, left + width - e.rightInset - valueLeft);
        const QRectF labelBox(left, top, labelWidth, 1e6);
        const QRectF valueBox(valueLeft, top, valueWidth, 1e6);
        const int labelFlags = Qt::TextWordWrap | Qt::AlignLeft | Qt::AlignTop;
        const int valueFlags = Qt::TextWordWrap | Qt::AlignRight | Qt::AlignTop;
        const double labelHeight = metrics.boundingRect(labelBox, labelFlags, e.text).height();
        const double valueHeight = metrics.boundingRect(valueBox, valueFlags, e.value).height();
        if (painter) {
            painter->setFont(font);
            painter->setPen(Qt::black);
            painter->drawText(QRectF(left, top, labelWidth, labelHeight), labelFlags, e.text);
            painter->drawText(QRectF(valueLeft, top, valueWidth, valueHeight), valueFlags, e.value);
        }
        // The taller side sets the row height. The element's spaceAbove and spaceBelow are not
        // used for rows.
        return std::max(labelHeight, valueHeight);
    }
    }
    return 0;
}

} // namespace

QByteArray renderReceiptPdf(const ReceiptMetrics &metrics, const std::vector<ReceiptElement> &elements,
                            const QString &fontFamily)
{
    const ReceiptPageFormat format = pageFormatOf(metrics);
    const double width = format.widthPt - format.leftPt - format.rightPt;

    // Measure on a PDF device of the same resolution, so that the page fits exactly.
    double height = format.topPt;
    {
        // Receives the measuring writer's output and is thrown away; that writer serves only as a
        // font device.
        QByteArray scratch;
        QBuffer buffer(&scratch);
        buffer.open(QIODevice::WriteOnly);
        QPdfWriter measure(&buffer);
        // At 72 dots per inch one device unit is one point, so the layout numbers need no
        // conversion.
        measure.setResolution(72);
        for (const ReceiptElement &e : elements)
            height += placeElement(e, format.leftPt, width, height, fontFamily, &measure, nullptr);
    }
    height += format.bottomPt;

    QByteArray bytes;
    QBuffer buffer(&bytes);
    buffer.open(QIODevice::WriteOnly);
    {
        // The inner block destroys the painter and then the writer before the bytes are returned,
        // so the PDF is finished by then.
        QPdfWriter writer(&buffer);
        writer.setResolution(72);
        writer.setCreator(QStringLiteral("Tillora"));
        // Rounding up keeps the page at least as tall as the content, so 412.3 becomes 413. The
        // page margins are zero because the side margins are already in the drawing coordinates.
        // The layout is set before painting begins so that it applies to the first page.
        writer.setPageLayout(QPageLayout(QPageSize(QSizeF(format.widthPt, std::ceil(height)), QPageSize::Point),
                                         QPageLayout::Portrait, QMarginsF(0, 0, 0, 0), QPageLayout::Point));
        QPainter painter(&writer);
        double top = format.topPt;
        for (const ReceiptElement &e : elements)
            top += placeElement(e, format.leftPt, width, top, fontFamily, &writer, &painter);
    }
    return bytes;
}

} // namespace report_receipt
