/*
 * Lays out a receipt's tree of blocks and writes the result as a one-page PDF. layoutReceipt walks
 * the tree with a Placer, which turns blocks into flat lists of texts, lines, bars and images at
 * absolute positions in points. writeReceiptPdf then draws these lists without measuring again.
 * The two halves fit together because text is laid out against a device with the same resolution
 * as the PDF writer, so both must keep using the same constant.
 */
#include "receipts/receipt_document.h"

#include "receipts/receipt_page.h"

#include <QBuffer>
#include <QFont>
#include <QFontMetricsF>
#include <QMarginsF>
#include <QPageSize>
#include <QPainter>
#include <QPdfWriter>
#include <QTextLayout>
#include <QTextOption>

#include <algorithm>
#include <cmath>

namespace {

// Layout and painting happen at 720 dots per inch: ten device units to the point, fine enough
// that font metrics are not rounded into the layout.
constexpr int kDpi = 720;
constexpr double kUnitsPerPt = kDpi / 72.0;

// A one-pixel image that is never drawn on; it only lends its resolution to the font metrics. It
// is static because text layouts refer to it after the function has returned. Images store dots
// per metre, so 720 dpi becomes 720 / 0.0254, rounded to 28346.
QPaintDevice *measureDevice()
{
    static QImage device = [] {
        QImage img(1, 1, QImage::Format_RGB32);
        const int dotsPerMeter = int(std::lround(kDpi / 0.0254));
        img.setDotsPerMeterX(dotsPerMeter);
        img.setDotsPerMeterY(dotsPerMeter);
        return img;
    }();
    return &device;
}

// Qt scales an absolute letter spacing by the device's resolution over the screen's; the factor
// is measured once, so that a spacing comes out in points whatever the screen.
double letterSpacingScale()
{
    static const double scale = [] {
        QFont plain;
        plain.setPointSizeF(10);
        QFont spaced(plain);
        spaced.setLetterSpacing(QFont::AbsoluteSpacing, 100);
        const QString probe = QStringLiteral("x");
        // The difference between the same letter with and without a spacing of 100 is what Qt
        // really adds. On a 96 dpi screen this would be 750, a factor of 7.5.
        const double delta = QFontMetricsF(spaced, measureDevice()).horizontalAdvance(probe)
                             - QFontMetricsF(plain, measureDevice()).horizontalAdvance(probe);
        // If the probe shows no difference, a factor of 1 avoids a division by zero in fontOf.
        return delta > 0 ? delta / 100 : 1.0;
    }();
    return scale;
}

// Measuring and painting both get their fonts here, so that a measured width holds for the drawn
// text. A change to hinting or style made elsewhere would break that match.
QFont fontOf(const QString &family, double size, bool bold, double letterSpacing = 0)
{
    QFont f(family);
    // Qt rejects point sizes of zero or less, so a tiny positive size stands in.
    f.setPointSizeF(std::max(size, 0.1));
    f.setBold(bold);
    if (letterSpacing != 0)
        f.setLetterSpacing(QFont::AbsoluteSpacing, letterSpacing * kUnitsPerPt / letterSpacingScale());
    f.setHintingPreference(QFont::PreferNoHinting);
    f.setStyleStrategy(QFont::StyleStrategy(QFont::PreferOutline | QFont::PreferNoShaping));
    return f;
}

QString withLineBreaks(QString text)
{
    // QTextLayout breaks at the Unicode line separator, not at a newline. The pair is replaced
    // first so that no stray carriage return remains in the text.
    text.replace(QLatin1String("\r\n"), QStringLiteral("\n"));
    text.replace(QLatin1Char('\n'), QChar::LineSeparator);
    return text;
}

// Walks the block tree and appends the positioned pieces to the page. Positions are in points from
// the top left corner, and each place call returns the height it used, from which the caller finds
// the next position. The page is held by reference and must outlive the placer.
class Placer {
public:
    Placer(const QString &family, ReceiptPageLayout &out) : m_family(family), m_out(out) {}

    double place(const ReceiptBlocks &blocks, double x, double y, double width)
    {
        double h = 0;
        // Blocks are stacked: each starts where the heights so far end, and all share the same
        // left edge and width.
        for (const ReceiptBlock &b : blocks)
            h += place(b, x, y + h, width);
        return h;
    }

