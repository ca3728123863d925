/*
 * Keeps one settings store for the whole process, with a SQLite file as its backend and the
 * preferences store as the fallback. initDefault() picks the backend and must run before
 * instance(), which throws while the slot is empty. The public getters and setters check isOpen(),
 * call the backend's read, write, erase, has or wipe, and turn a std::exception into a log line
 * and an empty, false or ignored result. Backends therefore throw freely and use their handle
 * unchecked. repairCorruptedSp() stands apart: it moves a damaged preferences file away, which
 * helps before initDefault(), whose copy step and fallback both need that file to load.
 */
#include "core/kv_store.h"

#include "core/clock.h"
#include "core/debug_console.h"
#include "core/error_handlers.h"
#include "core/folders.h"
#include "core/local_database.h"
#include "core/preferences_store.h"
#include "core/sqlite_file.h"
#include "core/startup_log.h"

#include <SQLiteCpp/Database.h>
#include <SQLiteCpp/Statement.h>

#include <QDir>
#include <QFile>
#include <QFileInfo>

#include <utility>

namespace {

// The one owner of the installed store, null until initDefault() or installForTesting() fills it.
std::unique_ptr<KVStore> &slot()
{
    static std::unique_ptr<KVStore> store;
    return store;
}

// Set when a damaged box is found, whether or not it could be moved; takeResetNotice() clears it.
bool g_resetNotice = false;

// A box SQLite calls damaged moves aside whole (with its journal files) for support, as the
// local database does, so that a fresh box can take its place.
QString moveDamagedBoxAside(const QString &path)
{
    QString target = path + QLatin1Char('.') + quarantineFolderName(Clock::current().nowMicros());
    // QFile::rename does not overwrite, so a free name is needed. The first clash tries the suffix
    // "-2", the next "-3", each with a newly read time.
    for (int n = 2; QFileInfo::exists(target); ++n)
        target = path + QLatin1Char('.') + quarantineFolderName(Clock::current().nowMicros()) + QStringLiteral("-%1").arg(n);
    // The box goes first: if this fails, its journal files are still beside it under matching
    // names.
    if (!QFile::rename(path, target))
        throw std::runtime_error("cannot move the damaged box aside to " + target.toStdString());
    // SQLite finds these files by the database's name. Left behind, an old journal could be taken
    // for the fresh box's own; renamed alike, they stay usable with the damaged one.
    for (const char *suffix : {"-journal", "-wal", "-shm"})
        if (QFileInfo::exists(path + QLatin1String(suffix)))
            QFile::rename(path + QLatin1String(suffix), target + QLatin1String(suffix));
    return target;
}

// The index follows the order of KVValue's alternatives (QString, bool, qint64, double), as do the
// switches in both write() methods. Reordering the variant means changing all three.
const char *typeWord(const KVValue &v)
{
    switch (v.index()) {
    case 0: return "String";
    case 1: return "bool";
    case 2: return "int";
    default: return "double";
    }
}

} // namespace

// The settings box: one SQLite table of key, type and value. Autocommit makes every statement
// durable before it returns, which is the box's flush.
class SqliteBox {
public:
    // The comma expression runs the two preparing calls before SQLite opens the path, which is its
    // last operand. If the body throws, db is destroyed and closed, so the caller can then rename
    // the file.
    explicit SqliteBox(const QString &path)
        : db((useSmallSqlitePageCaches(), ensurePrivateFile(path), path.toStdString()), SQLite::OPEN_READWRITE | SQLite::OPEN_CREATE)
    {
        // Set before the first statement, so that these too wait up to 3 seconds for another
        // connection's lock instead of failing at once.
        db.setBusyTimeout(3000);
        db.exec("PRAGMA synchronous=FULL");
        // The value column has no declared type, so SQLite keeps what is bound: the text "12"
        // stays text and 3.0 stays a real. The CHECK admits just the four words write() stores.
        db.exec("CREATE TABLE IF NOT EXISTS kv (key TEXT PRIMARY KEY NOT NULL, "
                "type TEXT NOT NULL CHECK (type IN ('string','bool','int','double')), value)");
        // Makes SQLite read table data now, so that damage met here throws while open() can still
        // replace the box, not at some later get.
        SQLite::Statement check(db, "SELECT count(*) FROM kv");
        check.executeStep();
    }
    SQLite::Database db;
};

