/*
 * Appends timestamped lines to a startup log and a crash log, and keeps recent diagnostic lines in
 * memory. StartupLog::init picks the file and stores its path in one shared state; until that has
 * succeeded writeLine returns without writing, so init must come first. The mark methods add the
 * elapsed time, write through writeLine and copy the text to the debug console. The crash log
 * needs no init, because it works out its path at each write.
 */
#include "core/startup_log.h"

#include "core/clock.h"
#include "core/debug_console.h"
#include "core/error_handlers.h"
#include "core/folders.h"

#include <QCoreApplication>
#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QFileInfo>

#include <exception>

namespace {

struct StartupLogState {
    bool initialised = false;
    QString file;
    QElapsedTimer stopwatch;
};

StartupLogState &state()
{
    static StartupLogState s;
    return s;
}

QString g_crashDirOverride;

// Opens, appends and closes on each call, so no handle stays open between lines and a line has
// been handed to the system before the call returns. True needs the full byte count and a
// successful flush.
bool appendBytes(const QString &path, const QByteArray &bytes)
{
    QFile f(path);
    if (!f.open(QIODevice::WriteOnly | QIODevice::Append))
        return false;
    const bool ok = f.write(bytes) == bytes.size() && f.flush();
    f.close();
    return ok;
}

// A failure of the logs themselves goes to the console, which never throws.
void reportLogFailure(const char *step)
{
    debugConsole(QLatin1String(step) + QStringLiteral(" failed: ") + exceptionText(std::current_exception()));
}

} // namespace

QString ensureLogDir()
{
    const QString dir = logDirPath();
    if (dir.isEmpty())
        return {};
    try {
        if (!QDir().mkpath(dir))
            throw std::runtime_error("cannot create " + dir.toStdString());
        return dir;
    } catch (const std::exception &e) {
        debugConsole(QStringLiteral("0xSL2: ensureLogDir failed: ") + exceptionText(e));
        return {};
    }
}

void StartupLog::init()
{
    auto &s = state();
    if (s.initialised)
        return;
    // Set before the folder is tried, so a failed attempt is not repeated by a later call.
    s.initialised = true;
    const QString dir = ensureLogDir();
    if (dir.isEmpty())
        return;
    try {
        const QString path = dir + QStringLiteral("/startup.log");
        QFileInfo info(path);
        // Opening with Truncate is what empties the file; a log of exactly 524288 bytes is still
        // kept, one of 524289 is not.
        if (info.exists() && info.size() > kStartupLogMaxBytes) {
            QFile f(path);
            if (!f.open(QIODevice::WriteOnly | QIODevice::Truncate))
                throw std::runtime_error("cannot empty " + path.toStdString() + ": "
                                         + f.errorString().toStdString());
        }
        // Must be set before the first record, since writeLine drops lines while the path is
        // empty.
        s.file = path;
        writeLine(QStringLiteral("=== APP START pid=%1 ===").arg(QCoreApplication::applicationPid()));
    } catch (const std::exception &e) {
        debugConsole(QStringLiteral("0xSL1: StartupLog init failed: ") + exceptionText(e));
    }
}

void StartupLog::writeLine(const QString &text)
{
    try {
        const auto &s = state();
        if (s.file.isEmpty())
            return;
        appendBytes(s.file, (nowLocalIso() + QLatin1Char(' ') + text + QLatin1Char('\n')).toUtf8());
    } catch (...) {
        reportLogFailure("StartupLog write");
    }
}

// The first call starts the stopwatch and so returns about 0; times count from that call, not from
// init.
qint64 StartupLog::elapsedMs()
{
    auto &s = state();
    if (!s.stopwatch.isValid())
        s.stopwatch.start();
    return s.stopwatch.elapsed();
}

void StartupLog::mark(const QString &text)
{
    try {
        writeLine(QStringLiteral("[+%1ms] ").arg(elapsedMs()) + text);
        debugConsole(QStringLiteral("[startup] ") + text);
    } catch (...) {
        reportLogFailure("StartupLog mark");
    }
}

// The error joins the text on one line, as in "[+120ms] !! db | locked", while the stack becomes a
// record of its own with its own time. The console gets no stack.
void StartupLog::markError(const QString &text, std::optional<QString> error,
                           std::optional<QString> stack)
{
    try {
        const QString suffix = error ? QStringLiteral(" | ") + *error : QString();
        writeLine(QStringLiteral("[+%1ms] !! ").arg(elapsedMs()) + text + suffix);
        if (stack)
            writeLine(*stack);
        debugConsole(QStringLiteral("[startup] !! ") + text + suffix);
    } catch (...) {
        reportLogFailure("StartupLog markError");
    }
}

QString StartupLog::filePath()
{
    return state().file;
}

void StartupLog::resetForTesting()
{
    state() = StartupLogState{};
}

QString crashLogPath()
{
    const QString dir = g_crashDirOverride.isEmpty() ? executableDirPath() : g_crashDirOverride;
    return dir + QStringLiteral("/crash.log");
}

void setCrashLogDirForTesting(const QString &dir)
{
    g_crashDirOverride = dir;
}

void appendCrashLog(const QString &errorText, const std::optional<QString> &stack)
{
    try {
        // Without a stack its line stays empty, so entries keep the same layout down to the row of
        // 60 equals signs.
        const QString entry = QLatin1Char('[') + nowLocalIso() + QStringLiteral("]\n") + errorText
            + QLatin1Char('\n') + stack.value_or(QString()) + QLatin1Char('\n')
            + QString(60, QLatin1Char('=')) + QLatin1Char('\n');
        appendBytes(crashLogPath(), entry.toUtf8());
    } catch (...) {
        reportLogFailure("crash log write");
    }
}

DiagLog &DiagLog::instance()
{
    static DiagLog log;
    return log;
}

void DiagLog::add(const QString &line)
{
    m_lines.push_back(line);
    // The 201st line pushes out the first.
    while (m_lines.size() > static_cast<size_t>(kCapacity))
        m_lines.pop_front();
}

QStringList DiagLog::lines() const
{
    return QStringList(m_lines.begin(), m_lines.end());
}

QString DiagLog::text() const
{
    return lines().join(QLatin1Char('\n'));
}

bool DiagLog::isEmpty() const
{
    return m_lines.empty();
}

void DiagLog::clear()
{
    m_lines.clear();
}

void diagLog(const QString &line)
{
    DiagLog::instance().add(line);
}