    double place(const ReceiptBlock &block, double x, double y, double width)
    {
        // The overload is chosen by the type in the variant, so a new kind of block needs both a
        // placeItem and a natural.
        return std::visit([&](const auto &item) { return placeItem(item, x, y, width); }, block.item);
    }

    double naturalWidth(const ReceiptBlocks &blocks) const
    {
        double w = 0;
        for (const ReceiptBlock &b : blocks)
            w = std::max(w, std::visit([&](const auto &item) { return natural(item); }, b.item));
        return w;
    }

private:
    double placeItem(const ReceiptText &t, double x, double y, double width)
    {
        auto layout = std::make_shared<QTextLayout>(withLineBreaks(t.text), fontOf(m_family, t.size, t.bold, t.letterSpacing),
                                                    measureDevice());
        QTextOption option;
        // Breaks between words where possible, and inside a word if it is wider than the line, so
        // long numbers do not run off the paper.
        option.setWrapMode(QTextOption::WrapAtWordBoundaryOrAnywhere);
        option.setAlignment(t.align == TextAlign::Center  ? Qt::AlignHCenter
                                : t.align == TextAlign::Right ? Qt::AlignRight
                                                              : Qt::AlignLeft);
        layout->setTextOption(option);
        layout->setCacheEnabled(true);
        double lineY = 0;
        layout->beginLayout();
        for (;;) {
            QTextLine line = layout->createLine();
            if (!line.isValid())
                break;
            // Line widths and positions inside the layout are device units, while the origin
            // stored with it is in points; the height is converted back on return. The minimum of
            // 1 pt keeps a squeezed cell from getting a zero width.
            line.setLineWidth(std::max(width, 1.0) * kUnitsPerPt);
            line.setPosition(QPointF(0, lineY));
            lineY += line.height();
        }
        layout->endLayout();
        // The finished layout is kept and later drawn as it is, so the printed line breaks are
        // those the height was computed from.
        m_out.texts.push_back({layout, QPointF(x, y)});
        return lineY / kUnitsPerPt;
    }

    double placeItem(const ReceiptGap &g, double, double, double) { return std::max(g.height, 0.0); }

    double placeItem(const ReceiptRuleLine &r, double x, double y, double width)
    {
        // A pen paints to both sides of its path, so the path runs through the middle of the
        // thickness. With 2 above and a thickness of 1 it lies at y + 2.5, and the block takes 3
        // plus the space below.
        const double lineY = y + r.spaceAbove + r.thickness / 2;
        m_out.lines.push_back({QPointF(x, lineY), QPointF(x + width, lineY), r.thickness, r.dashed, r.dash});
        return r.spaceAbove + r.thickness + r.spaceBelow;
    }

    double placeItem(const ReceiptBarcode &b, double x, double y, double width)
    {
        // Text that could not be encoded takes no space and draws nothing, so the blocks below
        // move up.
        if (!b.symbol.isValid() || b.width <= 0)
            return 0;
        // Start on a whole printer dot, so that every bar edge falls on one.
        const double dotPt = mmToPt(kPrinterDotMm);
        const double left = std::round((x + std::max(0.0, (width - b.width) / 2)) / dotPt) * dotPt;
        // Bars are stored in modules, the narrowest unit of the code; one module gets an equal
        // share of the whole width.
        const double module = b.width / b.symbol.modules;
        for (const Code128Bar &bar : b.symbol.bars)
            m_out.bars.push_back(QRectF(left + bar.start * module, y, bar.modules * module, b.height));
        return b.height;
    }

    double placeItem(const ReceiptImage &i, double x, double y, double width)
    {
        if (i.image.isNull() || i.width <= 0 || i.height <= 0)
            return 0;
        double left = x;
        if (i.align == TextAlign::Center)
            left = x + (width - i.width) / 2;
        else if (i.align == TextAlign::Right)
            left = x + width - i.width;
        m_out.images.push_back({i.image, QRectF(left, y, i.width, i.height)});
        return i.height;
    }

    double placeItem(const ReceiptColumn &c, double x, double y, double width)
    {
        // The running height covers the top padding, then the optional border with its gap, then
        // the children; the bottom padding is added last and draws nothing.
        double h = c.padTop;
        if (c.topBorder) {
            const double lineY = y + h + c.borderThickness / 2;
            m_out.lines.push_back({QPointF(x, lineY), QPointF(x + width, lineY), c.borderThickness, c.borderDashed, 3});
            h += c.borderThickness + c.borderGap;
        }
        h += place(c.children, x, y + h, width);
        return h + c.padBottom;
    }

