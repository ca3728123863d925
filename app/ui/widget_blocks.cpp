/*
 * Builds labels, button style sheets and table cells, and takes old controls apart when a screen
 * is rebuilt. The label functions all go through the first plainLabel(), so the plain-text format
 * is set in one place. clearLayout() relies on discardWidget() for each widget it meets and calls
 * itself for nested layouts.
 */
#include "ui/widget_blocks.h"

#include <QBoxLayout>
#include <QColor>
#include <QFont>
#include <QLabel>
#include <QLayout>
#include <QPalette>

QLabel *plainLabel(const QString &text, QWidget *parent, const QString &styleSheet)
{
    auto *label = new QLabel(text, parent);
    label->setTextFormat(Qt::PlainText);
    if (!styleSheet.isEmpty())
        label->setStyleSheet(styleSheet);
    return label;
}

QLabel *wrappedLabel(const QString &text, QWidget *parent, const QString &styleSheet)
{
    QLabel *label = plainLabel(text, parent, styleSheet);
    label->setWordWrap(true);
    return label;
}

QLabel *namedLabel(const QString &objectName, const QString &text, QWidget *parent, const QString &styleSheet)
{
    QLabel *label = plainLabel(text, parent, styleSheet);
    label->setObjectName(objectName);
    return label;
}

QLabel *plainLabel(const QString &text, const QFont &font, const QColor &color, QWidget *parent)
{
    QLabel *label = plainLabel(text, parent);
    label->setFont(font);
    QPalette palette = label->palette();
    palette.setColor(QPalette::WindowText, color);
    label->setPalette(palette);
    return label;
}

FlatButtonStyle FlatButtonStyle::colors(const QString &fill, const QString &text, const QString &border) const
{
    FlatButtonStyle style = *this;
    style.m_fill = fill;
    style.m_text = text;
    style.m_border = border;
    return style;
}

FlatButtonStyle FlatButtonStyle::radius(int px) const
{
    FlatButtonStyle style = *this;
    style.m_radius = px;
    return style;
}

FlatButtonStyle FlatButtonStyle::padding(int vertical, int horizontal) const
{
    FlatButtonStyle style = *this;
    style.m_padVertical = vertical;
    style.m_padHorizontal = horizontal;
    return style;
}

FlatButtonStyle FlatButtonStyle::font(int px, int weight) const
{
    FlatButtonStyle style = *this;
    style.m_fontPx = px;
    style.m_fontWeight = weight;
    return style;
}

FlatButtonStyle FlatButtonStyle::disabled(const QString &fill, const QString &text) const
{
    FlatButtonStyle style = *this;
    style.m_disabledFill = fill;
    style.m_disabledText = text;
    return style;
}

// colors("red").disabled("grey", "") on a default style gives
// QPushButton{background:red;color:white;border:none;border-radius:6px;padding:6px
// 14px;}QPushButton:disabled{background:grey;}.
QString FlatButtonStyle::sheet() const
{
    // The three strings fill %1 to %3 in one call; each later arg() fills the lowest number left,
    // so the order of these calls decides which value goes where.
    QString sheet = QStringLiteral("QPushButton{background:%1;color:%2;border:%3;border-radius:%4px;padding:%5px %6px;")
                        .arg(m_fill, m_text, m_border)
                        .arg(m_radius)
                        .arg(m_padVertical)
                        .arg(m_padHorizontal);
    if (m_fontPx > 0)
        sheet += QStringLiteral("font-size:%1px;").arg(m_fontPx);
    if (m_fontWeight > 0)
        sheet += QStringLiteral("font-weight:%1;").arg(m_fontWeight);
    sheet += QLatin1Char('}');
    QString disabled;
    if (!m_disabledFill.isEmpty())
        disabled += QStringLiteral("background:%1;").arg(m_disabledFill);
    if (!m_disabledText.isEmpty())
        disabled += QStringLiteral("color:%1;").arg(m_disabledText);
    if (!disabled.isEmpty() && m_border != QLatin1String("none"))
        disabled += QStringLiteral("border:none;");
    if (!disabled.isEmpty())
        sheet += QStringLiteral("QPushButton:disabled{%1}").arg(disabled);
    return sheet;
}

void addCell(QBoxLayout *row, QWidget *cell, int flex)
{
    // Ignored makes the layout disregard the content's width, so the flex weights alone count:
    // weights 1 and 3 share 400 free pixels as 100 and 300. The vertical policy stays as the cell
    // had it.
    cell->setSizePolicy(QSizePolicy::Ignored, cell->sizePolicy().verticalPolicy());
    row->addWidget(cell, flex);
}

void discardWidget(QWidget *widget)
{
    if (!widget)
        return;
    widget->hide();
    // A widget without a parent is a window of its own, so it has to be hidden to not appear as
    // one until it is deleted.
    widget->setParent(nullptr);
    widget->deleteLater();
}

void clearLayout(QLayout *layout)
{
    if (!layout)
        return;
    // takeAt() passes the item to the caller and returns null once the layout is empty, which ends
    // the loop.
    while (QLayoutItem *item = layout->takeAt(0)) {
        if (QWidget *widget = item->widget())
            discardWidget(widget);
        else if (QLayout *inner = item->layout())
            clearLayout(inner);
        // A nested layout is its own item and is deleted here. It had to be emptied first, as its
        // widgets belong to the parent widget and would stay on the screen without it.
        delete item;
    }
}
