/*
 * Keeps token, account and shop records and a photo queue in one SQLite file, and repairs that
 * file when it is damaged. openDatabase() tries twice to open it, then for corruption moves the
 * files aside, tries the ".bak" snapshot and at last builds an empty database; after each success
 * a new snapshot is taken. LocalDatabase owns the OS lock and the connection, and the collections
 * take its recursive mutex before they call sql(). closeDatabase() closes first and copies
 * afterwards. The folder, the rebuilt flag and the background copy are process-wide state.
 */
#include "core/local_database.h"

#include "core/clock.h"
#include "core/debug_console.h"
#include "core/device_identity.h"
#include "core/error_handlers.h"
#include "core/folders.h"
#include "core/sqlite_file.h"
#include "core/startup_log.h"

#include <SQLiteCpp/Backup.h>
#include <SQLiteCpp/Database.h>
#include <SQLiteCpp/Exception.h>
#include <SQLiteCpp/Statement.h>
#include <SQLiteCpp/Transaction.h>

#include <sqlite3.h>

#include <QCoro/QCoroTimer>

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QTimer>

#include <algorithm>
#include <filesystem>
#include <future>
#include <mutex>

#if !defined(_WIN32)
#include <cerrno>
#include <cstring>
#include <fcntl.h>
#include <sys/file.h>
#include <unistd.h>
#else
#include <windows.h>
#include <io.h>
#endif

namespace fs = std::filesystem;

