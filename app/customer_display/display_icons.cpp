/*
 * Supplies small square icons as widgets that paint themselves with vector shapes in a given
 * colour. displayIcon hands back an IconWidget owned by its parent, and paintEvent draws the
 * chosen kind with all coordinates as fractions of the width, so one drawing serves every size.
 */
#include "customer_display/display_icons.h"

#include "ui/palette.h"

#include <QPainter>
#include <QPainterPath>
#include <QWidget>

namespace {

class IconWidget : public QWidget {
public:
    IconWidget(DisplayIconKind kind, int size, QColor color, QWidget *parent)
        : QWidget(parent), m_kind(kind), m_color(color)
    {
        setFixedSize(size, size);
        // Taps pass through to the screen underneath.
        setAttribute(Qt::WA_TransparentForMouseEvents);
    }

protected:
    void paintEvent(QPaintEvent *) override
    {
        QPainter p(this);
        p.setRenderHint(QPainter::Antialiasing);
        const double s = width();
        // Strokes are 7% of the size but at least 1.5 pixels: 11.2 at size 160, while below about
        // 21 the minimum applies.
        QPen pen(m_color, std::max(1.5, s * 0.07), Qt::SolidLine, Qt::RoundCap, Qt::RoundJoin);
        switch (m_kind) {
        case DisplayIconKind::Lock:
            p.setPen(pen);
            p.setBrush(Qt::NoBrush);
            // Angles count in sixteenths of a degree, so 180 * 16 is the upper half of the
            // ellipse. It ends at height 0.34, where the two straight legs take over; they reach
            // 0.46, just inside the body that starts at 0.45.
            p.drawArc(QRectF(s * 0.3, s * 0.12, s * 0.4, s * 0.44), 0, 180 * 16);
            p.drawLine(QPointF(s * 0.3, s * 0.34), QPointF(s * 0.3, s * 0.46));
            p.drawLine(QPointF(s * 0.7, s * 0.34), QPointF(s * 0.7, s * 0.46));
            p.setPen(Qt::NoPen);
            p.setBrush(m_color);
            p.drawRoundedRect(QRectF(s * 0.2, s * 0.45, s * 0.6, s * 0.43), s * 0.08, s * 0.08);
            p.setBrush(QColor(pal::blackA35));
            p.drawEllipse(QPointF(s * 0.5, s * 0.62), s * 0.06, s * 0.06);
            p.drawRect(QRectF(s * 0.48, s * 0.64, s * 0.04, s * 0.12));
            break;
        case DisplayIconKind::Person:
            p.setPen(Qt::NoPen);
            p.setBrush(m_color);
            p.drawEllipse(QPointF(s * 0.5, s * 0.36), s * 0.17, s * 0.17);
            {
                QPainterPath body;
                body.moveTo(s * 0.2, s * 0.86);
                // The curve peaks at height 0.65, while the head ends at 0.53, which leaves a gap
                // between them: 12 pixels at size 100.
                body.cubicTo(s * 0.22, s * 0.58, s * 0.78, s * 0.58, s * 0.8, s * 0.86);
                body.closeSubpath();
                p.drawPath(body);
            }
            break;
        case DisplayIconKind::Basket:
            p.setPen(pen);
            p.setBrush(Qt::NoBrush);
            // The handle ends at height 0.35, just above the rim at 0.38; the round caps of the
            // pen close the difference.
            p.drawArc(QRectF(s * 0.3, s * 0.15, s * 0.4, s * 0.4), 0, 180 * 16);
            {
                QPainterPath basket;
                basket.moveTo(s * 0.12, s * 0.38);
                basket.lineTo(s * 0.88, s * 0.38);
                basket.lineTo(s * 0.76, s * 0.85);
                basket.lineTo(s * 0.24, s * 0.85);
                basket.closeSubpath();
                p.drawPath(basket);
            }
            p.drawLine(QPointF(s * 0.4, s * 0.5), QPointF(s * 0.42, s * 0.74));
            p.drawLine(QPointF(s * 0.6, s * 0.5), QPointF(s * 0.58, s * 0.74));
            break;
        }
    }

private:
    DisplayIconKind m_kind;
    QColor m_color;
};

} // namespace

QWidget *displayIcon(DisplayIconKind kind, int size, const QColor &color, QWidget *parent)
{
    return new IconWidget(kind, size, color, parent);
}
