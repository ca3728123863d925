#pragma once
// The few icons of the pickers, drawn with QPainter so that they look the same on every till
// (emoji and symbol glyphs depend on the fonts a till has).

#include <QColor>
#include <QPixmap>

enum class PickerIcon { search, close, refresh, back, garment, warning };

QPixmap pickerIcon(PickerIcon icon, int size, const QColor &colour);

// The transparent square an icon of `size` is drawn on, at the screen's pixel ratio.
QPixmap blankIcon(int size);
