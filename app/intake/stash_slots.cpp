/*
 * Keeps the list of parked carts as one JSON text in the key-value store. A read goes from the
 * stored text through parsing and a per-element check to slots built from the field table, moving
 * a text that is no list to a backup key on the way. A write replaces the whole list and reads it
 * back to learn whether it was kept. So a change means read, edit the vector, write everything,
 * and a write must not follow a read that set `error`. The item and label helpers do not touch the
 * store.
 */
#include "intake/stash_slots.h"

#include "core/debug_console.h"
#include "core/json_fields.h"
#include "core/json_record.h"
#include "core/kv_store.h"
#include "core/lenient_json.h"

#include <QDateTime>
#include <QRegularExpression>
#include <QTimeZone>

#include <exception>

namespace {

// Takes a value of whatever JSON type as its text, so an odd savedAt does not make the slot
// unreadable; an absent one gives an empty text.
void readSavedAt(const json_record::Value &in, StashSlot &slot)
{
    const Json *value = in.json();
    slot.savedAt = value ? jsonTextForm(*value) : QString();
}

Json writeSavedAt(const StashSlot &slot)
{
    return slot.savedAt.toStdString();
}

const json_record::Table<StashSlot> &stashSlotTable()
{
    // Built once, on first use. Reading and writing share this one table, so a field added here
    // takes effect in both directions.
    static const json_record::Table<StashSlot> table{"StashSlot", json_record::raiseReadError, {
        json_record::hook<StashSlot>("savedAt", readSavedAt, writeSavedAt),
        json_record::list("items", &StashSlot::items),
    }};
    return table;
}

// Keeps an undecodable stash under a backup key; the stash key is then free for new slots.
std::optional<QString> moveUnreadableStash(KVStore &store, const QString &key, const QString &text)
{
    // The names tried are the bare key, then "_2" up to "_100". A backup that already holds this
    // very text is used again without a write, as happens when an earlier run made the copy but
    // could not remove the stash key.
    const QString base = QString::fromLatin1(kUnreadableStashKey);
    for (int n = 1; n <= 100; ++n) {
        const QString backup = n == 1 ? base : base + QLatin1Char('_') + QString::number(n);
        const std::optional<QString> held = store.getString(backup);
        if (held && *held != text)
            continue;
        if (!held) {
            if (store.containsKey(backup))
                continue; // there, but not readable: never written over
            store.setString(backup, text);
            if (store.getString(backup) != text)
                return QStringLiteral("备份未能写入");
        }
        // The stash key goes only after the copy has been read back, so a failure at any step
        // leaves the text under at least one key.
        store.remove(key);
        if (store.containsKey(key))
            return QStringLiteral("暂存数据未能移走");
        debugConsole(QStringLiteral("暂存数据无法解析，已移到 ") + backup);
        return std::nullopt;
    }
    return QStringLiteral("备份位置已满");
}

} // namespace

StashSlot StashSlot::fromJson(const Json &json)
{
    return json_record::read(stashSlotTable(), json);
}

Json StashSlot::toJson() const
{
    Json out = json_record::write(stashSlotTable(), *this);
    // A slot without items is written with an empty list, because readStashSlots skips an element
    // whose "items" is no list.
    if (!items)
        out["items"] = Json::array();
    return out;
}

StashRead readStashSlots()
{
    StashRead out;
    try {
        KVStore &store = KVStore::instance();
        const QString key = QString::fromLatin1(kStashSlotsKey);
        const std::optional<QString> text = store.getString(key);
        if (!text) {
            // getString gives none for an absent key and for a failed read alike.
            if (!store.isOpen())
                out.error = QStringLiteral("设置存储未打开");
            else if (store.containsKey(key))
                out.error = QStringLiteral("暂存数据无法读取");
            return out;
        }
        // A blank text is an empty stash: no error, and nothing worth a backup.
        if (text->trimmed().isEmpty())
            return out;
        Json decoded;
        QString undecodable;
        try {
            decoded = Json::parse(text->toStdString());
            if (!decoded.is_array())
                undecodable = QStringLiteral("暂存数据不是列表");
        } catch (const Json::parse_error &error) {
            undecodable = QString::fromUtf8(error.what());
        }
        // The move returns a reason only when it failed; then both reasons are joined in `error`,
        // since the text is still under the stash key.
        if (!undecodable.isEmpty()) {
            if (const std::optional<QString> failed = moveUnreadableStash(store, key, *text))
                out.error = undecodable + QStringLiteral("；") + *failed;
            else
                out.setAside = undecodable;
            return out;
        }
        for (const Json &element : decoded) {
            if (!element.is_object())
                continue;
            // Checked before fromJson, which throws on items that are no list: the outer catch
            // would then give up the whole stash for one bad element.
            const auto items = element.find("items");
            if (items == element.end() || !items->is_array())
                continue;
            out.entries.push_back(StashSlot::fromJson(element));
        }
    } catch (const std::exception &error) {
        // Drops the slots read so far, so that a partial list is never returned along with an
        // error.
        out.entries.clear();
        out.error = QString::fromUtf8(error.what());
    }
    return out;
}

