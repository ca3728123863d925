#pragma once
// The process-wide error handlers of an application instance. Each writes a crash entry to
// "crash.log" and a line to the debug console:
//   onFrameworkError  what escapes an event handler (AppApplication::notify)
//   onZoneError       what escapes a coroutine started through spawnGuarded (the start-up too)
//   onAsyncError      what reaches std::terminate (the last resort; the process then ends)

#include <QCoro/QCoroTask>

#include <QString>

#include <exception>

inline constexpr const char *kFrameworkErrorTag = "FrameworkError";

void onZoneError(const QString &error, const QString &stack);
bool onAsyncError(const QString &error, const QString &stack);
// `context` says what was under way ("while generating a PDF"); it follows the exception.
void onFrameworkError(const QString &exception, const QString &stack, const QString &context = {});

// Installs the terminate handler (once per process).
void installErrorHandlers();

// Runs a coroutine to its end without awaiting it; whatever escapes it reaches onZoneError.
void spawnGuarded(QCoro::Task<> task);

// The text of an exception for logs: its what(), or "unknown error".
QString exceptionText(std::exception_ptr error);
QString exceptionText(const std::exception &error);

// Whether exceptionText names the kind of a database failure before its text ("DatabaseError: ",
// "SQLiteException: "): the start-up failure window tells by it that the local data file is the problem.
enum class DatabaseKindName { omitted, named };
QString exceptionText(std::exception_ptr error, DatabaseKindName kind);
