/*
 * Builds a receipt document from printer settings and print data. The settings select one of four
 * builders and are copied into ReceiptBuildArgs; the font is then awaited, and the chosen builder
 * makes a context, a page format and a body from the arguments. All asynchronous entry points meet
 * in withFont, while receiptDocument does the same work at once for a caller that already has a
 * font family.
 */
#include "receipts/receipt_builders.h"

#include "receipts/receipt_layouts.h"
#include "receipts/receipt_page.h"

#include "printing/pdf_fonts.h"

// Only the exact texts "adaptive" and "v2" select those variants, and any other value falls back
// to legacy or V1. So "adaptive" with "v3" gives AdaptiveV1.
ReceiptBuilder receiptBuilderFor(const QString &engine, const QString &templ)
{
    const bool adaptive = engine == QLatin1String("adaptive");
    const bool v2 = templ == QLatin1String("v2");
    if (adaptive)
        return v2 ? ReceiptBuilder::AdaptiveV2 : ReceiptBuilder::AdaptiveV1;
    return v2 ? ReceiptBuilder::LegacyV2 : ReceiptBuilder::LegacyV1;
}

PriceDisplayFlags priceDisplayFlagsOf(const PrinterSettings &s)
{
    PriceDisplayFlags f;
    f.showSystemPrice = s.systemPricePrintEnabled;
    f.showAdjustedPrice = s.adjustedPricePrintEnabled;
    f.originalOnly = s.originalPriceOnlyEnabled;
    return f;
}

ReceiptBuildArgs receiptBuildArgs(const PrinterSettings &s, const Json &printData, const QString &copyTitle,
                                  bool isStoreCopy, bool isRefundSlip)
{
    ReceiptBuildArgs a;
    a.printData = printData;
    a.copyTitle = copyTitle;
    a.fontScale = s.receiptFontScale;
    a.isStoreCopy = isStoreCopy;
    a.leftOffsetMm = s.receiptLeftOffsetMm;
    a.paperWidthMm = s.receiptPaperWidthMm;
    a.priceFlags = priceDisplayFlagsOf(s);
    a.rightOffsetMm = s.receiptRightOffsetMm;
    a.estCleanAtPrintEnabled = s.estCleanAtPrintEnabled;
    a.isRefundSlip = isRefundSlip;
    return a;
}

namespace {

// Takes the page format straight from the offsets and width in `args`, whereas the adaptive
// variant takes it from the metrics of its context.
ReceiptDocument legacyDocument(const ReceiptBuildArgs &args, const QString &family, bool v2)
{
    const LegacyReceiptContext c = makeReceiptContext(args, false);
    return receiptDocumentOn(rollPaperPageFormat(args.leftOffsetMm, args.paperWidthMm, args.rightOffsetMm), family,
                             args.copyTitle, v2 ? legacyReceiptBodyV2(c) : legacyReceiptBodyV1(c));
}

ReceiptDocument adaptiveDocument(const ReceiptBuildArgs &args, const QString &family, bool v2)
{
    const AdaptiveReceiptContext c = makeReceiptContext(args, true);
    return receiptDocumentOn(pageFormatOf(c.metrics), family, args.copyTitle,
                             v2 ? adaptiveReceiptBodyV2(c) : adaptiveReceiptBodyV1(c));
}

// Builder and arguments are taken by value, so the frame owns them while the font loads.
QCoro::Task<ReceiptDocument> withFont(ReceiptBuilder builder, ReceiptBuildArgs args)
{
    QCoro::Task<ReceiptFont> load = loadReceiptFont();
    const ReceiptFont font = co_await load;
    co_return receiptDocument(builder, args, font.family);
}

} // namespace

ReceiptDocument receiptDocument(ReceiptBuilder builder, const ReceiptBuildArgs &args, const QString &family)
{
    switch (builder) {
    case ReceiptBuilder::AdaptiveV2:
        return adaptiveDocument(args, family, true);
    case ReceiptBuilder::AdaptiveV1:
        return adaptiveDocument(args, family, false);
    case ReceiptBuilder::LegacyV2:
        return legacyDocument(args, family, true);
    case ReceiptBuilder::LegacyV1:
        // LegacyV1 leaves the switch for the return below, which also covers a value outside the
        // enum.
        break;
    }
    return legacyDocument(args, family, false);
}

QCoro::Task<ReceiptDocument> buildLegacyReceiptV1(ReceiptBuildArgs args)
{
    return withFont(ReceiptBuilder::LegacyV1, std::move(args));
}

QCoro::Task<ReceiptDocument> buildLegacyReceiptV2(ReceiptBuildArgs args)
{
    return withFont(ReceiptBuilder::LegacyV2, std::move(args));
}

QCoro::Task<ReceiptDocument> buildAdaptiveReceiptV1(ReceiptBuildArgs args)
{
    return withFont(ReceiptBuilder::AdaptiveV1, std::move(args));
}

QCoro::Task<ReceiptDocument> buildAdaptiveReceiptV2(ReceiptBuildArgs args)
{
    return withFont(ReceiptBuilder::AdaptiveV2, std::move(args));
}

// Not a coroutine itself, so the settings are read completely during the call, and the returned
// task keeps no reference to them.
QCoro::Task<ReceiptDocument> buildReceiptDocument(const PrinterSettings &settings, Json printData, QString copyTitle,
                                                  bool isStoreCopy, bool isRefundSlip)
{
    // Read before the first suspension: the settings may change while the font loads.
    const ReceiptBuilder builder = receiptBuilderFor(settings.receiptEngine, settings.receiptTemplate);
    ReceiptBuildArgs args = receiptBuildArgs(settings, printData, copyTitle, isStoreCopy, isRefundSlip);
    return withFont(builder, std::move(args));
}
