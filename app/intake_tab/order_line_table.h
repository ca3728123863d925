#pragma once
// The cart of the intake tab as a table: one row per cart line with name, price type, quantity,
// colour, details, amounts and a delete control; large print shows fewer, larger columns. A
// view only: the tab hands it the lines and the delete action and sets them again after every
// change.

#include "intake/cart_line.h"
#include "ui/palette.h"

#include <QColor>
#include <QWidget>

#include <functional>
#include <optional>

class QAbstractButton;
class QScrollArea;
class QStackedWidget;
class QVBoxLayout;

// One header title: a share of the row width, bold, one line (shrunk to fit with `fit`).
struct LineTableHeaderCell {
    QString text;
    int flex = 1;
    Qt::Alignment alignment = Qt::AlignLeft;
    int fontSize = 16;
    QColor colour = QColor(pal::blueGreyL29);
    bool fit = false;
    QWidget *build(QWidget *parent) const;
};

// One cell of a row: wraps unless `fit`, which keeps it on one line and shrinks it.
struct LineTableCell {
    QString text;
    int flex = 1;
    Qt::Alignment alignment = Qt::AlignLeft;
    bool bold = false;
    QColor colour = QColor(pal::blackA87);
    int fontSize = 18;
    bool fit = false;
    QWidget *build(QWidget *parent) const;
};

// "细节:… | 配件:… | 效果:…" of the parts that are not empty; "-" when none is.
QString orderLineDetailText(const Json &line);
// The same parts, one text each, for the large-print name block.
QStringList orderLineDetailParts(const Json &line);
// "quantity" as text, "1" when absent.
QString orderLineQuantityText(const Json &line);

class OrderLineTable : public QWidget {
    Q_OBJECT
public:
    OrderLineTable(std::function<void(int)> onDeleteLine, bool largePrint, QWidget *parent = nullptr);

    void setLines(const CartLines &lines);
    bool isLargePrint() const { return m_largePrint; }

    // What the table shows, for tests.
    QStringList headerTitles() const;
    int rowCount() const { return int(m_rows.size()); }
    QStringList rowTexts(int row) const; // the texts of the row's cells, in column order
    QWidget *rowWidget(int row) const;
    QAbstractButton *deleteButton(int row) const;
    bool showsEmptyText() const;
    QString emptyText() const;

private:
    QWidget *buildRow(const Json &line, int index, QWidget *parent);

    std::function<void(int)> m_onDelete;
    const bool m_largePrint;
    QWidget *m_header = nullptr;
    QStackedWidget *m_body = nullptr;
    QScrollArea *m_scroll = nullptr;
    QWidget *m_rowsBox = nullptr;
    QVBoxLayout *m_rowsLayout = nullptr;
    QWidget *m_empty = nullptr;
    std::vector<QWidget *> m_rows;
};
