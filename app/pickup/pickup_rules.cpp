/*
 * Derives from an order's JSON which garments can be collected, how many pieces wait, which
 * hangers hold them and what the pickup screens print about them. The functions keep no state
 * between calls and leave the order untouched. Shelf entries come first: when shelfEntries finds
 * some, lineOfShelfEntry leads from an entry to its garment line and groupShelfEntriesByLine
 * gathers the entries of one line; with no entries, the questions are answered from order_lines
 * alone. Several results are references or pointers into the order's JSON, so the order must
 * outlive them. countPiecesToPickUp repeats the grouping rules in a faster single pass, so a
 * change to one side has to be made on the other too.
 */
#include "pickup/pickup_rules.h"

#include "core/credit_settlement.h"
#include "core/json_fields.h"
#include "core/lenient_json.h"
#include "core/loose_values.h"
#include "members/discount_format.h"
#include "payment/collect_refund_rules.h"

#include <QHash>
#include <QSet>

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <cstring>
#include <forward_list>
#include <functional>
#include <limits>
#include <string_view>

namespace {

// Status words, compared with the server's texts as they arrive: only a JSON text can equal one.
constexpr const char *kWaitingPickup = "待取衣";
constexpr const char *kPickedUp = "已取衣";
constexpr const char *kCompleted = "已完成";
constexpr const char *kNegotiation = "需协商";
constexpr const char *kUnshelved = "待上架";

// The type test must come before get_ref, which throws when the value is not a string. get_ref
// also compares in place, without copying the text.
bool textIs(const Json &map, const char *key, const char *word)
{
    const Json *value = fieldAt(map, key);
    return value && value->is_string() && value->get_ref<const std::string &>() == word;
}

// Returned by reference where a list is absent, so callers can iterate or keep the reference; the
// static object lives on after the call, where a local one would dangle.
const Json &emptyList()
{
    static const Json list = Json::array();
    return list;
}

const Json &emptyObject()
{
    static const Json object = Json::object();
    return object;
}

bool serviceIs(const Json &line, const char *word) { return textIs(line, "service_status", word); }
bool statusIs(const Json &map, const char *word) { return textIs(map, "status", word); }

// "待上架" is in the set as well, so a garment that has not reached a shelf yet can still be handed
// out.
bool entryHoldsPickableStatus(const Json &entry)
{
    if (!entry.is_object())
        return false;
    return statusIs(entry, kUnshelved) || statusIs(entry, "已上架") || statusIs(entry, "已打包") || statusIs(entry, kNegotiation);
}

// The id of a line object: its "id", else its "uuid"; none when it carries neither.
std::optional<QString> lineKey(const Json &line)
{
    for (const char *key : {"id", "uuid"})
        if (const Json *value = fieldAt(line, key)) {
            // The first key found decides: a line with an empty "id" and the uuid "u1" yields no
            // key, because "uuid" is then not tried.
            const QString text = pickupValueText(*value);
            return text.isEmpty() ? std::nullopt : std::optional<QString>(text);
        }
    return std::nullopt;
}

// The line id an entry names for lineShelfNames: none when it holds no line object.
std::optional<QString> entryLineId(const Json &entry)
{
    const Json *held = lineOfShelfEntry(entry);
    if (!held)
        return std::nullopt;
    for (const char *key : {"id", "uuid"})
        if (const Json *value = fieldAt(*held, key))
            return pickupValueText(*value);
    // A line with neither key gives an empty text, not nullopt, so entries with such a line stay
    // distinct from entries without a line. lineKey makes no such difference.
    return QString();
}

void sortShelfNames(QStringList &names)
{
    // Stable, so names that compare equal keep the order in which they were met.
    std::stable_sort(names.begin(), names.end(),
                     [](const QString &a, const QString &b) { return compareShelfNames(a, b) < 0; });
}

// The shelf names of every line id of the entries, each list sorted.
QHash<QString, QStringList> shelfNamesByLine(const Json &entries)
{
    // Follows the same rules as lineShelfNames, but for the whole order at once: names are
    // collected without duplicates first and sorted once at the end, which spares
    // sortLinesByHanger a scan of the entries per line.
    QHash<QString, QStringList> names;
    if (!entries.is_array())
        return names;
    for (const Json &entry : entries) {
        if (!entry.is_object())
            continue;
        const std::optional<QString> id = entryLineId(entry);
        if (!id)
            continue;
        const QString name = pickupValueText(valueAt(entry, "name"));
        QStringList &list = names[*id];
        if (!name.isEmpty() && !list.contains(name))
            list << name;
    }
    for (QStringList &list : names)
        sortShelfNames(list);
    return names;
}

// Expects names already sorted by compareShelfNames: numbered names then lead, smallest first, so
// the first hit is the lowest hanger. "A-12" and "B-3" give 3. The line's own "shelf_no" is read
// only when no name yields a number.
std::optional<long long> shelfNumberOf(const Json &line, const QStringList &names)
{
    for (const QString &name : names)
        if (const auto number = firstNumberIn(name))
            return number;
    const Json *shelfNo = fieldAt(line, "shelf_no");
    if (!shelfNo)
        return std::nullopt;
    return firstNumberIn(pickupValueText(*shelfNo));
}

QString twoDigits(int n) { return QStringLiteral("%1").arg(n, 2, 10, QLatin1Char('0')); }

} // namespace

