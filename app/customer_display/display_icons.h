#pragma once
// The customer display's few icons, drawn rather than taken from a font (a till may have no
// emoji or symbol font).

#include <QColor>

class QWidget;

enum class DisplayIconKind { Lock, Person, Basket };

QWidget *displayIcon(DisplayIconKind kind, int size, const QColor &color, QWidget *parent);
