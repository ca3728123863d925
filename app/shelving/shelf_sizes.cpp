/*
 * Picks pixel sizes for the shelving screens and writes them into Qt style sheets. In large mode
 * the fixed pixel value is used; otherwise the normal value is scaled by the screen helpers.
 */
#include "shelving/shelf_sizes.h"

#include "core/display_flags.h"
#include "ui/palette.h"
#include "ui/screen_adapt.h"

#include <QWidget>

// Copies the flag once, so a later switch needs a new ShelfSizes. A null notifier gives normal
// print.
ShelfSizes ShelfSizes::of(const ElderModeNotifier *elder) { return ShelfSizes{elder && elder->value()}; }

int ShelfSizes::text(double normal, int largePx) const { return large ? largePx : sppx(normal); }
int ShelfSizes::height(double normal, int largePx) const { return large ? largePx : hpx(normal); }
int ShelfSizes::width(double normal, int largePx) const { return large ? largePx : wpx(normal); }
int ShelfSizes::corner(double normal) const { return large ? 0 : rpx(normal); }

QString ShelfSizes::rootSheet(const QString &extra) const
{
    // The extra rules come last, so they win over the base font size at equal specificity.
    return QStringLiteral("QWidget{font-size:%1px;}").arg(body()) + extra;
}

QString ShelfSizes::checkSheet() const
{
    // One argument fills both %2 places, keeping the indicator square.
    return QStringLiteral("QCheckBox{spacing:%1px;}QCheckBox::indicator{width:%2px;height:%2px;}")
        .arg(large ? 10 : 6)
        .arg(indicator());
}

QString ShelfSizes::dropdownSheet() const
{
    return "QComboBox{border:1px solid @grey300;border-radius:%1px;padding:3px 8px;background:white;font-size:%2px;}"
           "QComboBox:disabled{background:@grey200;color:@grey500;}"
           "QComboBox QAbstractItemView{font-size:%2px;}"_qss.arg(corner(6)).arg(body());
}

void fitControl(QWidget *control, const ShelfSizes &sizes)
{
    if (control)
        control->setMinimumHeight(sizes.control());
}
