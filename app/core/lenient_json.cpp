#include "core/lenient_json.h"

#include "core/strict_json.h"

#include <charconv>
#include <cmath>
#include <limits>

namespace {

const Json &valueAt(const Json &map, const char *key)
{
    static const Json null;
    const Json *v = json_field::find(map, key);
    return v ? *v : null;
}

json_field::Failure expecting(const char *key, const char *expected)
{
    return [key, expected](const Json &) { throw JsonReadError(key, expected); };
}

// A required key: absent or null is missing.
template <typename T>
T required(std::optional<T> value, const char *key, const char *expected)
{
    if (!value)
        throw JsonReadError(key, std::string(expected) + ", missing");
    return std::move(*value);
}

QString toQString(const Json &textValue)
{
    return QString::fromStdString(textValue.get_ref<const std::string &>());
}

int toInt(const Json &v, const char *key)
{
    if (!v.is_number_integer())
        throw JsonReadError(key, "an integer");
    if (v.is_number_unsigned()) {
        if (v.get<std::uint64_t>() > static_cast<std::uint64_t>(std::numeric_limits<int>::max()))
            throw JsonReadError(key, "an integer in range");
        return static_cast<int>(v.get<std::uint64_t>());
    }
    const auto n = v.get<std::int64_t>();
    if (n < std::numeric_limits<int>::min() || n > std::numeric_limits<int>::max())
        throw JsonReadError(key, "an integer in range");
    return static_cast<int>(n);
}

} // namespace

JsonReadError::JsonReadError(const std::string &key, const std::string &expected)
    : std::runtime_error("\"" + key + "\": expected " + expected), m_key(key)
{
}

bool parseLenientBool(const Json &value)
{
    if (value.is_boolean())
        return value.get<bool>();
    if (value.is_number())
        return value.get<double>() != 0.0;
    const QString text = jsonTextForm(value).trimmed().toLower();
    return text == QLatin1String("true") || text == QLatin1String("1")
        || text == QLatin1String("yes") || text == QLatin1String("y");
}

double parseLenientDouble(const Json &value)
{
    if (value.is_number())
        return value.get<double>();
    return parseDecimalText(jsonTextForm(value)).value_or(0.0);
}

bool lenientBoolAt(const Json &map, const char *key)
{
    return parseLenientBool(valueAt(map, key));
}

double lenientDoubleAt(const Json &map, const char *key)
{
    return parseLenientDouble(valueAt(map, key));
}

QString jsonTextForm(const Json &value)
{
    if (value.is_null())
        return QString();
    if (value.is_string())
        return toQString(value);
    return QString::fromStdString(value.dump());
}

std::optional<double> parseDecimalText(const QString &text)
{
    const std::string s = text.trimmed().toStdString();
    if (s.empty())
        return std::nullopt;
    const char *begin = s.data();
    const char *end = s.data() + s.size();
    bool negative = false;
    if (*begin == '+' || *begin == '-') {
        negative = *begin == '-';
        ++begin;
    }
    // from_chars would take "inf" and "nan"; an amount is digits with an optional point and
    // exponent, nothing else.
    if (begin == end || !(std::isdigit(static_cast<unsigned char>(*begin)) || *begin == '.'))
        return std::nullopt;
    double result = 0;
    const auto [ptr, ec] = std::from_chars(begin, end, result, std::chars_format::general);
    if (ec != std::errc() || ptr != end || !std::isfinite(result))
        return std::nullopt;
    return negative ? -result : result;
}

std::optional<long long> parseWholeText(const QString &text)
{
    const std::string s = text.trimmed().toStdString();
    const char *begin = s.data();
    const char *end = s.data() + s.size();
    if (begin != end && *begin == '+')
        ++begin;
    if (begin == end)
        return std::nullopt;
    long long result = 0;
    const auto [ptr, ec] = std::from_chars(begin, end, result);
    if (ec != std::errc() || ptr != end)
        return std::nullopt;
    return result;
}

const Json &requireObject(const Json &value, const char *what)
{
    if (!value.is_object())
        throw JsonReadError(what, "an object");
    return value;
}

QString readText(const Json &map, const char *key)
{
    return required(json_field::text(map, key, expecting(key, "a text")), key, "a text");
}

std::optional<QString> readOptText(const Json &map, const char *key)
{
    return json_field::text(map, key, expecting(key, "a text or null"));
}

double readNumber(const Json &map, const char *key)
{
    return required(json_field::number(map, key, expecting(key, "a number")), key, "a number");
}

std::optional<double> readOptNumber(const Json &map, const char *key)
{
    return json_field::number(map, key, expecting(key, "a number or null"));
}

int readInteger(const Json &map, const char *key)
{
    const Json *v = json_field::find(map, key);
    if (!v)
        throw JsonReadError(key, "an integer, missing");
    return toInt(*v, key);
}

std::optional<int> readOptInteger(const Json &map, const char *key)
{
    const Json *v = json_field::find(map, key);
    if (!v)
        return std::nullopt;
    return toInt(*v, key);
}

bool readFlag(const Json &map, const char *key)
{
    return required(json_field::flag(map, key, expecting(key, "a flag")), key, "a flag");
}

std::optional<bool> readOptFlag(const Json &map, const char *key)
{
    return json_field::flag(map, key, expecting(key, "a flag or null"));
}

std::optional<Json> readOptList(const Json &map, const char *key)
{
    const Json *v = json_field::list(map, key, expecting(key, "a list or null"));
    return v ? std::optional<Json>(*v) : std::nullopt;
}

std::optional<QStringList> readOptTextList(const Json &map, const char *key)
{
    const Json *v = json_field::list(map, key, expecting(key, "a list of texts or null"));
    if (!v)
        return std::nullopt;
    QStringList list;
    list.reserve(static_cast<qsizetype>(v->size()));
    for (const Json &element : *v) {
        if (!element.is_string())
            throw JsonReadError(key, "a list of texts");
        list.append(toQString(element));
    }
    return list;
}

Json optionalToJson(const std::optional<QString> &value)
{
    return value ? Json(value->toStdString()) : Json();
}

Json optionalToJson(const std::optional<double> &value)
{
    return value ? Json(*value) : Json();
}

Json optionalToJson(const std::optional<int> &value)
{
    return value ? Json(*value) : Json();
}

Json optionalToJson(const std::optional<bool> &value)
{
    return value ? Json(*value) : Json();
}

Json textListToJson(const QStringList &list)
{
    Json array = Json::array();
    for (const QString &s : list)
        array.push_back(s.toStdString());
    return array;
}