QString pickupValueText(const Json &value)
{
    return jsonTextForm(value);
}

const Json &shelfEntries(const Json &order)
{
    // A "shelves" field that is found settles the matter even when it is not an array: the result
    // is then empty and "shelfs" is not consulted. Callers can rely on getting an array.
    if (const Json *shelves = fieldAt(order, "shelves"))
        return shelves->is_array() ? *shelves : emptyList();
    if (const Json *shelfs = fieldAt(order, "shelfs"))
        return shelfs->is_array() ? *shelfs : emptyList();
    return emptyList();
}

const Json &pickupOrderLines(const Json &order)
{
    const Json *lines = fieldAt(order, "order_lines");
    return lines && lines->is_array() ? *lines : emptyList();
}

// Accepts true, the number 1 and the exact text "true". Unlike isVirtualLine it neither trims nor
// lowers the text, so "TRUE" and "1" as texts do not make a credit order.
bool isCreditOrder(const Json &order)
{
    const Json &credit = valueAt(order, "is_credit");
    if (credit.is_boolean())
        return credit.get<bool>();
    if (credit.is_number())
        return credit.get<double>() == 1.0;
    return credit.is_string() && credit.get<std::string>() == "true";
}

// A null line counts as not virtual, so callers can pass the result of lineOfShelfEntry unchecked.
// Texts are trimmed and lowered first: " Yes " is virtual.
bool isVirtualLine(const Json *line)
{
    if (!line)
        return false;
    const Json *value = fieldAt(*line, "is_virtual");
    if (!value)
        return false;
    if (value->is_boolean())
        return value->get<bool>();
    if (value->is_number())
        return value->get<double>() == 1.0;
    const QString text = pickupValueText(*value).trimmed().toLower();
    return text == QLatin1String("true") || text == QLatin1String("1") || text == QLatin1String("yes");
}

bool isLineCompleted(const Json &line)
{
    return serviceIs(line, kCompleted) || statusIs(line, kCompleted);
}

// "已取衣" is looked for in service_status only, whereas isLinePickedUp accepts it in status too, so
// the two are not interchangeable.
bool isLineClosed(const Json &line)
{
    return isLineCompleted(line) || serviceIs(line, kPickedUp);
}

// Null and text that does not parse both become 0, so a caller cannot tell a missing amount from a
// real zero.
double parseAmount(const Json &value)
{
    if (value.is_null())
        return 0;
    if (value.is_number())
        return value.get<double>();
    return parseDecimalText(pickupValueText(value)).value_or(0);
}

long long parseCount(const Json &value, long long fallback)
{
    if (value.is_null())
        return fallback;
    // Integers skip the double path below, which would lose digits above 2^53. An unsigned value
    // beyond the long long range is capped at its maximum, since a plain cast could turn it
    // negative.
    if (value.is_number_integer())
        return value.is_number_unsigned() ? static_cast<long long>(std::min<unsigned long long>(
                                                value.get<unsigned long long>(),
                                                static_cast<unsigned long long>(std::numeric_limits<long long>::max())))
                                          : value.get<long long>();
    if (value.is_number()) {
        const double whole = std::trunc(value.get<double>());
        // Converting a double outside the long long range is undefined behaviour, so NaN,
        // infinities and magnitudes above 9.2e18 take the fallback before the cast. Other
        // fractions are cut toward zero: 2.9 gives 2.
        if (!std::isfinite(whole) || std::fabs(whole) > 9.2e18)
            return fallback;
        return static_cast<long long>(whole);
    }
    return parseWholeText(pickupValueText(value)).value_or(fallback);
}

