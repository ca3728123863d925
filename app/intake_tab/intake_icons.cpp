/*
 * Paints the intake tab's line icons with QPainter, from coordinates given as fractions of the
 * icon size, so one set of numbers serves every size. A request enters through intakeIcon(), which
 * hands keptIcon() a key and a drawing callback. That callback, drawIntakeIcon(), passes three
 * shapes on to the pickers' icons and strokes the others itself.
 */
#include "intake_tab/intake_icons.h"

#include "catalogue/picker_icons.h"

#include <QPainter>
#include <QPainterPath>

#include <algorithm>

namespace {

// Draws a head and an open shoulder curve with the painter's current pen. The size s scales the
// whole figure, while x0 is added unscaled and moves it sideways only.
void drawPerson(QPainter &p, qreal s, qreal x0 = 0)
{
    p.drawEllipse(QRectF(x0 + s * 0.34, s * 0.12, s * 0.32, s * 0.32));
    QPainterPath body;
    body.moveTo(x0 + s * 0.16, s * 0.88);
    body.cubicTo(x0 + s * 0.16, s * 0.56, x0 + s * 0.84, s * 0.56, x0 + s * 0.84, s * 0.88);
    p.drawPath(body);
}

QPixmap drawIntakeIcon(IntakeIcon icon, int size, const QColor &colour)
{
    // These kinds return before a pixmap is made, so the second switch needs no cases for them.
    switch (icon) {
    case IntakeIcon::close:
        return pickerIcon(PickerIcon::close, size, colour);
    case IntakeIcon::search:
        return pickerIcon(PickerIcon::search, size, colour);
    case IntakeIcon::garment:
        return pickerIcon(PickerIcon::garment, size, colour);
    default:
        break;
    }
    QPixmap pixmap = blankIcon(size);
    QPainter p(&pixmap);
    p.setRenderHint(QPainter::Antialiasing);
    const qreal s = size;
    // The stroke is a tenth of the size but at least 1.4, to keep small icons readable: size 24
    // gives 2.4, size 10 gives 1.4 instead of 1.
    p.setPen(QPen(colour, std::max<qreal>(1.4, s / 10), Qt::SolidLine, Qt::RoundCap, Qt::RoundJoin));
    p.setBrush(Qt::NoBrush);
    switch (icon) {
    case IntakeIcon::person:
        drawPerson(p, s);
        break;
    case IntakeIcon::editPerson:
        // At 80 percent the figure ends near 0.67 across and 0.70 down, which leaves the lower
        // right corner free for the pencil stroke.
        drawPerson(p, s * 0.8);
        p.drawLine(QPointF(s * 0.62, s * 0.9), QPointF(s * 0.92, s * 0.6));
        break;
    case IntakeIcon::copy:
        p.drawRoundedRect(QRectF(s * 0.34, s * 0.3, s * 0.5, s * 0.58), s * 0.08, s * 0.08);
        p.drawPolyline(QPolygonF({QPointF(s * 0.2, s * 0.7), QPointF(s * 0.16, s * 0.7), QPointF(s * 0.16, s * 0.12),
                                  QPointF(s * 0.62, s * 0.12), QPointF(s * 0.62, s * 0.18)}));
        break;
    case IntakeIcon::remove:
        p.drawLine(QPointF(s * 0.16, s * 0.26), QPointF(s * 0.84, s * 0.26));
        p.drawPolyline(QPolygonF({QPointF(s * 0.38, s * 0.26), QPointF(s * 0.4, s * 0.14), QPointF(s * 0.6, s * 0.14),
                                  QPointF(s * 0.62, s * 0.26)}));
        p.drawPolyline(QPolygonF({QPointF(s * 0.24, s * 0.3), QPointF(s * 0.3, s * 0.88), QPointF(s * 0.7, s * 0.88),
                                  QPointF(s * 0.76, s * 0.3)}));
        p.drawLine(QPointF(s * 0.44, s * 0.42), QPointF(s * 0.44, s * 0.74));
        p.drawLine(QPointF(s * 0.56, s * 0.42), QPointF(s * 0.56, s * 0.74));
        break;
    case IntakeIcon::add:
        p.drawLine(QPointF(s * 0.5, s * 0.18), QPointF(s * 0.5, s * 0.82));
        p.drawLine(QPointF(s * 0.18, s * 0.5), QPointF(s * 0.82, s * 0.5));
        break;
    case IntakeIcon::group:
        // The scale must be undone before the base line below, whose fractions refer to the full
        // icon size. It also thins the stroke of both figures to 0.7.
        p.save();
        p.scale(0.7, 0.7);
        drawPerson(p, s, -s * 0.02);
        // After scaling, the first figure spans about 0.10 to 0.57 of the width and this one 0.43
        // to 0.91, so their shoulders overlap a little and both stay inside the icon.
        drawPerson(p, s, s * 0.46);
        p.restore();
        p.drawLine(QPointF(s * 0.1, s * 0.86), QPointF(s * 0.9, s * 0.86));
        break;
    case IntakeIcon::upload: {
        QPainterPath cloud;
        cloud.moveTo(s * 0.28, s * 0.78);
        cloud.cubicTo(s * 0.02, s * 0.78, s * 0.04, s * 0.44, s * 0.28, s * 0.46);
        cloud.cubicTo(s * 0.3, s * 0.16, s * 0.7, s * 0.14, s * 0.74, s * 0.42);
        cloud.cubicTo(s * 0.98, s * 0.42, s * 0.98, s * 0.78, s * 0.72, s * 0.78);
        p.drawPath(cloud);
        // The arrow's shaft starts below the cloud's lower edge at 0.78 and ends inside it, where
        // the two head strokes meet its tip.
        p.drawLine(QPointF(s * 0.5, s * 0.84), QPointF(s * 0.5, s * 0.5));
        p.drawLine(QPointF(s * 0.5, s * 0.5), QPointF(s * 0.4, s * 0.6));
        p.drawLine(QPointF(s * 0.5, s * 0.5), QPointF(s * 0.6, s * 0.6));
        break;
    }
    default:
        break;
    }
    return pixmap;
}

} // namespace

// The key is 100 plus the enumerator's position, so close, the third, becomes 102. Inserting an
// enumerator in the middle shifts the keys of those after it.
QPixmap intakeIcon(IntakeIcon icon, int size, const QColor &colour)
{
    // The kinds after the pickers' (whose icons this family shares through pickerIcon).
    return keptIcon(100 + static_cast<int>(icon), size, colour, [&] { return drawIntakeIcon(icon, size, colour); });
}

// The QIcon holds this one pixmap, and QIcon does not enlarge a pixmap beyond its own size, so ask
// for the size at which it will be shown.
QIcon intakeIconSet(IntakeIcon icon, int size, const QColor &colour)
{
    return QIcon(intakeIcon(icon, size, colour));
}
