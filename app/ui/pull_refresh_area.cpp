/*
 * Watches the viewport's mouse and wheel events for a pull beyond the top and calls onRefresh,
 * while the scroll area still receives each event.
 */
#include "ui/pull_refresh_area.h"

#include "ui/screen_adapt.h"

#include <QEvent>
#include <QMouseEvent>
#include <QScrollBar>
#include <QWheelEvent>

PullRefreshArea::PullRefreshArea(QWidget *parent) : QScrollArea(parent)
{
    setWidgetResizable(true);
    setFrameShape(QFrame::NoFrame);
}

void PullRefreshArea::triggerRefresh()
{
    if (onRefresh)
        onRefresh();
}

bool PullRefreshArea::viewportEvent(QEvent *event)
{
    const bool atTop = verticalScrollBar()->value() <= verticalScrollBar()->minimum();
    switch (event->type()) {
    case QEvent::MouseButtonPress:
        m_pressY = static_cast<QMouseEvent *>(event)->position().toPoint().y();
        // A drag counts only if the list was already at its top when pressed, so scrolling up to
        // the top does not reload by itself.
        m_armed = atTop;
        break;
    case QEvent::MouseMove:
        if (m_armed && m_pressY >= 0 && static_cast<QMouseEvent *>(event)->position().y() - m_pressY > hpx(60)) {
            // Disarmed before the callback, so one long drag reloads once; the next needs a new
            // press.
            m_armed = false;
            triggerRefresh();
        }
        break;
    case QEvent::MouseButtonRelease:
        m_pressY = -1;
        m_armed = false;
        break;
    case QEvent::Wheel: {
        const int dy = static_cast<QWheelEvent *>(event)->angleDelta().y();
        if (atTop && dy > 0) {
            // Three notches up against the top count as a pull.
            m_wheelAtTop += dy;
            // A notch is 120 units, so three make 360; smaller touchpad steps add up to the same
            // sum.
            if (m_wheelAtTop >= 360) {
                m_wheelAtTop = 0;
                triggerRefresh();
            }
        } else {
            // Turning down or leaving the top starts the count again.
            m_wheelAtTop = 0;
        }
        break;
    }
    default:
        break;
    }
    return QScrollArea::viewportEvent(event);
}