namespace {

QString g_folder;
// True after a start that ended in building an empty database; a restored snapshot leaves it
// false.
bool g_rebuilt = false;
// The start's snapshot and the close's may run on two threads; the copy is one at a time.
std::mutex g_snapshotMutex;
std::future<void> g_backgroundSnapshot;
std::function<void()> g_snapshotGate;

QString dbPath(const QString &folder)
{
    return folder + QLatin1Char('/') + QLatin1String(kDatabaseFileName);
}

fs::path toFs(const QString &p)
{
    return fs::path(p.toStdU16String());
}

// An exclusive OS lock on "<db>.lock", held for as long as the database is open. flock locks
// belong to the open file, so a second open in the same process is refused as well.
class DatabaseLock {
public:
    explicit DatabaseLock(const QString &path)
    {
#if !defined(_WIN32)
        const QByteArray native = QFile::encodeName(path);
        // O_CLOEXEC keeps a child process from inheriting the descriptor, which could otherwise
        // hold the lock after this process has died.
        m_fd = ::open(native.constData(), O_RDWR | O_CREAT | O_CLOEXEC, 0600);
        if (m_fd < 0)
            throw DatabaseError("cannot open lock file " + path.toStdString() + ": " + std::strerror(errno));
        if (::flock(m_fd, LOCK_EX | LOCK_NB) != 0) {
            const int err = errno;
            ::close(m_fd);
            m_fd = -1;
            if (err == EWOULDBLOCK)
                throw DatabaseLockedError("database is already open (lock held): " + path.toStdString());
            throw DatabaseError("cannot lock " + path.toStdString() + ": " + std::strerror(err));
        }
#else
        m_handle = ::CreateFileW(reinterpret_cast<LPCWSTR>(path.utf16()), GENERIC_READ | GENERIC_WRITE,
                                 FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE, nullptr, OPEN_ALWAYS,
                                 FILE_ATTRIBUTE_NORMAL, nullptr);
        if (m_handle == INVALID_HANDLE_VALUE)
            throw DatabaseError("cannot open lock file " + path.toStdString());
        OVERLAPPED ov{};
        if (!::LockFileEx(m_handle, LOCKFILE_EXCLUSIVE_LOCK | LOCKFILE_FAIL_IMMEDIATELY, 0, 1, 0, &ov)) {
            ::CloseHandle(m_handle);
            m_handle = INVALID_HANDLE_VALUE;
            throw DatabaseLockedError("database is already open (lock held): " + path.toStdString());
        }
#endif
    }
    ~DatabaseLock()
    {
#if !defined(_WIN32)
        if (m_fd >= 0) {
            ::flock(m_fd, LOCK_UN);
            ::close(m_fd);
        }
#else
        if (m_handle != INVALID_HANDLE_VALUE)
            ::CloseHandle(m_handle);
#endif
    }
    DatabaseLock(const DatabaseLock &) = delete;
    DatabaseLock &operator=(const DatabaseLock &) = delete;

private:
#if !defined(_WIN32)
    int m_fd = -1;
#else
    HANDLE m_handle = INVALID_HANDLE_VALUE;
#endif
};

// Runs at each open and changes nothing when the tables are there. IF NOT EXISTS leaves an
// existing table as it is, so a column added to this text alone would not reach databases already
// on disk. CHECK (id = 1) keeps the first three tables to one row. The transaction makes the
// schema appear whole or not at all.
void createSchema(SQLite::Database &db)
{
    SQLite::Transaction tx(db);
    db.exec("CREATE TABLE IF NOT EXISTS token_box (id INTEGER PRIMARY KEY CHECK (id = 1), "
            "access_token TEXT, refresh_token TEXT)");
    db.exec("CREATE TABLE IF NOT EXISTS account_box (id INTEGER PRIMARY KEY CHECK (id = 1), "
            "phone TEXT, expire_at INTEGER)");
    db.exec("CREATE TABLE IF NOT EXISTS current_shop_box (id INTEGER PRIMARY KEY CHECK (id = 1), "
            "shop_json TEXT)");
    db.exec("CREATE TABLE IF NOT EXISTS intake_queue_box (id INTEGER PRIMARY KEY AUTOINCREMENT, "
            "order_id TEXT NOT NULL DEFAULT '', order_line_id TEXT NOT NULL DEFAULT '', "
            "local_path TEXT NOT NULL DEFAULT '', created_at INTEGER NOT NULL)");
    db.exec("CREATE INDEX IF NOT EXISTS intake_queue_box_created_at ON intake_queue_box (created_at)");
    tx.commit();
}

// Stored times are microseconds but carry milliseconds only: fromMicros() cuts the rest, so
// 1234567 reads back as 1234 ms.
qint64 toMicros(const QDateTime &t)
{
    return t.toMSecsSinceEpoch() * 1000;
}

QDateTime fromMicros(qint64 us)
{
    return QDateTime::fromMSecsSinceEpoch(us / 1000);
}

std::optional<QString> optText(const SQLite::Column &c)
{
    if (c.isNull())
        return std::nullopt;
    return QString::fromStdString(c.getString());
}

void bindOpt(SQLite::Statement &q, int index, const std::optional<QString> &v)
{
    if (v)
        q.bind(index, v->toStdString());
    else
        q.bind(index);
}

} // namespace

// ---- LocalDatabase

struct LocalDatabase::Impl {
    // Declared before db so that it is destroyed after it: the connection closes while the lock is
    // still held.
    std::unique_ptr<DatabaseLock> lock;
    std::unique_ptr<SQLite::Database> db;
};

// Takes the lock before it touches the database file, checks the file, then creates the tables. If
// a step throws, the local connection is destroyed before self, so the lock goes last and a later
// attempt can take it again.
std::unique_ptr<LocalDatabase> LocalDatabase::open(const QString &folder)
{
    if (!QDir().mkpath(folder))
        throw DatabaseError("cannot create database folder " + folder.toStdString());
    std::unique_ptr<LocalDatabase> self(new LocalDatabase);
    self->m_folder = QDir::cleanPath(folder);
    self->m_impl = std::make_unique<Impl>();
    const QString path = dbPath(self->m_folder);
    self->m_impl->lock = std::make_unique<DatabaseLock>(path + QStringLiteral(".lock"));
    useSmallSqlitePageCaches();
    ensurePrivateFile(path);
    // Without OPEN_CREATE SQLite makes no file, so it must exist by now; an empty file is a valid
    // empty database.
    auto db = std::make_unique<SQLite::Database>(path.toStdString(), SQLite::OPEN_READWRITE);
    db->setBusyTimeout(3000);
    {
        // quick_check yields the single row "ok" or rows that describe problems. The message
        // thrown below must keep the words "database disk image is malformed":
        // isCorruptionErrorText() looks for them, and without them openDatabase() would rethrow
        // instead of repairing. The braces end the statement before the schema is written.
        SQLite::Statement check(*db, "PRAGMA quick_check");
        QStringList problems;
        while (check.executeStep()) {
            const std::string row = check.getColumn(0).getString();
            if (row != "ok")
                problems << QString::fromStdString(row);
        }
        if (!problems.isEmpty())
            throw DatabaseError("database disk image is malformed (quick_check: "
                                + problems.join(QStringLiteral("; ")).left(400).toStdString() + ")");
    }
    // Each commit waits for the data to be synced to disk, so that a committed record outlives a
    // power cut.
    db->exec("PRAGMA synchronous=FULL");
    createSchema(*db);
    self->m_impl->db = std::move(db);
    return self;
}

