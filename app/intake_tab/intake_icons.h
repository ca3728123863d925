#pragma once
// The icons of the intake tab, painted so that every till shows the same shapes whatever fonts
// it has.

#include <QColor>
#include <QIcon>
#include <QPixmap>

enum class IntakeIcon { person, copy, close, remove, add, group, search, upload, garment, editPerson };

QPixmap intakeIcon(IntakeIcon icon, int size, const QColor &colour);
QIcon intakeIconSet(IntakeIcon icon, int size, const QColor &colour);
