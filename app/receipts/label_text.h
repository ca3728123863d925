#pragma once
// The text rules that wash tags and stickers share: any print-data value as a short text, how
// many lines a text takes on a label, the masked customer, the numbering of an order's pieces,
// the shelf, shelf item and garment code of each piece, the accessory tags of a garment, and
// the walk over the pieces of a label run. All pure, apart from the one printer setting of the
// garment codes, which the caller passes.

#include "core/json.h"

#include <QHash>
#include <QString>
#include <QStringList>

#include <functional>
#include <optional>
#include <vector>

struct PieceShelf {
    QString name;
    std::optional<QString> id;
    bool operator==(const PieceShelf &) const = default;
};

// Any value of the print data as one trimmed text (lists joined by one space, maps by their
// first named entry).
QString flattenText(const Json &value);

// Width units: 1 for a character below U+0080, 2 for any other code point.
int labelTextUnits(const QString &text);
// Lines a text needs at `unitsPerLine`: 0 for a blank text, else 1..8 (wash tags 1..10).
int textLineCount(const QString &text, int unitsPerLine);
int washTagLineCount(const QString &text, int unitsPerLine);

QString maskLabelName(const Json &value);
QString maskLabelPhone(const Json &value);
// "客户:" name " 手机号:" phone, for stickers.
QString customerLine(const Json &order, bool mask);
// "客户:" name " " phone, for wash tags.
QString washTagCustomerLine(const Json &order, bool mask);
// Details, "配: " parts, "洗后: " effects and "备注: " remark, the non-empty ones.
QString washTagDetailText(const Json &line);

// A value's whole part as a number, or `fallback` when it is none of a number or a whole text.
long long labelWholeNumber(const Json &value, long long fallback);

struct PieceNumbering {
    QHash<QString, int> starts; // line id -> number of its first piece; 0 for a virtual line
    std::vector<int> byPosition; // the same by the line's position, for lines without an id
    int total = 0;
};
PieceNumbering pieceSequenceStarts(const Json &lines, long long totalQuantity);
// "n/N" of piece i (from 0) of a line with quantity q and start s (0: a virtual line, i+1/q).
QString pieceLabel(int pieceIndex, int quantity, int start, int total);

// The shelf item id of each of `count` pieces ("" where none).
QStringList expandShelfItemIds(const Json &line, int count);
std::vector<PieceShelf> shelfNamesOfPieces(const Json &line, int count);

// The garment code printed for a shelf item or line id: hex digits modulo 10^16, 16 digits.
QString garmentCodeFromUuid(const QString &id);
// None unless `garmentBarcodeEnabled`.
std::optional<QString> garmentCodeOfPiece(const Json &line, int pieceIndex, int count, bool garmentBarcodeEnabled);

// One tag for the garment and one for every accessory named in "parts".
int accessoryTagCount(const Json &line);

// The line maps of an order: "order_line", else "order_lines", else none (an empty list).
const Json &orderLinesOf(const Json &order);

// One garment piece of a label run, as the visit of forEachLabelPiece sees it.
struct LabelPiece {
    const Json &line;
    int position = 0; // of the line among the order's lines, from 1
    int index = 0;    // of the piece in its line, from 0
    int number = 0;   // of the piece in a run of every piece, from 1
    bool single = false; // the one piece of a reprint
    QString label;    // "n/N"
    std::optional<QString> garmentCode;
    QString shelfText; // "未分配" when the piece has no shelf
};

// The pieces of an order's lines, virtual ones included ("quantity", 1 when missing, none at 0
// or less), summed without overflow: at most kMaxPlannedPieces + 1.
qint64 labelPieceCount(const Json &lines);

// Visits the pieces of a label run over `printData` in print order: every piece of every line,
// or with `lineId` the `pieceIndex`-th piece (from 1, clamped to the line's pieces) of the first
// line with that id. Numbering is by the line's position, so lines that share an id (or have
// none) keep their own numbers. An order of more pieces than a shelf plan may hold has no run:
// OrderTooLargeError (core/order_piece_limit.h), before any piece is visited.
void forEachLabelPiece(const Json &printData, const std::optional<QString> &lineId, int pieceIndex,
                       bool garmentBarcodeEnabled, const std::function<void(const LabelPiece &)> &visit);