LocalDatabase::~LocalDatabase()
{
    close();
}

void LocalDatabase::close()
{
    // Waits for a read or write of another thread (the close on exit runs on a worker) to end:
    // SQLite refuses to close under a live statement.
    const std::lock_guard<std::recursive_mutex> guard(m_mutex);
    if (!m_impl)
        return;
    m_impl->db.reset(); // SQLite finishes the open transaction's journal before closing
    m_impl->lock.reset();
}

// Hold this around several calls that belong together. The mutex is recursive because each
// collection method locks it again on the same thread.
std::unique_lock<std::recursive_mutex> LocalDatabase::lock() const
{
    return std::unique_lock<std::recursive_mutex>(m_mutex);
}

bool LocalDatabase::isOpen() const
{
    return m_impl && m_impl->db;
}

QString LocalDatabase::filePath() const
{
    return dbPath(m_folder);
}

// Does not lock by itself. Call it with lock() held, or a close() on another thread can destroy
// the connection while the reference is in use.
SQLite::Database &LocalDatabase::sql()
{
    if (!isOpen())
        throw DatabaseError("local database is closed");
    return *m_impl->db;
}

// ---- single-record collections

template <> std::optional<TokenBox> SingleRecordCollection<TokenBox>::get() const
{
    // Declared first so that it is released last, after the statement is finalised; the other
    // methods keep the same order.
    const auto guard = m_db->lock();
    SQLite::Statement q(m_db->sql(), "SELECT access_token, refresh_token FROM token_box WHERE id = 1");
    if (!q.executeStep())
        return std::nullopt;
    return TokenBox{optText(q.getColumn(0)), optText(q.getColumn(1))};
}

// Replaces the whole row: a field left unset in r is stored as NULL, and the earlier value is
// lost. If anything throws before commit(), the transaction's destructor rolls back.
template <> void SingleRecordCollection<TokenBox>::put(const TokenBox &r)
{
    const auto guard = m_db->lock();
    SQLite::Transaction tx(m_db->sql());
    SQLite::Statement q(m_db->sql(), "INSERT OR REPLACE INTO token_box (id, access_token, refresh_token) VALUES (1, ?, ?)");
    bindOpt(q, 1, r.accessToken);
    bindOpt(q, 2, r.refreshToken);
    q.exec();
    tx.commit();
}

template <> void SingleRecordCollection<TokenBox>::clear()
{
    const auto guard = m_db->lock();
    m_db->sql().exec("DELETE FROM token_box");
}

template <> std::optional<AccountBox> SingleRecordCollection<AccountBox>::get() const
{
    const auto guard = m_db->lock();
    SQLite::Statement q(m_db->sql(), "SELECT phone, expire_at FROM account_box WHERE id = 1");
    if (!q.executeStep())
        return std::nullopt;
    AccountBox r;
    r.phone = optText(q.getColumn(0));
    if (!q.getColumn(1).isNull())
        r.expireAt = fromMicros(q.getColumn(1).getInt64());
    return r;
}

