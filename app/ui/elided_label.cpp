/*
 * Breaks plain text into a bounded number of lines and paints them by hand. elideToLines() does
 * the breaking without a widget; ElidedLabel calls it through shownLines() on each paint, with its
 * current font and contents width, so no line breaks are cached. The size hints depend on the
 * font, margins and line limit but not on the text.
 */
#include "ui/elided_label.h"

#include <QEvent>
#include <QFontMetrics>
#include <QPainter>
#include <QTextLayout>
#include <QTextOption>

#include <algorithm>

QStringList elideToLines(const QString &text, const QFont &font, int width, int maxLines)
{
    QStringList lines;
    if (text.isEmpty() || width <= 0 || maxLines <= 0)
        return lines;
    const QFontMetrics metrics(font);
    QTextLayout layout(text, font);
    QTextOption option;
    option.setWrapMode(QTextOption::WrapAtWordBoundaryOrAnywhere);
    layout.setTextOption(option);
    layout.beginLayout();
    for (QTextLine line = layout.createLine(); line.isValid(); line = layout.createLine()) {
        // The width must be set first: it decides how much text the line takes, and so what
        // textStart() and textLength() give here and where the next line begins.
        line.setLineWidth(width);
        // With maxLines 1 this holds at once, and the whole text is elided as one line.
        if (lines.size() == maxLines - 1) {
            // The last line allowed takes all that is left, cut to fit.
            lines << metrics.elidedText(text.mid(line.textStart()).trimmed(), Qt::ElideRight, width);
            break;
        }
        // Trailing spaces at a wrap are dropped, as they would shift centred or right-aligned
        // lines.
        QString part = text.mid(line.textStart(), line.textLength());
        while (!part.isEmpty() && part.back().isSpace())
            part.chop(1);
        lines << part;
    }
    layout.endLayout();
    return lines;
}

ElidedLabel::ElidedLabel(int maxLines, QWidget *parent) : QWidget(parent), m_maxLines(std::max(1, maxLines))
{
    setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Fixed);
}

void ElidedLabel::setText(const QString &text)
{
    if (text == m_text)
        return;
    // A repaint is enough, since the hints do not change with the text.
    m_text = text;
    update();
}

void ElidedLabel::setTextColor(const QColor &color)
{
    m_color = color;
    update();
}

void ElidedLabel::setAlignment(Qt::Alignment alignment)
{
    m_alignment = alignment;
    update();
}

QStringList ElidedLabel::shownLines() const
{
    return elideToLines(m_text, font(), contentsRect().width(), m_maxLines);
}

// Narrow hints: the label takes the width its layout leaves over and never crowds its
// neighbours out; a long text is elided rather than widening the row.
QSize ElidedLabel::sizeHint() const
{
    return minimumSizeHint();
}

QSize ElidedLabel::minimumSizeHint() const
{
    const QFontMetrics metrics(font());
    const QMargins m = contentsMargins();
    return QSize(metrics.averageCharWidth() * 4 + m.left() + m.right(),
                 metrics.lineSpacing() * m_maxLines + m.top() + m.bottom());
}

void ElidedLabel::paintEvent(QPaintEvent *)
{
    const QStringList lines = shownLines();
    if (lines.isEmpty())
        return;
    QPainter painter(this);
    painter.setFont(font());
    painter.setPen(m_color);
    const QFontMetrics metrics(font());
    const QRect area = contentsRect();
    const int height = metrics.lineSpacing() * int(lines.size());
    int top = area.top();
    // The block of lines is placed as a whole: two 20-pixel lines in a 60-pixel area start 10
    // pixels down when centred, 20 when at the bottom.
    if (m_alignment & Qt::AlignVCenter)
        top += (area.height() - height) / 2;
    else if (m_alignment & Qt::AlignBottom)
        top += area.height() - height;
    for (const QString &line : lines) {
        const QRect row(area.left(), top, area.width(), metrics.lineSpacing());
        painter.drawText(row, int(m_alignment & Qt::AlignHorizontal_Mask) | Qt::AlignVCenter, line);
        top += metrics.lineSpacing();
    }
}

void ElidedLabel::changeEvent(QEvent *event)
{
    // The hints are computed from font metrics, so the layout has to ask for them again.
    if (event->type() == QEvent::FontChange)
        updateGeometry();
    QWidget::changeEvent(event);
}
