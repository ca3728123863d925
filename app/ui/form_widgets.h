#pragma once
// Small shared building blocks: button styles, the check box, the scrolling dialog body, the
// labelled form row, the dashed rounded border, and the action button of an order card.

#include "ui/palette.h"

#include <QCheckBox>
#include <QColor>
#include <QMarginsF>
#include <QPushButton>
#include <QSize>
#include <QWidget>

#include <functional>
#include <optional>

class QAbstractButton;
class QPainter;
class QScrollArea;

struct ButtonStyleOptions {
    std::optional<QColor> foregroundColor;
    std::optional<QMargins> padding;
    std::optional<QSize> minimumSize;
    std::optional<double> cornerRadius; // the shape: a rounded rectangle
};

// A button style that holds its colours, spacing, size and shape in every state; with a
// foreground colour the hover and press highlights are derived from white.
struct ButtonStyle {
    QString styleSheet;
    std::optional<QSize> minimumSize;
    void apply(QAbstractButton *button) const;
};
ButtonStyle buildButtonStyle(std::optional<QColor> backgroundColor, const ButtonStyleOptions &options = {});

// The check box of the screens. It draws its own box, a rounded outline while unchecked and
// filled with the accent colour and a white tick while checked, so that it reads as a check box
// whatever palette or style sheet it inherits (a transparent one leaves Qt's box invisible).
class PosCheckBox : public QCheckBox {
    Q_OBJECT
public:
    explicit PosCheckBox(const QString &text = {}, QWidget *parent = nullptr);

    int boxSide() const { return m_boxSide; }
    void setBoxSide(int side);
    QColor accent() const { return m_accent; }
    void setAccent(const QColor &accent);
    // The box, in the widget's coordinates.
    QRect boxRect() const;

    QSize sizeHint() const override;
    QSize minimumSizeHint() const override;

protected:
    void paintEvent(QPaintEvent *event) override;
    bool hitButton(const QPoint &pos) const override;

private:
    int textGap() const;

    int m_boxSide;
    QColor m_accent{pal::teal500};
};

// Dialog content at most 96% of the screen's width and 90% of its height; taller content scrolls.
class DialogFrame : public QWidget {
    Q_OBJECT
public:
    explicit DialogFrame(QWidget *child, QWidget *parent = nullptr);
    QSize sizeHint() const override;
    QScrollArea *scrollArea() const { return m_scroll; }
    QSize maximumFrameSize() const;

private:
    QScrollArea *m_scroll;
    QWidget *m_child;
};

// A label column (w(78), or 110 in large-font mode) beside an input, with a gap of h(10) below.
class FormLabelRow : public QWidget {
    Q_OBJECT
public:
    FormLabelRow(const QString &label, QWidget *child, bool largeFont, QWidget *parent = nullptr);
};

// Paints a dashed rounded-rectangle outline: dashes and gaps along each contour from its start,
// the last dash cut at the contour's end.
struct DashedBorderPainter {
    QColor color;
    double radius = 10;
    double strokeWidth = 1.2;
    double dashLength = 4;
    double gapLength = 3;
    void paint(QPainter &painter, const QSizeF &size) const;
    bool shouldRepaint(const DashedBorderPainter &old) const { return old.color != color; }
};

// The buttons of an order card's action bar.
class OrderActionButton : public QPushButton {
    Q_OBJECT
public:
    struct Options {
        QString label;
        std::function<void()> action;
        QString icon; // a glyph; empty: none
        bool destructive = false;
        bool filled = false;
        bool large = false;
    };
    explicit OrderActionButton(Options options, QWidget *parent = nullptr);
    const Options &options() const { return m_options; }

private:
    Options m_options;
};
