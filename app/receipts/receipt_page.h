#pragma once
// What every roll-paper document shares: points and millimetres, the legacy roll-paper page
// format (58..80 mm wide, as long as its content) and the frame of a document on its page.

#include "receipts/receipt_document.h"

#include "printing/printing_channel.h"

#include <limits>

inline constexpr double kPtPerMm = 2.834645669291339;
inline constexpr double kMmPerPt = 0.35277777777777775;
// The height of a roll-paper page: the page grows with its content.
inline constexpr double kUnboundedHeight = std::numeric_limits<double>::infinity();

inline double mmToPt(double mm) { return mm * kPtPerMm; }
inline double ptToMm(double pt) { return pt * kMmPerPt; }

// How far a roll printer's head reaches from the page's left edge: its raster is 8 dots a mm,
// 576 dots (72 mm) on 80 mm paper, 384 dots (48 mm) on 58 mm paper. What lies beyond is lost.
double printableWidthMm(double paperWidthMm);
// The right margin `wantedMm` asks for, raised so that the content ends half a mm inside the
// head's reach.
double printableRightMarginMm(double paperWidthMm, double wantedMm);

// Width = paper clamped to 58..80 mm, unbounded height, top margin 0, bottom 5 mm, left 3 mm plus
// the left offset, right 6 mm (at least the printable margin) plus the right offset (offsets
// clamped to 0..10 mm). In points.
PageFormat rollPaperPageFormat(double leftOffsetMm, double paperWidthMm, double rightOffsetMm);

// A document of `body` on `format` in the receipt font `fontFamily`, titled `title`.
ReceiptDocument receiptDocumentOn(const PageFormat &format, const QString &fontFamily, const QString &title,
                                  ReceiptBlocks body);
