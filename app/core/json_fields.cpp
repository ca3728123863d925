/*
 * Reads single keys from a JSON map and gives a fallback, an empty optional or an empty value
 * where the content does not fit. The readers rest on fieldAt, which settles what counts as
 * absent; each then decides which JSON types it accepts and whether a text may stand for a number.
 * Returned pointers and references lead into the map itself or to a shared constant, so the map
 * must outlive them and stay unchanged meanwhile.
 */
#include "core/json_fields.h"

#include "core/lenient_json.h"
#include "core/loose_values.h"

#include <algorithm>
#include <cmath>
#include <limits>

const Json *fieldAt(const Json &map, const char *key)
{
    if (!map.is_object())
        return nullptr;
    const auto it = map.find(key);
    return it == map.end() || it->is_null() ? nullptr : &*it;
}

const Json &valueAt(const Json &map, const char *key)
{
    // One constant null serves every miss, so the returned reference stays valid after the call.
    static const Json null;
    const Json *value = fieldAt(map, key);
    return value ? *value : null;
}

QString textAt(const Json &map, const char *key, const QString &fallback)
{
    const Json *value = fieldAt(map, key);
    // An empty text is present, so it comes back empty and does not give the fallback.
    return value ? jsonTextForm(*value) : fallback;
}

std::optional<QString> optionalTextAt(const Json &map, const char *key)
{
    const Json *value = fieldAt(map, key);
    if (!value)
        return std::nullopt;
    return jsonTextForm(*value);
}

QString stringAt(const Json &map, const char *key, const QString &fallback)
{
    const Json *value = fieldAt(map, key);
    if (!value || !value->is_string())
        return fallback;
    return QString::fromStdString(value->get<std::string>());
}

std::optional<double> optionalNumberAt(const Json &map, const char *key)
{
    const Json *value = fieldAt(map, key);
    if (!value)
        return std::nullopt;
    if (value->is_number()) {
        const double number = value->get<double>();
        // NaN and infinity read as absent, so numberAt gives its fallback for them.
        return std::isfinite(number) ? std::optional<double>(number) : std::nullopt;
    }
    if (value->is_string())
        return parseDecimalText(QString::fromStdString(value->get<std::string>()));
    return std::nullopt;
}

double numberAt(const Json &map, const char *key, double fallback)
{
    return optionalNumberAt(map, key).value_or(fallback);
}

std::optional<qint64> optionalWholeAt(const Json &map, const char *key)
{
    const Json *value = fieldAt(map, key);
    return value ? parseIntLoose(*value) : std::nullopt;
}

qint64 wholeAt(const Json &map, const char *key, qint64 fallback)
{
    return optionalWholeAt(map, key).value_or(fallback);
}

bool flagAt(const Json &map, const char *key)
{
    const Json *value = fieldAt(map, key);
    // The number 1 and the text "true" both read as false here.
    return value && value->is_boolean() && value->get<bool>();
}

const Json &listAt(const Json &map, const char *key)
{
    static const Json empty = Json::array();
    const Json *value = fieldAt(map, key);
    return value && value->is_array() ? *value : empty;
}

const Json &objectAt(const Json &map, const char *key)
{
    static const Json empty = Json::object();
    const Json *value = fieldAt(map, key);
    return value && value->is_object() ? *value : empty;
}

int intAt(const Json &map, const char *key, int fallback)
{
    const Json *value = fieldAt(map, key);
    std::optional<double> whole;
    // The number -2.9 becomes -2. Going through double may lose digits of very large whole
    // numbers, which does not matter because they are clamped below.
    if (value && value->is_number())
        whole = std::trunc(value->get<double>());
    else if (value && value->is_string())
        if (const auto parsed = parseWholeText(QString::fromStdString(value->get<std::string>())))
            whole = double(*parsed);
    // Must come before the clamp, which would let NaN through to a conversion to int that is
    // undefined. Infinity gets the fallback as well, while 3000000000 is finite and becomes
    // 2147483647.
    if (!whole || !std::isfinite(*whole))
        return fallback;
    return int(std::clamp(*whole, double(std::numeric_limits<int>::min()), double(std::numeric_limits<int>::max())));
}

double jsonNumberAt(const Json &map, const char *key, double fallback)
{
    const Json *value = fieldAt(map, key);
    return value && value->is_number() ? value->get<double>() : fallback;
}

std::optional<qint64> optionalJsonWholeAt(const Json &map, const char *key)
{
    const Json *value = fieldAt(map, key);
    // The number test comes first because parseIntLoose reads texts too: "12" gives 12 in
    // optionalWholeAt and nothing here.
    return value && value->is_number() ? parseIntLoose(*value) : std::nullopt;
}

qint64 jsonWholeAt(const Json &map, const char *key, qint64 fallback)
{
    return optionalJsonWholeAt(map, key).value_or(fallback);
}

Json textListJson(const QStringList &texts)
{
    Json list = Json::array();
    for (const QString &text : texts)
        list.push_back(text.toStdString());
    return list;
}

QStringList textsAt(const Json &map, const char *key)
{
    QStringList out;
    for (const Json &element : listAt(map, key)) {
        const QString text = jsonTextForm(element);
        // Leaving out empty texts shifts positions: ["a", "", 3] gives "a" and "3". A list written
        // by textListJson therefore comes back shorter if it held empty texts.
        if (!text.isEmpty())
            out << text;
    }
    return out;
}

QString jsonWrittenText(const Json &value)
{
    return value.is_null() ? QStringLiteral("null") : jsonTextForm(value);
}