Json stashSlotsJson(const StashSlots &stash)
{
    Json list = Json::array();
    for (const StashSlot &slot : stash)
        list.push_back(slot.toJson());
    return list;
}

std::optional<QString> writeStashSlots(const StashSlots &stash)
{
    try {
        KVStore &store = KVStore::instance();
        if (!store.isOpen())
            return QStringLiteral("设置存储未打开");
        const QString key = QString::fromLatin1(kStashSlotsKey);
        const QString text = QString::fromStdString(stashSlotsJson(stash).dump());
        store.setString(key, text);
        // setString logs and swallows its failures; reading back tells whether it stuck.
        if (store.getString(key) != text)
            return QStringLiteral("暂存数据未能写入");
        return std::nullopt;
    } catch (const std::exception &error) {
        return QString::fromUtf8(error.what());
    }
}

void pushStashSlot(StashSlots &stash, StashSlot slot)
{
    // The newest goes in front and the cut is made at the end: with A, B, C stored, pushing D
    // leaves D, A, B. Only the vector changes; storing it is up to the caller.
    stash.insert(stash.begin(), std::move(slot));
    if (stash.size() > size_t(kMaxStashSlots))
        stash.resize(size_t(kMaxStashSlots));
}

Json normalizedStashItem(const Json &item)
{
    Json map = item.is_object() ? item : Json::object();
    static const std::string suffix = "-精洗";
    std::string name = textAt(map, "name").toStdString();
    // Compares UTF-8 bytes. The size test comes first because the subtraction is unsigned and
    // would wrap for a name shorter than the suffix.
    const bool nameSaysFine = name.size() >= suffix.size() && name.compare(name.size() - suffix.size(), suffix.size(), suffix) == 0;
    const bool fine = flagAt(map, "is_adv_wash") || nameSaysFine;
    map["is_adv_wash"] = fine;
    // "大衣" with the flag set becomes "大衣-精洗". A second pass finds the suffix and leaves the name
    // alone, so normalizing twice does no harm.
    if (fine && !nameSaysFine)
        map["name"] = name + suffix;
    if (!fieldAt(map, "quantity"))
        map["quantity"] = 1;
    if (!fieldAt(map, "remark"))
        map["remark"] = "";
    if (!fieldAt(map, "is_fixed_price"))
        map["is_fixed_price"] = false;
    if (!fieldAt(map, "adjust_price"))
        map["adjust_price"] = 0.0;
    return map;
}

QString formatSavedAt(const QString &savedAt, const QDateTime &now)
{
    const QString text = savedAt.trimmed();
    if (text.isEmpty())
        return {};
    QDateTime at = QDateTime::fromString(text, Qt::ISODateWithMs);
    if (!at.isValid())
        at = QDateTime::fromString(text, Qt::ISODate);
    if (!at.isValid()) {
        // Six fractional digits, as the stash writes them: Qt reads at most milliseconds.
        static const QRegularExpression micros(QStringLiteral("^(.*T\\d\\d:\\d\\d:\\d\\d\\.\\d{3})\\d+(.*)$"));
        // The first group ends after three fractional digits, the rest are dropped and a zone mark
        // is kept: "T09:30:15.123456Z" is read as "T09:30:15.123Z".
        const QRegularExpressionMatch m = micros.match(text);
        if (m.hasMatch())
            at = QDateTime::fromString(m.captured(1) + m.captured(2), Qt::ISODateWithMs);
    }
    if (!at.isValid())
        return {};
    const QDateTime local = at.toLocalTime();
    const QString time = local.toString(QStringLiteral("HH:mm"));
    // Both sides are compared as local dates, so a UTC time shortly before midnight may rightly
    // count as today.
    if (local.date() == now.toLocalTime().date())
        return time;
    return local.toString(QStringLiteral("MM-dd ")) + time;
}
