/*
 * Keeps the full text apart from the shown text, so each resize cuts from the whole again.
 */
#include "pickup/pickup_widgets.h"

#include "ui/elided_label.h"

#include <QMouseEvent>

#include <algorithm>

CappedLabel::CappedLabel(QString text, int lines, QWidget *parent) : QLabel(parent), m_full(std::move(text)), m_lines(lines)
{
    setTextFormat(Qt::PlainText);
    // Otherwise the text's own width would be the minimum and layouts could not narrow it.
    setMinimumWidth(1);
    QLabel::setText(m_full);
}

void CappedLabel::resizeEvent(QResizeEvent *event)
{
    QLabel::resizeEvent(event);
    const QString shown = elideToLines(m_full, font(), std::max(1, width()), m_lines).join(QLatin1Char('\n'));
    if (shown != text())
        QLabel::setText(shown);
}