// Never creates a store.
KVStore &KVStore::instance()
{
    auto &s = slot();
    if (!s)
        throw KVStoreStateError();
    return *s;
}

// Reading clears the notice, so one reset is reported once.
bool KVStore::takeResetNotice()
{
    return std::exchange(g_resetNotice, false);
}

// Says only that a store is installed; a backend that failed to open can be in the slot too.
bool KVStore::isInitialized()
{
    return slot() != nullptr;
}

void KVStore::installForTesting(std::unique_ptr<KVStore> store)
{
    slot() = std::move(store);
}

void KVStore::resetForTesting()
{
    slot().reset();
    g_resetNotice = false;
}

// A second call changes nothing, nor does a call after a test has installed its own store.
void KVStore::initDefault()
{
    if (slot())
        return;
    auto box = BoxKVStore::open();
    if (!box->isOpen()) {
        debugConsole(QStringLiteral("[KVStore] %1 init failed, falling back to PreferencesKVStore")
                         .arg(QLatin1String(kBoxBackendWord)));
        // Nothing is copied here, since this backend works on the preferences themselves.
        slot() = PreferencesKVStore::open();
        return;
    }
    try {
        PreferencesStore &prefs = PreferencesStore::shared();
        for (const QString &key : prefs.keys()) {
            if (key == QLatin1String("jwt_token"))
                continue;
            // The copy runs at every start that opens the box, so a value already there must win;
            // otherwise an old preference would overwrite a newer setting.
            if (box->has(key))
                continue;
            const Json raw = *prefs.value(key);
            // Calls write() rather than the setters, so a failure ends the loop in the catch
            // below. 3 is stored as an int and 3.0 as a double; a list matches no branch and stays
            // in the preferences alone.
            if (raw.is_string())
                box->write(key, QString::fromStdString(raw.get<std::string>()));
            else if (raw.is_boolean())
                box->write(key, raw.get<bool>());
            else if (raw.is_number_float())
                box->write(key, raw.get<double>());
            else if (raw.is_number_integer())
                box->write(key, static_cast<qint64>(raw.get<std::int64_t>()));
        }
    } catch (const std::exception &e) {
        // Keys copied before the failure stay in the box, and the next start tries the rest.
        debugConsole(QStringLiteral("[KVStore] SP→%1 migration skipped: ").arg(QLatin1String(kBoxBackendWord))
                     + exceptionText(e));
    }
    // Installed even after a failed copy, and only now, so nobody gets the store through
    // instance() half filled.
    slot() = std::move(box);
}

// Empty means absent, closed, failed or of another type; only the log tells them apart. With the
// int 5 stored, getString() logs "type mismatch: stored int" and returns nothing.
template <class T> std::optional<T> KVStore::typedGet(const char *op, const QString &key)
{
    if (!isOpen())
        return std::nullopt;
    try {
        auto v = read(key);
        if (!v)
            return std::nullopt;
        if (auto *p = std::get_if<T>(&*v))
            return *p;
        // Only getDouble() compiles this widening, and the backend decides whether it applies: a
        // stored int 3 then reads as 3.0. No other pair of types converts.
        if constexpr (std::is_same_v<T, double>) {
            if (readsIntAsDouble())
                if (auto *i = std::get_if<qint64>(&*v))
                    return static_cast<double>(*i);
        }
        // Caught just below, so a mismatch is logged in the same way as a failed read.
        throw std::runtime_error(std::string("type mismatch: stored ") + typeWord(*v));
    } catch (const std::exception &e) {
        debugConsole(QStringLiteral("[KVStore] %1(%2) error: ").arg(QLatin1String(op), key) + exceptionText(e));
        return std::nullopt;
    }
}

// The caller is not told whether the value was stored: a closed store drops it silently, an error
// is logged.
void KVStore::guardedWrite(const char *op, const QString &key, const KVValue &value)
{
    if (!isOpen())
        return;
    try {
        write(key, value);
    } catch (const std::exception &e) {
        debugConsole(QStringLiteral("[KVStore] %1(%2) error: ").arg(QLatin1String(op), key) + exceptionText(e));
    }
}

