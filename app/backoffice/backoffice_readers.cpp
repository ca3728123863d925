/*
 * Turns server JSON of varying types and layout into texts, numbers, ids and rows. Single values
 * mostly pass through textFormOf(), on which the trimmed, fallback and table cell readers build.
 * For lists, findTotalCount() and findRecordList() wrap two recursive searches, while
 * numberedPage() expects its list under one given key. Unreadable input comes back as zero, a
 * placeholder, the original text or no value, depending on the reader; adminPathSegment() throws
 * instead, so that no request is built from a blank id.
 */
#include "backoffice/backoffice_readers.h"

#include "core/lenient_json.h"
#include "core/money.h"
#include "server/server_config.h"

#include <QLocale>
#include <QTimeZone>
#include <QUrl>

#include <cmath>
#include <stdexcept>

namespace {

// Expects a number. Integers are handled first, because a detour through double would lose digits
// beyond 2^53.
QString numberText(const Json &value)
{
    if (value.is_number_integer() || value.is_number_unsigned())
        return jsonTextForm(value);
    const double d = value.get<double>();
    // A whole real loses its fraction, so 12.0 gives "12" and 12.5 stays "12.5". The finite test
    // and the bound keep the cast within the range of qint64.
    if (std::isfinite(d) && d == std::floor(d) && std::abs(d) < 1e15)
        return QString::number(static_cast<qint64>(d));
    return QString::number(d, 'g', QLocale::FloatingPointShortest);
}

} // namespace

std::optional<QString> textFormOf(const Json &value)
{
    if (value.is_null())
        return std::nullopt;
    if (value.is_number())
        return numberText(value);
    return jsonTextForm(value);
}

double numFromAny(const Json &value)
{
    if (value.is_number())
        return value.get<double>();
    if (value.is_string()) {
        QString text = QString::fromStdString(value.get<std::string>());
        // Every comma counts as a thousands separator: "1,234.50" reads as 1234.5, and "1,5" as
        // 15.
        text.remove(QLatin1Char(','));
        return parseDecimalText(text.trimmed()).value_or(0.0);
    }
    return 0;
}

qint64 intOrZero(const Json &value) { return parseIntLoose(value).value_or(0); }

QString textOrEmptyTrimmed(const Json &value) { return textFormOf(value).value_or(QString()).trimmed(); }

QString textOrFallback(const Json &value, const QString &fallback)
{
    const QString text = textOrEmptyTrimmed(value);
    return text.isEmpty() ? fallback : text;
}

std::optional<Json> firstFilledValue(const Json &row, const QStringList &keys)
{
    if (!row.is_object())
        return std::nullopt;
    for (const QString &key : keys) {
        auto it = row.find(key.toStdString());
        // Only missing, null and blank text are passed over; 0 and false count as filled and end
        // the search.
        if (it == row.end() || it->is_null())
            continue;
        if (it->is_string() && QString::fromStdString(it->get<std::string>()).trimmed().isEmpty())
            continue;
        return *it;
    }
    return std::nullopt;
}

QString cellTextOrDash(const std::optional<Json> &value)
{
    const QString text = value ? textOrEmptyTrimmed(*value) : QString();
    return text.isEmpty() ? QStringLiteral("-") : text;
}

QString cellTextOrDash(const Json &row, const char *key) { return cellTextOrDash(firstFilledValue(row, QString::fromLatin1(key))); }

QString formatTrimmedDecimal(double value)
{
    return withoutTrailingZeros(QString::number(value, 'f', 2));
}

QString formatProductAmountText(const Json &value)
{
    if (value.is_null())
        return {};
    if (value.is_number())
        return formatTrimmedDecimal(value.get<double>());
    const QString text = jsonTextForm(value).trimmed();
    if (text.isEmpty())
        return {};
    if (auto number = parseDecimalText(text))
        return formatTrimmedDecimal(*number);
    return text;
}

QString apiFailureText(const Json &answer)
{
    if (!answer.is_object())
        return QStringLiteral("请求失败");
    for (const char *key : {"reason", "error"}) {
        const QString text = textOrEmptyTrimmed(valueAt(answer, key));
        if (!text.isEmpty())
            return text;
    }
    return QStringLiteral("请求失败");
}

namespace {

const QStringList kTotalKeys{QStringLiteral("total"), QStringLiteral("count"), QStringLiteral("total_count"),
                             QStringLiteral("totalCount"), QStringLiteral("recordsTotal")};

// Searches depth first, with the answer itself at depth 0. An object's own keys are tried in the
// order of kTotalKeys before its children, so {"data": {"total": 37}} finds 37 one level down.
std::optional<Json> findTotal(const Json &value, int depth)
{
    if (depth > 5 || value.is_null())
        return std::nullopt;
    if (value.is_object()) {
        for (const QString &key : kTotalKeys) {
            auto it = value.find(key.toStdString());
            if (it != value.end()) {
                // A null total ends the search of this object, its other keys and children
                // included; the caller may still go on to its siblings.
                if (it->is_null())
                    return std::nullopt;
                return *it;
            }
        }
        for (const Json &child : value)
            if (auto found = findTotal(child, depth + 1))
                return found;
        return std::nullopt;
    }
    if (value.is_array()) {
        for (const Json &child : value)
            if (auto found = findTotal(child, depth + 1))
                return found;
    }
    return std::nullopt;
}

std::optional<Json> findList(const Json &value, const QStringList &keys, int depth)
{
    if (depth > 5 || value.is_null())
        return std::nullopt;
    if (value.is_array()) {
        // Only the first entry decides whether an array is a list of records; [[{...}]] fails at
        // the outer array and yields the inner one.
        if (!value.empty() && value.front().is_object())
            return value;
        for (const Json &child : value)
            if (auto found = findList(child, keys, depth + 1))
                return found;
        return std::nullopt;
    }
    if (value.is_object()) {
        for (const QString &key : keys) {
            auto it = value.find(key.toStdString());
            // An empty array under a listed key counts as found, so an empty page is not replaced
            // by some other list deeper in the answer.
            if (it != value.end() && (it->is_array() || it->is_object()))
                return *it;
        }
        for (const Json &child : value)
            if (auto found = findList(child, keys, depth + 1))
                return found;
    }
    return std::nullopt;
}

} // namespace

