/*
 * Draws a single line of text and settles a lack of room at paint time, from the width the label
 * has then. paintEvent() asks drawnFont() and drawnText(); in either mode one of them adapts and
 * the other returns the stored value. No result is kept, so a resize leaves nothing to update.
 */
#include "intake_tab/fit_label.h"

#include <QFontMetrics>
#include <QPainter>

#include <algorithm>

QFont intakeFont(int pixelSize, int weight)
{
    QFont font;
    // QFont rejects a pixel size of zero or less, so a scaled size that came down to 0 is raised
    // to 1.
    font.setPixelSize(std::max(1, pixelSize));
    font.setWeight(QFont::Weight(std::clamp(weight, 100, 900)));
    return font;
}

FitLabel::FitLabel(const QString &text, const QFont &font, const QColor &colour, Overflow overflow,
                   Qt::Alignment alignment, QWidget *parent)
    : QWidget(parent), m_text(text), m_font(font), m_colour(colour), m_overflow(overflow), m_alignment(alignment)
{
    setSizePolicy(QSizePolicy::Preferred, QSizePolicy::Fixed);
    setAttribute(Qt::WA_TranslucentBackground);
}

QFont FitLabel::drawnFont() const
{
    if (m_overflow == Overflow::elide || m_text.isEmpty())
        return m_font;
    QFont font = m_font;
    const int available = std::max(1, width());
    // A 30 pixel font may shrink to 10, but a 12 pixel one stops at 6, not 4. Text still too wide
    // at the floor is drawn at that size regardless.
    const int floor = std::max(6, m_font.pixelSize() / 3);
    while (font.pixelSize() > floor && QFontMetrics(font).horizontalAdvance(m_text) > available)
        font.setPixelSize(font.pixelSize() - 1);
    return font;
}

QString FitLabel::drawnText() const
{
    if (m_overflow == Overflow::shrink)
        return m_text;
    return QFontMetrics(m_font).elidedText(m_text, Qt::ElideRight, std::max(1, width()));
}

QSize FitLabel::sizeHint() const
{
    const QFontMetrics metrics(m_font);
    return {metrics.horizontalAdvance(m_text) + 2, metrics.height()};
}

QSize FitLabel::minimumSizeHint() const
{
    // Lets a layout squeeze the label to three ellipsis widths, or to its full hint when the text
    // is shorter than that.
    return {std::min(sizeHint().width(), QFontMetrics(m_font).horizontalAdvance(QStringLiteral("…")) * 3),
            QFontMetrics(m_font).height()};
}

void FitLabel::paintEvent(QPaintEvent *)
{
    QPainter p(this);
    p.setRenderHint(QPainter::TextAntialiasing);
    p.setFont(drawnFont());
    p.setPen(m_colour);
    p.drawText(rect(), int(m_alignment) | Qt::TextSingleLine, drawnText());
}
