/*
 * Turns the garments of an order into print jobs for wash tags and lays out each tag for an 80 mm
 * or a 110 mm roll. washTagJobs walks the pieces, names their jobs and queues closures that build
 * a page when it is first asked for. A builder calls startTag to fix geometry and page, then
 * stacks rows from the top, fitting each text to the width it has. The page height is settled
 * before any row exists, so a change to the rows has to be matched in the geometry function.
 */
#include "receipts/wash_tags.h"

#include "receipts/code128.h"
#include "receipts/label_layout.h"
#include "receipts/label_text.h"
#include "receipts/receipt_page.h"

#include "printing/printer_settings.h"

#include "core/json_fields.h"

#include <algorithm>
#include <memory>

namespace {

constexpr int kWashTagPauseMs = 300;

QString washTagOrderNumberOf(const Json &order)
{
    return textAt(order, "order_number", textAt(order, "id"));
}

QString productText(const Json &line)
{
    QString text = textAt(line, "product_name", textAt(line, "name"));
    const QString colour = textAt(line, "color");
    if (!colour.isEmpty())
        text += QStringLiteral(" [") + colour + QLatin1Char(']');
    return text;
}

// Prefers the garment code, then the order's number or id, and ends at a fixed word, so the
// barcode never gets empty data. The code is trimmed first, so blanks count as none.
QString barcodeData(const WashTagInput &in)
{
    const QString code = in.garmentCode.value_or(QString()).trimmed();
    if (!code.isEmpty())
        return code;
    const QString number = washTagOrderNumberOf(in.order);
    return number.isEmpty() ? QStringLiteral("NO_ORDER") : number;
}

ReceiptCell cell(ReceiptBlocks content, double flex)
{
    ReceiptCell c;
    c.content = std::move(content);
    c.flex = flex;
    return c;
}

ReceiptCell intrinsicCell(ReceiptBlocks content)
{
    ReceiptCell c;
    c.content = std::move(content);
    c.intrinsic = true;
    return c;
}

// One line of text, its type shrunk (down to the legible floor) until the whole text fits.
ReceiptBlock fittedText(const QString &family, const QString &text, double size, double widthPt)
{
    const double pt = fittingLabelSize(family, text, size, widthPt);
    return receiptText(clipToLine(family, text, pt, widthPt), pt);
}

// The text in at most `lines` lines, shrunk the same way.
ReceiptBlock fittedLines(const QString &family, const QString &text, double size, double widthPt, int lines)
{
    const double pt = fittingLabelSize(family, text, size, widthPt, lines);
    return receiptText(clipToLines(family, text, pt, widthPt, lines), pt);
}

// A row of a text taking the free width and a text as wide as it is (at most half the row).
ReceiptBlock freeAndNatural(const QString &family, double widthPt, double gapPt, const QString &free, double freeSize,
                            const QString &natural, double naturalSize)
{
    if (natural.isEmpty())
        return fittedText(family, free, freeSize, widthPt);
    // The right text is settled first, since the left one can only be fitted once its remaining
    // width is known. On a 200 pt row with a 4 pt gap, a right text measuring 60 pt gets 60.1 pt
    // and leaves 135.9 pt for the left.
    naturalSize = fittingLabelSize(family, natural, naturalSize, widthPt / 2);
    const QString right = clipToLine(family, natural, naturalSize, widthPt / 2);
    const double rightWidth = receiptTextWidth(family, right, naturalSize) + 0.1;
    const double freeWidth = std::max(widthPt - gapPt - rightWidth, 1.0);
    return receiptRow({cell({fittedText(family, free, freeSize, freeWidth)}, freeWidth),
                       cell({receiptText(right, naturalSize)}, rightWidth)},
                      gapPt);
}

// A row of a text taking the free width and a right-aligned text in a column of fixed width.
ReceiptBlock freeAndColumn(const QString &family, double widthPt, double gapPt, const QString &free, double freeSize,
                           double columnPt, const QString &column, double columnSize)
{
    // The column widens to its text (up to half the row): the piece number must not be cut.
    columnPt = std::max(columnPt, std::min(receiptTextWidth(family, column, columnSize) + 0.1, widthPt / 2));
    // Shrinking comes after widening: a text that still exceeds its column is made smaller, and
    // only what does not fit at the legible floor is clipped.
    columnSize = fittingLabelSize(family, column, columnSize, columnPt);
    const double freeWidth = std::max(widthPt - gapPt - columnPt, 1.0);
    return receiptRow(
        {cell({fittedText(family, free, freeSize, freeWidth)}, freeWidth),
         cell({receiptText(clipToLine(family, column, columnSize, columnPt), columnSize, TextAlign::Right)}, columnPt)},
        gapPt);
}

QString washTagShopNameOf(const WashTagInput &in)
{
    return in.shopName.value_or(QString()).trimmed();
}

QString shelfAndPiece(const WashTagInput &in)
{
    return QStringLiteral("架:") + in.shelfText + QStringLiteral(" 序:") + in.pieceLabel;
}

// The left offset narrows the content, since the page width stays the same. Offsets below 0 count
// as 0 and those above 12 mm as 12. An offset of 5 mm on the 80 mm tag gives a left margin of 1 +
// 5 + 2.8 = 8.8 mm.
PageFormat tagPage(const WashTagGeometry &g, double leftOffsetMm)
{
    PageFormat f;
    f.width = mmToPt(g.widthMm);
    f.height = mmToPt(g.heightMm);
    f.marginTop = mmToPt(1);
    f.marginBottom = mmToPt(1);
    f.marginLeft = mmToPt(1 + std::clamp(leftOffsetMm, 0.0, 12.0) + g.innerLeftMm);
    f.marginRight = mmToPt(1 + g.innerRightMm);
    return f;
}

double contentWidthPt(const PageFormat &f)
{
    return std::max(f.width - f.marginLeft - f.marginRight, 1.0);
}

double detailLinesOf(const QString &detail, int unitsPerLine)
{
    return detail.isEmpty() ? 0 : washTagLineCount(detail, unitsPerLine);
}

// What both tag widths start from: the garment code and details, the tag's geometry and page,
// and the width and gap of its rows.
struct TagStart {
    QString code;
    QString detail;
    WashTagGeometry g;
    ReceiptDocument doc;
    double width = 0;
    double gap = 0;
};

// Has to run before any row is built: the details go to the geometry function because their line
// count sets the page height, and the rows take their sizes from the result. Trimming the code
// first means that a code of blanks reserves no height and prints no line.
TagStart startTag(const WashTagInput &in, WashTagGeometry (*geometry)(double, bool, const QString &))
{
    TagStart t;
    t.code = in.garmentCode.value_or(QString()).trimmed();
    t.detail = washTagDetailText(in.line);
    t.g = geometry(in.fontScale, !t.code.isEmpty(), t.detail);
    t.doc = receiptDocumentOn(tagPage(t.g, in.leftOffsetMm), in.fontFamily, QStringLiteral("水洗标 ") + in.pieceLabel, {});
    t.width = contentWidthPt(t.doc.format);
    t.gap = mmToPt(1.2);
    return t;
}

// The details at the foot of the tag, after a gap of `gapPt`, when the garment has any.
void detailBlock(TagStart &t, const QString &family, double gapPt)
{
    if (t.detail.isEmpty())
        return;
    t.doc.body.push_back(receiptGap(gapPt));
    // The line limit is the count the page height was computed from, so long details are clipped
    // instead of growing past the space reserved for them.
    t.doc.body.push_back(fittedLines(family, QStringLiteral("瑕疵: ") + t.detail, 8.2 * t.g.scale, t.width, t.g.detailLines));
}

} // namespace

