/*
 * Holds one logical screen size and turns design units into pixels by the ratio of that size to
 * the design size. The size starts from the primary screen and then follows tracked windows
 * through an event filter. The free functions read it at each call, so pixel values computed
 * earlier stay as they are until their owner recomputes them, for which changed() is the cue.
 */
#include "ui/screen_adapt.h"

#include <QEvent>
#include <QGuiApplication>
#include <QScreen>
#include <QWidget>

#include <algorithm>
#include <cmath>

namespace {
constexpr double kDesignWidth = 1024.0;
constexpr double kDesignHeight = 768.0;
}

ScreenAdapt &ScreenAdapt::instance()
{
    static ScreenAdapt adapt;
    return adapt;
}

ScreenAdapt::ScreenAdapt()
{
    if (auto *screen = QGuiApplication::primaryScreen())
        m_size = screen->availableSize();
    if (m_size.isEmpty())
        m_size = QSizeF(kDesignWidth, kDesignHeight);
}

void ScreenAdapt::setScreenSize(QSizeF size)
{
    // Refusing a side of zero or less keeps both factors above zero, and an equal size ends here,
    // so changed() tells of real changes.
    if (size.width() <= 0 || size.height() <= 0 || size == m_size)
        return;
    m_size = size;
    emit changed();
}

QSizeF ScreenAdapt::screenSize() const { return m_size; }

void ScreenAdapt::track(QWidget *window)
{
    if (!window)
        return;
    window->installEventFilter(this);
    if (window->width() > 0 && window->height() > 0)
        setScreenSize(window->size());
}

bool ScreenAdapt::eventFilter(QObject *watched, QEvent *event)
{
    if (event->type() == QEvent::Resize) {
        if (auto *widget = qobject_cast<QWidget *>(watched); widget && widget->isWindow())
            setScreenSize(widget->size());
    }
    return QObject::eventFilter(watched, event);
}

double ScreenAdapt::scaleWidth() const { return m_size.width() / kDesignWidth; }
double ScreenAdapt::scaleHeight() const { return m_size.height() / kDesignHeight; }
double ScreenAdapt::scaleText() const { return std::min(scaleWidth(), scaleHeight()); }

double w(double n) { return n * ScreenAdapt::instance().scaleWidth(); }
double h(double n) { return n * ScreenAdapt::instance().scaleHeight(); }
double r(double n) { return n * std::min(ScreenAdapt::instance().scaleWidth(), ScreenAdapt::instance().scaleHeight()); }
double sp(double n) { return n * ScreenAdapt::instance().scaleText(); }

int wpx(double n) { return static_cast<int>(std::lround(w(n))); }
int hpx(double n) { return static_cast<int>(std::lround(h(n))); }
// On 1280 x 720 the factors are 1.25 and 0.9375: wpx(100) gives 125, while rpx(100) takes the
// smaller one, 93.75, and rounds it to 94.
int rpx(double n) { return static_cast<int>(std::lround(r(n))); }
int sppx(double n) { return std::max(1, static_cast<int>(std::lround(sp(n)))); }
int px(double n) { return std::max(1, rpx(n)); }
int px(double n, double scale) { return std::max(1, static_cast<int>(std::lround(n * scale))); }