// "order_line" wins over "order_lines", and the latter may be a single object or an array, of
// which only the first element is used. An "order_line" of an unusable type gives null without a
// look at "order_lines". The result points into the entry and is valid only as long as it.
const Json *lineOfShelfEntry(const Json &entry)
{
    if (!entry.is_object())
        return nullptr;
    const Json *held = fieldAt(entry, "order_line");
    if (!held)
        held = fieldAt(entry, "order_lines");
    if (!held)
        return nullptr;
    if (held->is_object())
        return held;
    if (held->is_array() && !held->empty() && held->front().is_object())
        return &held->front();
    return nullptr;
}

std::vector<ShelfEntryGroup> groupShelfEntriesByLine(const Json &entries)
{
    std::vector<ShelfEntryGroup> groups;
    if (!entries.is_array())
        return groups;
    // Maps a key to its index in groups, not to an address, because push_back may move the groups.
    // It also keeps the groups in the order in which their lines first appear.
    QHash<QString, size_t> at;
    for (const Json &entry : entries) {
        const Json *line = lineOfShelfEntry(entry);
        // Entries of virtual lines are dropped before grouping, so a list that holds nothing else
        // yields no groups; isOrderPickable depends on that.
        if (isVirtualLine(line))
            continue;
        // Entries without a line and entries whose line has no usable key share one group, kept
        // under kUnassignedGroup so that they still show that the order has something on the
        // shelves.
        const QString key = line ? lineKey(*line).value_or(QString::fromLatin1(kUnassignedGroup))
                                 : QString::fromLatin1(kUnassignedGroup);
        auto found = at.constFind(key);
        if (found == at.cend()) {
            found = at.insert(key, groups.size());
            groups.push_back({key, {}});
        }
        groups[*found].entries.push_back(&entry);
    }
    return groups;
}

QStringList pickableLineIds(const Json &order)
{
    QStringList ids;
    QSet<QString> seen;
    const auto add = [&](const QString &id) {
        if (!seen.contains(id)) {
            seen.insert(id);
            ids << id;
        }
    };
    const Json &lines = pickupOrderLines(order);
    const Json &entries = shelfEntries(order);
    if (!entries.empty()) {
        QSet<QString> groupKeys;
        for (const ShelfEntryGroup &group : groupShelfEntriesByLine(entries)) {
            if (group.key == QLatin1String(kUnassignedGroup))
                continue;
            // Recorded before the line is judged, so that a line turned down here is not let in by
            // the loop over order_lines below.
            groupKeys.insert(group.key);
            // The first entry's line speaks for the group, and front() is valid because a group is
            // created together with its first entry. The status test below, in contrast, looks at
            // the entries until one fits.
            const Json *line = lineOfShelfEntry(*group.entries.front());
            if (!line || isLineClosed(*line))
                continue;
            const bool pickable = serviceIs(*line, kWaitingPickup)
                || std::any_of(group.entries.begin(), group.entries.end(),
                               [](const Json *entry) { return entryHoldsPickableStatus(*entry); });
            if (pickable)
                add(group.key);
        }
        for (const Json &line : lines) {
            if (!line.is_object())
                continue;
            const QString id = pickupValueText(valueAt(line, "id"));
            if (id.isEmpty() || groupKeys.contains(id) || isLineClosed(line))
                continue;
            add(id);
        }
        return ids;
    }
    for (const Json &line : lines) {
        if (!line.is_object() || isLineClosed(line))
            continue;
        const QString id = pickupValueText(valueAt(line, "id"));
        if (!id.isEmpty())
            add(id);
    }
    return ids;
}

bool isOrderPickable(const Json &order)
{
    const QString status = pickupValueText(valueAt(order, "status"));
    // A credit order passes whatever its status, since its garments may leave before it is paid.
    if (status != QStringLiteral("已支付") && status != QStringLiteral("已收货") && !isCreditOrder(order))
        return false;
    const Json &entries = shelfEntries(order);
    // With shelf entries, one non-virtual entry is enough, and the state of its line is not
    // examined; which lines can really be ticked is decided by pickableLineIds.
    if (!entries.empty())
        return !groupShelfEntriesByLine(entries).empty();
    const Json &lines = pickupOrderLines(order);
    return std::any_of(lines.begin(), lines.end(),
                       [](const Json &line) { return line.is_object() && !isLineClosed(line); });
}

