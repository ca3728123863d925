/*
 * Wraps a repeating QTimer in an object that stops it when destroyed, and lets a caller's factory
 * take its place.
 */
#include "core/ticker.h"

#include <QTimer>

namespace {

class QtTicker final : public Ticker {
public:
    QtTicker(std::chrono::milliseconds period, std::function<void()> tick) : m_timer(new QTimer)
    {
        m_timer->setInterval(period);
        // The timer is also the context of the connection, so the callback goes with it.
        QObject::connect(m_timer, &QTimer::timeout, m_timer, std::move(tick));
        m_timer->start();
    }
    // The tick itself may end the countdown: the timer goes once its signal has returned.
    ~QtTicker() override
    {
        m_timer->stop();
        m_timer->deleteLater();
    }

private:
    // Has no parent: the destructor disposes of it, through the event loop.
    QTimer *m_timer;
};

} // namespace

std::unique_ptr<Ticker> startQtTicker(std::chrono::milliseconds period, std::function<void()> tick)
{
    return std::make_unique<QtTicker>(period, std::move(tick));
}

std::unique_ptr<Ticker> startTicker(const TickerFactory &factory, std::chrono::milliseconds period, std::function<void()> tick)
{
    return factory ? factory(period, std::move(tick)) : startQtTicker(period, std::move(tick));
}
