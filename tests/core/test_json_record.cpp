// The field-table mechanism itself, on a small record: what a problem reports, absent against
// null against defaults, and the written form.

#include "core/json_record.h"
#include "testkit/json_keys.h"

#include <QFloat16>
#include <QTest>

#include <optional>
#include <stdexcept>
#include <string>
#include <vector>

// Reads JSON into small structs and writes them back through tables that tie each key to a member,
// checking the problems raised, the defaults kept and the output. When a read meets a bad value,
// the table's raise function throws the problem as a plain struct, which the test catches and
// compares part by part. Nested records go through their own fromJson and toJson, and so through
// their own table, which is why their problems carry another record name.
Q_DECLARE_METATYPE(Json)

namespace {

// What the raise function saw, so the tests read the problem rather than a wording.
struct Raised {
    json_record::Fault fault;
    json_record::Kind kind;
    bool required;
    // Held as strings of their own, so the handler does not depend on how long the problem's data
    // lives once the stack unwinds.
    std::string record;
    std::string key;
};

// Throwing is how control leaves the read: nothing after the raise runs, and no half-filled record
// is returned.
[[noreturn]] void raiseForTest(const json_record::Problem &p)
{
    // A null key means that the problem concerns the whole value, not one field; it becomes ""
    // because a std::string must not be built from a null pointer.
    throw Raised{p.fault, p.kind, p.required, p.record, p.key ? p.key : ""};
}

struct Part {
    QString name;
    static Part fromJson(const Json &json);
    Json toJson() const;
};

// Having no toJson is the point of this type: a table that nests it can be built, but writing
// through that table throws std::logic_error.
struct ReadOnlyPart {
    QString name;
    static ReadOnlyPart fromJson(const Json &) { return {}; }
};

struct Sample {
    QString id;
    std::optional<QString> note;
    // The defaults 7 here and true for active differ from 0 and false, so a read that zeroed an
    // absent field would show.
    int count = 7;
    std::optional<qint64> size;
    double price = 0;
    bool active = true;
    QStringList tags;
    std::optional<Part> part;
    std::vector<Part> parts;
    std::optional<Json> extra;
};

using namespace json_record;

const Table<Part> partTable{"part", raiseForTest, {text("name", &Part::name, required)}};

Part Part::fromJson(const Json &json) { return read(partTable, json); }
Json Part::toJson() const { return write(partTable, *this); }

// The order of entries is the order of keys in the output. Entries not marked required may be
// absent or null. A bad element of parts, as in [1], is reported by this table as badElement on
// "parts", not by the element's own table.
const Table<Sample> sampleTable{"sample", raiseForTest, {
    text("id", &Sample::id, required),
    text("note", &Sample::note),
    integer("count", &Sample::count),
    whole("size", &Sample::size),
    real("price", &Sample::price),
    flag("active", &Sample::active),
    texts("tags", &Sample::tags),
    record("part", &Sample::part),
    records("parts", &Sample::parts, objectElements),
    object("extra", &Sample::extra, omitWhenEmpty),
}};

struct HoldsReadOnly {
    ReadOnlyPart part;
};

const Table<HoldsReadOnly> holdsReadOnlyTable{"holder", raiseForTest, {
    record("part", &HoldsReadOnly::part),
}};

Json sample()
{
    // Every field is present and valid, with count and active away from their defaults, so a row
    // that changes one key can raise a problem only for that key.
    return Json::parse(R"({"id": "s1", "note": "n", "count": 2, "size": 3, "price": 1.5,
        "active": false, "tags": ["a"], "part": {"name": "p"}, "parts": [{"name": "q"}],
        "extra": {"k": 1}})");
}

} // namespace

