/*
 * Counts running closing work under a mutex and lets the end of the process wait on a condition
 * variable until the count is zero or the deadline passes. The UI thread raises the count before
 * handing work over, the worker lowers it, and the exit functions wait before they end the
 * process.
 */
#include "core/process_end.h"

#include "core/debug_console.h"

#include <QCoreApplication>

#include <algorithm>
#include <condition_variable>
#include <cstdlib>
#include <mutex>

#ifdef Q_OS_WIN
#include <windows.h>
#endif

namespace {

using SteadyClock = std::chrono::steady_clock;

// The mutex guards all other fields. The times mean something only while running is above zero.
struct ClosingWork {
    std::mutex lock;
    std::condition_variable over;
    int running = 0;
    SteadyClock::time_point started;
    SteadyClock::time_point deadline;
};

ClosingWork &closingWork()
{
    static ClosingWork work;
    return work;
}

// Measured on the steady clock, so a change of the system time neither shortens nor stretches the
// wait.
qint64 msSince(SteadyClock::time_point from)
{
    return std::chrono::duration_cast<std::chrono::milliseconds>(SteadyClock::now() - from).count();
}

} // namespace

void closingWorkStarted(std::chrono::milliseconds limit)
{
    ClosingWork &w = closingWork();
    const std::lock_guard guard(w.lock);
    const SteadyClock::time_point now = SteadyClock::now();
    // Only the first of overlapping works sets the start, so the reported duration covers them
    // all.
    if (w.running++ == 0)
        w.started = now;
    // A later start can extend the deadline but not shorten it: with 8000 ms from time 0, a start
    // at 1000 with 2000 ms leaves it at 8000.
    w.deadline = std::max(w.deadline, now + limit);
}

void closingWorkFinished()
{
    ClosingWork &w = closingWork();
    {
        const std::lock_guard guard(w.lock);
        // A surplus call leaves the count at zero; a negative one would keep waiters from ever
        // seeing zero.
        if (w.running > 0)
            --w.running;
    }
    w.over.notify_all();
}

bool waitForClosingWork()
{
    ClosingWork &w = closingWork();
    std::unique_lock guard(w.lock);
    if (w.running == 0)
        return true;
    const qint64 ran = msSince(w.started);
    // Clamped for the message when the deadline has passed. Started at 0 with 8000 ms and waited
    // for at 3000, it reports 3000 run and 5000 left.
    const qint64 left = std::max<qint64>(
        0, std::chrono::duration_cast<std::chrono::milliseconds>(w.deadline - SteadyClock::now()).count());
    // Released while logging, so the worker can report its end meanwhile.
    guard.unlock();
    debugConsole(QStringLiteral("0xZIRO3: closing the database is still running after %1 ms; the process ends once it "
                                "is done (at most %2 ms more)")
                     .arg(ran)
                     .arg(left));
    guard.lock();
    // The condition is tested before sleeping, so an end that came during the logging is not
    // missed.
    const bool over = w.over.wait_until(guard, w.deadline, [&w] { return w.running == 0; });
    const qint64 total = msSince(w.started);
    guard.unlock();
    if (over)
        debugConsole(QStringLiteral("0xZIRO3: closing the database finished after %1 ms").arg(total));
    else
        debugConsole(QStringLiteral("0xZIRO3: closing the database did not finish within %1 ms; the process ends "
                                    "without it")
                         .arg(total));
    return over;
}

void endProcessAfterClose(int code, const std::function<void(int)> &exit)
{
    (void)waitForClosingWork();
    if (exit) {
        exit(code);
        return;
    }
#ifdef Q_OS_WIN
    TerminateProcess(GetCurrentProcess(), static_cast<UINT>(code));
#endif
    // Skips static destructors and atexit handlers.
    std::_Exit(code);
}

void endProcessWhenEventLoopEnds(int code, std::function<void(int)> exit)
{
    QCoreApplication *app = QCoreApplication::instance();
    if (!app)
        return;
#ifndef Q_OS_WIN
    // Elsewhere the program returns from its event loop as usual; the close is waited for.
    if (!exit)
        exit = [](int) {};
#endif
    // With the application as context object, the connection goes when it does.
    QObject::connect(app, &QCoreApplication::aboutToQuit, app,
                     [code, exit = std::move(exit)] { endProcessAfterClose(code, exit); });
}