template <> void SingleRecordCollection<AccountBox>::put(const AccountBox &r)
{
    const auto guard = m_db->lock();
    SQLite::Transaction tx(m_db->sql());
    SQLite::Statement q(m_db->sql(), "INSERT OR REPLACE INTO account_box (id, phone, expire_at) VALUES (1, ?, ?)");
    bindOpt(q, 1, r.phone);
    if (r.expireAt)
        q.bind(2, static_cast<int64_t>(toMicros(*r.expireAt)));
    else
        q.bind(2);
    q.exec();
    tx.commit();
}

template <> void SingleRecordCollection<AccountBox>::clear()
{
    const auto guard = m_db->lock();
    m_db->sql().exec("DELETE FROM account_box");
}

template <> std::optional<CurrentShopBox> SingleRecordCollection<CurrentShopBox>::get() const
{
    const auto guard = m_db->lock();
    SQLite::Statement q(m_db->sql(), "SELECT shop_json FROM current_shop_box WHERE id = 1");
    if (!q.executeStep())
        return std::nullopt;
    return CurrentShopBox{optText(q.getColumn(0))};
}

template <> void SingleRecordCollection<CurrentShopBox>::put(const CurrentShopBox &r)
{
    const auto guard = m_db->lock();
    SQLite::Transaction tx(m_db->sql());
    SQLite::Statement q(m_db->sql(), "INSERT OR REPLACE INTO current_shop_box (id, shop_json) VALUES (1, ?)");
    bindOpt(q, 1, r.shopJson);
    q.exec();
    tx.commit();
}

template <> void SingleRecordCollection<CurrentShopBox>::clear()
{
    const auto guard = m_db->lock();
    m_db->sql().exec("DELETE FROM current_shop_box");
}

SingleRecordCollection<TokenBox> tokenCollection(LocalDatabase &db) { return SingleRecordCollection<TokenBox>(db); }
SingleRecordCollection<AccountBox> accountCollection(LocalDatabase &db) { return SingleRecordCollection<AccountBox>(db); }
SingleRecordCollection<CurrentShopBox> currentShopCollection(LocalDatabase &db)
{
    return SingleRecordCollection<CurrentShopBox>(db);
}

// ---- photo queue

namespace {
// Reads columns by position, so the SELECT lists in get() and byCreatedAt() must keep this order.
IntakeQueueBox readQueueRow(SQLite::Statement &q)
{
    IntakeQueueBox r;
    r.id = q.getColumn(0).getInt64();
    r.orderId = QString::fromStdString(q.getColumn(1).getString());
    r.orderLineId = QString::fromStdString(q.getColumn(2).getString());
    r.localPath = QString::fromStdString(q.getColumn(3).getString());
    r.createdAt = fromMicros(q.getColumn(4).getInt64());
    return r;
}
} // namespace

qint64 IntakeQueueCollection::add(const IntakeQueueBox &r)
{
    const auto guard = m_db->lock();
    SQLite::Transaction tx(m_db->sql());
    SQLite::Statement q(m_db->sql(), "INSERT INTO intake_queue_box (order_id, order_line_id, local_path, created_at) "
                                     "VALUES (?, ?, ?, ?)");
    q.bind(1, r.orderId.toStdString());
    q.bind(2, r.orderLineId.toStdString());
    q.bind(3, r.localPath.toStdString());
    // An invalid time is replaced by the current one: the column is NOT NULL and orders the queue.
    q.bind(4, static_cast<int64_t>(toMicros(r.createdAt.isValid() ? r.createdAt : Clock::current().now())));
    q.exec();
    // The value belongs to the connection, not to the statement, so it is read under the same
    // guard before another thread can insert.
    const qint64 id = m_db->sql().getLastInsertRowid();
    tx.commit();
    return id;
}

std::optional<IntakeQueueBox> IntakeQueueCollection::get(qint64 id) const
{
    const auto guard = m_db->lock();
    SQLite::Statement q(m_db->sql(), "SELECT id, order_id, order_line_id, local_path, created_at "
                                     "FROM intake_queue_box WHERE id = ?");
    q.bind(1, static_cast<int64_t>(id));
    if (!q.executeStep())
        return std::nullopt;
    return readQueueRow(q);
}

