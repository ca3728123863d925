/*
 * Copies settings from old JSON preferences files into KVStore, once. importLegacySettings()
 * builds the candidate paths, parses each file that exists and passes its object to
 * importLegacyMap(), which adds just the keys the store lacks. Files are taken in candidate order,
 * so for a key held by two files the earlier file wins. KVStore must have been initialised first;
 * if not, the error is logged and nothing is imported. A marker key written at the end stops later
 * runs, and storage snapshots in the log show the state before and after.
 */
#include "core/legacy_import.h"

#include "core/error_handlers.h"
#include "core/folders.h"
#include "core/kv_store.h"
#include "core/preferences_store.h"
#include "core/startup_log.h"
#include "core/debug_console.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>

#include <set>

namespace {

// Older versions' preferences store put this eight-character prefix before every key.
constexpr const char *kLegacyKeyPrefix = "flutter.";

// The order is a priority: the names are tried from first to last, and the first file to supply a
// key decides its value.
const QStringList &olderFolderNames()
{
    static const QStringList names{QStringLiteral("Qiv"), QStringLiteral("岱沃干洗收银系统"),
                                   QStringLiteral("Qiv/岱沃干洗收银系统"), QStringLiteral("Tillora"),
                                   QStringLiteral("dravix"), QStringLiteral("com.quellark.dravix")};
    return names;
}

// Expects the key without its old prefix. Besides the listed names, a key that contains "token"
// anywhere is refused, such as "refresh_token".
bool neverImported(const QString &key)
{
    static const std::set<QString> keys{
        QStringLiteral("jwt_token"),      QStringLiteral("user_id"),           QStringLiteral("user_name"),
        QStringLiteral("user_role"),      QStringLiteral("current_shop"),      QStringLiteral("current_brand"),
        QStringLiteral("login_session_meta"), QStringLiteral("last_expiration_warning")};
    return keys.count(key) > 0 || key.contains(QLatin1String("token"));
}

QString boolText(bool b)
{
    return b ? QStringLiteral("true") : QStringLiteral("false");
}

} // namespace

// Each base folder gives 14 paths: six names, each with and without "/Data", then the base itself
// both ways. Three distinct bases thus give 42. An unset variable or an empty support path adds
// none.
QStringList legacySettingsCandidates()
{
    QStringList bases;
    for (const char *var : {"APPDATA", "LOCALAPPDATA"}) {
        const QString v = envVar(var);
        if (!v.isEmpty())
            bases << QDir::cleanPath(v);
    }
    const QString support = applicationSupportPath();
    if (!support.isEmpty())
        bases << support;

    const QString f = QLatin1String(kPreferencesFileName);
    QStringList out;
    auto add = [&out](const QString &p) {
        const QString clean = QDir::cleanPath(p);
        if (!out.contains(clean))
            out << clean;
    };
    for (const QString &base : bases) {
        for (const QString &name : olderFolderNames()) {
            add(base + QLatin1Char('/') + name + QLatin1Char('/') + f);
            add(base + QLatin1Char('/') + name + QStringLiteral("/Data/") + f);
        }
        add(base + QLatin1Char('/') + f);
        add(base + QStringLiteral("/Data/") + f);
    }
    return out;
}

QStringList findLegacySettingsFiles()
{
    QStringList out;
    for (const QString &p : legacySettingsCandidates())
        if (QFileInfo(p).isFile())
            out << p;
    return out;
}

// Returns how many values were handed to the store. The setters report no failure, so this is not
// a count of confirmed writes. Null, list and map values are skipped and not counted.
int importLegacyMap(const Json &object)
{
    int count = 0;
    for (auto it = object.begin(); it != object.end(); ++it) {
        QString key = QString::fromStdString(it.key());
        if (key.isEmpty())
            continue;
        if (key.startsWith(QLatin1String(kLegacyKeyPrefix))) {
            // 8 is the length of the prefix: "flutter.conveyor_ip" becomes "conveyor_ip", and a
            // bare "flutter." becomes empty and is skipped.
            key = key.mid(8);
            if (key.isEmpty())
                continue;
        }
        if (neverImported(key))
            continue;
        KVStore &kv = KVStore::instance();
        if (kv.containsKey(key))
            continue;
        const Json &v = it.value();
        if (v.is_boolean())
            kv.setBool(key, v.get<bool>());
        else if (v.is_number_integer())
            kv.setInt(key, static_cast<qint64>(v.get<std::int64_t>()));
        else if (v.is_number_float())
            kv.setDouble(key, v.get<double>());
        else if (v.is_string())
            kv.setString(key, QString::fromStdString(v.get<std::string>()));
        else
            continue;
        ++count;
    }
    return count;
}

