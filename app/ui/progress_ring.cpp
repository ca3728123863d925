/*
 * Draws a three-quarter arc that a timer advances by a fixed angle per tick. The show and hide
 * events start and stop the timer, so a hidden ring costs no repaints and resumes from the angle
 * it had.
 */
#include "ui/progress_ring.h"

#include <QPainter>
#include <QTimerEvent>

#include <algorithm>

namespace {
constexpr int kFrameMs = 16;
constexpr int kStepDegrees = 6; // one turn a second
constexpr int kArcDegrees = 270;
} // namespace

// A diameter of 27 gives a stroke of 3, while 16 would give 1.8 and is raised to 2.
ProgressRing::ProgressRing(int diameter, const QColor &color, QWidget *parent)
    : QWidget(parent), m_color(color), m_strokeWidth(std::max(2.0, diameter / 9.0)), m_diameter(std::max(4, diameter))
{
    setObjectName(QStringLiteral("progressRing"));
    // Clicks pass through to the control underneath.
    setAttribute(Qt::WA_TransparentForMouseEvents);
    setAttribute(Qt::WA_NoSystemBackground);
    setFixedSize(m_diameter, m_diameter);
}

void ProgressRing::setColor(const QColor &color)
{
    m_color = color;
    update();
}

void ProgressRing::setStrokeWidth(double width)
{
    m_strokeWidth = std::max(1.0, width);
    update();
}

QSize ProgressRing::sizeHint() const
{
    return {m_diameter, m_diameter};
}

void ProgressRing::paintEvent(QPaintEvent *)
{
    QPainter p(this);
    p.setRenderHint(QPainter::Antialiasing);
    // The pen is centred on its path, so half the stroke would fall outside the widget; the extra
    // half pixel leaves room for the smoothed edge.
    const double inset = m_strokeWidth / 2 + 0.5;
    const QRectF ring = QRectF(rect()).adjusted(inset, inset, -inset, -inset);
    p.setPen(QPen(m_color, m_strokeWidth, Qt::SolidLine, Qt::RoundCap));
    // Qt counts angles anticlockwise in 1/16 degree; the arc turns clockwise.
    p.drawArc(ring, -m_angle * 16, kArcDegrees * 16);
}

void ProgressRing::showEvent(QShowEvent *event)
{
    QWidget::showEvent(event);
    m_timer.start(kFrameMs, this);
}

void ProgressRing::hideEvent(QHideEvent *event)
{
    QWidget::hideEvent(event);
    m_timer.stop();
}

void ProgressRing::timerEvent(QTimerEvent *event)
{
    if (event->timerId() != m_timer.timerId()) {
        QWidget::timerEvent(event);
        return;
    }
    // Wraps from 354 to 0.
    m_angle = (m_angle + kStepDegrees) % 360;
    update();
}
