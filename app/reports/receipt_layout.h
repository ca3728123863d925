#pragma once
// The roll-paper layout pieces of the printed daily report: metrics clamped from the receipt
// printer's settings, the page format, and the elements (centred text, label/value rows, rules,
// space) that are measured and painted onto one PDF page as tall as its content. Lengths are
// PDF points; a namespace keeps these apart from the order receipts' own engine.

#include <QByteArray>
#include <QString>

#include <vector>

namespace report_receipt {

constexpr double pointsPerMm = 2.834645669291339;

struct ReceiptMetrics {
    double paperWidthMm = 80;  // 58..80
    double leftOffsetMm = 0;   // 0..10
    double rightOffsetMm = 0;  // 0..10
    double fontScale = 1.0;    // 0.85..1.6

    bool narrow() const { return paperWidthMm <= 60; }
    double leftMarginMm() const { return (narrow() ? 5 : 3) + leftOffsetMm; }
    double rightMarginMm() const { return (narrow() ? 5 : 6) + rightOffsetMm; }
    double contentWidthMm() const { return paperWidthMm - leftMarginMm() - rightMarginMm(); }
    double sizeFactor() const { return fontScale * (narrow() ? 0.9 : 1.0); }
};

ReceiptMetrics createReceiptMetrics(double fontScale, double leftOffsetMm, double rightOffsetMm, double paperWidthMm);

// Width of the paper, unbounded height; margins in points.
struct ReceiptPageFormat {
    double widthPt = 0;
    double topPt = 0;
    double bottomPt = 0;
    double leftPt = 0;
    double rightPt = 0;
};
ReceiptPageFormat pageFormatOf(const ReceiptMetrics &metrics);

struct ReceiptElement {
    enum class Kind { Text, Row, Rule, Space };
    Kind kind = Kind::Text;
    QString text;   // the text, or a row's label
    QString value;  // a row's value
    double size = 10; // scaled font size in points
    bool centred = false;
    bool dashed = true;
    double spaceAbove = 0; // points
    double spaceBelow = 0;
    double rightInset = 0; // a row's value inset from the right edge
};

// One centred line at size × sizeFactor.
ReceiptElement centeredText(const ReceiptMetrics &metrics, const QString &text, double size);
// Left-aligned, wrapping text at size × sizeFactor.
ReceiptElement metricsText(const ReceiptMetrics &metrics, const QString &text, double size);
// The label at the left, 4 points, the value right-aligned and 6 points (narrow: 2) from the edge.
ReceiptElement labelValueRow(const ReceiptMetrics &metrics, const QString &label, const QString &value, double size = 10);
// A 0.5 point line across the width with `spacing` points above and below; not scaled.
ReceiptElement receiptRule(double spacing = 3, bool dashed = true);
ReceiptElement receiptSpace(double points);

// One PDF page of the paper's width whose height fits the elements, drawn in the font family.
QByteArray renderReceiptPdf(const ReceiptMetrics &metrics, const std::vector<ReceiptElement> &elements,
                            const QString &fontFamily);

} // namespace report_receipt
