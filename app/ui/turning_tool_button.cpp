/*
 * Draws a tool button in two layers: the style paints the frame without text, then the glyph is
 * painted over it, rotated by m_turn. setTurning() animates m_turn towards 1 or 0, and each
 * animation step stores the value and asks for a repaint.
 */
#include "ui/turning_tool_button.h"

#include <QPainter>
#include <QStyleOptionToolButton>
#include <QStylePainter>
#include <QVariantAnimation>

#include <cmath>

TurningToolButton::TurningToolButton(int durationMs, QWidget *parent)
    : QToolButton(parent), m_animation(new QVariantAnimation(this)), m_duration(durationMs)
{
    connect(m_animation, &QVariantAnimation::valueChanged, this, [this](const QVariant &value) {
        m_turn = value.toDouble();
        update();
    });
}

void TurningToolButton::setTurning(bool turning)
{
    if (turning == m_turning)
        return;
    m_turning = turning;
    m_animation->stop();
    const double target = turning ? 1.0 : 0.0;
    // From wherever the glyph stands: a load that ends mid-turn turns it back from there, at the
    // same speed.
    const int duration = int(std::lround(m_duration * std::abs(target - m_turn)));
    // Nothing to animate: the glyph already stands at its target, or the turn time is zero.
    // Otherwise, with 800 ms and m_turn at 0.25, turning back takes 200 ms.
    if (duration <= 0) {
        m_turn = target;
        update();
        return;
    }
    m_animation->setDuration(duration);
    m_animation->setStartValue(m_turn);
    m_animation->setEndValue(target);
    m_animation->start();
}

void TurningToolButton::paintEvent(QPaintEvent *)
{
    QStylePainter painter(this);
    QStyleOptionToolButton option;
    initStyleOption(&option);
    const QString glyph = option.text;
    // Cleared so that the style does not draw the glyph a second time, upright, beneath the turned
    // one.
    option.text.clear();
    painter.drawComplexControl(QStyle::CC_ToolButton, option);
    painter.setRenderHint(QPainter::Antialiasing);
    painter.setRenderHint(QPainter::TextAntialiasing);
    const QRectF area = contentsRect();
    // Rotation goes about the origin, so the origin moves to the centre and the text rectangle
    // starts at minus half its size.
    painter.translate(area.center());
    painter.rotate(360.0 * m_turn);
    painter.setPen(palette().color(isEnabled() ? QPalette::Active : QPalette::Disabled, QPalette::ButtonText));
    painter.setFont(font());
    painter.drawText(QRectF(-area.width() / 2, -area.height() / 2, area.width(), area.height()), Qt::AlignCenter, glyph);
}
