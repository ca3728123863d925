/*
 * Holds the whole store in memory as one JSON object and writes all of it back on each change.
 * Loading checks every value's type before the object replaces the current one, so the typed
 * getters only have to tell the accepted types apart. Setters go through one path that changes
 * memory, saves, and puts the old state back when the save throws. The process-wide instance is
 * kept in a slot that is filled only after a successful load.
 */
#include "core/preferences_store.h"

#include "core/debug_console.h"
#include "core/error_handlers.h"
#include "core/folders.h"
#include "core/whole_file.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>

#include <algorithm>
#include <memory>

namespace {

// A function-local static, so the slot is built at first use and not in the unspecified order of
// globals across source files.
std::unique_ptr<PreferencesStore> &sharedSlot()
{
    static std::unique_ptr<PreferencesStore> store;
    return store;
}

std::string k(const QString &key)
{
    return key.toStdString();
}

// Type names for error messages. The array name can promise texts because load() and
// setStringList() let no other array in.
const char *typeName(const Json &v)
{
    if (v.is_string())
        return "String";
    if (v.is_boolean())
        return "bool";
    if (v.is_number_integer())
        return "int";
    if (v.is_number_float())
        return "double";
    if (v.is_array())
        return "List<String>";
    return v.type_name();
}

// Marked as never returning, so the getters can read the value right after the check without a
// branch of their own.
[[noreturn]] void typeMismatch(const QString &key, const Json &v, const char *wanted)
{
    throw PreferencesTypeError(std::string("value of ") + k(key) + " is " + typeName(v)
                               + ", not " + wanted);
}

} // namespace

PreferencesStore::PreferencesStore(QString filePath) : m_path(std::move(filePath)) {}

// Works on a local object until every check has passed: when it throws, m_values keeps what it
// held before.
void PreferencesStore::load()
{
    QFile f(m_path);
    if (!f.exists()) {
        m_values = Json::object();
        return;
    }
    if (!f.open(QIODevice::ReadOnly))
        throw PreferencesError("cannot read " + k(m_path) + ": " + f.errorString().toStdString());
    const QByteArray bytes = f.readAll();
    // readAll() gives whatever it got before a failure. Without this check a broken read would
    // reach the parser and be reported as a corrupt file, for which a retry is pointless.
    if (f.error() != QFileDevice::NoError)
        throw PreferencesError("cannot read " + k(m_path) + ": " + f.errorString().toStdString());
    Json parsed;
    try {
        parsed = Json::parse(bytes.constData(), bytes.constData() + bytes.size());
    } catch (const std::exception &e) {
        throw PreferencesCorruptError("unreadable preferences file " + k(m_path) + ": " + e.what());
    }
    if (!parsed.is_object())
        throw PreferencesCorruptError("unreadable preferences file " + k(m_path) + ": not a JSON object");
    // Null, nested objects and arrays holding anything but texts are refused; an empty array
    // passes. One bad value rejects the whole file, so nothing is dropped silently and then lost
    // at the next save.
    for (auto it = parsed.begin(); it != parsed.end(); ++it) {
        const Json &v = it.value();
        const bool ok = v.is_string() || v.is_boolean() || v.is_number()
            || (v.is_array() && std::all_of(v.begin(), v.end(), [](const Json &e) { return e.is_string(); }));
        if (!ok)
            throw PreferencesCorruptError("unreadable preferences file " + k(m_path) + ": value of "
                                          + it.key() + " has no supported type");
    }
    m_values = std::move(parsed);
}

QString PreferencesStore::defaultFilePath()
{
    return requireApplicationSupportPath() + QLatin1Char('/') + QLatin1String(kPreferencesFileName);
}

// The new store stays local until load() has succeeded. If it throws, the slot is still empty and
// the next call starts over.
PreferencesStore &PreferencesStore::shared()
{
    auto &slot = sharedSlot();
    if (!slot) {
        auto store = std::make_unique<PreferencesStore>(defaultFilePath());
        store->load();
        // The data file exists from the first start on, so repairs and support find it.
        if (!QFile::exists(store->filePath())) {
            try {
                store->save();
            } catch (const PreferencesError &e) {
                // Still usable in memory; the next write tries the disk again.
                debugConsole(QStringLiteral("[Preferences] first save failed: ") + exceptionText(e));
            }
        }
        slot = std::move(store);
    }
    return *slot;
}

// Destroys the store, so references handed out by shared() before this call must not be used
// afterwards. The next shared() reads the file again.
void PreferencesStore::resetShared()
{
    sharedSlot().reset();
}