// T must be exactly one of KVValue's alternatives, hence qint64 and not int.
std::optional<QString> KVStore::getString(const QString &key) { return typedGet<QString>("getString", key); }
std::optional<bool> KVStore::getBool(const QString &key) { return typedGet<bool>("getBool", key); }
std::optional<qint64> KVStore::getInt(const QString &key) { return typedGet<qint64>("getInt", key); }
std::optional<double> KVStore::getDouble(const QString &key) { return typedGet<double>("getDouble", key); }

// The argument's type selects the stored type, and a key may change it: in the box, setInt() over
// a string replaces both, after which getString() finds a mismatch.
void KVStore::setString(const QString &key, const QString &value) { guardedWrite("setString", key, value); }
void KVStore::setBool(const QString &key, bool value) { guardedWrite("setBool", key, value); }
void KVStore::setInt(const QString &key, qint64 value) { guardedWrite("setInt", key, value); }
void KVStore::setDouble(const QString &key, double value) { guardedWrite("setDouble", key, value); }

void KVStore::remove(const QString &key)
{
    if (!isOpen())
        return;
    try {
        erase(key);
    } catch (const std::exception &e) {
        debugConsole(QStringLiteral("[KVStore] remove(%1) error: ").arg(key) + exceptionText(e));
    }
}

// Ignores the type, so it can be true for a key whose typed getter returns nothing. False also
// covers a closed store and an error.
bool KVStore::containsKey(const QString &key)
{
    if (!isOpen())
        return false;
    try {
        return has(key);
    } catch (const std::exception &e) {
        debugConsole(QStringLiteral("[KVStore] containsKey(%1) error: ").arg(key) + exceptionText(e));
        return false;
    }
}

void KVStore::clear()
{
    if (!isOpen())
        return;
    try {
        wipe();
    } catch (const std::exception &e) {
        debugConsole(QStringLiteral("[KVStore] clear() error: ") + exceptionText(e));
    }
}

// ---- box backend

BoxKVStore::BoxKVStore() = default;
// Defined here because deleting m_box needs the complete SqliteBox, which only this source file
// has.
BoxKVStore::~BoxKVStore() = default;

// The default place only; a box opened with a folder of its own lies there instead.
QString BoxKVStore::boxFilePath()
{
    return requireDocumentsPath() + QLatin1Char('/') + QLatin1String(kKVStoreBoxName);
}

// Errors are not passed on: after one, the store comes back without a box and initDefault() falls
// back. Damage gets one more try with a fresh file.
std::unique_ptr<BoxKVStore> BoxKVStore::open(const QString &folder)
{
    auto store = std::make_unique<BoxKVStore>();
    try {
        const QString dir = folder.isEmpty() ? requireDocumentsPath() : folder;
        if (!QDir().mkpath(dir))
            throw std::runtime_error("cannot create " + dir.toStdString());
        const QString path = dir + QLatin1Char('/') + QLatin1String(kKVStoreBoxName);
        try {
            store->m_box = std::make_unique<SqliteBox>(path);
        } catch (const std::exception &e) {
            // Only damage to a regular file justifies a move. A locked or forbidden box may be
            // whole, so it stays and the outer catch takes over.
            if (!isCorruptionError(e) || !QFileInfo(path).isFile())
                throw;
            QString aside;
            try {
                aside = moveDamagedBoxAside(path);
            } catch (const std::exception &moving) {
                // The settings come from the preferences store from now on all the same: the
                // cashier hears of the reset as when the box moves.
                debugConsole(QStringLiteral("[KVStore] %1 damaged (").arg(QLatin1String(kBoxBackendWord)) + exceptionText(e)
                             + QStringLiteral("), left in place: ") + exceptionText(moving));
                g_resetNotice = true;
                // Passes on the move's error, not the damage, to the outer catch, which leaves the
                // store without a box.
                throw;
            }
            debugConsole(QStringLiteral("[KVStore] %1 damaged (").arg(QLatin1String(kBoxBackendWord)) + exceptionText(e)
                         + QStringLiteral("), moved to ") + aside + QStringLiteral("; starting a fresh one"));
            // Outside the inner try, so a second failure cannot start another move. The notice
            // follows only once the fresh box is open.
            store->m_box = std::make_unique<SqliteBox>(path);
            g_resetNotice = true;
        }
        debugConsole(QStringLiteral("[KVStore] %1 init OK").arg(QLatin1String(kBoxBackendWord)));
    } catch (const std::exception &e) {
        store->m_box.reset();
        debugConsole(QStringLiteral("[KVStore] %1 init failed (degraded mode): ").arg(QLatin1String(kBoxBackendWord))
                     + exceptionText(e));
    }
    return store;
}

