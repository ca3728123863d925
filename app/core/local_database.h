#pragma once
// The till's local database: an SQLite file in the application-support folder holding the
// session tokens, the remembered login, the selected shop and the photo upload queue.
//
// Opening takes an OS lock on "<file>.lock" (a second open, in this or another process,
// fails), runs a quick integrity check so damage shows at open, and creates the tables.
// openDatabase() is the guarded open of the start-up: two attempts 800 ms apart, then
// quarantine of a damaged file and restore from the ".bak" snapshot, else an empty database.
// Every file it creates is owner-only (0600) on Linux.

#include <QDateTime>
#include <QString>

#include <QCoro/QCoroTask>

#include <chrono>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <stdexcept>
#include <vector>

namespace SQLite {
class Database;
}

inline constexpr const char *kDatabaseFileName = "default.sqlite";

class DatabaseError : public std::runtime_error {
public:
    using std::runtime_error::runtime_error;
};

// Thrown when the lock file is held by another open of the same database.
class DatabaseLockedError : public DatabaseError {
public:
    using DatabaseError::DatabaseError;
};

class LocalDatabase {
public:
    // openLocalDatabase: opens (creating when missing) the database in `folder`.
    static std::unique_ptr<LocalDatabase> open(const QString &folder);
    ~LocalDatabase();
    LocalDatabase(const LocalDatabase &) = delete;
    LocalDatabase &operator=(const LocalDatabase &) = delete;

    // Closes the connection and releases the lock; later use throws DatabaseError.
    void close();
    bool isOpen() const;
    const QString &folder() const { return m_folder; }
    QString filePath() const;

    // The open connection, for the collections below. Throws DatabaseError when closed.
    // Statements made on it must be gone before close() (SQLite refuses to close otherwise).
    SQLite::Database &sql();

    // Held by every collection operation and by close(), so that a close from another thread
    // never meets a statement in flight.
    std::unique_lock<std::recursive_mutex> lock() const;

private:
    LocalDatabase() = default;
    mutable std::recursive_mutex m_mutex;
    struct Impl;
    std::unique_ptr<Impl> m_impl;
    QString m_folder;
};

// ---- collections (records read back as local time; stored as UTC microseconds)

struct TokenBox {
    std::optional<QString> accessToken;
    std::optional<QString> refreshToken;
};

struct AccountBox {
    std::optional<QString> phone;
    std::optional<QDateTime> expireAt;
};

struct CurrentShopBox {
    std::optional<QString> shopJson;
};

struct IntakeQueueBox {
    qint64 id = 0; // assigned on insert
    QString orderId;
    QString orderLineId;
    QString localPath;
    QDateTime createdAt;
};

// A collection of at most one record with id 1: a write replaces it, clear deletes it.
template <class Box> class SingleRecordCollection {
public:
    explicit SingleRecordCollection(LocalDatabase &db) : m_db(&db) {}
    std::optional<Box> get() const;
    void put(const Box &record); // one write transaction
    void clear();

private:
    LocalDatabase *m_db;
};

SingleRecordCollection<TokenBox> tokenCollection(LocalDatabase &db);
SingleRecordCollection<AccountBox> accountCollection(LocalDatabase &db);
SingleRecordCollection<CurrentShopBox> currentShopCollection(LocalDatabase &db);

template <class Box> std::optional<Box> singleRecord(const SingleRecordCollection<Box> &c)
{
    return c.get();
}

class IntakeQueueCollection {
public:
    explicit IntakeQueueCollection(LocalDatabase &db) : m_db(&db) {}
    qint64 add(const IntakeQueueBox &record); // returns the new id
    std::optional<IntakeQueueBox> get(qint64 id) const;
    // Oldest first (by createdAt, then id); limit < 0 means all.
    std::vector<IntakeQueueBox> byCreatedAt(int limit = -1) const;
    bool remove(qint64 id);
    void removeAll(const std::vector<qint64> &ids); // one write transaction
    qint64 count() const;
    void clear();

private:
    LocalDatabase *m_db;
};

IntakeQueueCollection intakeQueueCollection(LocalDatabase &db);

// ---- start-up open, repair and snapshot

struct DatabaseOpenOptions {
    QString folder; // empty: the application-support folder
    std::chrono::milliseconds retryDelay{800};
    // Replaces LocalDatabase::open for the attempts (tests inject failures).
    std::function<std::unique_ptr<LocalDatabase>(const QString &folder)> opener;
    // The snapshot after the open is written on a thread of its own, so that the open returns
    // without waiting for its copy to reach the disk (the start-up's first frame).
    bool snapshotInBackground = false;
};

// The guarded open of the start-up; throws (with the original error) when it cannot give a
// database, which the start-up turns into the fallback window.
QCoro::Task<std::unique_ptr<LocalDatabase>> openDatabase(DatabaseOpenOptions options = {});

// True when this start had to build an empty database after a damaged one.
bool databaseRebuilt();
// The folder openDatabase worked in (empty before it ran).
QString databaseFolder();

// Consistent copy (SQLite backup) to ".bak.tmp", renamed over ".bak". Never throws. One
// snapshot is written at a time: a second waits for the first.
void snapshotDatabase();
// Waits for the snapshot that an open wrote in the background, when one runs.
void waitForBackgroundSnapshot();
// Closes the database, then writes the snapshot.
void closeDatabase(LocalDatabase &db);
void restoreSnapshot(const QString &folder);

bool isCorruptionError(const std::exception &error);
bool isCorruptionErrorText(const QString &text);

void logCorruptFingerprint(const QString &folder);
QString quarantineCorruptDatabase(const QString &folder);
void pruneCorruptBackups(const QString &folder, const QString &newFolder);

// "corrupt-" + local time stamp cut to seconds, ":" and "." as "-".
QString quarantineFolderName(qint64 microsSinceEpoch);

// Tests: forget the process-wide folder and the rebuilt flag.
void resetDatabaseStateForTesting();
// Runs on the background snapshot's thread before it copies (tests hold it up with it).
void setBackgroundSnapshotGateForTesting(std::function<void()> gate);
