/*
 * Moves values between JSON objects and typed members, steered by a Spec (key, kind, options) for
 * each member and the Rules of the record. The member's C++ type picks the read or write overload,
 * and the Spec's kind refines what it accepts. Reading checks type, presence and range before it
 * assigns, and reports trouble through the raise function in Rules, which has to throw. Writing
 * passes through put, which decides whether an empty value appears as null or not at all.
 */
#include "core/json_record.h"

#include "core/json_fields.h"
#include "core/lenient_json.h"
#include "core/strict_json.h"

#include <limits>
#include <stdexcept>
#include <string>

namespace json_record {

namespace {

bool isRequired(const Spec &spec)
{
    return spec.options & required;
}

// The callback holds references to rules and spec, so it may be used only during the read that
// made it.
json_field::Failure wrongType(const Rules &rules, const Spec &spec)
{
    return [&rules, &spec](const Json &found) { detail::fail(rules, spec, Fault::wrongType, &found); };
}

// Called after conversion, so a wrong type is reported as such first; an empty value here means
// there was nothing to convert.
template <typename T>
void require(const std::optional<T> &value, const Rules &rules, const Spec &spec)
{
    if (!value && isRequired(spec))
        detail::fail(rules, spec, Fault::missing, nullptr);
}

// Integers in the range of the member: JSON integers only (Kind::integer) or any number with a
// real cut towards zero (Kind::whole).
std::optional<qint64> wholeNumber(const Json &object, const Spec &spec, const Rules &rules,
                                  qint64 min, qint64 max)
{
    const Json *v = json_field::find(object, spec.key);
    // Checked ahead of the conversion, which would accept a real: 3.7 fails under Kind::integer
    // but is cut to 3 under Kind::whole. An absent key passes here and is left to require.
    if (v && spec.kind == Kind::integer && !v->is_number_integer())
        detail::fail(rules, spec, Fault::wrongType, v);
    const auto outOfRange = [&rules, &spec](const Json &found) {
        detail::fail(rules, spec, Fault::outOfRange, &found);
    };
    const auto n = json_field::wholeNumber(object, spec.key, wrongType(rules, spec), outOfRange);
    require(n, rules, spec);
    // The conversion guards the qint64 range, this test the narrower one of the member: 3000000000
    // fits a qint64 but is out of range for an int. A number was found, so v is not null.
    if (n && (*n < min || *n > max))
        detail::fail(rules, spec, Fault::outOfRange, v);
    return n;
}

// The cast loses nothing, because wholeNumber has already held the value to the limits of T.
template <typename T>
std::optional<T> integral(const Json &object, const Spec &spec, const Rules &rules)
{
    const auto n = wholeNumber(object, spec, rules, std::numeric_limits<T>::min(),
                               std::numeric_limits<T>::max());
    return n ? std::optional<T>(static_cast<T>(*n)) : std::nullopt;
}

std::optional<QStringList> textList(const Json &object, const Spec &spec, const Rules &rules)
{
    const Json *v = detail::list(object, spec, rules);
    if (!v)
        return std::nullopt;
    QStringList list;
    list.reserve(static_cast<qsizetype>(v->size()));
    for (const Json &element : *v) {
        // One element that is no text fails the whole read. The caller assigns only a finished
        // list, so the member never ends up half filled.
        if (!element.is_string())
            detail::fail(rules, spec, Fault::badElement, &element);
        list.append(QString::fromStdString(element.get_ref<const std::string &>()));
    }
    return list;
}

Json textJson(const QString &value)
{
    return value.toStdString();
}

// An empty optional becomes a JSON null, which put then writes or leaves out according to the
// options.
template <typename T, typename ToJson>
Json orNull(const std::optional<T> &value, ToJson toJson)
{
    return value ? toJson(*value) : Json();
}

} // namespace

// --- the core's wording ----------------------------------------------------------------------

void raiseReadError(const Problem &p)
{
    // Has to be tested first: requireObject passes a null key with this fault, and the later
    // branches build their message from p.key.
    if (p.fault == Fault::notAnObject)
        throw JsonReadError(p.record, "an object");
    if (p.fault == Fault::outOfRange)
        throw JsonReadError(p.key, "an integer in range");
    if (p.fault == Fault::badElement)
        throw JsonReadError(p.key, p.kind == Kind::texts ? "a list of texts" : "a list of objects");
    // What remains is a missing value or a wrong type, and both name the expected kind. A required
    // text that is absent gives "a text, missing"; an optional real holding a text gives "a number
    // or null".
    std::string expected;
    switch (p.kind) {
    case Kind::text: expected = "a text"; break;
    case Kind::real:
    case Kind::whole: expected = "a number"; break;
    case Kind::integer: expected = "an integer"; break;
    case Kind::flag: expected = "a flag"; break;
    case Kind::texts: expected = "a list of texts"; break;
    case Kind::list:
    case Kind::records: expected = "a list"; break;
    default: expected = "a value"; break;
    }
    if (p.fault == Fault::missing)
        expected += ", missing";
    // An integer of the wrong type says so without "or null", as it always has.
    else if (!p.required && p.kind != Kind::integer)
        expected += " or null";
    throw JsonReadError(p.key, expected);
}

// --- Value -----------------------------------------------------------------------------------

const Json *Value::json() const
{
    return detail::find(m_object, m_spec, m_rules);
}

std::optional<QString> Value::text() const
{
    // Reads the key as a text whatever kind the Spec names, but keeps its options, so a required
    // key still fails when absent. A failure is then reported with Kind::text.
    std::optional<QString> out;
    detail::read(m_object, Spec{m_spec.key, Kind::text, m_spec.options}, m_rules, out);
    return out;
}

namespace detail {

void fail(const Rules &rules, const Spec &spec, Fault fault, const Json *found)
{
    rules.raise(Problem{fault, spec.kind, isRequired(spec), rules.name, spec.key, found});
    // Callers rely on fail not coming back: after it they would go on to use a missing or wrongly
    // typed value. A raise function that returns is thus a programming error and ends in this
    // exception.
    throw std::logic_error("json_record: the raise function returned");
}

void notWritable(const Spec &spec)
{
    throw std::logic_error(std::string("json_record: \"") + spec.key + "\" holds records without toJson");
}

void requireObject(const Json &json, const Rules &rules)
{
    if (!json.is_object()) {
        // Goes to raise directly because fail needs a Spec, and there is none for the record as a
        // whole.
        rules.raise(Problem{Fault::notAnObject, Kind::record, true, rules.name, nullptr, &json});
        throw std::logic_error("json_record: the raise function returned");
    }
}

// Gives nullptr only for an optional key; a required one that is absent does not get past fail.
const Json *find(const Json &object, const Spec &spec, const Rules &rules)
{
    const Json *v = json_field::find(object, spec.key);
    if (!v && isRequired(spec))
        fail(rules, spec, Fault::missing, nullptr);
    return v;
}

const Json *list(const Json &object, const Spec &spec, const Rules &rules)
{
    const Json *v = find(object, spec, rules);
    if (v && !v->is_array())
        fail(rules, spec, Fault::wrongType, v);
    return v;
}

void checkElement(const Json &element, const Spec &spec, const Rules &rules)
{
    // Without the objectElements option elements of any type pass.
    if ((spec.options & objectElements) && !element.is_object())
        fail(rules, spec, Fault::badElement, &element);
}

void put(Json &object, const Spec &spec, Json value)
{
    // Only a JSON null counts as empty here. An empty QString arrives as the text "" and is
    // written even with omitWhenEmpty.
    if (value.is_null() && (spec.options & omitWhenEmpty))
        return;
    // Json keeps keys in insertion order, so the order of the write calls is the order of new keys
    // in the output.
    object[spec.key] = std::move(value);
}

// --- reading ---------------------------------------------------------------------------------

void read(const Json &o, const Spec &s, const Rules &r, std::optional<QString> &out)
{
    auto v = json_field::text(o, s.key, wrongType(r, s));
    require(v, r, s);
    // An absent optional key leaves out as it was, so a default set in the record survives. The
    // optional is not cleared, which matters when a record is read into twice.
    if (v)
        out = std::move(v);
}

void read(const Json &o, const Spec &s, const Rules &r, QString &out)
{
    std::optional<QString> v;
    read(o, s, r, v);
    if (v)
        out = std::move(*v);
}

void read(const Json &o, const Spec &s, const Rules &r, std::optional<double> &out)
{
    const auto v = json_field::number(o, s.key, wrongType(r, s));
    require(v, r, s);
    if (v)
        out = v;
}

void read(const Json &o, const Spec &s, const Rules &r, double &out)
{
    // The lenient kind skips the type and presence checks of this file and always assigns, so a
    // default in the member does not survive an absent key.
    if (s.kind == Kind::lenientReal) {
        out = lenientDoubleAt(o, s.key);
        return;
    }
    std::optional<double> v;
    read(o, s, r, v);
    if (v)
        out = *v;
}

void read(const Json &o, const Spec &s, const Rules &r, std::optional<int> &out)
{
    if (const auto v = integral<int>(o, s, r))
        out = v;
}

void read(const Json &o, const Spec &s, const Rules &r, int &out)
{
    if (const auto v = integral<int>(o, s, r))
        out = *v;
}

void read(const Json &o, const Spec &s, const Rules &r, std::optional<qint64> &out)
{
    if (const auto v = integral<qint64>(o, s, r))
        out = v;
}

void read(const Json &o, const Spec &s, const Rules &r, qint64 &out)
{
    if (const auto v = integral<qint64>(o, s, r))
        out = *v;
}

void read(const Json &o, const Spec &s, const Rules &r, std::optional<bool> &out)
{
    const auto v = json_field::flag(o, s.key, wrongType(r, s));
    require(v, r, s);
    if (v)
        out = v;
}

void read(const Json &o, const Spec &s, const Rules &r, bool &out)
{
    // As with lenientReal, the member is always overwritten and the required option is not looked
    // at.
    if (s.kind == Kind::lenientFlag) {
        out = lenientBoolAt(o, s.key);
        return;
    }
    std::optional<bool> v;
    read(o, s, r, v);
    if (v)
        out = *v;
}

void read(const Json &o, const Spec &s, const Rules &r, std::optional<QStringList> &out)
{
    if (auto v = textList(o, s, r))
        out = std::move(v);
}

void read(const Json &o, const Spec &s, const Rules &r, QStringList &out)
{
    if (auto v = textList(o, s, r))
        out = std::move(*v);
}

void read(const Json &o, const Spec &s, const Rules &r, std::optional<Json> &out)
{
    // Kind::list demands an array and fails on anything else. The other kinds take over objects
    // only, and any other value leaves out unchanged.
    if (s.kind == Kind::list) {
        if (const Json *v = list(o, s, r))
            out = *v;
        return;
    }
    if (const Json *v = find(o, s, r); v && v->is_object())
        out = *v;
}

// --- writing ---------------------------------------------------------------------------------

void write(Json &o, const Spec &s, const QString &v) { put(o, s, textJson(v)); }
void write(Json &o, const Spec &s, const std::optional<QString> &v) { put(o, s, orNull(v, textJson)); }
void write(Json &o, const Spec &s, double v) { put(o, s, Json(v)); }
void write(Json &o, const Spec &s, const std::optional<double> &v) { put(o, s, v ? Json(*v) : Json()); }
void write(Json &o, const Spec &s, int v) { put(o, s, Json(v)); }
void write(Json &o, const Spec &s, const std::optional<int> &v) { put(o, s, v ? Json(*v) : Json()); }
void write(Json &o, const Spec &s, qint64 v) { put(o, s, Json(v)); }
void write(Json &o, const Spec &s, const std::optional<qint64> &v) { put(o, s, v ? Json(*v) : Json()); }
void write(Json &o, const Spec &s, bool v) { put(o, s, Json(v)); }
void write(Json &o, const Spec &s, const std::optional<bool> &v) { put(o, s, v ? Json(*v) : Json()); }

void write(Json &o, const Spec &s, const QStringList &v)
{
    // An empty list is turned into null just when omitWhenEmpty is set, so that put drops the key;
    // otherwise it is written as [].
    put(o, s, (v.isEmpty() && (s.options & omitWhenEmpty)) ? Json() : textListJson(v));
}

void write(Json &o, const Spec &s, const std::optional<QStringList> &v)
{
    // Here only a missing list counts as empty: an optional that holds an empty list is written as
    // [] even with omitWhenEmpty.
    put(o, s, orNull(v, textListJson));
}

void write(Json &o, const Spec &s, const std::optional<Json> &v)
{
    // An optional holding a JSON null is treated just like an empty one.
    put(o, s, v.value_or(Json()));
}

} // namespace detail

} // namespace json_record
