#include "ui/tap_area.h"

#include <QMouseEvent>

TapArea::TapArea(QWidget *parent) : QFrame(parent)
{
    setAttribute(Qt::WA_StyledBackground);
}

TapArea::TapArea(std::function<void()> tap, QWidget *parent) : TapArea(parent)
{
    onTap = std::move(tap);
}

void TapArea::mouseReleaseEvent(QMouseEvent *event)
{
    if (onTap && event->button() == Qt::LeftButton && rect().contains(event->position().toPoint())) {
        const auto tap = onTap; // the tap may rebuild the screen and discard this area
        tap();
    }
    QFrame::mouseReleaseEvent(event);
}