    // Shares out the width in two passes. Intrinsic cells take their natural width first, and the
    // rest goes to the others in proportion to flex. For a width of 200, a spacing of 4 and three
    // cells, 192 remain; an intrinsic cell of 60 leaves 132, which flex 1 and 2 split into 44 and
    // 88.
    double placeItem(const ReceiptRow &r, double x, double y, double width)
    {
        const int n = int(r.cells.size());
        if (n == 0)
            return 0;
        std::vector<double> widths(n, 0.0);
        double left = width - r.spacing * (n - 1);
        double flexSum = 0;
        for (int i = 0; i < n; ++i) {
            const ReceiptCell &c = r.cells[i];
            if (c.intrinsic) {
                // Intrinsic cells are served from left to right, and each is limited to what is
                // still free, so a late one may be narrowed and its text wrapped.
                widths[i] = std::min(naturalWidth(c.content) + c.insetRight, std::max(left, 0.0));
                left -= widths[i];
            } else {
                flexSum += std::max(c.flex, 0.0);
            }
        }
        // Must wait for the first pass, because the free width and the flex sum are final only
        // then. With a flex sum of zero these cells get no width.
        for (int i = 0; i < n; ++i)
            if (!r.cells[i].intrinsic)
                widths[i] = flexSum > 0 ? std::max(left, 0.0) * std::max(r.cells[i].flex, 0.0) / flexSum : 0;
        double h = 0;
        double cx = x;
        for (int i = 0; i < n; ++i) {
            const ReceiptCell &c = r.cells[i];
            // Cells start at the same top edge, and the tallest sets the row's height. The right
            // inset narrows the content but not the cell, so the next cell's position is
            // unaffected.
            h = std::max(h, place(c.content, cx, y, std::max(widths[i] - c.insetRight, 0.0)));
            cx += widths[i] + r.spacing;
        }
        return h;
    }

    double natural(const ReceiptText &t) const
    {
        const QFontMetricsF fm(fontOf(m_family, t.size, t.bold, t.letterSpacing), measureDevice());
        double w = 0;
        // Forced breaks are measured line by line and the longest counts, in the same way the
        // layout will break them.
        for (const QString &line : withLineBreaks(t.text).split(QChar::LineSeparator))
            w = std::max(w, fm.horizontalAdvance(line));
        // A hair more than the advance, so that the text is not wrapped in its own width.
        return w / kUnitsPerPt + 0.01;
    }
    // Gaps and rules ask for no width of their own; in an intrinsic cell they only get what its
    // other content needs.
    double natural(const ReceiptGap &) const { return 0; }
    double natural(const ReceiptRuleLine &) const { return 0; }
    double natural(const ReceiptBarcode &b) const { return b.width; }
    double natural(const ReceiptImage &i) const { return i.width; }
    double natural(const ReceiptColumn &c) const { return naturalWidth(c.children); }
    double natural(const ReceiptRow &r) const
    {
        // Counts the flex cells with their natural widths as well, since a row inside an intrinsic
        // cell must have room for all its content.
        double w = r.spacing * std::max<int>(0, int(r.cells.size()) - 1);
        for (const ReceiptCell &c : r.cells)
            w += naturalWidth(c.content) + c.insetRight;
        return w;
    }

    QString m_family;
    ReceiptPageLayout &m_out;
};

} // namespace

ReceiptBlock receiptText(const QString &text, double size, TextAlign align, bool bold)
{
    return {ReceiptText{text, size, align, bold}};
}

ReceiptBlock receiptGap(double height)
{
    return {ReceiptGap{height}};
}

ReceiptBlock receiptRuleLine(double spaceAbove, double spaceBelow, bool dashed, double thickness)
{
    ReceiptRuleLine r;
    r.spaceAbove = spaceAbove;
    r.spaceBelow = spaceBelow;
    r.dashed = dashed;
    r.thickness = thickness;
    return {r};
}

ReceiptBlock receiptColumn(ReceiptBlocks children)
{
    ReceiptColumn c;
    c.children = std::move(children);
    return {std::move(c)};
}

