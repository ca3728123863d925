/*
 * Reads one key of a JSON object as a given type, in one pattern: look the key up, give none if
 * there is no value, hand a value of the wrong type to the caller's handler, else convert. The
 * conversions rely on the handler not coming back, because they run without a further type check.
 */
#include "core/strict_json.h"

#include "core/json_fields.h"

#include <cmath>
#include <limits>
#include <stdexcept>

JsonReadError::JsonReadError(const std::string &key, const std::string &expected)
    : std::runtime_error("\"" + key + "\": expected " + expected), m_key(key)
{
}

namespace json_field {

namespace {

// Keeps the noreturn promise even if a handler returns: the logic_error then ends the read.
[[noreturn]] void fail(const Failure &handler, const Json &found)
{
    handler(found);
    throw std::logic_error("json_field: the failure handler returned");
}

} // namespace

const Json *find(const Json &object, const char *key)
{
    return fieldAt(object, key);
}

std::optional<QString> text(const Json &object, const char *key, const Failure &wrongType)
{
    const Json *v = find(object, key);
    if (!v)
        return std::nullopt;
    if (!v->is_string())
        fail(wrongType, *v);
    return QString::fromStdString(v->get_ref<const std::string &>());
}

std::optional<double> number(const Json &object, const char *key, const Failure &wrongType)
{
    const Json *v = find(object, key);
    if (!v)
        return std::nullopt;
    if (!v->is_number())
        fail(wrongType, *v);
    return v->get<double>();
}

std::optional<bool> flag(const Json &object, const char *key, const Failure &wrongType)
{
    const Json *v = find(object, key);
    if (!v)
        return std::nullopt;
    if (!v->is_boolean())
        fail(wrongType, *v);
    return v->get<bool>();
}

const Json *list(const Json &object, const char *key, const Failure &wrongType)
{
    const Json *v = find(object, key);
    if (v && !v->is_array())
        fail(wrongType, *v);
    return v;
}

std::optional<qint64> wholeNumber(const Json &object, const char *key, const Failure &wrongType,
                                  const Failure &outOfRange)
{
    const Json *v = find(object, key);
    if (!v)
        return std::nullopt;
    if (v->is_number_integer()) {
        // Unsigned values above 9223372036854775807 do not fit in qint64, so they are refused
        // before the conversion; signed ones fit as they are.
        if (v->is_number_unsigned()
            && v->get<std::uint64_t>() > std::uint64_t(std::numeric_limits<qint64>::max()))
            fail(outOfRange, *v);
        return v->get<qint64>();
    }
    if (!v->is_number())
        fail(wrongType, *v);
    // 12.7 becomes 12 and -12.7 becomes -12. The limits below lie just inside the 64-bit range,
    // where the cast is defined, and the negated test also refuses NaN, which fails both
    // comparisons.
    const double t = std::trunc(v->get<double>());
    if (!(t >= -9.2e18 && t <= 9.2e18))
        fail(outOfRange, *v);
    return static_cast<qint64>(t);
}

} // namespace json_field