// Oldest first. Rows with the same time come in id order, so the result is stable. A limit of 0
// gives nothing and a negative one gives all rows, as SQLite reads LIMIT.
std::vector<IntakeQueueBox> IntakeQueueCollection::byCreatedAt(int limit) const
{
    const auto guard = m_db->lock();
    SQLite::Statement q(m_db->sql(), "SELECT id, order_id, order_line_id, local_path, created_at "
                                     "FROM intake_queue_box ORDER BY created_at, id LIMIT ?");
    q.bind(1, limit);
    std::vector<IntakeQueueBox> out;
    while (q.executeStep())
        out.push_back(readQueueRow(q));
    return out;
}

bool IntakeQueueCollection::remove(qint64 id)
{
    const auto guard = m_db->lock();
    SQLite::Statement q(m_db->sql(), "DELETE FROM intake_queue_box WHERE id = ?");
    q.bind(1, static_cast<int64_t>(id));
    return q.exec() > 0;
}

// One transaction, so either all the ids go or none. An id with no row deletes nothing and is not
// an error; an empty list commits an empty transaction.
void IntakeQueueCollection::removeAll(const std::vector<qint64> &ids)
{
    const auto guard = m_db->lock();
    SQLite::Transaction tx(m_db->sql());
    SQLite::Statement q(m_db->sql(), "DELETE FROM intake_queue_box WHERE id = ?");
    for (const qint64 id : ids) {
        q.bind(1, static_cast<int64_t>(id));
        q.exec();
        // A statement that has run must be reset before new values can be bound.
        q.reset();
    }
    tx.commit();
}

qint64 IntakeQueueCollection::count() const
{
    const auto guard = m_db->lock();
    SQLite::Statement q(m_db->sql(), "SELECT count(*) FROM intake_queue_box");
    q.executeStep();
    return q.getColumn(0).getInt64();
}

void IntakeQueueCollection::clear()
{
    const auto guard = m_db->lock();
    // AUTOINCREMENT keeps its counter through the delete, so ids of removed rows are not given out
    // again.
    m_db->sql().exec("DELETE FROM intake_queue_box");
}

IntakeQueueCollection intakeQueueCollection(LocalDatabase &db)
{
    return IntakeQueueCollection(db);
}

// ---- corruption, snapshot, repair

bool isCorruptionErrorText(const QString &text)
{
    return text.contains(QLatin1String("file is not a database"))
        || text.contains(QLatin1String("database disk image is malformed"));
}

bool isCorruptionError(const std::exception &error)
{
    if (auto *sq = dynamic_cast<const SQLite::Exception *>(&error)) {
        // Extended codes hold the primary code in the low byte: 779, an index corruption, masks to
        // 11, which is SQLITE_CORRUPT.
        const int primary = sq->getErrorCode() & 0xFF;
        if (primary == SQLITE_CORRUPT || primary == SQLITE_NOTADB)
            return true;
    }
    // Catches the DatabaseError from open()'s quick_check, which has no SQLite code.
    return isCorruptionErrorText(QString::fromUtf8(error.what()));
}

bool databaseRebuilt() { return g_rebuilt; }
QString databaseFolder() { return g_folder; }

void resetDatabaseStateForTesting()
{
    waitForBackgroundSnapshot();
    g_snapshotGate = nullptr;
    g_folder.clear();
    g_rebuilt = false;
}