void importLegacySettings()
{
    try {
        if (KVStore::instance().containsKey(QLatin1String(kLegacyImportedKey))) {
            StartupLog::mark(QStringLiteral("[LegacyImport] 已执行过迁移，跳过"));
            return;
        }
        logStorageSnapshot();
        int total = 0;
        for (const QString &path : findLegacySettingsFiles()) {
            try {
                QFile f(path);
                if (!f.open(QIODevice::ReadOnly))
                    throw std::runtime_error(f.errorString().toStdString());
                const QByteArray bytes = f.readAll();
                // Json::parse throws on empty input, so a blank file is passed over here instead
                // of being logged as a parse failure.
                if (QString::fromUtf8(bytes).trimmed().isEmpty())
                    continue;
                const Json value = Json::parse(bytes.constData(), bytes.constData() + bytes.size());
                if (!value.is_object())
                    continue;
                const int n = importLegacyMap(value);
                if (n >= 1 || !value.empty())
                    StartupLog::mark(QStringLiteral("[LegacyImport] 来源 %1：键 %2 个，补入 %3 个")
                                         .arg(path, QString::number(value.size()), QString::number(n)));
                total += n;
            } catch (const KVStoreStateError &) {
                // A missing store is not this file's fault: the general handler below would log it
                // as a parse failure and go on to the next file.
                throw;
            } catch (const std::exception &e) {
                StartupLog::markError(QStringLiteral("[LegacyImport] 解析失败 ") + path, exceptionText(e));
            }
        }
        // Written last: if something above ends the run early, the next start imports again, and
        // keys already copied are skipped. A file that fails to parse does not hold the marker
        // back.
        KVStore::instance().setBool(QLatin1String(kLegacyImportedKey), true);
        StartupLog::mark(QStringLiteral("[LegacyImport] 迁移完成，共补入 %1 项设置").arg(total));
        logStorageSnapshot(QStringLiteral("[LegacyImport] 迁移后"));
    } catch (const std::exception &e) {
        StartupLog::markError(QStringLiteral("[LegacyImport] 迁移异常"), exceptionText(e), currentStackText());
    }
}

void logStorageSnapshot(const QString &tag)
{
    try {
        KVStore *kv = nullptr;
        try {
            kv = &KVStore::instance();
        } catch (const KVStoreStateError &e) {
            StartupLog::markError(tag + QStringLiteral(" 快照采集失败"), exceptionText(e));
            return;
        }
        const QString b = QLatin1String(kBoxBackendWord);
        const QString p = QLatin1String(kPrefsBackendWord);
        StartupLog::mark(tag + QStringLiteral(" 存储后端=") + (kv->isBox() ? b : p));

        bool boxExists = false;
        qint64 boxSize = 0;
        try {
            // boxFilePath() throws without a Documents folder; the box then counts as absent and
            // the warning further down is not given.
            const QString path = BoxKVStore::boxFilePath();
            QFileInfo info(path);
            boxExists = info.isFile();
            boxSize = boxExists ? info.size() : 0;
            StartupLog::mark(tag + QStringLiteral(" %1 文件=%2 存在=%3 大小=%4").arg(b, path, boolText(boxExists), QString::number(boxSize)));
        } catch (...) {
            boxExists = false;
        }
        try {
            const QString path = PreferencesStore::defaultFilePath();
            QFileInfo info(path);
            const bool exists = info.isFile();
            StartupLog::mark(tag + QStringLiteral(" SP 文件=%1 存在=%2 大小=%3").arg(path, boolText(exists), QString::number(exists ? info.size() : 0)));
        } catch (...) {
            StartupLog::markError(tag + QStringLiteral(" SP 文件信息采集失败"), exceptionText(std::current_exception()));
        }
        // A non-empty box file while the preferences store is in use means settings may seem lost
        // although they are still on disk.
        if (!kv->isBox() && boxExists && boxSize > 0)
            StartupLog::markError(tag + QStringLiteral(" ⚠️ 当前已降级到 %1，但 %2 文件存在(%3 B)，设置很可能仍在 %2 中未被读取")
                                            .arg(p, b, QString::number(boxSize)));
        // Only presence is logged, never the value.
        QStringList present;
        for (const char *key : {"elder_mode_dev", "collect_dynamic_sort", "money_thousand_separator_enabled",
                                "money_currency_prefix", "conveyor_ip"})
            present << QLatin1String(key) + QLatin1Char('=') + boolText(kv->containsKey(QLatin1String(key)));
        StartupLog::mark(tag + QStringLiteral(" 关键设置键: ") + present.join(QLatin1Char(' ')));
    } catch (const std::exception &e) {
        StartupLog::markError(tag + QStringLiteral(" 快照采集失败"), exceptionText(e));
    }
}