bool isOrderNotFullyShelved(const Json &order)
{
    const Json &entries = shelfEntries(order);
    if (!entries.empty()) {
        for (const Json &entry : entries) {
            if (!entry.is_object())
                continue;
            const Json *line = lineOfShelfEntry(entry);
            if (isVirtualLine(line))
                continue;
            // Tested before the line is looked at, so an unshelved entry counts even when it names
            // no line. An entry of another status without a line says nothing and is passed over.
            if (statusIs(entry, kUnshelved))
                return true;
            if (!line || serviceIs(*line, kWaitingPickup) || isLineCompleted(*line))
                continue;
            return true;
        }
        return false;
    }
    const Json &lines = pickupOrderLines(order);
    return std::any_of(lines.begin(), lines.end(), [](const Json &line) {
        return line.is_object() && !serviceIs(line, kWaitingPickup) && !isLineCompleted(line);
    });
}

bool isNegotiationEntry(const Json &entry)
{
    const Json *line = lineOfShelfEntry(entry);
    // The virtual test comes first, so a virtual line never asks for negotiation, not even when
    // the entry's own status is "需协商".
    if (isVirtualLine(line))
        return false;
    if (statusIs(entry, kNegotiation))
        return true;
    return line && serviceIs(*line, kNegotiation);
}

// An unknown line and a quantity that cannot be read both count as one piece. The value is not
// limited here, unlike in CountedLine::pieces.
long long lineQuantity(const Json &order, const QString &lineId)
{
    for (const Json &line : pickupOrderLines(order))
        if (line.is_object() && pickupValueText(valueAt(line, "id")) == lineId)
            return parseCount(valueAt(line, "quantity"), 1);
    return 1;
}

// Reads the first run of digits 0 to 9 and stops at the next other character: "A-12-7" gives 12.
// Only ASCII digits count, which is why the range is compared directly instead of using
// QChar::isDigit.
std::optional<long long> firstNumberIn(const std::optional<QString> &text)
{
    if (!text)
        return std::nullopt;
    qsizetype start = 0;
    while (start < text->size() && !(text->at(start) >= QLatin1Char('0') && text->at(start) <= QLatin1Char('9')))
        ++start;
    if (start == text->size())
        return std::nullopt;
    long long number = 0;
    for (qsizetype i = start; i < text->size(); ++i) {
        const QChar c = text->at(i);
        if (c < QLatin1Char('0') || c > QLatin1Char('9'))
            break;
        const int digit = c.unicode() - '0';
        // Checks before multiplying, because signed overflow is undefined. A run of digits too
        // long for long long makes the name numberless; no later run is tried.
        if (number > (std::numeric_limits<long long>::max() - digit) / 10)
            return std::nullopt;
        number = number * 10 + digit;
    }
    return number;
}

// Orders by number first, so "B-3" comes before "A-12"; equal numbers fall back to the text, so
// "A-3" comes before "B-3". Names without a number go last, a rule shelfNumberOf builds on.
int compareShelfNames(const QString &a, const QString &b)
{
    const auto na = firstNumberIn(a);
    const auto nb = firstNumberIn(b);
    if (!na && nb)
        return 1;
    if (na && !nb)
        return -1;
    if (na && nb && *na != *nb)
        return *na < *nb ? -1 : 1;
    return a.compare(b) < 0 ? -1 : (a == b ? 0 : 1);
}

QStringList lineShelfNames(const QString &lineId, const Json &entries)
{
    QStringList names;
    if (!entries.is_array())
        return names;
    for (const Json &entry : entries) {
        // An entry without a line gives nullopt, which differs from every id, so it is skipped
        // even when lineId is empty.
        if (!entry.is_object() || entryLineId(entry) != lineId)
            continue;
        const QString name = pickupValueText(valueAt(entry, "name"));
        if (!name.isEmpty() && !names.contains(name))
            names << name;
    }
    sortShelfNames(names);
    return names;
}

std::optional<long long> lineShelfNumber(const Json &order, const Json &line)
{
    const QString id = pickupValueText(valueAt(line, "id"));
    return shelfNumberOf(line, lineShelfNames(id, shelfEntries(order)));
}

