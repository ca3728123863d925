/*
 * Draws each icon stroke by stroke on a transparent pixmap of 48 by 48 and wraps it in a QIcon. A
 * single round-capped pen without fill serves all kinds, so the switch only adds shapes, with
 * coordinates inside that square.
 */
#include "login/login_icons.h"

#include <QPainter>
#include <QPixmap>
#include <QPolygonF>

QIcon lineIcon(LineIcon kind, const QColor &color)
{
    QPixmap pix(48, 48);
    // A new pixmap has undefined content, so it is cleared before the painter opens.
    pix.fill(Qt::transparent);
    QPainter p(&pix);
    p.setRenderHint(QPainter::Antialiasing);
    p.setPen(QPen(color, 3.5, Qt::SolidLine, Qt::RoundCap, Qt::RoundJoin));
    p.setBrush(Qt::NoBrush);
    switch (kind) {
    case LineIcon::phone:
        p.drawRoundedRect(QRectF(14, 6, 20, 36), 4, 4);
        p.drawLine(QPointF(21, 36), QPointF(27, 36));
        break;
    case LineIcon::lock:
        p.drawRoundedRect(QRectF(11, 21, 26, 20), 3, 3);
        // Angles count in sixteenths of a degree, so this is the upper half of the ellipse. It
        // ends at height 19, from where two short lines reach the body at 21.
        p.drawArc(QRectF(16, 8, 16, 22), 0, 180 * 16);
        p.drawLine(QPointF(16, 19), QPointF(16, 21));
        p.drawLine(QPointF(32, 19), QPointF(32, 21));
        break;
    case LineIcon::eye:
    case LineIcon::eyeOff:
        p.drawEllipse(QRectF(6, 14, 36, 20));
        p.drawEllipse(QRectF(19, 19, 10, 10));
        // Both eyes share the outline and the pupil; only the slash differs.
        if (kind == LineIcon::eyeOff)
            p.drawLine(QPointF(10, 40), QPointF(38, 8));
        break;
    case LineIcon::log:
        p.drawRoundedRect(QRectF(11, 6, 26, 36), 3, 3);
        for (int y : {16, 24, 32})
            p.drawLine(QPointF(17, y), QPointF(31, y));
        break;
    case LineIcon::copy:
        p.drawRoundedRect(QRectF(16, 14, 22, 28), 3, 3);
        p.drawPolyline(QPolygonF({QPointF(10, 34), QPointF(10, 8), QPointF(30, 8)}));
        break;
    case LineIcon::trash:
        p.drawLine(QPointF(9, 13), QPointF(39, 13));
        p.drawLine(QPointF(19, 8), QPointF(29, 8));
        p.drawPolyline(QPolygonF({QPointF(13, 13), QPointF(16, 41), QPointF(32, 41), QPointF(35, 13)}));
        break;
    }
    return QIcon(pix);
}