std::optional<KVValue> BoxKVStore::read(const QString &key)
{
    SQLite::Statement q(m_box->db, "SELECT type, value FROM kv WHERE key = ?");
    q.bind(1, key.toStdString());
    if (!q.executeStep())
        return std::nullopt;
    const std::string type = q.getColumn(0).getString();
    const SQLite::Column v = q.getColumn(1);
    if (type == "string")
        return KVValue(QString::fromStdString(v.getString()));
    if (type == "bool")
        return KVValue(v.getInt64() != 0);
    if (type == "int")
        return KVValue(static_cast<qint64>(v.getInt64()));
    // The CHECK on the type column leaves only "double" here.
    return KVValue(v.getDouble());
}

void BoxKVStore::write(const QString &key, const KVValue &value)
{
    // One statement replaces type and value together, so a row never pairs an old type with a new
    // value. If it fails, the former row stays.
    SQLite::Statement q(m_box->db, "INSERT INTO kv (key, type, value) VALUES (?, ?, ?) "
                                   "ON CONFLICT(key) DO UPDATE SET type = excluded.type, value = excluded.value");
    q.bind(1, key.toStdString());
    switch (value.index()) {
    case 0:
        q.bind(2, "string");
        q.bind(3, std::get<QString>(value).toStdString());
        break;
    case 1:
        q.bind(2, "bool");
        q.bind(3, std::get<bool>(value) ? 1 : 0);
        break;
    case 2:
        q.bind(2, "int");
        // qint64 and int64_t can be distinct types of the same size; the cast picks the 64-bit
        // bind overload without ambiguity.
        q.bind(3, static_cast<int64_t>(std::get<qint64>(value)));
        break;
    default:
        q.bind(2, "double");
        q.bind(3, std::get<double>(value));
        break;
    }
    q.exec();
}

// A missing key matches no row and is no error.
void BoxKVStore::erase(const QString &key)
{
    SQLite::Statement q(m_box->db, "DELETE FROM kv WHERE key = ?");
    q.bind(1, key.toStdString());
    q.exec();
}

bool BoxKVStore::has(const QString &key)
{
    SQLite::Statement q(m_box->db, "SELECT 1 FROM kv WHERE key = ?");
    q.bind(1, key.toStdString());
    return q.executeStep();
}

// Deletes the rows but keeps the table, which the other statements rely on.
void BoxKVStore::wipe()
{
    m_box->db.exec("DELETE FROM kv");
}

// ---- preferences backend

std::unique_ptr<PreferencesKVStore> PreferencesKVStore::open()
{
    try {
        PreferencesStore &prefs = PreferencesStore::shared();
        debugConsole(QStringLiteral("[KVStore] %1 init OK").arg(QLatin1String(kPrefsBackendWord)));
        // Hands over the address of the shared store, so changes through this backend reach every
        // other user of the preferences.
        return std::make_unique<PreferencesKVStore>(&prefs);
    } catch (const std::exception &e) {
        debugConsole(QStringLiteral("[KVStore] %1 init failed (degraded mode): ").arg(QLatin1String(kPrefsBackendWord))
                     + exceptionText(e));
        return std::make_unique<PreferencesKVStore>(nullptr);
    }
}

std::optional<KVValue> PreferencesKVStore::read(const QString &key)
{
    auto v = m_store->value(key);
    if (!v)
        return std::nullopt;
    if (v->is_string())
        return KVValue(QString::fromStdString(v->get<std::string>()));
    if (v->is_boolean())
        return KVValue(v->get<bool>());
    if (v->is_number_integer())
        return KVValue(static_cast<qint64>(v->get<std::int64_t>()));
    if (v->is_number_float())
        return KVValue(v->get<double>());
    // Lists can live in the preferences but have no KVValue alternative; typedGet() logs this and
    // returns nothing.
    throw std::runtime_error("type mismatch: stored List<String>");
}