WashTagGeometry washTagGeometry110(double fontScale, bool hasGarmentCode, const QString &detailText)
{
    WashTagGeometry g;
    g.widthMm = std::clamp(110.0, 40.0, 120.0);
    const double widthFactor = std::clamp(g.widthMm / 110.0, 0.9, 1.05);
    // The setting is limited before the 1.2 enlargement and the result again after it. Font scale
    // 1.0 gives 1.2, and from about 1.42 upwards the cap of 1.7 holds.
    g.scale = std::clamp(std::clamp(fontScale, 0.85, 1.8) * 1.2 * widthFactor, 0.8, 1.7);
    g.unitsPerLine = 36;
    g.detailLines = int(detailLinesOf(detailText, g.unitsPerLine));
    const double base = std::clamp(24 + (g.scale - 1) * 8, 24.0, 35.0);
    // At font scale 1.0 the base is 24 + 0.2 * 8 = 25.6 mm; one line of details and a garment code
    // make it 25.6 + 3.8 + 3.2 = 32.6 mm. Beyond 72 mm further details add no height.
    g.heightMm = std::clamp(base + 3.8 * g.detailLines + (hasGarmentCode ? 3.2 : 0), 24.0, 72.0);
    g.barcodeWidthMm = std::clamp(g.widthMm * 0.32, 22.0, 38.0);
    g.barcodeHeightMm = std::clamp(4.2 * g.scale, 4.0, 6.5);
    g.innerLeftMm = 1.8;
    g.innerRightMm = 2.0;
    g.shelfColumnMm = std::clamp(g.widthMm >= 100 ? 34.0 : 28.0, 24.0, 38.0);
    return g;
}

