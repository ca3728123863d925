#pragma once
// The platform preferences store: one JSON data file of typed values (text, flag, integer,
// real, list of texts) in the application-support folder, rewritten atomically on every change.
// It is KVStore's fallback and the home of the garment picker's usage counts.
//
// Reads of a value of another type throw PreferencesTypeError; I/O failures throw
// PreferencesError, a file that was read but holds no store PreferencesCorruptError. The
// process-wide store opens on first use.

#include "core/json.h"

#include <QString>
#include <QStringList>

#include <optional>
#include <stdexcept>

inline constexpr const char *kPreferencesFileName = "shared_preferences.json";

class PreferencesError : public std::runtime_error {
public:
    using std::runtime_error::runtime_error;
};

class PreferencesTypeError : public PreferencesError {
public:
    using PreferencesError::PreferencesError;
};

// The file was read whole but is not a store of ours (not JSON, not an object, values of
// unknown types). Unlike a read failure, trying again cannot help.
class PreferencesCorruptError : public PreferencesError {
public:
    using PreferencesError::PreferencesError;
};

class PreferencesStore {
public:
    // A store over `filePath`; load() reads it (a missing file is an empty store).
    explicit PreferencesStore(QString filePath);
    void load();

    // <application support>/shared_preferences.json; throws when there is no such folder.
    static QString defaultFilePath();
    // The process-wide store, loaded at the first call; throws PreferencesError when the file
    // cannot be read (a later call tries again).
    static PreferencesStore &shared();
    // Forgets the process-wide store (after its file was deleted, and in tests).
    static void resetShared();

    const QString &filePath() const { return m_path; }
    QStringList keys() const; // in file order
    bool containsKey(const QString &key) const;
    std::optional<Json> value(const QString &key) const;

    std::optional<QString> getString(const QString &key) const;
    std::optional<bool> getBool(const QString &key) const;
    std::optional<qint64> getInt(const QString &key) const;
    std::optional<double> getDouble(const QString &key) const; // a real only, no conversion
    std::optional<QStringList> getStringList(const QString &key) const;

    void setString(const QString &key, const QString &value);
    void setBool(const QString &key, bool value);
    void setInt(const QString &key, qint64 value);
    void setDouble(const QString &key, double value);
    void setStringList(const QString &key, const QStringList &value);
    void remove(const QString &key);
    void clear();

private:
    void setValue(const QString &key, Json value);
    void save();

    QString m_path;
    Json m_values = Json::object();
};
