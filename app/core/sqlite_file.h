#pragma once
// Small helpers shared by the SQLite files of the core (settings box, local database).

#include <QString>

// Creates `path` empty with owner-only permissions (0600) when missing, and narrows an
// existing file to 0600. Session tokens rely on this on Linux. Throws std::runtime_error.
void ensurePrivateFile(const QString &path);
// Narrows an existing file to 0600; false when that failed.
bool makePrivate(const QString &path);
// Writes the file's data through to the disk (fdatasync); false when that failed.
bool syncFileData(const QString &path);
// Called before a database opens: SQLite's page cache then takes pages one by one as a database
// needs them, not a bulk of 20 (some 85 KiB) for every connection; the till's files are a few
// pages. Has no effect once SQLite has started.
void useSmallSqlitePageCaches();