ReceiptBlock receiptRow(std::vector<ReceiptCell> cells, double spacing)
{
    ReceiptRow r;
    r.cells = std::move(cells);
    r.spacing = spacing;
    return {std::move(r)};
}

ReceiptBlock receiptBarcode(const QString &text, double widthPt, double heightPt)
{
    ReceiptBarcode b;
    b.symbol = encodeCode128(text);
    b.width = widthPt;
    b.height = heightPt;
    return {std::move(b)};
}

// Places the whole body on a single page, without breaking it. Margins wider than the paper still
// leave 1 pt for the content.
ReceiptPageLayout layoutReceipt(const ReceiptDocument &document)
{
    ReceiptPageLayout page;
    page.title = document.title;
    const PageFormat &f = document.format;
    page.width = f.width;
    const double contentWidth = std::max(f.width - f.marginLeft - f.marginRight, 1.0);
    Placer placer(document.fontFamily, page);
    page.contentHeight = placer.place(document.body, f.marginLeft, f.marginTop, contentWidth);
    // An infinite height in the format means continuous paper: the page becomes as long as the
    // content plus both margins. A finite height is used as given, whatever the content needs.
    page.height = std::isfinite(f.height) ? f.height : f.marginTop + page.contentHeight + f.marginBottom;
    return page;
}

QByteArray writeReceiptPdf(const ReceiptPageLayout &page)
{
    QByteArray bytes;
    QBuffer buffer(&bytes);
    buffer.open(QIODevice::WriteOnly);
    {
        // The inner scope ends the painter, then the writer, before the bytes are returned; the
        // PDF is complete only once painting has ended.
        QPdfWriter writer(&buffer);
        // Must be set before painting starts, as it makes one device unit of the writer equal to
        // one of the layout.
        writer.setResolution(kDpi);
        writer.setCreator(QStringLiteral("dravix"));
        writer.setTitle(page.title);
        writer.setPageMargins(QMarginsF(0, 0, 0, 0));
        // The exact match keeps Qt from replacing the receipt's size with a similar standard paper
        // size.
        writer.setPageSize(QPageSize(QSizeF(ptToMm(page.width), ptToMm(page.height)), QPageSize::Millimeter,
                                     QString(), QPageSize::ExactMatch));
        QPainter painter(&writer);
        painter.setRenderHint(QPainter::Antialiasing, false);
        for (const QRectF &bar : page.bars) {
            const QRectF r(bar.x() * kUnitsPerPt, bar.y() * kUnitsPerPt, bar.width() * kUnitsPerPt,
                           bar.height() * kUnitsPerPt);
            // Bars are filled without an outline, since a pen would widen them and narrow the gaps
            // a scanner reads.
            painter.fillRect(r, Qt::black);
        }
        for (const auto &line : page.lines) {
            QPen pen(Qt::black, line.thickness * kUnitsPerPt);
            // Other cap styles would lengthen each dash by the pen's thickness and eat into the
            // gaps.
            pen.setCapStyle(Qt::FlatCap);
            if (line.dashed && line.thickness > 0)
                pen.setDashPattern({line.dash / line.thickness, line.dash / line.thickness});
            painter.setPen(pen);
            painter.drawLine(line.from * kUnitsPerPt, line.to * kUnitsPerPt);
        }
        for (const auto &image : page.images) {
            const QRectF r(image.rect.x() * kUnitsPerPt, image.rect.y() * kUnitsPerPt,
                           image.rect.width() * kUnitsPerPt, image.rect.height() * kUnitsPerPt);
            painter.drawImage(r, image.image);
        }
        // Text is drawn with the painter's pen, so the one left over from the last rule is
        // replaced.
        painter.setPen(Qt::black);
        for (const auto &text : page.texts)
            text.layout->draw(&painter, text.origin * kUnitsPerPt);
    }
    return bytes;
}

QByteArray renderReceiptPdf(const ReceiptDocument &document)
{
    return writeReceiptPdf(layoutReceipt(document));
}

// Measures the text as one line in points, without wrapping or letter spacing, using the same font
// setup as the layout. Unlike natural, it adds no extra hair of width.
double receiptTextWidth(const QString &family, const QString &text, double size, bool bold)
{
    const QFontMetricsF fm(fontOf(family, size, bold), measureDevice());
    return fm.horizontalAdvance(text) / kUnitsPerPt;
}
