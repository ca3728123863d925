#pragma once
// One field table per JSON record: each key is spelled once, with its member and its kind, and the
// table drives both reading (strict by JSON type, or lenient where the server's type varies) and
// writing (keys in table order, integers stay integers). Each subsystem keeps its own error type
// and wording: a table names a Raise function that turns a Problem into that error.
//
//     const json_record::Table<Brand> brandTable{"Brand", raiseCatalogError, {
//         json_record::text("name", &Brand::name),
//         json_record::real("price_min", &Brand::priceMin),
//     }};
//     Brand b = json_record::read(brandTable, json);
//
// Absent and null are the same. A plain member that is not `required` keeps its default then (the
// struct's initialiser); a std::optional member stays empty. Reading starts from `R{}`, so R must
// be default-constructible; a nested record or list element T is read with T::fromJson and
// written with T::toJson. The work is done out of line (json_record.cpp); the templates here only
// locate the member.

#include "core/json.h"

#include <QString>
#include <QStringList>

#include <optional>
#include <type_traits>
#include <utility>
#include <vector>

namespace json_record {

enum class Kind : unsigned char {
    text,
    real,        // any number, held as a real
    integer,     // a JSON integer only, within the member's range
    whole,       // any number, a real cut towards zero, within the member's range
    flag,
    lenientFlag, // parseLenientBool: never fails
    lenientReal, // parseLenientDouble: never fails
    texts,       // a list of texts
    list,        // any JSON list, kept as it is
    object,      // a JSON object kept as it is; any other value is ignored
    record,      // a nested record
    records,     // a list of records
    hook,        // read and written by the record's own functions
};

enum class Fault : unsigned char {
    wrongType,   // a value of another JSON type
    missing,     // a required key absent or null
    outOfRange,  // a number that does not fit the member
    notAnObject, // the record itself (key is nullptr)
    badElement,  // an element of a list of the wrong type (texts, or records with objectElements)
};

struct Problem {
    Fault fault;
    Kind kind;
    bool required;
    const char *record; // the table's name, as its error texts name the record
    const char *key;    // nullptr for the record as a whole
    const Json *found;  // the offending value; nullptr when missing
};

// Throws the subsystem's own error for a problem; must not return.
using Raise = void (*)(const Problem &problem);

// JsonReadError(key, expected) with the core's wording ("a text", "a number, missing", "a flag or
// null", "an integer in range", "a list of objects", record "an object").
[[noreturn]] void raiseReadError(const Problem &problem);

enum Option : unsigned {
    required = 1u << 0,       // absent or null is a Fault::missing
    omitWhenEmpty = 1u << 1,  // writes no key for an empty optional, list or text list
    readOnly = 1u << 2,       // read, never written
    objectElements = 1u << 3, // records: an element that is not an object is the list's fault
};

struct Spec {
    const char *key;
    Kind kind;
    unsigned options;
};

struct Rules {
    const char *name;
    Raise raise;
};

// One key as a hook sees it, read under its table's rules.
class Value {
public:
    Value(const Json &object, const Spec &spec, const Rules &rules)
        : m_object(object), m_spec(spec), m_rules(rules) {}
    // nullptr when absent or null (a required key raises Fault::missing instead).
    const Json *json() const;
    // Raises Fault::wrongType (kind text) for another type.
    std::optional<QString> text() const;
    // The record and the key, for the lenient key readers (core/json_fields.h).
    const Json &object() const { return m_object; }
    const char *key() const { return m_spec.key; }

private:
    const Json &m_object;
    const Spec &m_spec;
    const Rules &m_rules;
};

template <typename R>
struct Field {
    explicit Field(Spec spec) : spec(spec) {}

