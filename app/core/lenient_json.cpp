/*
 * Reads JSON values whose type varies. The bool and real readers take a native value directly and
 * send the rest through jsonTextForm(), then match or parse that text. The two text parsers are
 * strict: the whole trimmed text must be a number, and std::from_chars keeps the result
 * independent of the locale.
 */
#include "core/lenient_json.h"

#include "core/json_fields.h"

#include <charconv>
#include <cmath>

namespace {

QString toQString(const Json &textValue)
{
    return QString::fromStdString(textValue.get_ref<const std::string &>());
}

} // namespace

bool parseLenientBool(const Json &value)
{
    if (value.is_boolean())
        return value.get<bool>();
    // Fractions and negatives count too: 0.5 and -1 are both true.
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
    // from_chars accepts no leading plus, so the sign is taken off here and put back at the end;
    // "+-5" then fails the check below.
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
    // "12abc" stops before the end and "1e999" is out of range; both give none.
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
    // "2.0" stops at the point, leaving ptr short of the end.
    if (ec != std::errc() || ptr != end)
        return std::nullopt;
    return result;
}
