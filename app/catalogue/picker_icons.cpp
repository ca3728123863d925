/*
 * Draws small line icons into transparent pixmaps and keeps the results for reuse. A request goes
 * from pickerIcon to keptIcon, which looks for a pixmap with the same kind, size, colour and pixel
 * ratio and calls the drawing function only when there is none. The store is one hash shared by
 * callers of keptIcon, including those that bring their own drawing function, so their kind
 * numbers must not overlap.
 */
#include "catalogue/picker_icons.h"

#include <QGuiApplication>
#include <QHash>
#include <QPainter>
#include <QPainterPath>

namespace {

constexpr int kKeptIconLimit = 64;

// The key of the store. Whatever changes the drawn pixels belongs here, or a look would be handed
// the pixmap of another. Equality covers new fields by itself; qHash has to be extended by hand to
// spread them.
struct IconLook {
    int kind;
    int size;
    QRgb colour;
    qreal dpr;
    bool operator==(const IconLook &) const = default;
};

size_t qHash(const IconLook &look, size_t seed = 0)
{
    return qHashMulti(seed, look.kind, look.size, look.colour, look.dpr);
}

// Emptied with the application, so that no pixmap outlives it.
QHash<IconLook, QPixmap> &keptIcons()
{
    static QHash<IconLook, QPixmap> icons;
    // Being the initialiser of a static, the connection is attempted once, on the first call, and
    // not for each lookup.
    static const bool cleared = qApp && QObject::connect(qApp, &QObject::destroyed, [] { icons.clear(); });
    Q_UNUSED(cleared);
    return icons;
}

} // namespace

QPixmap keptIcon(int kind, int size, const QColor &colour, const std::function<QPixmap()> &draw)
{
    QHash<IconLook, QPixmap> &icons = keptIcons();
    const IconLook look{kind, size, colour.rgba(), qApp ? qApp->devicePixelRatio() : 1.0};
    if (const auto it = icons.constFind(look); it != icons.constEnd())
        return it.value();
    // The whole store is emptied when a 65th look arrives, with no tracking of which icons are in
    // use. QPixmap shares its data between copies, so icons already handed out keep their picture.
    if (icons.size() >= kKeptIconLimit)
        icons.clear();
    return icons.insert(look, draw()).value();
}

int keptIconCount() { return static_cast<int>(keptIcons().size()); }

QPixmap blankIcon(int size)
{
    const qreal dpr = qApp ? qApp->devicePixelRatio() : 1.0;
    // The pixmap is sized in device pixels and then given its ratio, so painting still uses
    // logical units: size 18 at ratio 1.5 is 27 pixels wide but is drawn on as 18. The fill is
    // needed because a new QPixmap starts with undefined contents.
    QPixmap pixmap(QSize(size, size) * dpr);
    pixmap.setDevicePixelRatio(dpr);
    pixmap.fill(Qt::transparent);
    return pixmap;
}

namespace {

QPixmap drawPickerIcon(PickerIcon icon, int size, const QColor &colour)
{
    QPixmap pixmap = blankIcon(size);
    QPainter p(&pixmap);
    p.setRenderHint(QPainter::Antialiasing);
    const qreal s = size;
    // Shapes are given as fractions of the size, and the stroke grows with it: 2 at size 18. Below
    // 13.5 it stays at 1.5 so that lines do not fade.
    QPen pen(colour, std::max<qreal>(1.5, s / 9), Qt::SolidLine, Qt::RoundCap, Qt::RoundJoin);
    p.setPen(pen);
    p.setBrush(Qt::NoBrush);
    switch (icon) {
    case PickerIcon::search:
        p.drawEllipse(QRectF(s * 0.14, s * 0.14, s * 0.5, s * 0.5));
        p.drawLine(QPointF(s * 0.56, s * 0.56), QPointF(s * 0.86, s * 0.86));
        break;
    case PickerIcon::close:
        p.drawLine(QPointF(s * 0.25, s * 0.25), QPointF(s * 0.75, s * 0.75));
        p.drawLine(QPointF(s * 0.75, s * 0.25), QPointF(s * 0.25, s * 0.75));
        break;
    case PickerIcon::refresh: {
        const QRectF arc(s * 0.18, s * 0.18, s * 0.64, s * 0.64);
        // Qt counts arcs in sixteenths of a degree, anticlockwise from three o'clock. Starting at
        // 60 and running 280 degrees leaves an 80 degree gap on the right, where the arrow head
        // goes.
        p.drawArc(arc, 60 * 16, 280 * 16);
        QPainterPath head;
        head.moveTo(s * 0.78, s * 0.08);
        head.lineTo(s * 0.80, s * 0.36);
        head.lineTo(s * 0.54, s * 0.30);
        p.drawPath(head);
        break;
    }
    case PickerIcon::back:
        p.drawLine(QPointF(s * 0.2, s * 0.5), QPointF(s * 0.82, s * 0.5));
        p.drawLine(QPointF(s * 0.2, s * 0.5), QPointF(s * 0.45, s * 0.25));
        p.drawLine(QPointF(s * 0.2, s * 0.5), QPointF(s * 0.45, s * 0.75));
        break;
    case PickerIcon::garment: {
        QPainterPath shirt;
        shirt.moveTo(s * 0.36, s * 0.14);
        shirt.lineTo(s * 0.1, s * 0.3);
        shirt.lineTo(s * 0.2, s * 0.48);
        shirt.lineTo(s * 0.3, s * 0.42);
        shirt.lineTo(s * 0.3, s * 0.88);
        shirt.lineTo(s * 0.7, s * 0.88);
        shirt.lineTo(s * 0.7, s * 0.42);
        shirt.lineTo(s * 0.8, s * 0.48);
        shirt.lineTo(s * 0.9, s * 0.3);
        shirt.lineTo(s * 0.64, s * 0.14);
        // The curve dips between the shoulders to form the neckline and ends on the starting
        // point, which closes the outline.
        shirt.quadTo(s * 0.5, s * 0.28, s * 0.36, s * 0.14);
        p.drawPath(shirt);
        break;
    }
    case PickerIcon::warning: {
        QPainterPath triangle;
        triangle.moveTo(s * 0.5, s * 0.1);
        triangle.lineTo(s * 0.92, s * 0.86);
        triangle.lineTo(s * 0.08, s * 0.86);
        triangle.closeSubpath();
        p.setBrush(colour);
        p.drawPath(triangle);
        // The triangle is filled with the icon's colour, so the exclamation mark needs a white
        // pen. The round cap turns the single point into a dot.
        p.setPen(QPen(Qt::white, std::max<qreal>(1.5, s / 9), Qt::SolidLine, Qt::RoundCap));
        p.drawLine(QPointF(s * 0.5, s * 0.36), QPointF(s * 0.5, s * 0.6));
        p.drawPoint(QPointF(s * 0.5, s * 0.74));
        break;
    }
    }
    return pixmap;
}

} // namespace

QPixmap pickerIcon(PickerIcon icon, int size, const QColor &colour)
{
    // The lambda may capture by reference because keptIcon calls it, if at all, before returning
    // and does not store it.
    return keptIcon(static_cast<int>(icon), size, colour, [&] { return drawPickerIcon(icon, size, colour); });
}
