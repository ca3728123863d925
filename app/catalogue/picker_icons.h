#pragma once
// The few icons of the pickers, drawn with QPainter so that they look the same on every till
// (emoji and symbol glyphs depend on the fonts a till has).

#include <QColor>
#include <QPixmap>

#include <functional>

enum class PickerIcon { search, close, refresh, back, garment, warning };

// Drawn once for each look (icon, size, colour, pixel ratio) and handed out again.
QPixmap pickerIcon(PickerIcon icon, int size, const QColor &colour);

// The pixmap that `draw` makes for this look, drawn once and kept (up to 64 looks; past that the
// kept ones start again). A button draws its icon through Qt's pixmap cache, under the key of the
// icon's pixmap: an icon drawn anew for each screen built left an entry there that nothing found
// again, for every order. `kind` tells the icons of one family apart: pickerIcon takes 0-99.
QPixmap keptIcon(int kind, int size, const QColor &colour, const std::function<QPixmap()> &draw);
int keptIconCount();

// The transparent square an icon of `size` is drawn on, at the screen's pixel ratio.
QPixmap blankIcon(int size);