qint64 findTotalCount(const Json &answer, qint64 fallback)
{
    const auto found = findTotal(answer, 0);
    const qint64 total = found ? intOrZero(*found) : 0;
    // Zero, negative and unreadable totals all give way to the fallback.
    return total > 0 ? total : fallback;
}

Json findRecordList(const Json &answer, const QStringList &keys)
{
    Json rows = Json::array();
    const auto found = findList(answer, keys, 0);
    if (!found)
        return rows;
    // findList() looks at the first entry at most, so entries that are no objects are dropped
    // here.
    for (const Json &item : *found)
        if (item.is_object())
            rows.push_back(item);
    return rows;
}

Json findOrderRecordList(const Json &answer)
{
    return findRecordList(answer, {QStringLiteral("items"), QStringLiteral("legacyOrders"), QStringLiteral("list"),
                                   QStringLiteral("rows"), QStringLiteral("records"), QStringLiteral("data")});
}

Json mapsOfList(const Json &value)
{
    Json out = Json::array();
    if (value.is_array())
        for (const Json &item : value)
            if (item.is_object())
                out.push_back(item);
    return out;
}

std::optional<NumberedPage> numberedPage(const Json &answer, const char *listKey, int requested)
{
    const Json &list = valueAt(answer, listKey);
    if (!list.is_array())
        return std::nullopt;
    NumberedPage page;
    page.rows = mapsOfList(list);
    // The default counts the kept maps, not the raw entries: [{...}, 5] without a total gives 1.
    page.total = wholeAt(answer, "total", static_cast<qint64>(page.rows.size()));
    page.page = static_cast<int>(wholeAt(answer, "page", requested));
    return page;
}

QString formatFileSize(qint64 bytes)
{
    // The unit is chosen before rounding: 1536 gives "1.5KB", and 1048575, one byte short of the
    // next unit, gives "1024.0KB".
    if (bytes >= 1048576)
        return QString::number(bytes / 1048576.0, 'f', 2) + QStringLiteral("MB");
    if (bytes >= 1024)
        return QString::number(bytes / 1024.0, 'f', 1) + QStringLiteral("KB");
    return QString::number(bytes) + QStringLiteral(" B");
}

std::optional<QDateTime> parseIsoDateTime(const QString &input)
{
    if (std::optional<QDateTime> parsed = parseServerDateTime(input))
        return parsed;
    const QDate day = QDate::fromString(input.trimmed(), Qt::ISODate);
    if (!day.isValid())
        return std::nullopt;
    // Takes the first valid moment of the day, as midnight can be missing where the clocks change.
    return day.startOfDay();
}

QString formatLegacyDate(const Json &value)
{
    const QString text = textOrEmptyTrimmed(value);
    if (text.isEmpty())
        return QStringLiteral("-");
    const auto parsed = parseIsoDateTime(text);
    if (!parsed)
        return text;
    // No conversion to local time, unlike formatLogTime(), because that could move the date to a
    // neighbouring day.
    return parsed->date().toString(QStringLiteral("yyyy-MM-dd"));
}

QString formatLogTime(const QString &text)
{
    if (text.isEmpty())
        return text;
    const auto parsed = parseIsoDateTime(text);
    // A date alone, such as "2024-03-01" with its 10 characters, is returned as it is rather than
    // given a midnight the server never sent.
    if (!parsed || text.trimmed().size() <= 10)
        return text;
    return parsed->toLocalTime().toString(QStringLiteral("yyyy-MM-dd HH:mm:ss"));
}

QString adminPathSegment(const QString &id)
{
    // Trimming serves the test only; the id goes on to pathSegment() as given.
    if (id.trimmed().isEmpty())
        throw MissingPathIdError();
    return pathSegment(id);
}

std::optional<qint64> positiveId(const Json &value)
{
    if (value.is_number_integer()) {
        // An unsigned value too large for qint64 turns negative here and is refused with the
        // others below 1.
        const qint64 id = value.get<qint64>();
        return id > 0 ? std::optional<qint64>(id) : std::nullopt;
    }
    if (value.is_number()) {
        const double d = value.get<double>();
        // Accepts 12.0 but not 12.5. The bound lies below 2^53, where a double still holds every
        // whole number exactly, and NaN fails the first comparison.
        if (d >= 1 && d == std::floor(d) && d < 9e15)
            return static_cast<qint64>(d);
        return std::nullopt;
    }
    if (value.is_string()) {
        // " 42 " gives 42; "0" and "-3" give none.
        const auto whole = parseWholeText(QString::fromStdString(value.get<std::string>()).trimmed());
        if (whole && *whole > 0)
            return *whole;
    }
    return std::nullopt;
}
