#pragma once
// Small building blocks of the screens: plain-text labels, the style sheet of a flat push button,
// the cells of a table row, and taking a screen's old controls away when it is rebuilt.

#include <QString>

class QColor;
class QFont;
class QBoxLayout;
class QLabel;
class QLayout;
class QWidget;

// A label that shows `text` as plain text, never as rich text, with `styleSheet` when one is given.
QLabel *plainLabel(const QString &text, QWidget *parent = nullptr, const QString &styleSheet = {});
// The same, wrapping its text at word boundaries.
QLabel *wrappedLabel(const QString &text, QWidget *parent = nullptr, const QString &styleSheet = {});
// The same, not wrapping, under an object name (that tests and style sheets find it by).
QLabel *namedLabel(const QString &objectName, const QString &text, QWidget *parent = nullptr,
                   const QString &styleSheet = {});
// A plain-text label in `font`, its text in `color` through the palette.
QLabel *plainLabel(const QString &text, const QFont &font, const QColor &color, QWidget *parent = nullptr);

// The style sheet of a flat push button: a fill, a text colour and a border (none by default),
// rounded corners (6) and padding (6 above and below, 14 beside), a font size and weight when
// given, and the fill and text colour it takes while disabled when given (a drawn border then
// goes). Each setter returns a changed copy, so a screen keeps one base look and derives its
// buttons from it.
class FlatButtonStyle {
public:
    FlatButtonStyle colors(const QString &fill, const QString &text = QStringLiteral("white"),
                           const QString &border = QStringLiteral("none")) const;
    FlatButtonStyle radius(int px) const;
    FlatButtonStyle padding(int vertical, int horizontal) const;
    FlatButtonStyle font(int px, int weight = 0) const;
    FlatButtonStyle disabled(const QString &fill, const QString &text) const;
    QString sheet() const;

private:
    QString m_fill;
    QString m_text = QStringLiteral("white");
    QString m_border = QStringLiteral("none");
    int m_radius = 6;
    int m_padVertical = 6;
    int m_padHorizontal = 14;
    int m_fontPx = 0;
    int m_fontWeight = 0;
    QString m_disabledFill;
    QString m_disabledText;
};

// Adds a table cell to a row: the cells share the row's width by their flex weights, whatever
// width their content asks for.
void addCell(QBoxLayout *row, QWidget *cell, int flex);

// Takes a widget off the screen at once: hidden, and out of its parent and so of its layout, so
// that no lookup finds it any more. It is deleted once control is back in the event loop, as it
// may be the sender of the signal that is being handled. Null is skipped.
void discardWidget(QWidget *widget);
// Empties a layout that way: every widget discarded, nested layouts emptied, every item deleted.
void clearLayout(QLayout *layout);