// Keeps the order of the names and drops numbers outside 0 to 9999, which also makes the cast to
// int lossless. "A-12", "B-3", "C-12" and "12345" give 12, 3.
QList<int> hangerNumbers(const QStringList &names)
{
    QList<int> numbers;
    for (const QString &name : names) {
        const auto number = firstNumberIn(name);
        if (number && *number >= 0 && *number <= 9999 && !numbers.contains(int(*number)))
            numbers << int(*number);
    }
    return numbers;
}

// Lines without a hanger number go last, and equal numbers keep their original order: numbers 12,
// none, 3, 12 at positions 0 to 3 come out as positions 2, 0, 3, 1. The result holds copies and
// does not depend on the list passed in.
std::vector<Json> sortLinesByHanger(const Json &order, const Json &lines)
{
    struct Keyed {
        std::optional<long long> number;
        size_t position;
        const Json *line;
    };
    std::vector<Keyed> keyed;
    if (!lines.is_array())
        return {};
    // One pass over the shelf entries serves every line (an order may hold hundreds of each).
    const QHash<QString, QStringList> names = shelfNamesByLine(shelfEntries(order));
    keyed.reserve(lines.size());
    size_t position = 0;
    for (const Json &line : lines) {
        // Both branches are const references, so no temporary is made and &map stays valid for the
        // sort. An element that is not an object is replaced by an empty one, which keeps the
        // number of rows unchanged.
        const Json &map = line.is_object() ? line : emptyObject();
        const QString id = pickupValueText(valueAt(map, "id"));
        keyed.push_back({shelfNumberOf(map, names.value(id)), position++, &map});
    }
    std::stable_sort(keyed.begin(), keyed.end(), [](const Keyed &a, const Keyed &b) {
        if (a.number.has_value() != b.number.has_value())
            return a.number.has_value();
        if (a.number && *a.number != *b.number)
            return *a.number < *b.number;
        return a.position < b.position;
    });
    std::vector<Json> sorted;
    sorted.reserve(keyed.size());
    for (const Keyed &k : keyed)
        sorted.push_back(*k.line);
    return sorted;
}

bool isLinePickedUp(const Json &line)
{
    return serviceIs(line, kPickedUp) || statusIs(line, kPickedUp);
}

namespace {

using namespace std::string_view_literals;

// A key against a word: the length first, which turns most keys away without reading them.
template <size_t N> bool keyIs(const std::string &key, const char (&word)[N])
{
    // N includes the literal's terminating zero, hence N - 1: "id" has N = 3 and matches keys of 2
    // bytes.
    return key.size() == N - 1 && std::memcmp(key.data(), word, N - 1) == 0;
}

bool textIsWord(const Json *value, std::string_view word)
{
    return value && value->is_string() && std::string_view(value->get_ref<const std::string &>()) == word;
}

// The fields of a line the tab's count reads, taken in one pass over the line's keys (the tab
// counts every result order of a search at each rebuild).
struct CountedLine {
    const Json *id = nullptr;
    const Json *uuid = nullptr;
    const Json *isVirtual = nullptr;
    const Json *service = nullptr;
    const Json *status = nullptr;
    const Json *quantity = nullptr;

    // The line must be an object; its members are walked as the vector they are kept in.
    explicit CountedLine(const Json &line)
    {
        for (const auto &[key, value] : line.get_ref<const Json::object_t &>()) {
            if (value.is_null())
                continue;
            if (keyIs(key, "id"))
                id = &value;
            else if (keyIs(key, "uuid"))
                uuid = &value;
            else if (keyIs(key, "is_virtual"))
                isVirtual = &value;
            else if (keyIs(key, "service_status"))
                service = &value;
            else if (keyIs(key, "status"))
                status = &value;
            else if (keyIs(key, "quantity"))
                quantity = &value;
        }
    }
    bool pickedUp() const
    {
        constexpr std::string_view pickedUp = "已取衣"sv;
        return textIsWord(service, pickedUp) || textIsWord(status, pickedUp);
    }
    // Bounds the effect of odd data on the total: a missing or zero quantity counts as 1, and
    // 20000 counts as 9999.
    long long pieces() const { return std::clamp(quantity ? parseCount(*quantity, 1) : 1LL, 1LL, 9999LL); }
    // lineKey as UTF-8: a view of the JSON text, or a text made in `owned` for other values.
    std::optional<std::string_view> key(std::forward_list<std::string> &owned) const
    {
        const Json *value = id ? id : uuid;
        if (!value)
            return std::nullopt;
        std::string_view text;
        if (value->is_string()) {
            text = value->get_ref<const std::string &>();
        } else {
            // The view must outlive this call, as SeenKeys stores it. push_front on a forward_list
            // leaves earlier strings where they are; a growing vector would move them and break
            // views already stored.
            owned.push_front(pickupValueText(*value).toStdString());
            text = owned.front();
        }
        return text.empty() ? std::nullopt : std::optional<std::string_view>(text);
    }
    bool isVirtualLine() const
    {
        if (!isVirtual)
            return false;
        // Wraps the value in a small object so that the rule of the free function is reused
        // instead of repeated. The leading :: is required, because the member of the same name
        // hides that function.
        const Json line{{"is_virtual", *isVirtual}};
        return ::isVirtualLine(&line);
    }
};

// The fields of a shelf entry the count reads, in one pass over its keys: lineOfShelfEntry's
// line and the entry's status.
struct CountedEntry {
    const Json *line = nullptr;
    const Json *status = nullptr;

