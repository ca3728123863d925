#pragma once
// A printed document as a column of blocks (texts, gaps, rules, barcodes, images, columns and
// rows), laid out in PDF points on one page and written as PDF with QPdfWriter. Layout and
// writing are apart: `layoutReceipt` measures and places everything (the text shaping), and
// `writeReceiptPdf` only paints the placed items, so a document can be laid out once and written
// as often as a print job asks. A page of unbounded height is as long as its content.
//
// Texts use the document's font family (the receipt font of printing/pdf_fonts.h), regular
// weight unless a block says bold; "\n" in a text breaks the line; long texts wrap inside their
// width, at word boundaries or anywhere for CJK.

#include "receipts/code128.h"

#include "printing/printing_channel.h"

#include <QByteArray>
#include <QImage>
#include <QList>
#include <QPointF>
#include <QRectF>
#include <QString>

#include <memory>
#include <variant>
#include <vector>

class QTextLayout;

enum class TextAlign { Left, Center, Right };

struct ReceiptText {
    QString text;
    double size = 10; // points
    TextAlign align = TextAlign::Left;
    bool bold = false;
    double letterSpacing = 0; // points added after every character
};

struct ReceiptGap {
    double height = 0;
};

// A horizontal line across the width, with free space above and below (a box of zero height
// with a top border).
struct ReceiptRuleLine {
    double thickness = 0.5;
    bool dashed = true;
    double dash = 3; // on and off lengths of a dashed line
    double spaceAbove = 3;
    double spaceBelow = 3;
};

// A Code 128 symbol `width` wide (points), centred in the available width; `height` points high.
struct ReceiptBarcode {
    Code128Symbol symbol;
    double width = 0;
    double height = 0;
};

// A picture scaled to width x height points, placed by `align`.
struct ReceiptImage {
    QImage image;
    double width = 0;
    double height = 0;
    TextAlign align = TextAlign::Center;
};

struct ReceiptBlock;
using ReceiptBlocks = std::vector<ReceiptBlock>;

// Children top to bottom, with optional space around and an optional top border line.
struct ReceiptColumn {
    ReceiptBlocks children;
    double padTop = 0;
    double padBottom = 0;
    bool topBorder = false;
    bool borderDashed = true;
    double borderThickness = 0.5;
    double borderGap = 0; // between the border and the first child
};

// One cell of a row: either as wide as its content (`intrinsic`, capped by what is left), or a
// share of the rest by `flex`. `insetRight` keeps its content off the cell's right edge.
struct ReceiptCell {
    ReceiptBlocks content;
    double flex = 1;
    bool intrinsic = false;
    double insetRight = 0;
};

// Cells left to right, aligned to their tops; `spacing` points between neighbours.
struct ReceiptRow {
    std::vector<ReceiptCell> cells;
    double spacing = 0;
};

struct ReceiptBlock {
    std::variant<ReceiptText, ReceiptGap, ReceiptRuleLine, ReceiptBarcode, ReceiptImage, ReceiptColumn, ReceiptRow>
        item;
};

// Shorthands for building bodies.
ReceiptBlock receiptText(const QString &text, double size, TextAlign align = TextAlign::Left, bool bold = false);
ReceiptBlock receiptGap(double height);
ReceiptBlock receiptRuleLine(double spaceAbove, double spaceBelow, bool dashed, double thickness = 0.5);
ReceiptBlock receiptColumn(ReceiptBlocks children);
ReceiptBlock receiptRow(std::vector<ReceiptCell> cells, double spacing = 0);
ReceiptBlock receiptBarcode(const QString &text, double widthPt, double heightPt);

struct ReceiptDocument {
    PageFormat format;    // points; an infinite height makes the page as long as its content
    QString fontFamily;   // the receipt font's family
    ReceiptBlocks body;
    QString title;        // the PDF's title (the copy or label name)
};

// The placed items of one page, in points from the page's top-left corner.
struct ReceiptPageLayout {
    struct Text {
        std::shared_ptr<QTextLayout> layout;
        QPointF origin;
    };
    struct Line {
        QPointF from;
        QPointF to;
        double thickness = 0.5;
        bool dashed = false;
        double dash = 3;
    };
    struct Image {
        QImage image;
        QRectF rect;
    };
    double width = 0;
    double height = 0;        // the page height: the fixed one, or margins plus content
    double contentHeight = 0; // the body's height
    QString title;
    std::vector<Text> texts;
    std::vector<QRectF> bars; // filled black rectangles (barcode bars)
    std::vector<Line> lines;
    std::vector<Image> images;
};

ReceiptPageLayout layoutReceipt(const ReceiptDocument &document);
QByteArray writeReceiptPdf(const ReceiptPageLayout &page);
// Both steps.
QByteArray renderReceiptPdf(const ReceiptDocument &document);

// The natural width in points of a one-line text at `size` in `family` (for tests and layouts
// that need to know whether something fits).
double receiptTextWidth(const QString &family, const QString &text, double size, bool bold = false);
