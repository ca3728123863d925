/*
 * Draws a checkable button as a sliding switch: QAbstractButton keeps the checked state, and
 * painting reads it together with the enabled state to place and colour the knob and track.
 */
#include "add_garments/toggle_switch.h"

#include "ui/palette.h"

#include <QPainter>

ToggleSwitch::ToggleSwitch(QWidget *parent, double scale) : QAbstractButton(parent), m_scale(scale)
{
    setCheckable(true);
    setCursor(Qt::PointingHandCursor);
}

QSize ToggleSwitch::sizeHint() const
{
    return QSize(int(46 * m_scale), int(26 * m_scale));
}

void ToggleSwitch::paintEvent(QPaintEvent *)
{
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing);
    const QRectF track = QRectF(rect()).adjusted(1, 1, -1, -1);
    const double radius = track.height() / 2;
    QColor on(pal::teal600);
    QColor off(pal::tealGreyL79);
    if (!isEnabled()) {
        on = on.lighter(160);
        off = off.lighter(115);
    }
    painter.setPen(Qt::NoPen);
    painter.setBrush(isChecked() ? on : off);
    painter.drawRoundedRect(track, radius, radius);
    // At the default 46 by 26 the track is 24 high, so the knob is 20 wide and rests 2 pixels
    // inside either end.
    const double knob = track.height() - 4;
    const double x = isChecked() ? track.right() - knob - 2 : track.left() + 2;
    painter.setBrush(Qt::white);
    painter.drawEllipse(QRectF(x, track.top() + 2, knob, knob));
}