WashTagGeometry washTagGeometry80(double fontScale, bool hasGarmentCode, const QString &detailText)
{
    WashTagGeometry g;
    g.widthMm = 80;
    // Here only the product is limited, not the setting itself: 1.0 gives 1.128, and the cap of
    // 1.6 holds from about 1.42.
    g.scale = std::clamp(fontScale * 0.94 * 1.2, 0.82, 1.6);
    g.unitsPerLine = 32;
    g.detailLines = int(detailLinesOf(detailText, g.unitsPerLine));
    const double base = std::clamp(27 + (g.scale - 1) * 6, 26.0, 36.0);
    // Font scale 1.0 with a code and one line of details gives 27.768 + 3.8 + 3.4 = 34.968 mm. The
    // code's share is added under the same condition as its row in the builder.
    g.heightMm = std::clamp(base + 3.8 * g.detailLines + (hasGarmentCode ? 3.4 : 0), 28.0, 75.0);
    g.barcodeWidthMm = std::clamp(32 * g.scale, 26.0, 38.0);
    g.barcodeHeightMm = std::clamp(5 * g.scale, 4.5, 7.0);
    g.innerLeftMm = 2.8;
    g.innerRightMm = 0.8;
    g.shelfColumnMm = 23;
    return g;
}

QString formatWashTagTime(const Json &value)
{
    return labelTimeText(value, QStringLiteral("MM-dd HH:mm"), QStringLiteral("请看取衣单"));
}

// The wide roll has room for the garment beside the barcode and for the order time beside the
// order number; the narrow tag puts both elsewhere. The code and details rows appear only when
// there is something to print.
ReceiptDocument buildWashTag110(const WashTagInput &in)
{
    TagStart t = startTag(in, washTagGeometry110);
    const QString &family = in.fontFamily;
    const double b = t.g.scale;
    ReceiptBlocks &body = t.doc.body;

    body.push_back(freeAndColumn(family, t.width, t.gap,
                                 QStringLiteral("单:") + washTagOrderNumberOf(in.order) + QStringLiteral("  下单:")
                                     + formatWashTagTime(valueAt(in.order, "created_at")),
                                 8.8 * b, mmToPt(t.g.shelfColumnMm), shelfAndPiece(in), 8.4 * b));
    if (!t.code.isEmpty()) {
        body.push_back(receiptGap(0.6));
        body.push_back(fittedText(family, QStringLiteral("码:") + t.code, 7.8 * b, t.width));
    }
    body.push_back(receiptGap(0.8));
    const QString data = barcodeData(in);
    const double barWidth = mmToPt(fitBarcodeWidth(data, t.g.barcodeWidthMm));
    // The garment text is fitted before the row is put together, so the width left beside the
    // barcode is worked out here, with the same gap the row uses.
    const double productWidth = std::max(t.width - barWidth - t.gap, 1.0);
    body.push_back(receiptRow({intrinsicCell({receiptBarcode(data, barWidth, mmToPt(t.g.barcodeHeightMm))}),
                               cell({fittedText(family, productText(in.line), 9.1 * b, productWidth)}, 1)},
                              t.gap));
    body.push_back(receiptGap(0.6));
    const QString shop = washTagShopNameOf(in);
    // Without a shop name the right text stays empty, prefix included, which makes freeAndNatural
    // give the customer the full row.
    body.push_back(freeAndNatural(family, t.width, t.gap, washTagCustomerLine(in.order, in.mask), 8.7 * b,
                                  shop.isEmpty() ? QString() : QStringLiteral("店:") + shop, 8.7 * b));
    detailBlock(t, family, 0.8);
    // A member of a local variable is not moved implicitly on return, so without std::move the
    // whole document would be copied.
    return std::move(t.doc);
}

