#include "receipts/stickers.h"

#include "receipts/code128.h"
#include "receipts/label_layout.h"
#include "receipts/label_text.h"
#include "receipts/receipt_page.h"

#include "printing/printer_settings.h"
#include "ui/palette.h"

#include "core/json_fields.h"

#include <algorithm>
#include <cmath>
#include <memory>

namespace {

constexpr int kLabelPauseMs = 300;
constexpr int kMaxBodyLines = 8;

QString stickerOrderNumberOf(const Json &order)
{
    return textAt(order, "order_number", textAt(order, "id"));
}

} // namespace

StickerSize stickerSizeOf(const QString &key)
{
    if (key == QLatin1String("60x50"))
        return {QStringLiteral("60x50"), 60, 50, 18.0, 13.5, 13.5, 42, 8.5};
    if (key == QLatin1String("50x40"))
        return {QStringLiteral("50x40"), 50, 40, 15.75, 12.0, 12.0, 32, 7.0};
    return {QStringLiteral("70x50"), 70, 50, 19.5, 15.0, 14.25, 48, 9.0};
}

QStringList stickerBodyTexts(const Json &line)
{
    QString item = textAt(line, "product_name", textAt(line, "name"));
    const QString colour = flattenText(valueAt(line, "color"));
    if (!colour.isEmpty())
        item += QStringLiteral(" [") + colour + QLatin1Char(']');
    item += QStringLiteral(" x 1 件");
    QStringList texts{item};
    const std::pair<const char *, const char *> rows[] = {
        {"details", "细节:"}, {"parts", "配件:"}, {"effects", "后效:"}, {"remark", "备注:"}};
    for (const auto &[key, label] : rows) {
        const QString t = flattenText(valueAt(line, key));
        if (!t.isEmpty())
            texts << QString::fromUtf8(label) + t;
    }
    return texts;
}

int stickerUnitsPerLine(const StickerSize &size)
{
    return int(std::lround((size.widthMm - 4) / 80 * 32 * (9 / size.body)));
}

StickerSize fittedStickerSize(const StickerSize &size, int bodyLines)
{
    const double estimate = 2 * 1.45 * size.title + mmToPt(size.barcodeHeightMm) + 18.85 + 2 * 1.45 * size.second + 4
                            + 1.1338582677165356 + 4.6 + 2 + bodyLines * size.body * 1.55;
    const double available = mmToPt(size.heightMm - 2);
    StickerSize fitted = size;
    if (estimate > available) {
        const double factor = std::clamp(available / estimate, 0.6, 1.0);
        fitted.title *= factor;
        fitted.second *= factor;
        fitted.body *= factor;
    }
    return fitted;
}

QString formatStickerTime(const Json &value)
{
    return labelTimeText(value, QStringLiteral("yyyy-MM-dd HH:mm:ss"), QString());
}

namespace {

struct StickerLayout {
    ReceiptDocument doc;
    bool bodyWhole = true; // every body text printed in full, and the shelf line on the sticker
};

// One sticker at the given sizes. Body texts that would push the shelf line off the sticker
// give up their last lines (the garment keeps its first). `spacing` scales the gaps; `compact`
// runs the texts after the garment's on in one paragraph, which fills the lines they leave.
StickerLayout stickerAt(const StickerInput &in, const StickerSize &size, QStringList texts, double spacing = 1,
                        bool compact = false)
{
    if (compact && texts.size() > 2)
        texts = QStringList{texts.first(), texts.mid(1).join(QStringLiteral("  "))};
    const auto gap = [spacing](double pt) { return receiptGap(pt * spacing); };
    StickerLayout out;
    ReceiptDocument doc;
    doc.format.width = mmToPt(size.widthMm);
    doc.format.height = mmToPt(size.heightMm);
    doc.format.marginLeft = doc.format.marginRight = doc.format.marginTop = doc.format.marginBottom = mmToPt(1);
    doc.fontFamily = in.fontFamily;
    doc.title = QStringLiteral("不干胶 ") + in.pieceLabel;
    const QString &family = in.fontFamily;
    const double width = mmToPt(size.widthMm - 2);
    auto centred = [&](const QString &text, double pt) {
        const double fitted = fittingLabelSize(family, text, pt, width);
        return receiptText(clipToLine(family, text, fitted, width), fitted, TextAlign::Center);
    };
    ReceiptBlocks &body = doc.body;

    const QString shop = in.shopName.value_or(QString()).trimmed();
    body.push_back(centred(shop.isEmpty() ? QStringLiteral(" ") : shop, size.title));
    body.push_back(gap(1.5));
    const QString code = in.garmentCode.value_or(QString()).trimmed();
    const QString data = code.isEmpty() ? stickerOrderNumberOf(in.order) : code;
    const QString symbolData = data.isEmpty() ? QStringLiteral("NO_ORDER") : data;
    body.push_back(receiptBarcode(symbolData, mmToPt(fitBarcodeWidth(symbolData, size.barcodeWidthMm)),
                                  mmToPt(size.barcodeHeightMm)));
    body.push_back(gap(0.4));
    body.push_back(centred(data, size.code));
    body.push_back(gap(1.5));
    body.push_back(centred(customerLine(in.order, in.mask), size.second));
    body.push_back(gap(1.0));
    body.push_back(centred(QStringLiteral("下单: ") + formatStickerTime(valueAt(in.order, "created_at")), size.second));
    body.push_back(colouredDivider(QColor(pal::grey800), width, 0.6, 2 * spacing, 2 * spacing));
    ReceiptBlocks tail;
    tail.push_back(gap(2));
    tail.push_back(centred(QStringLiteral("格架号:") + in.shelfText + QStringLiteral("  序:") + in.pieceLabel, size.title));

    ReceiptDocument frame = doc;
    frame.body.insert(frame.body.end(), tail.begin(), tail.end());
    double budget = doc.format.height - doc.format.marginTop - doc.format.marginBottom - layoutReceipt(frame).contentHeight;
    ReceiptDocument probe = doc;
    probe.body = {receiptText(QStringLiteral("高"), size.body)};
    const double lineHeight = std::max(layoutReceipt(probe).contentHeight, 1.0);
    for (qsizetype i = 0; i < texts.size(); ++i) {
        const int fit = std::max(int(std::floor((budget - spacing) / lineHeight + 1e-9)), i == 0 ? 1 : 0);
        if (fit < 1) {
            out.bodyWhole = false;
            break;
        }
        const QString lines = clipToLines(family, texts[i], size.body, width, std::min(kMaxBodyLines, fit));
        if (fit < kMaxBodyLines && lines != clipToLines(family, texts[i], size.body, width, kMaxBodyLines))
            out.bodyWhole = false;
        body.push_back(gap(1));
        body.push_back(receiptText(lines, size.body));
        budget -= spacing + lineHeight * double(lines.count(QLatin1Char('\n')) + 1);
    }
    if (budget < -0.01)
        out.bodyWhole = false; // the garment's forced line pushes the shelf line off
    body.insert(body.end(), tail.begin(), tail.end());
    out.doc = std::move(doc);
    return out;
}

// The sizes times `factor`, none below the legible floor.
StickerSize scaled(const StickerSize &size, double factor)
{
    StickerSize s = size;
    for (double *pt : {&s.title, &s.second, &s.body, &s.code})
        *pt = std::max(*pt * factor, std::min(*pt, kLegibleLabelPt));
    return s;
}

} // namespace

