#pragma once
// Small controls shared by the administration pages: the caption text of list rows, the labelled
// form row, the table cell, chips and plain buttons.

#include <QColor>
#include <QLabel>
#include <QPushButton>
#include <QString>
#include <QWidget>

#include <optional>

class TextController;
enum class KeyboardKind;

// Text at size 12 in the given colour (medium grey without one).
class CaptionText : public QLabel {
    Q_OBJECT
public:
    explicit CaptionText(const QString &text, std::optional<QColor> color = std::nullopt, QWidget *parent = nullptr);
};

// A label column 80 wide (size 14, 10 above) beside a field; the field fills the rest of the
// row, or keeps its own width when `keepFieldWidth`.
class LabelledFieldRow : public QWidget {
    Q_OBJECT
public:
    LabelledFieldRow(const QString &label, QWidget *field, bool keepFieldWidth = false, QWidget *parent = nullptr);
    QWidget *field() const { return m_field; }

private:
    QWidget *m_field;
};

enum class CellAlign { Left, Center, Right };

// One cell of an administration table: one line (or up to `maxLines`), cut with an ellipsis;
// header cells bold and blue-grey, body cells medium and near-black unless a colour is given.
QLabel *buildTableCell(const QString &text, CellAlign align = CellAlign::Left, bool header = false,
                       std::optional<QColor> color = std::nullopt, int maxLines = 1);
// A table cell like buildTableCell at the given text size in pixels, coloured and sized by its
// font and palette rather than a style sheet of its own (the rows of the paged lists).
QLabel *reportCell(const QString &text, CellAlign align, bool header, std::optional<QColor> color, int maxLines, int textPx);
// A row of relative-width cells with the light stripe of odd rows and a thin line below.
QWidget *buildStripedRow(int index, bool stripe, int minHeight);

// A small rounded tag.
QLabel *makeTag(const QString &text, const QColor &fill, const QColor &textColor, QWidget *parent = nullptr);
// A push button with an object name; filled with `fill` (white text) when given.
QPushButton *makeButton(const QString &text, const QString &objectName, std::optional<QColor> fill = std::nullopt,
                        QWidget *parent = nullptr);
// A bold title label.
QLabel *makeTitle(const QString &text, int size = 18, QWidget *parent = nullptr);
// A centred grey message.
QLabel *makeHint(const QString &text, const QString &objectName = {}, QWidget *parent = nullptr);

// Sets every "font-size" of the widget's style sheet to `px`.
void setStyleFontPx(QWidget *widget, int px);

// The money text of the administration tables: "¥" and two decimals.
QString yuanText(double amount);

// A PosTextField over `controller` with a unit after it and, when `error` is not empty, the
// message under it in red. The field is named `name`, the message `errorName` (name + "Error" when
// none is given). A `fieldWidth` fixes the field's width, the rest of the row left empty; without
// one the field fills the row.
QWidget *makeFormField(TextController *controller, const QString &name, const QString &hint, KeyboardKind kind,
                       const QString &suffix = {}, const QString &error = {}, int maxLines = 1, bool enabled = true,
                       int fieldWidth = 0, const QString &errorName = {});