    explicit CountedEntry(const Json &entry)
    {
        if (!entry.is_object())
            return;
        const Json *single = nullptr;
        const Json *list = nullptr;
        for (const auto &[key, value] : entry.get_ref<const Json::object_t &>()) {
            if (value.is_null())
                continue;
            if (keyIs(key, "order_line"))
                single = &value;
            else if (keyIs(key, "order_lines"))
                list = &value;
            else if (keyIs(key, "status"))
                status = &value;
        }
        // Chosen only after the whole walk, because the keys may come in any order while
        // "order_line" has to win over "order_lines", as in lineOfShelfEntry.
        const Json *held = single ? single : list;
        if (held && held->is_object())
            line = held;
        else if (held && held->is_array() && !held->empty() && held->front().is_object())
            line = &held->front();
    }
};

// The line keys met so far in one order: open addressing over views of the keys, which live as
// long as the order (or in the caller's `owned`), with room for twice the entries.
class SeenKeys {
public:
    explicit SeenKeys(size_t entries)
    {
        // The size stays a power of two, so size - 1 works as a mask. At least half of the slots
        // stay free as long as no more than `entries` keys are inserted, which is what ends the
        // probing loops: 10 entries give 32 slots.
        size_t size = 16;
        while (size < entries * 2)
            size *= 2;
        m_slots.resize(size);
    }
    // True when the key was new.
    bool insert(std::string_view key)
    {
        const size_t mask = m_slots.size() - 1;
        for (size_t at = hash(key) & mask;; at = (at + 1) & mask) {
            std::string_view &slot = m_slots[at];
            // A stored key needs a non-null data pointer, or its slot would still read as free.
            // CountedLine::key fits this by returning nullopt for empty text.
            if (slot.data() == nullptr) {
                slot = key;
                return true;
            }
            if (slot == key)
                return false;
        }
    }
    bool contains(std::string_view key) const
    {
        const size_t mask = m_slots.size() - 1;
        for (size_t at = hash(key) & mask;; at = (at + 1) & mask) {
            const std::string_view &slot = m_slots[at];
            if (slot.data() == nullptr)
                return false;
            if (slot == key)
                return true;
        }
    }

private:
    // FNV-1a: line keys are short, and this stays inline.
    static size_t hash(std::string_view key)
    {
        uint64_t h = 14695981039346656037ull;
        for (const char c : key)
            h = (h ^ uint8_t(c)) * 1099511628211ull;
        // The mask uses only the low bits, so higher bits are folded into them first.
        return size_t(h ^ (h >> 29));
    }

    std::vector<std::string_view> m_slots; // a null data pointer marks a free slot
};

} // namespace

long long countPiecesToPickUp(const Json &order)
{
    if (!order.is_object())
        return 0;
    long long total = 0;
    const Json &entries = shelfEntries(order);
    if (!entries.empty()) {
        // The groups of groupShelfEntriesByLine, walked once: a line counts at its first entry.
        SeenKeys counted(entries.size());
        std::forward_list<std::string> owned;
        for (const Json &entry : entries.get_ref<const Json::array_t &>()) {
            const CountedEntry fields(entry);
            if (!fields.line) {
                if (!textIsWord(fields.status, "空闲"sv))
                    ++total;
                continue;
            }
            const CountedLine line(*fields.line);
            const std::optional<std::string_view> key = line.key(owned);
            // The cheap lookup goes first, so further entries of a counted line skip the virtual
            // test and the quantity.
            if (key && counted.contains(*key))
                continue;
            if (line.isVirtualLine())
                continue;
            if (!key) {
                if (!textIsWord(fields.status, "空闲"sv))
                    ++total;
                continue;
            }
            // Marked before the pickup test, so a line already collected is also settled by its
            // first entry.
            counted.insert(*key);
            if (!line.pickedUp())
                total += line.pieces();
        }
        return total;
    }
    for (const Json &line : pickupOrderLines(order))
        if (line.is_object() && !isLineClosed(line))
            total += CountedLine(line).pieces();
    return total;
}