class TestJsonRecord : public QObject {
    Q_OBJECT

private slots:
    void problemsNameTheKey_data()
    {
        QTest::addColumn<Json>("json");
        QTest::addColumn<QString>("record");
        QTest::addColumn<QString>("key");
        QTest::addColumn<int>("fault");
        QTest::addColumn<int>("kind");
        QTest::addColumn<bool>("required");
        // Each call starts from a fresh sample, so rows do not affect one another. Passing nullptr
        // stores a JSON null and keeps the key, unlike the erase below.
        auto with = [](const char *key, Json value) {
            Json j = sample();
            j[key] = std::move(value);
            return j;
        };
        Json noId = sample();
        noId.erase("id");
        // The enums travel as int, which spares registering them as meta types for the columns.
        const int wrong = int(Fault::wrongType);
        QTest::newRow("required text a number") << with("id", 5) << "sample" << "id" << wrong << int(Kind::text) << true;
        QTest::newRow("required text absent") << noId << "sample" << "id" << int(Fault::missing) << int(Kind::text) << true;
        QTest::newRow("required text null") << with("id", nullptr) << "sample" << "id" << int(Fault::missing) << int(Kind::text) << true;
        QTest::newRow("optional text a list") << with("note", Json::array()) << "sample" << "note" << wrong << int(Kind::text) << false;
        // An integer field refuses any real, even a whole one such as 2.0, while a whole field
        // accepts reals and cuts them.
        QTest::newRow("integer given a real") << with("count", 2.0) << "sample" << "count" << wrong << int(Kind::integer) << false;
        // 3000000000 is the right type but above the int limit of 2147483647, so the fault is
        // outOfRange, not wrongType.
        QTest::newRow("integer beyond int") << with("count", 3000000000LL) << "sample" << "count" << int(Fault::outOfRange) << int(Kind::integer) << false;
        QTest::newRow("whole given a text") << with("size", "3") << "sample" << "size" << wrong << int(Kind::whole) << false;
        // This is the largest unsigned 64-bit value, about twice what a qint64 holds.
        QTest::newRow("whole beyond 64 bits") << with("size", 18446744073709551615ULL) << "sample" << "size" << int(Fault::outOfRange) << int(Kind::whole) << false;
        QTest::newRow("real given a text") << with("price", "1.5") << "sample" << "price" << wrong << int(Kind::real) << false;
        QTest::newRow("flag given 1") << with("active", 1) << "sample" << "active" << wrong << int(Kind::flag) << false;
        QTest::newRow("text list element") << with("tags", Json::array({"a", 1})) << "sample" << "tags" << int(Fault::badElement) << int(Kind::texts) << false;
        QTest::newRow("records not a list") << with("parts", Json::object()) << "sample" << "parts" << wrong << int(Kind::records) << false;
        QTest::newRow("records element") << with("parts", Json::array({1})) << "sample" << "parts" << int(Fault::badElement) << int(Kind::records) << false;
        // A nested record raises its own problem, under its own table's name.
        QTest::newRow("nested record inside") << with("part", Json::object({{"name", 1}})) << "part" << "name" << wrong << int(Kind::text) << true;
        // The nested table reports this one: the record is "part" and the key is empty, because
        // the value failed before any field was looked up. The optional "part" entry in the outer
        // table does not make the problem optional.
        QTest::newRow("nested record a text") << with("part", "p") << "part" << "" << int(Fault::notAnObject) << int(Kind::record) << true;
        QTest::newRow("the record a list") << Json::array() << "sample" << "" << int(Fault::notAnObject) << int(Kind::record) << true;
    }
    void problemsNameTheKey()
    {
        QFETCH(Json, json);
        QFETCH(QString, record);
        QFETCH(QString, key);
        QFETCH(int, fault);
        QFETCH(int, kind);
        QFETCH(bool, required);
        try {
            read(sampleTable, json);
            // Without this line a read that raised nothing would pass the row unnoticed.
            QFAIL("the record was read");
        } catch (const Raised &r) {
            QCOMPARE(QString::fromStdString(r.record), record);
            QCOMPARE(QString::fromStdString(r.key), key);
            QCOMPARE(int(r.fault), fault);
            QCOMPARE(int(r.kind), kind);
            QCOMPARE(r.required, required);
        }
    }

    void absentAndNullKeepDefaults()
    {
        Json withNulls = Json::object({{"id", "s1"}});
        // The id is left out of the nulls because it is required, and null there counts as
        // missing.
        for (const char *key : {"note", "count", "size", "price", "active", "tags", "part", "parts", "extra"})
            withNulls[key] = nullptr;
        for (const Json &json : {Json::object({{"id", "s1"}}), withNulls}) {
            const Sample s = read(sampleTable, json);
            QVERIFY(!s.note);
            QCOMPARE(s.count, 7);
            QVERIFY(!s.size);
            QVERIFY(s.active);
            QVERIFY(s.tags.isEmpty());
            QVERIFY(!s.part);
            QVERIFY(s.parts.empty());
            QVERIFY(!s.extra);
        }
        // A whole field cuts toward zero, so -2.9 gives -2, not -3.
        QCOMPARE(*read(sampleTable, Json::object({{"id", "s1"}, {"size", -2.9}})).size, -2);
        // An object field of the wrong type reads as unset instead of raising, unlike the text,
        // number, flag and list fields.
        QVERIFY(!read(sampleTable, Json::object({{"id", "s1"}, {"extra", "text"}})).extra);
    }

    void writesInTableOrderWithKindsKept()
    {
        // The keys come in another order, and note, active and part are left out, so neither the
        // order nor the full set of keys in the output can come from the input.
        const Json shuffled = Json::parse(R"({"extra": {"k": 1}, "parts": [{"name": "q"}], "price": 5,
            "count": 2, "id": "s1", "size": 3.7, "tags": ["a"]})");
        const Sample s = read(sampleTable, shuffled);
        const Json out = write(sampleTable, s);
        // Unset note and part are still written, as null, and active is written with its default.
        QCOMPARE(jsonKeys(out), (std::vector<std::string>{"id", "note", "count", "size", "price", "active",
                                                         "tags", "part", "parts", "extra"}));
        QVERIFY(out["count"].is_number_integer());
        QVERIFY(out["size"].is_number_integer());
        // The fraction was lost on reading, when 3.7 became 3, so the output holds a true integer.
        QCOMPARE(out["size"], Json(3));
        QVERIFY(out["price"].is_number_float()); // sent as 5, held and written as a real
        QVERIFY(out["note"].is_null());
        QVERIFY(out["part"].is_null());
        QCOMPARE(out["parts"], Json::parse(R"([{"name": "q"}])"));
        // Output is stable once written: the nulls read back as unset and are written as null
        // again, and the price stays a real.
        QCOMPARE(write(sampleTable, read(sampleTable, out)), out);

        // Only extra is cleared. Its omitWhenEmpty mark removes the key altogether, where an unset
        // note would leave a null.
        Sample bare = s;
        bare.extra.reset();
        QVERIFY(!write(sampleTable, bare).contains("extra"));

        // A nested record without toJson leaves its table one for reading.
        QVERIFY_THROWS_EXCEPTION(std::logic_error, write(holdsReadOnlyTable, HoldsReadOnly{}));
    }
};

// The main made here sets up a core application without a GUI, so the test needs no display.
QTEST_GUILESS_MAIN(TestJsonRecord)
#include "test_json_record.moc"
