/*
 * Writes diagnostic lines to standard output and hands each to the installed sink, if there is
 * one. A mutex guards the output and the sink, which DebugConsoleCapture swaps in and later
 * restores. currentStackText() works apart from these and returns an empty text without glibc.
 */
#include "core/debug_console.h"

#include <QByteArray>
#include <QStringList>

#include <cstdio>
#include <exception>
#include <mutex>

#if defined(__GLIBC__)
#include <execinfo.h>
#include <cstdlib>
#endif

namespace {
std::mutex g_mutex;
std::function<void(const QString &)> g_sink;
} // namespace

void debugConsole(const QString &line)
{
    try {
        QByteArray bytes = line.toUtf8();
        bytes.append('\n');
        std::function<void(const QString &)> sink;
        {
            std::lock_guard lock(g_mutex);
            std::fwrite(bytes.constData(), 1, static_cast<size_t>(bytes.size()), stdout);
            std::fflush(stdout);
            // Copied so that it can run after the lock is released; a sink that itself calls
            // debugConsole would otherwise block on the mutex.
            sink = g_sink;
        }
        if (sink)
            sink(line);
    } catch (const std::exception &e) {
        // The console never raises into its callers; its own failure goes to standard error.
        std::fprintf(stderr, "debugConsole failed: %s\n", e.what());
    } catch (...) {
        std::fputs("debugConsole failed: unknown error\n", stderr);
    }
}

QString currentStackText()
{
#if defined(__GLIBC__)
    void *frames[64];
    const int n = ::backtrace(frames, 64);
    char **symbols = ::backtrace_symbols(frames, n);
    if (!symbols)
        return {};
    QStringList lines;
    for (int i = 1; i < n; ++i) // leave out this function itself
        lines << QString::fromLocal8Bit(symbols[i]);
    // backtrace_symbols allocates one block, so only the array is freed, not its strings.
    std::free(symbols);
    return lines.join(QLatin1Char('\n'));
#else
    return {};
#endif
}

DebugConsoleCapture::DebugConsoleCapture(std::function<void(const QString &)> sink)
{
    std::lock_guard lock(g_mutex);
    m_previous = std::move(g_sink);
    g_sink = std::move(sink);
}

DebugConsoleCapture::~DebugConsoleCapture()
{
    std::lock_guard lock(g_mutex);
    // Nested captures must end in reverse order, or this puts back the wrong sink.
    g_sink = std::move(m_previous);
}
