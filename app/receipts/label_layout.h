#pragma once
// What the fixed-size labels (wash tags, stickers) need beyond the receipt blocks: texts cut to
// the lines that fit, a left-aligned barcode, a coloured divider, and the order time of a label.

#include "receipts/receipt_document.h"

#include "core/json.h"

#include <QColor>
#include <QDateTime>
#include <QString>

#include <optional>

// The smallest type a label sets: about 17 dots high at the printers' 203 dpi, still read at arm's
// length. Label texts shrink towards it rather than lose words.
inline constexpr double kLegibleLabelPt = 6.0;

// The largest size from `size` down to kLegibleLabelPt (never above `size`) at which the text
// fits `maxLines` lines `widthPt` wide; the floor when none does.
double fittingLabelSize(const QString &family, const QString &text, double size, double widthPt, int maxLines = 1);

// The text cut to what fits on one line `widthPt` wide at `size`.
QString clipToLine(const QString &family, const QString &text, double size, double widthPt);
// The text broken into at most `maxLines` lines that each fit (joined by "\n"); the rest is cut.
QString clipToLines(const QString &family, const QString &text, double size, double widthPt, int maxLines);

// A barcode at the left edge of its column (the receipt barcode centres itself).
ReceiptBlock leftBarcode(const QString &data, double widthPt, double heightPt);
// A line `widthPt` long and `thicknessPt` thick in `color`, with space above and below.
ReceiptBlock colouredDivider(QColor color, double widthPt, double thicknessPt, double spaceAbove, double spaceBelow);

// An ISO 8601 date or date and time ("T" or a blank between), as local time; none otherwise.
std::optional<QDateTime> parseLabelTime(const QString &text);
// The local time of a value in `format`; `empty` for none or an empty text; an unreadable text
// as it is.
QString labelTimeText(const Json &value, const QString &format, const QString &empty);
