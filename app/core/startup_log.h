#pragma once
// The three small logs that explain what happened on a till nobody can debug: "startup.log" in
// the data folder's "logs", "crash.log" beside the executable, and the in-memory ring of the
// server client's newest diagnostic lines. None of them ever throws into its caller.

#include <QString>
#include <QStringList>

#include <deque>
#include <optional>

class StartupLog {
public:
    // Opens the log once per process: empties a "startup.log" over 512 KiB, then writes the
    // "=== APP START pid=" record. Without a log folder the log stays off for the run.
    static void init();
    static void writeLine(const QString &text);
    static void mark(const QString &text);
    static void markError(const QString &text, std::optional<QString> error = std::nullopt,
                          std::optional<QString> stack = std::nullopt);

    static QString filePath(); // empty while the log is off
    static qint64 elapsedMs();

    // Tests: forget the initialised flag, the file and the stopwatch.
    static void resetForTesting();
};

inline constexpr qint64 kStartupLogMaxBytes = 512 * 1024;

// Creates the log folder when missing; empty when there is no log folder or it cannot be made.
QString ensureLogDir();

// Appends one entry to "crash.log" beside the executable.
void appendCrashLog(const QString &errorText, const std::optional<QString> &stack = std::nullopt);
QString crashLogPath();
// Tests: write crash entries into `dir` instead of the executable's folder (empty restores it).
void setCrashLogDirForTesting(const QString &dir);

// The newest 200 diagnostic lines of the server client, oldest first.
class DiagLog {
public:
    static constexpr int kCapacity = 200;
    static DiagLog &instance();

    void add(const QString &line);
    QString text() const;
    QStringList lines() const;
    bool isEmpty() const;
    void clear();

private:
    std::deque<QString> m_lines;
};

void diagLog(const QString &line);