QStringList PreferencesStore::keys() const
{
    QStringList out;
    for (auto it = m_values.begin(); it != m_values.end(); ++it)
        out << QString::fromStdString(it.key());
    return out;
}

bool PreferencesStore::containsKey(const QString &key) const
{
    return m_values.contains(k(key));
}

// Returns a copy, so changing the result does not touch the store. The typed getters build on
// this: a missing key gives none, a value of the wrong type throws.
std::optional<Json> PreferencesStore::value(const QString &key) const
{
    auto it = m_values.find(k(key));
    if (it == m_values.end())
        return std::nullopt;
    return *it;
}

std::optional<QString> PreferencesStore::getString(const QString &key) const
{
    auto v = value(key);
    if (!v)
        return std::nullopt;
    if (!v->is_string())
        typeMismatch(key, *v, "String");
    return QString::fromStdString(v->get<std::string>());
}

std::optional<bool> PreferencesStore::getBool(const QString &key) const
{
    auto v = value(key);
    if (!v)
        return std::nullopt;
    if (!v->is_boolean())
        typeMismatch(key, *v, "bool");
    return v->get<bool>();
}

std::optional<qint64> PreferencesStore::getInt(const QString &key) const
{
    auto v = value(key);
    if (!v)
        return std::nullopt;
    // Also true for unsigned integers, which is how the parser stores non-negative numbers.
    if (!v->is_number_integer())
        typeMismatch(key, *v, "int");
    return v->get<qint64>();
}

std::optional<double> PreferencesStore::getDouble(const QString &key) const
{
    auto v = value(key);
    if (!v)
        return std::nullopt;
    // An integer in the file is refused: 10 throws, 10.0 is read. setDouble(10.0) is written with
    // its point, so it comes back as a real.
    if (!v->is_number_float())
        typeMismatch(key, *v, "double");
    return v->get<double>();
}

std::optional<QStringList> PreferencesStore::getStringList(const QString &key) const
{
    auto v = value(key);
    if (!v)
        return std::nullopt;
    if (!v->is_array())
        typeMismatch(key, *v, "List<String>");
    QStringList out;
    // The elements need no check here, since load() and setStringList() admit only texts.
    for (const auto &e : *v)
        out << QString::fromStdString(e.get<std::string>());
    return out;
}

void PreferencesStore::setString(const QString &key, const QString &value)
{
    setValue(key, value.toStdString());
}

void PreferencesStore::setBool(const QString &key, bool value)
{
    setValue(key, value);
}

void PreferencesStore::setInt(const QString &key, qint64 value)
{
    // qint64 is long long, which on some platforms is a different type from std::int64_t, the
    // integer the JSON object stores.
    setValue(key, static_cast<std::int64_t>(value));
}

void PreferencesStore::setDouble(const QString &key, double value)
{
    setValue(key, value);
}

void PreferencesStore::setStringList(const QString &key, const QStringList &value)
{
    Json list = Json::array();
    for (const auto &s : value)
        list.push_back(s.toStdString());
    setValue(key, std::move(list));
}

// Every typed setter ends here. The full copy taken first restores the old value, or the absence
// of the key, whichever it was.
void PreferencesStore::setValue(const QString &key, Json value)
{
    Json before = m_values;
    m_values[k(key)] = std::move(value);
    // Catches everything, not just PreferencesError, because turning the values into text can
    // throw exceptions of the JSON library too.
    try {
        save();
    } catch (...) {
        m_values = std::move(before); // memory never claims what the disk lacks
        throw;
    }
}

void PreferencesStore::remove(const QString &key)
{
    // An absent key leaves the file unwritten, so this cannot fail for it.
    if (!containsKey(key))
        return;
    Json before = m_values;
    m_values.erase(k(key));
    try {
        save();
    } catch (...) {
        m_values = std::move(before);
        throw;
    }
}

// Writes an empty object rather than deleting the file, even when the store was empty already.
void PreferencesStore::clear()
{
    Json before = m_values;
    m_values = Json::object();
    try {
        save();
    } catch (...) {
        m_values = std::move(before);
        throw;
    }
}

// Writes the complete m_values, so callers change memory first and undo that themselves when this
// throws.
void PreferencesStore::save()
{
    const QFileInfo info(m_path);
    // mkpath() also succeeds when the folder exists already, so this costs nothing special after
    // the first save.
    if (!QDir().mkpath(info.absolutePath()))
        throw PreferencesError("cannot create folder " + k(info.absolutePath()));
    const std::string text = m_values.dump();
    if (const std::optional<QString> error = saveWholeFile(m_path, QByteArray::fromStdString(text)))
        throw PreferencesError("cannot write " + k(m_path) + ": " + error->toStdString());
}