ReceiptDocument buildStickerDocument(const StickerInput &in)
{
    const StickerSize table = stickerSizeOf(in.sizeKey);
    const QStringList texts = stickerBodyTexts(in.line);
    const int units = stickerUnitsPerLine(table);
    int lines = 0;
    for (const QString &t : texts)
        lines += textLineCount(t, units);
    const StickerSize size = fittedStickerSize(table, lines);
    StickerLayout layout = stickerAt(in, size, texts);
    // The estimate reckons with tighter lines than the receipt font has: when the body does not
    // come out whole, every text shrinks further, down to the legible floor, so that no line of
    // the garment is lost (the remark is often what the washer must read).
    const double lowest = std::min(1.0, kLegibleLabelPt / std::max({size.title, size.second, size.body, size.code}));
    for (double factor = 0.95; !layout.bodyWhole; factor -= 0.05) {
        factor = std::max(factor, lowest);
        layout = stickerAt(in, scaled(size, factor), texts);
        if (factor <= lowest)
            break;
    }
    // At the floor the small sizes (50x40) still need room: tighter gaps, and the details,
    // accessories, effects and remark in one paragraph.
    if (!layout.bodyWhole)
        layout = stickerAt(in, scaled(size, lowest), texts, 0.4, true);
    return std::move(layout.doc);
}

std::vector<LabelJob> stickerJobs(const Json &printData, const QString &orderKey, const QString &orderId,
                                  const PrinterSettings &settings, const QString &fontFamily, const StickerRun &run)
{
    std::vector<LabelJob> jobs;
    // The jobs lay their pages out later: they share one copy of the data.
    const auto data = std::make_shared<const Json>(printData);
    const std::optional<QString> shopName = optionalTextAt(valueAt(*data, "shop"), "name");
    const bool mask = settings.labelMaskEnabled;
    const QString sizeKey = settings.stickerPaperSize;
    forEachLabelPiece(*data, run.lineId, run.pieceIndex, settings.garmentBarcodeEnabled, [&](const LabelPiece &p) {
        auto layout = [data, line = &p.line, code = p.garmentCode, label = p.label, shelf = p.shelfText, fontFamily,
                       mask, sizeKey, shopName] {
            StickerInput in;
            in.fontFamily = fontFamily;
            in.garmentCode = code;
            in.pieceLabel = label;
            in.line = *line;
            in.mask = mask;
            in.order = valueAt(*data, "order");
            in.sizeKey = sizeKey;
            in.shelfText = shelf;
            in.shopName = shopName;
            return layoutReceipt(buildStickerDocument(in));
        };
        // A reprint is named by the real piece, so that reprints of two pieces never share a job.
        if (p.single)
            jobs.push_back({QStringLiteral("ST_") + orderId + QStringLiteral("_L") + QString::number(p.position)
                                + QStringLiteral("_P") + QString::number(p.index + 1),
                            std::move(layout), 0});
        else
            jobs.push_back({QStringLiteral("ST_") + orderKey + QLatin1Char('_') + QString::number(p.number),
                            std::move(layout), kLabelPauseMs});
    });
    return jobs;
}
