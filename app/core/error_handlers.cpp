/*
 * Turns exceptions into log text and writes them to the crash log and the debug console. Two paths
 * lead here from within: the terminate handler, which reports and then ends the process, and
 * spawnGuarded, whose wrapper coroutine catches what its task throws. Framework errors are handed
 * in by the caller.
 */
#include "core/error_handlers.h"

#include "core/debug_console.h"
#include "core/local_database.h"
#include "core/startup_log.h"

#include <SQLiteCpp/Exception.h>

#include <cstdlib>
#include <mutex>

QString exceptionText(std::exception_ptr error)
{
    if (!error)
        return QStringLiteral("unknown error");
    try {
        std::rethrow_exception(error);
    } catch (const std::exception &e) {
        return exceptionText(e);
    } catch (...) {
        return QStringLiteral("unknown error");
    }
}

QString exceptionText(const std::exception &error)
{
    return QString::fromUtf8(error.what());
}

// Rethrows to learn the type, since an exception_ptr cannot be inspected directly. Whatever is
// neither of the two database types gets the plain text.
QString exceptionText(std::exception_ptr error, DatabaseKindName kind)
{
    if (kind == DatabaseKindName::omitted || !error)
        return exceptionText(error);
    try {
        std::rethrow_exception(error);
    } catch (const SQLite::Exception &e) {
        return QStringLiteral("SQLiteException: ") + exceptionText(e);
    } catch (const DatabaseError &e) {
        return QStringLiteral("DatabaseError: ") + exceptionText(e);
    } catch (...) {
        return exceptionText(error);
    }
}

void onZoneError(const QString &error, const QString &stack)
{
    appendCrashLog(QStringLiteral("ZoneError: ") + error, stack);
    // Of the three handlers only this one marks the start-up log too, as the start-up itself runs
    // as a guarded coroutine.
    StartupLog::markError(QStringLiteral("ZoneError"), error, stack);
    debugConsole(QStringLiteral("ZoneError: ") + error);
}

bool onAsyncError(const QString &error, const QString &stack)
{
    appendCrashLog(QStringLiteral("AsyncError: ") + error, stack);
    debugConsole(QStringLiteral("AsyncError: ") + error);
    return true;
}

void onFrameworkError(const QString &exception, const QString &stack, const QString &context)
{
    QString line = QLatin1String(kFrameworkErrorTag) + QStringLiteral(": ") + exception;
    if (!context.isEmpty())
        line += QStringLiteral(" (") + context + QLatin1Char(')');
    appendCrashLog(line, stack);
    debugConsole(line);
}

namespace {

[[noreturn]] void terminateHandler()
{
    // std::terminate can also be called with no exception in flight; current_exception() is then
    // null and the text becomes "unknown error".
    onAsyncError(exceptionText(std::current_exception()), currentStackText());
    // A terminate handler must not return to its caller.
    std::abort();
}

// Takes the task by value, so the coroutine's own frame keeps it alive after spawnGuarded has
// returned.
QCoro::Task<> guarded(QCoro::Task<> task)
{
    try {
        co_await std::move(task);
    } catch (...) {
        onZoneError(exceptionText(std::current_exception()), currentStackText());
    }
}

} // namespace

void installErrorHandlers()
{
    static std::once_flag once;
    std::call_once(once, [] { std::set_terminate(terminateHandler); });
}

void spawnGuarded(QCoro::Task<> task)
{
    guarded(std::move(task));
}