namespace {

// Copies through a temporary file, and only a complete and synced copy takes the ".bak" name.
// Failures are logged and not thrown, and the earlier snapshot stays, so a failed copy stops
// neither opening nor closing.
void snapshotIn(const QString &folder)
{
    if (folder.isEmpty())
        return;
    const QString db = dbPath(folder);
    if (!QFile::exists(db))
        return;
    const QString bak = db + QStringLiteral(".bak");
    const QString tmp = db + QStringLiteral(".bak.tmp");
    const std::lock_guard<std::mutex> oneAtATime(g_snapshotMutex);
    try {
        QFile::remove(tmp);
        ensurePrivateFile(tmp);
        {
            // Both connections must be closed before the sync and the rename, hence the inner
            // block: Windows may refuse to rename a file that is open.
            SQLite::Database source(db.toStdString(), SQLite::OPEN_READONLY);
            source.setBusyTimeout(3000);
            SQLite::Database target(tmp.toStdString(), SQLite::OPEN_READWRITE);
            // A half-written copy is never used (it is renamed only once complete), so the copy
            // needs no journal and no syncs of its own: one sync of the finished file below.
            target.exec("PRAGMA journal_mode=OFF");
            target.exec("PRAGMA synchronous=OFF");
            SQLite::Backup backup(target, source);
            // -1 copies all the pages in one step; any other result than SQLITE_DONE, such as a
            // busy source, leaves the copy incomplete.
            if (backup.executeStep(-1) != SQLITE_DONE)
                throw DatabaseError("backup did not complete");
        }
        // Synced before the rename, or a power cut could leave ".bak" naming a file whose data
        // never reached the disk.
        if (!syncFileData(tmp))
            throw DatabaseError("cannot write the snapshot " + tmp.toStdString() + " to disk");
        makePrivate(tmp);
        // rename() replaces the old snapshot in one step, so there is never a moment without one.
        fs::rename(toFs(tmp), toFs(bak));
    } catch (const std::exception &e) {
        StartupLog::markError(QStringLiteral("database snapshot failed"), exceptionText(e));
        QFile::remove(tmp);
    }
}

} // namespace

void snapshotDatabase()
{
    snapshotIn(g_folder);
}

void waitForBackgroundSnapshot()
{
    if (g_backgroundSnapshot.valid())
        g_backgroundSnapshot.get();
}

void setBackgroundSnapshotGateForTesting(std::function<void()> gate)
{
    g_snapshotGate = std::move(gate);
}

void closeDatabase(LocalDatabase &db)
{
    const QString folder = db.folder();
    db.close();
    // The database's own folder, also when it was opened without the start-up's openDatabase.
    snapshotIn(folder);
}

// Expects the old database and its journal to be out of the way already: SQLite could replay a
// stale journal into the restored file. Copies to a temporary file and renames it, so a failed
// copy never stands under the database's name, and ".bak" itself stays.
void restoreSnapshot(const QString &folder)
{
    const QString db = dbPath(folder);
    const QString bak = db + QStringLiteral(".bak");
    const QString tmp = db + QStringLiteral(".restore.tmp");
    QFile::remove(tmp);
    ensurePrivateFile(tmp);
    QFile in(bak);
    QFile out(tmp);
    if (!in.open(QIODevice::ReadOnly))
        throw DatabaseError("cannot read snapshot " + bak.toStdString() + ": " + in.errorString().toStdString());
    if (!out.open(QIODevice::WriteOnly | QIODevice::Truncate))
        throw DatabaseError("cannot write " + tmp.toStdString());
    const QByteArray bytes = in.readAll();
    if (out.write(bytes) != bytes.size() || !out.flush())
        throw DatabaseError("cannot write " + tmp.toStdString());
    out.close();
    fs::rename(toFs(tmp), toFs(db));
}

// Must run before the quarantine moves the file. The first 64 bytes show whether the SQLite header
// is still there. A failure is logged only, so it does not hold up the repair.
void logCorruptFingerprint(const QString &folder)
{
    try {
        const QString db = dbPath(folder);
        QFileInfo info(db);
        if (!info.exists()) {
            StartupLog::mark(QStringLiteral("db fingerprint skipped: file missing ") + db);
            return;
        }
        QFile f(db);
        if (!f.open(QIODevice::ReadOnly))
            throw DatabaseError("cannot read " + db.toStdString());
        const QByteArray head = f.read(64);
        QString hex;
        for (char c : head)
            hex += hexByte(static_cast<unsigned char>(c));
        StartupLog::mark(QStringLiteral("db fingerprint: size=%1 modified=%2 head=%3")
                             .arg(info.size())
                             .arg(formatLocalIsoMicros(info.lastModified().toMSecsSinceEpoch() * 1000))
                             .arg(hex));
    } catch (const std::exception &e) {
        StartupLog::markError(QStringLiteral("db fingerprint failed"), exceptionText(e));
    }
}

