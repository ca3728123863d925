#pragma once
// Small line icons of the login screens, drawn here so that they need no icon font.

#include "ui/palette.h"

#include <QColor>
#include <QIcon>

enum class LineIcon { phone, lock, eye, eyeOff, log, copy, trash };

QIcon lineIcon(LineIcon kind, const QColor &color = QColor(pal::blueGreyL54));
