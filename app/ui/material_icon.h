#pragma once
// Material icons by code point. The code points are those of the Material Icons font that holds
// every style (filled, outlined, rounded) under one family, each style at a code point of its
// own. The installed font (Debian's fonts-material-design-icons-iconfont) has the filled style
// only and finds an icon by its ligature name, so a code point is mapped to the name of its icon
// and the name is shaped into the font's one glyph for it.

#include <QColor>
#include <QPainterPath>
#include <QPixmap>
#include <QRectF>
#include <QString>

class QPainter;

namespace material_icon {

// The family the icons are drawn from.
QString fontFamily();

// The ligature name that draws the icon of `codePoint` in the installed font ("insert_chart_outlined"),
// empty for a code point the table does not know.
QString name(char32_t codePoint);

// The icon's outline for an icon `size` pixels high, its em square at (0, 0); empty when the font
// is not installed or does not know the name.
QPainterPath path(char32_t codePoint, qreal size);

// Fills the icon, `size` pixels high, centred in `rect`. False when there is no glyph to draw.
bool paint(QPainter &painter, const QRectF &rect, char32_t codePoint, qreal size, const QColor &color);

// The icon on a transparent square `size` pixels wide; a null pixmap when there is no glyph.
QPixmap pixmap(char32_t codePoint, int size, const QColor &color);

} // namespace material_icon
