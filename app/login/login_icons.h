#pragma once
// Small line icons of the login screens, drawn here so that they need no icon font.

#include <QColor>
#include <QIcon>

enum class LineIcon { phone, lock, eye, eyeOff, log, copy, trash };

QIcon lineIcon(LineIcon kind, const QColor &color = QColor(0x78, 0x86, 0x9A));
