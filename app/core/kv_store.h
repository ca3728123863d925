#pragma once
// The application's one settings store: typed values (text, flag, 64-bit integer, real) under
// text keys. Normally an SQLite box "app_kvstore" in the Documents folder (every write commits
// before it returns); when that cannot open, the preferences store. Operations never throw:
// a failure is logged as "[KVStore] op(key) error: ..." and yields null / false / nothing.
// Only KVStore::instance() throws: KVStoreStateError before initDefault() has installed one.

#include <QString>

#include <memory>
#include <optional>
#include <stdexcept>
#include <variant>

inline constexpr const char *kKVStoreNotInitialized =
    "KVStore not initialized. Call KVStore.initDefault() first.";
inline constexpr const char *kKVStoreBoxName = "app_kvstore";

class KVStoreStateError : public std::logic_error {
public:
    KVStoreStateError() : std::logic_error(kKVStoreNotInitialized) {}
};

using KVValue = std::variant<QString, bool, qint64, double>;

class KVStore {
public:
    virtual ~KVStore() = default;

    static KVStore &instance(); // throws KVStoreStateError
    static bool isInitialized();
    // Installs the process-wide store once: the box, with the preferences keys copied in that
    // it lacks ("jwt_token" never), or the preferences store when the box cannot open.
    static void initDefault();
    // True once after the box was found damaged this run: replaced by a fresh one (its file
    // moved aside), or, when it could not be moved, left for the preferences store. The caller
    // tells the cashier that local settings were reset.
    static bool takeResetNotice();

    std::optional<QString> getString(const QString &key);
    void setString(const QString &key, const QString &value);
    std::optional<bool> getBool(const QString &key);
    void setBool(const QString &key, bool value);
    std::optional<qint64> getInt(const QString &key);
    void setInt(const QString &key, qint64 value);
    std::optional<double> getDouble(const QString &key);
    void setDouble(const QString &key, double value);
    void remove(const QString &key);
    bool containsKey(const QString &key);
    void clear();

    // The word that names this backend in log lines ("Box" or "Prefs").
    virtual QString backendName() const = 0;
    virtual bool isBox() const = 0;
    // False in degraded mode: the backend failed to open and holds nothing.
    virtual bool isOpen() const = 0;

    // Tests: put a store in place (or none) regardless of the once-only rule.
    static void installForTesting(std::unique_ptr<KVStore> store);
    static void resetForTesting();

protected:
    // Backend primitives; they throw on failure and are only called while isOpen().
    virtual std::optional<KVValue> read(const QString &key) = 0;
    virtual void write(const QString &key, const KVValue &value) = 0;
    virtual void erase(const QString &key) = 0;
    virtual bool has(const QString &key) = 0;
    virtual void wipe() = 0;
    virtual bool readsIntAsDouble() const = 0;

private:
    template <class T> std::optional<T> typedGet(const char *op, const QString &key);
    void guardedWrite(const char *op, const QString &key, const KVValue &value);
};

inline constexpr const char *kBoxBackendWord = "Box";
inline constexpr const char *kPrefsBackendWord = "Prefs";

class PreferencesStore;
class SqliteBox;

class BoxKVStore : public KVStore {
public:
    BoxKVStore();
    ~BoxKVStore() override;
    // Opens "app_kvstore" in `folder` (the Documents folder by default); logs the outcome.
    static std::unique_ptr<BoxKVStore> open(const QString &folder = {});
    static QString boxFilePath(); // <Documents>/app_kvstore; throws without a Documents folder

    QString backendName() const override { return QString::fromLatin1(kBoxBackendWord); }
    bool isBox() const override { return true; }
    bool isOpen() const override { return m_box != nullptr; }

protected:
    std::optional<KVValue> read(const QString &key) override;
    void write(const QString &key, const KVValue &value) override;
    void erase(const QString &key) override;
    bool has(const QString &key) override;
    void wipe() override;
    bool readsIntAsDouble() const override { return true; }

private:
    std::unique_ptr<SqliteBox> m_box;
    friend class KVStore;
};

class PreferencesKVStore : public KVStore {
public:
    // Over the process-wide preferences store; logs the outcome. `store` null = degraded.
    static std::unique_ptr<PreferencesKVStore> open();
    explicit PreferencesKVStore(PreferencesStore *store) : m_store(store) {}

    QString backendName() const override { return QString::fromLatin1(kPrefsBackendWord); }
    bool isBox() const override { return false; }
    bool isOpen() const override { return m_store != nullptr; }

protected:
    std::optional<KVValue> read(const QString &key) override;
    void write(const QString &key, const KVValue &value) override;
    void erase(const QString &key) override;
    bool has(const QString &key) override;
    void wipe() override;
    bool readsIntAsDouble() const override { return false; }

private:
    PreferencesStore *m_store;
};

// Before KVStore starts: a preferences data file that was read but holds no store is moved
// aside as "<name>.corrupt" (an older copy is replaced) and the store starts empty; the current
// file, or else the first damaged one of the older installations under %APPDATA%. A file that
// cannot be read at all is kept. Deletes nothing. True when a file was moved aside.
bool repairCorruptedSp();