void PreferencesKVStore::write(const QString &key, const KVValue &value)
{
    switch (value.index()) {
    case 0: m_store->setString(key, std::get<QString>(value)); break;
    case 1: m_store->setBool(key, std::get<bool>(value)); break;
    case 2: m_store->setInt(key, std::get<qint64>(value)); break;
    default: m_store->setDouble(key, std::get<double>(value)); break;
    }
}

void PreferencesKVStore::erase(const QString &key) { m_store->remove(key); }
bool PreferencesKVStore::has(const QString &key) { return m_store->containsKey(key); }
void PreferencesKVStore::wipe() { m_store->clear(); }

// ---- repair

namespace {

// Moves a damaged file aside as "<name>.corrupt" (replacing an older one) for support to read.
QString quarantinePreferencesFile(const QString &path)
{
    // The name is fixed, so one damaged copy is kept per file, unlike the box's time-stamped ones.
    const QString target = path + QStringLiteral(".corrupt");
    // The older copy has to go first, because QFile::rename refuses an existing target.
    if (QFileInfo::exists(target) && !QFile::remove(target))
        throw std::runtime_error("cannot replace " + target.toStdString());
    if (!QFile::rename(path, target))
        throw std::runtime_error("cannot move " + path.toStdString() + " to " + target.toStdString());
    StartupLog::mark(QStringLiteral("damaged preferences file moved to ") + target);
    return target;
}

// Whether the file was read and found to be no store; false when it is whole or cannot be read.
bool holdsDamagedPreferences(const QString &path)
{
    // Loads through a separate object, leaving the shared store alone.
    try {
        PreferencesStore(path).load();
        return false;
    } catch (const PreferencesCorruptError &) {
        return true;
    } catch (const std::exception &) {
        return false;
    }
}

} // namespace

// True only when a file was moved aside. False covers healthy preferences, an unreadable file,
// nothing found and a failed repair.
bool repairCorruptedSp()
{
    try {
        // Called only for its exception, which tells damage from a file that cannot be read.
        PreferencesStore::shared();
        return false;
    } catch (const PreferencesCorruptError &e) {
        debugConsole(QStringLiteral("[Repair] SP 已损坏: ") + exceptionText(e));
    } catch (const std::exception &e) {
        // Locked, no permission, a folder in its place: the settings may be whole. Keep the file;
        // the store runs without it this time.
        debugConsole(QStringLiteral("[Repair] SP 无法读取，保留原文件: ") + exceptionText(e));
        StartupLog::mark(QStringLiteral("preferences file unreadable, kept: ") + exceptionText(e));
        return false;
    }
    try {
        const QString path = PreferencesStore::defaultFilePath();
        if (QFileInfo::exists(path)) {
            const QString target = quarantinePreferencesFile(path);
            // Drops the shared state after the move, so that the next shared() starts without the
            // damaged file.
            PreferencesStore::resetShared();
            debugConsole(QStringLiteral("[Repair] ✅ 已移至: ") + target);
            return true;
        }
        debugConsole(QStringLiteral("[Repair] ⚠️ 未找到 SP 文件在: ") + path);
        const QString appData = envVar("APPDATA");
        // Without this variable, normally set only on Windows, there are no older folders to
        // search.
        if (appData.isEmpty())
            return false;
        for (const char *older : {"dravix", "com.quellark.dravix", "Tillora"}) {
            const QString candidate = QDir::cleanPath(appData + QLatin1Char('/') + QLatin1String(older)
                                                      + QStringLiteral("/Data/") + QLatin1String(kPreferencesFileName));
            // The error above came from the default path, so a file found here may be whole and
            // must be proved damaged before it is moved. The first damaged one ends the search.
            if (QFileInfo::exists(candidate) && holdsDamagedPreferences(candidate)) {
                const QString target = quarantinePreferencesFile(candidate);
                debugConsole(QStringLiteral("[Repair] ✅ 已移至(兜底): ") + target);
                return true;
            }
        }
        return false;
    } catch (const std::exception &e) {
        debugConsole(QStringLiteral("[Repair] ❌ 修复失败: ") + exceptionText(e));
        return false;
    }
}
