#pragma once
// Injectable time. Everything that stamps or compares wall-clock time asks Clock::current(), so
// a test can say "now is 2025-03-07 08:15:02.518394" with a ManualClock.

#include <QDateTime>
#include <QString>
#include <QtGlobal>

class Clock {
public:
    virtual ~Clock() = default;
    // Microseconds since the Unix epoch (UTC).
    virtual qint64 nowMicros() const = 0;

    qint64 nowMillis() const;
    QDateTime now() const; // local time, millisecond precision

    static Clock &system();
    // The process-wide clock in use: the system clock unless a test installed another.
    static Clock &current();
    static void setCurrent(Clock *clock); // nullptr restores the system clock
};

class ManualClock : public Clock {
public:
    explicit ManualClock(qint64 micros = 0) : m_micros(micros) {}
    qint64 nowMicros() const override { return m_micros; }
    void setMicros(qint64 micros) { m_micros = micros; }
    void setLocal(const QDateTime &local, int extraMicros = 0);
    void advanceMillis(qint64 ms) { m_micros += ms * 1000; }

private:
    qint64 m_micros;
};

// Installs a clock as Clock::current() for the life of the guard.
class ScopedClock {
public:
    explicit ScopedClock(Clock &clock) { Clock::setCurrent(&clock); }
    ~ScopedClock() { Clock::setCurrent(nullptr); }
    ScopedClock(const ScopedClock &) = delete;
    ScopedClock &operator=(const ScopedClock &) = delete;
};

// Local time in ISO 8601 with "T", milliseconds, microseconds only when they are not zero, and
// no zone: 2025-03-07T08:15:02.518 or 2025-03-07T08:15:02.518394.
QString formatLocalIsoMicros(qint64 microsSinceEpoch);
QString nowLocalIso(); // the current clock's time in that form