// Colons are not allowed in Windows file names, so they become dashes. 19 characters reach as far
// as the seconds: yyyy-MM-ddTHH-mm-ss. Names therefore sort by time, which pruneCorruptBackups()
// relies on.
QString quarantineFolderName(qint64 micros)
{
    QString stamp = formatLocalIsoMicros(micros);
    stamp.replace(QLatin1Char(':'), QLatin1Char('-')).replace(QLatin1Char('.'), QLatin1Char('-'));
    return QStringLiteral("corrupt-") + stamp.left(19);
}

// Moves the database with its side files and returns the folder's path. The journal must go too,
// or SQLite could apply it to the next database of that name. The folder is created at the first
// file found, so with no files it does not exist. A failure is rethrown: openDatabase() then stops
// before anything is written over files left in place.
QString quarantineCorruptDatabase(const QString &folder)
{
    try {
        QString target = folder + QLatin1Char('/') + quarantineFolderName(Clock::current().nowMicros());
        // Two repairs within one second must not mix (or overwrite) each other's files.
        for (int n = 2; QFileInfo::exists(target); ++n)
            target = folder + QLatin1Char('/') + quarantineFolderName(Clock::current().nowMicros())
                + QStringLiteral("-%1").arg(n);
        const QString db = dbPath(folder);
        const QStringList files{db, db + QStringLiteral(".lock"), db + QStringLiteral("-journal"),
                                db + QStringLiteral("-wal"), db + QStringLiteral("-shm")};
        for (const QString &file : files) {
            QFileInfo info(file);
            if (!info.exists())
                continue;
            StartupLog::mark(QStringLiteral("quarantine %1 (%2 bytes)").arg(info.fileName()).arg(info.size()));
            if (!QDir().mkpath(target))
                throw DatabaseError("cannot create " + target.toStdString());
            QFile::setPermissions(target, QFileDevice::ReadOwner | QFileDevice::WriteOwner | QFileDevice::ExeOwner);
            fs::rename(toFs(file), toFs(target + QLatin1Char('/') + info.fileName()));
        }
        StartupLog::mark(QStringLiteral("damaged database files moved to ") + target);
        pruneCorruptBackups(folder, target);
        return target;
    } catch (const std::exception &e) {
        StartupLog::markError(QStringLiteral("quarantine of the damaged database failed"), exceptionText(e));
        debugConsole(QStringLiteral("0xZIRO2: quarantine failed: ") + exceptionText(e));
        throw;
    }
}

// Keeps the two newest quarantine folders by name, and newFolder in any case. With four folders
// the first two in order are removed. The check on newFolder matters when the clock was set back
// and the new name sorts among the old.
void pruneCorruptBackups(const QString &folder, const QString &newFolder)
{
    QDir dir(folder);
    QStringList paths;
    for (const QFileInfo &info : dir.entryInfoList(QDir::Dirs | QDir::NoDotAndDotDot)) {
        if (info.fileName().startsWith(QLatin1String("corrupt-")))
            paths << info.absoluteFilePath();
    }
    std::sort(paths.begin(), paths.end());
    if (paths.size() < 3)
        return;
    const QString keep = QFileInfo(newFolder).absoluteFilePath();
    for (int i = 0; i < paths.size() - 2; ++i) {
        if (paths[i] == keep)
            continue;
        if (QDir(paths[i]).removeRecursively())
            StartupLog::mark(QStringLiteral("removed old quarantine ") + paths[i]);
    }
}

