/*
 * Supplies the current time through a replaceable clock and formats it as local text. current()
 * returns the installed clock or else the system one, and nowMillis(), now() and nowLocalIso() all
 * derive from a clock's nowMicros(). An installed clock is not owned, so it must outlive its use
 * here.
 */
#include "core/clock.h"

#include <atomic>
#include <chrono>
#include <ctime>

namespace {

class SystemClock : public Clock {
public:
    qint64 nowMicros() const override
    {
        using namespace std::chrono;
        return duration_cast<microseconds>(system_clock::now().time_since_epoch()).count();
    }
};

std::atomic<Clock *> g_current{nullptr};

} // namespace

qint64 Clock::nowMillis() const
{
    const qint64 us = nowMicros();
    // Rounds down on both sides of the epoch: -1 microsecond gives -1 millisecond, where plain
    // division would give 0.
    return us >= 0 ? us / 1000 : -((-us + 999) / 1000);
}

QDateTime Clock::now() const
{
    return QDateTime::fromMSecsSinceEpoch(nowMillis());
}

Clock &Clock::system()
{
    static SystemClock clock;
    return clock;
}

Clock &Clock::current()
{
    Clock *c = g_current.load();
    return c ? *c : system();
}

void Clock::setCurrent(Clock *clock)
{
    g_current.store(clock);
}

void ManualClock::setLocal(const QDateTime &local, int extraMicros)
{
    m_micros = local.toMSecsSinceEpoch() * 1000 + extraMicros;
}

QString formatLocalIsoMicros(qint64 micros)
{
    qint64 secs = micros / 1000000;
    qint64 rest = micros % 1000000;
    // Borrows from the second before when the remainder is negative, so -1 becomes second -1 with
    // 999999 microseconds.
    if (rest < 0) {
        rest += 1000000;
        --secs;
    }
    const std::time_t t = static_cast<std::time_t>(secs);
    std::tm tm{};
#if defined(_WIN32)
    localtime_s(&tm, &t);
#else
    localtime_r(&t, &tm);
#endif
    char buf[64];
    std::strftime(buf, sizeof buf, "%Y-%m-%dT%H:%M:%S", &tm);
    QString text = QString::fromLatin1(buf);
    const int ms = static_cast<int>(rest / 1000);
    const int us = static_cast<int>(rest % 1000);
    text += QStringLiteral(".%1").arg(ms, 3, 10, QLatin1Char('0'));
    if (us != 0)
        text += QStringLiteral("%1").arg(us, 3, 10, QLatin1Char('0'));
    return text;
}

QString nowLocalIso()
{
    return formatLocalIsoMicros(Clock::current().nowMicros());
}