    Spec spec;
    // The member with its type erased (any pointer to data member converts there and back); the
    // read and write functions below were made for its real type and cast it back.
    int R::*member = nullptr;
    void (*reader)() = nullptr; // records: the element list's own reader, erased likewise
    void (*hookRead)(const Value &in, R &record) = nullptr;
    Json (*hookWrite)(const R &record) = nullptr;
    void (*read)(const Json &object, const Field &field, const Rules &rules, R &record) = nullptr;
    void (*write)(Json &object, const Field &field, const R &record) = nullptr;

    template <typename M>
    M R::*as() const { return reinterpret_cast<M R::*>(member); }
};

template <typename R>
struct Table : Rules {
    Table(const char *name, Raise raise, std::vector<Field<R>> fields)
        : Rules{name, raise}, fields(std::move(fields)) {}
    std::vector<Field<R>> fields;
};

// --- out of line -----------------------------------------------------------------------------
namespace detail {

[[noreturn]] void fail(const Rules &rules, const Spec &spec, Fault fault, const Json *found);
void requireObject(const Json &json, const Rules &rules);
const Json *find(const Json &object, const Spec &spec, const Rules &rules);
// The list at the key (nullptr when absent or null); raises wrongType for another value.
const Json *list(const Json &object, const Spec &spec, const Rules &rules);
void checkElement(const Json &element, const Spec &spec, const Rules &rules);
// Stores value at the key, or nothing when it is null and the field omits empty values.
void put(Json &object, const Spec &spec, Json value);

void read(const Json &o, const Spec &s, const Rules &r, QString &out);
void read(const Json &o, const Spec &s, const Rules &r, std::optional<QString> &out);
void read(const Json &o, const Spec &s, const Rules &r, double &out);
void read(const Json &o, const Spec &s, const Rules &r, std::optional<double> &out);
void read(const Json &o, const Spec &s, const Rules &r, int &out);
void read(const Json &o, const Spec &s, const Rules &r, std::optional<int> &out);
void read(const Json &o, const Spec &s, const Rules &r, qint64 &out);
void read(const Json &o, const Spec &s, const Rules &r, std::optional<qint64> &out);
void read(const Json &o, const Spec &s, const Rules &r, bool &out);
void read(const Json &o, const Spec &s, const Rules &r, std::optional<bool> &out);
void read(const Json &o, const Spec &s, const Rules &r, QStringList &out);
void read(const Json &o, const Spec &s, const Rules &r, std::optional<QStringList> &out);
void read(const Json &o, const Spec &s, const Rules &r, std::optional<Json> &out);

void write(Json &o, const Spec &s, const QString &v);
void write(Json &o, const Spec &s, const std::optional<QString> &v);
void write(Json &o, const Spec &s, double v);
void write(Json &o, const Spec &s, const std::optional<double> &v);
void write(Json &o, const Spec &s, int v);
void write(Json &o, const Spec &s, const std::optional<int> &v);
void write(Json &o, const Spec &s, qint64 v);
void write(Json &o, const Spec &s, const std::optional<qint64> &v);
void write(Json &o, const Spec &s, bool v);
void write(Json &o, const Spec &s, const std::optional<bool> &v);
void write(Json &o, const Spec &s, const QStringList &v);
void write(Json &o, const Spec &s, const std::optional<QStringList> &v);
void write(Json &o, const Spec &s, const std::optional<Json> &v);

template <typename T> struct Optional { using type = T; static constexpr bool is = false; };
template <typename T> struct Optional<std::optional<T>> { using type = T; static constexpr bool is = true; };

template <typename R, typename M>
void readPlain(const Json &object, const Field<R> &f, const Rules &rules, R &record)
{
    read(object, f.spec, rules, record.*f.template as<M>());
}

template <typename R, typename M>
void writePlain(Json &object, const Field<R> &f, const R &record)
{
    write(object, f.spec, record.*f.template as<M>());
}

template <typename R, typename M>
void readRecord(const Json &object, const Field<R> &f, const Rules &rules, R &record)
{
    if (const Json *v = find(object, f.spec, rules))
        record.*f.template as<M>() = Optional<M>::type::fromJson(*v);
}

template <typename R, typename M>
void writeRecord(Json &object, const Field<R> &f, const R &record)
{
    const M &v = record.*f.template as<M>();
    if constexpr (Optional<M>::is)
        put(object, f.spec, v ? v->toJson() : Json());
    else
        put(object, f.spec, v.toJson());
}

template <typename R, typename M>
void readRecords(const Json &object, const Field<R> &f, const Rules &rules, R &record)
{
    const Json *v = list(object, f.spec, rules);
    if (!v)
        return;
    typename Optional<M>::type out;
    out.reserve(static_cast<qsizetype>(v->size()));
    for (const Json &element : *v) {
        checkElement(element, f.spec, rules);
        out.push_back(Optional<M>::type::value_type::fromJson(element));
    }
    record.*f.template as<M>() = std::move(out);
}

template <typename R, typename M>
void readRecordsWith(const Json &object, const Field<R> &f, const Rules &rules, R &record)
{
    if (const Json *v = find(object, f.spec, rules))
        record.*f.template as<M>() = reinterpret_cast<M (*)(const Json &)>(f.reader)(*v);
}

template <typename R, typename M>
void writeRecords(Json &object, const Field<R> &f, const R &record)
{
    const M &v = record.*f.template as<M>();
    const typename Optional<M>::type *elements = nullptr;
    if constexpr (Optional<M>::is) {
        if (!v) {
            put(object, f.spec, Json());
            return;
        }
        elements = &*v;
    } else {
        elements = &v;
    }
    if (elements->empty()) {
        put(object, f.spec, (f.spec.options & omitWhenEmpty) ? Json() : Json::array());
        return;
    }
    Json list = Json::array();
    for (const auto &element : *elements)
        list.push_back(element.toJson());
    put(object, f.spec, std::move(list));
}

// A record without toJson can still be nested in one that is only read; writing it is a mistake.
[[noreturn]] void notWritable(const Spec &spec);

template <typename R>
void writeNotWritable(Json &, const Field<R> &f, const R &)
{
    notWritable(f.spec);
}

template <typename T>
constexpr bool writable = requires(const T &t) { t.toJson(); };

template <typename R>
void readHook(const Json &object, const Field<R> &f, const Rules &rules, R &record)
{
    f.hookRead(Value(object, f.spec, rules), record);
}

template <typename R>
void writeHook(Json &object, const Field<R> &f, const R &record)
{
    put(object, f.spec, f.hookWrite(record));
}

template <typename M, typename... Allowed>
constexpr bool oneOf = (std::is_same_v<M, Allowed> || ...);

template <typename R, typename M>
Field<R> plain(const char *key, M R::*member, Kind kind, unsigned options)
{
    Field<R> f({key, kind, options});
    f.member = reinterpret_cast<int R::*>(member);
    f.read = &readPlain<R, M>;
    if (!(options & readOnly))
        f.write = &writePlain<R, M>;
    return f;
}

} // namespace detail

// --- the kinds of a table --------------------------------------------------------------------

template <typename R, typename M>
Field<R> text(const char *key, M R::*member, unsigned options = 0)
{
    static_assert(detail::oneOf<M, QString, std::optional<QString>>);
    return detail::plain(key, member, Kind::text, options);
}

template <typename R, typename M>
Field<R> real(const char *key, M R::*member, unsigned options = 0)
{
    static_assert(detail::oneOf<M, double, std::optional<double>>);
    return detail::plain(key, member, Kind::real, options);
}

template <typename R, typename M>
Field<R> integer(const char *key, M R::*member, unsigned options = 0)
{
    static_assert(detail::oneOf<M, int, qint64, std::optional<int>, std::optional<qint64>>);
    return detail::plain(key, member, Kind::integer, options);
}

template <typename R, typename M>
Field<R> whole(const char *key, M R::*member, unsigned options = 0)
{
    static_assert(detail::oneOf<M, int, qint64, std::optional<int>, std::optional<qint64>>);
    return detail::plain(key, member, Kind::whole, options);
}

template <typename R, typename M>
Field<R> flag(const char *key, M R::*member, unsigned options = 0)
{
    static_assert(detail::oneOf<M, bool, std::optional<bool>>);
    return detail::plain(key, member, Kind::flag, options);
}

template <typename R>
Field<R> lenientFlag(const char *key, bool R::*member, unsigned options = 0)
{
    return detail::plain(key, member, Kind::lenientFlag, options);
}

template <typename R>
Field<R> lenientReal(const char *key, double R::*member, unsigned options = 0)
{
    return detail::plain(key, member, Kind::lenientReal, options);
}

template <typename R, typename M>
Field<R> texts(const char *key, M R::*member, unsigned options = 0)
{
    static_assert(detail::oneOf<M, QStringList, std::optional<QStringList>>);
    return detail::plain(key, member, Kind::texts, options);
}

template <typename R>
Field<R> list(const char *key, std::optional<Json> R::*member, unsigned options = 0)
{
    return detail::plain(key, member, Kind::list, options);
}

template <typename R>
Field<R> object(const char *key, std::optional<Json> R::*member, unsigned options = 0)
{
    return detail::plain(key, member, Kind::object, options);
}

// A nested record, T or std::optional<T>. A T without toJson makes the table one for reading:
// writing it throws std::logic_error.
template <typename R, typename M>
Field<R> record(const char *key, M R::*member, unsigned options = 0)
{
    Field<R> f({key, Kind::record, options});
    f.member = reinterpret_cast<int R::*>(member);
    f.read = &detail::readRecord<R, M>;
    if constexpr (!detail::writable<typename detail::Optional<M>::type>)
        f.write = &detail::writeNotWritable<R>;
    else if (!(options & readOnly))
        f.write = &detail::writeRecord<R, M>;
    return f;
}

// A list of records: QList<T>, std::vector<T>, or either in a std::optional.
template <typename R, typename M>
Field<R> records(const char *key, M R::*member, unsigned options = 0)
{
    Field<R> f({key, Kind::records, options});
    f.member = reinterpret_cast<int R::*>(member);
    f.read = &detail::readRecords<R, M>;
    if constexpr (!detail::writable<typename detail::Optional<M>::type::value_type>)
        f.write = &detail::writeNotWritable<R>;
    else if (!(options & readOnly))
        f.write = &detail::writeRecords<R, M>;
    return f;
}

// A list of records read by the element list's own reader (given the value when present and not
// null), for lists with rules of their own; written like any list of records.
template <typename R, typename M>
Field<R> records(const char *key, M R::*member, M (*reader)(const Json &value), unsigned options = 0)
{
    Field<R> f = records(key, member, options);
    f.reader = reinterpret_cast<void (*)()>(reader);
    f.read = &detail::readRecordsWith<R, M>;
    return f;
}

// A key with a rule of its own: `read` sees the key's value, `write` gives the value to store.
template <typename R>
Field<R> hook(const char *key, void (*read)(const Value &in, R &record), Json (*write)(const R &record),
              unsigned options = 0)
{
    Field<R> f({key, Kind::hook, options});
    f.hookRead = read;
    f.hookWrite = write;
    f.read = &detail::readHook<R>;
    if (write && !(options & readOnly))
        f.write = &detail::writeHook<R>;
    return f;
}

// --- reading and writing ---------------------------------------------------------------------

template <typename R>
R read(const Table<R> &table, const Json &json)
{
    detail::requireObject(json, table);
    R record{};
    for (const Field<R> &field : table.fields)
        field.read(json, field, table, record);
    return record;
}

template <typename R>
Json write(const Table<R> &table, const R &record)
{
    Json object = Json::object();
    for (const Field<R> &field : table.fields)
        if (field.write)
            field.write(object, field, record);
    return object;
}

} // namespace json_record