bool owesCredit(const Json &order)
{
    return isCreditOrder(order) && !isCreditSettled(order)
        && pickupValueText(valueAt(order, "status")) != QStringLiteral("已取消");
}

QString paymentBadgeText(const Json &order)
{
    // Cancellation outranks the rest, and owed credit outranks the payment fields, so an unsettled
    // credit order shows "赊账" even if it carries a payment_type.
    if (pickupValueText(valueAt(order, "status")) == QStringLiteral("已取消"))
        return QStringLiteral("已取消");
    if (owesCredit(order))
        return QStringLiteral("赊账");
    for (const char *key : {"payment_type", "payment_status"})
        if (const Json *value = fieldAt(order, key))
            return pickupValueText(*value);
    return QStringLiteral("未支付");
}

QString pickupOrderNumber(const Json &order)
{
    const Json *number = fieldAt(order, "order_number");
    // The dash stands for an absent number only; one that is present but blank gives an empty
    // text.
    return number ? pickupValueText(*number).trimmed() : QStringLiteral("-");
}

namespace {

// A value's display text: brackets removed and trimmed ("null" reads empty), list elements
// joined with "，"; card numbers also turn "、" into "，".
QString cleanedText(const Json &value, bool cardNumber)
{
    if (value.is_null())
        return {};
    if (value.is_string()) {
        QString text = QString::fromStdString(value.get<std::string>());
        // Brackets go wherever they stand, and before the "null" comparison, so "[null]" also
        // reads as empty. "[A、B]" becomes "A、B", or "A，B" for card numbers.
        text.remove(QLatin1Char('[')).remove(QLatin1Char(']'));
        if (cardNumber)
            text.replace(QStringLiteral("、"), QStringLiteral("，"));
        text = text.trimmed();
        return text == QLatin1String("null") ? QString() : text;
    }
    if (value.is_array()) {
        QStringList parts;
        for (const Json &element : value) {
            // Recursion also handles nested lists. Empty parts are left out so that no stray
            // separators appear: "a", "", null, "b" give "a，b".
            const QString part = cleanedText(element, cardNumber);
            if (!part.isEmpty())
                parts << part;
        }
        return parts.join(QStringLiteral("，"));
    }
    return pickupValueText(value).trimmed();
}

} // namespace

QString lineValueText(const Json &value) { return cleanedText(value, false); }

QString cardNumberText(const Json &value) { return cleanedText(value, true); }

QString cardMoneyText(const Json &value)
{
    if (value.is_number())
        return formatMoneyNoPrefix(value.get<double>(), true);
    if (value.is_string()) {
        const QString text = QString::fromStdString(value.get<std::string>()).trimmed();
        if (const auto amount = parseDecimalText(text))
            return formatMoneyNoPrefix(*amount, true);
        // Text that is not an amount is shown as it stands; only empty text, "null" and values
        // that are neither number nor string end up as "0".
        if (!text.isEmpty() && text != QLatin1String("null"))
            return text;
    }
    return QStringLiteral("0");
}

QString formatPickupTime(const Json &value)
{
    if (value.is_null())
        return QStringLiteral("-");
    const QString text = pickupValueText(value);
    const auto at = parseIsoInstant(text);
    // A text that is not a readable instant is shown unchanged rather than hidden. Otherwise it is
    // converted to the machine's local time zone, so 5 March 2024, 9:07 local time, prints as
    // "24-03-05 09:07".
    if (!at)
        return text;
    const QDateTime local = at->toLocalTime();
    return twoDigits(local.date().year() % 100) + QLatin1Char('-') + twoDigits(local.date().month()) + QLatin1Char('-')
        + twoDigits(local.date().day()) + QLatin1Char(' ') + twoDigits(local.time().hour()) + QLatin1Char(':')
        + twoDigits(local.time().minute());
}