namespace {

// In the background the copy still reads a consistent database: a write meanwhile waits for
// the copy's read lock.
void snapshotAfterOpen(bool background)
{
    if (!background) {
        snapshotDatabase();
        return;
    }
    // The old future is finished before it is overwritten below. Folder and gate are captured by
    // value, so the thread does not read the globals.
    waitForBackgroundSnapshot();
    g_backgroundSnapshot = std::async(std::launch::async, [folder = g_folder, gate = g_snapshotGate] {
        if (gate)
            gate();
        snapshotIn(folder);
    });
}

} // namespace

// Returns an open database or throws the last error. Errors other than corruption, such as a lock
// held by another program, are rethrown after the second attempt with no repair tried. For
// corruption the order is fixed: fingerprint, quarantine, snapshot, empty database.
QCoro::Task<std::unique_ptr<LocalDatabase>> openDatabase(DatabaseOpenOptions options)
{
    const QString folder = QDir::cleanPath(options.folder.isEmpty() ? requireApplicationSupportPath() : options.folder);
    g_folder = folder;
    g_rebuilt = false;
    auto opener = options.opener ? options.opener : [](const QString &f) { return LocalDatabase::open(f); };

    std::exception_ptr lastError;
    for (int attempt = 1; attempt <= 2; ++attempt) {
        try {
            auto db = opener(folder);
            // With the default opener the file has just passed quick_check, so a damaged database
            // does not replace a good snapshot here.
            snapshotAfterOpen(options.snapshotInBackground);
            co_return db;
        } catch (const std::exception &e) {
            lastError = std::current_exception();
            if (attempt == 1)
                StartupLog::mark(QStringLiteral("db open attempt 1 failed, retrying in %1 ms: ")
                                     .arg(options.retryDelay.count())
                                 + exceptionText(e));
        }
        // The wait stands outside the handler because C++ allows no co_await inside a catch block.
        // Awaiting the timer keeps the event loop running during the pause.
        if (attempt == 1) {
            QTimer timer;
            timer.setSingleShot(true);
            timer.start(options.retryDelay);
            co_await timer;
        }
    }

    bool corrupt = false;
    QString errorText;
    try {
        std::rethrow_exception(lastError);
    } catch (const std::exception &e) {
        // Judged by the second attempt alone: damage reported first and a held lock second is
        // rethrown, not repaired.
        corrupt = isCorruptionError(e);
        errorText = exceptionText(e);
    }
    if (!corrupt)
        std::rethrow_exception(lastError);

    StartupLog::markError(QStringLiteral("db open failed: database damaged, trying the snapshot"), errorText,
                          currentStackText());
    logCorruptFingerprint(folder);
    const QString quarantine = quarantineCorruptDatabase(folder);

    const QString db = dbPath(folder);
    const QString bak = db + QStringLiteral(".bak");
    if (QFile::exists(bak)) {
        try {
            restoreSnapshot(folder);
            // The copy goes through the same opener, so a damaged snapshot is found out here and
            // falls to the handler below.
            auto restored = opener(folder);
            StartupLog::mark(QStringLiteral("db restored from snapshot; damaged files in ") + quarantine);
            snapshotAfterOpen(options.snapshotInBackground);
            co_return restored;
        } catch (const std::exception &e) {
            StartupLog::markError(QStringLiteral("snapshot restore failed, building an empty database"), exceptionText(e),
                                  currentStackText());
            // The damaged originals are already in quarantine; these are the remains of the failed
            // restore, and the empty database needs the name free.
            for (const QString &file : {db, db + QStringLiteral(".lock"), db + QStringLiteral("-journal"),
                                        db + QStringLiteral("-wal"), db + QStringLiteral("-shm")})
                QFile::remove(file);
            if (QFile::exists(bak)) {
                std::error_code ec;
                QDir().mkpath(quarantine);
                // Moved aside so that the bad snapshot is not restored at another start. With an
                // error code rename() reports failure without throwing, and the rebuild goes on.
                fs::rename(toFs(bak), toFs(quarantine + QStringLiteral("/") + QFileInfo(bak).fileName()), ec);
            }
        }
    }

    g_rebuilt = true;
    auto fresh = opener(folder);
    snapshotAfterOpen(options.snapshotInBackground);
    co_return fresh;
}