// The order time sits in the garment's row, leaving the first one to the order number, shelf and
// piece. Type sizes are multiplied by the tag's scale: 9.7 at 1.128 starts at 10.9 pt before any
// shrinking.
ReceiptDocument buildWashTag80(const WashTagInput &in)
{
    TagStart t = startTag(in, washTagGeometry80);
    const QString &family = in.fontFamily;
    const double b = t.g.scale;
    ReceiptBlocks &body = t.doc.body;

    body.push_back(freeAndColumn(family, t.width, t.gap, QStringLiteral("单:") + washTagOrderNumberOf(in.order), 9.7 * b,
                                 mmToPt(t.g.shelfColumnMm), shelfAndPiece(in), 8.5 * b));
    body.push_back(receiptGap(0.5));
    body.push_back(freeAndNatural(family, t.width, t.gap, productText(in.line), 9.3 * b,
                                  QStringLiteral("下单:") + formatWashTagTime(valueAt(in.order, "created_at")), 8.4 * b));
    body.push_back(receiptGap(0.5));
    const QString shop = washTagShopNameOf(in);
    body.push_back(freeAndNatural(family, t.width, t.gap, washTagCustomerLine(in.order, in.mask), 8.9 * b,
                                  shop.isEmpty() ? QString() : QStringLiteral("店:") + shop, 9.0 * b));
    body.push_back(receiptGap(0.6));
    if (!t.code.isEmpty()) {
        body.push_back(fittedText(family, QStringLiteral("码:") + t.code, 8.0 * b, t.width));
        body.push_back(receiptGap(0.4));
    }
    const QString data = barcodeData(in);
    body.push_back(leftBarcode(data, mmToPt(fitBarcodeWidth(data, t.g.barcodeWidthMm)), mmToPt(t.g.barcodeHeightMm)));
    detailBlock(t, family, 0.6);
    return std::move(t.doc);
}

// The paper width only picks a layout and does not size the page: a setting of 58 still yields an
// 80 mm page.
ReceiptDocument buildWashTag(const WashTagInput &input, double paperWidthMm)
{
    return paperWidthMm < 100 ? buildWashTag80(input) : buildWashTag110(input);
}

std::vector<LabelJob> washTagJobs(const Json &printData, const QString &orderKey, const PrinterSettings &settings,
                                  const QString &fontFamily, const WashTagRun &run)
{
    std::vector<LabelJob> jobs;
    // The jobs lay their pages out later: they share one copy of the data.
    const auto data = std::make_shared<const Json>(printData);
    const std::optional<QString> shopName = optionalTextAt(valueAt(*data, "shop"), "name");
    const QString prefix = QStringLiteral("WT_") + orderKey + QLatin1Char('_');
    const double fontScale = settings.washTagFontScale;
    const double leftOffsetMm = settings.washTagLeftOffsetMm;
    const double paperWidthMm = settings.washTagPaperWidthMm;
    const bool mask = settings.labelMaskEnabled;
    forEachLabelPiece(*data, run.lineId, run.pieceIndex, settings.garmentBarcodeEnabled, [&](const LabelPiece &p) {
        // The accessory tags repeat the piece's tag: one page for all of them, laid out by the
        // first and let go with the last.
        auto page = std::make_shared<std::optional<ReceiptPageLayout>>();
        // Copies of this closure go into the main job and its accessory jobs and share one `page`:
        // whichever runs first fills it, the others return it. The line is held by address, so it
        // has to live inside the shared `data` that the closure keeps alive. The cache has no lock
        // and expects these jobs to be laid out one at a time.
        auto layout = [page, data, line = &p.line, code = p.garmentCode, label = p.label, shelf = p.shelfText,
                       fontFamily, fontScale, leftOffsetMm, paperWidthMm, mask, shopName] {
            if (!*page) {
                WashTagInput in;
                in.fontFamily = fontFamily;
                in.fontScale = fontScale;
                in.garmentCode = code;
                in.pieceLabel = label;
                in.leftOffsetMm = leftOffsetMm;
                in.line = *line;
                in.mask = mask;
                in.order = valueAt(*data, "order");
                in.shelfText = shelf;
                in.shopName = shopName;
                *page = layoutReceipt(buildWashTag(in, paperWidthMm));
            }
            return **page;
        };
        // A reprint is named by the real piece, so that reprints of two pieces never share a job.
        const QString name = p.single ? prefix + QStringLiteral("L") + QString::number(p.position) + QStringLiteral("_P")
                                            + QString::number(p.index + 1)
                                      : prefix + QString::number(p.number);
        // With order key A17, piece number 5 of a full run is named WT_A17_5; in a reprint,
        // position 2 and index 0 give WT_A17_L2_P1.
        jobs.push_back({name, layout, 0});
        // The accessory tags repeat the piece's tag, each followed by the pause.
        const int accessories = accessoryTagCount(p.line) - 1;
        // The tag count includes the main tag: a count of 3 queues `_c1` and `_c2`, a count of 1
        // queues nothing more.
        for (int k = 1; k <= accessories; ++k)
            jobs.push_back({name + QStringLiteral("_c") + QString::number(k), layout, kWashTagPauseMs});
        // In a full run the extra pause falls on the piece's last tag, which is the main one when
        // there are no accessories. With two accessory tags the pauses are 0, 300 and 600 ms; in a
        // reprint they stay 0, 300 and 300.
        if (!p.single)
            jobs.back().pauseAfterMs += kWashTagPauseMs;
    });
    return jobs;
}
