// The loose key readers: what each makes of a key that is absent, null, of another type, or
// carries a number as text, and of a "map" that is no object.

#include "core/json_fields.h"
#include "core/loose_values.h"

#include <QTest>

#include <cstdint>
#include <limits>
#include <optional>

// Feeds sample values to the loose key readers and compares what comes back with a table of
// expected results. Each value goes under the key "k" of a fresh object, and the reader is given a
// fallback that no row holds as a real value, so a fallback cannot pass for a read. Functions
// ending in _data fill the rows that the test of the same name fetches, so column names and types
// must agree between the two. The remaining tests use fixed documents for lists, objects, written
// text and values that are no map.
Q_DECLARE_METATYPE(Json)

class TestJsonFields : public QObject {
    Q_OBJECT
private slots:
    void scalars_data();
    void scalars();
    void containersOfOtherTypeReadEmpty();
    void noObjectReadsAbsent();
    void intAtHoldsToIntRange_data();
    void intAtHoldsToIntRange();

    void jsonNumbersOnly_data();
    void jsonNumbersOnly();
    void textsAtDropsEmptyTexts();
    void writtenTextKeepsNull();
    void serverDateTimes_data();
    void serverDateTimes();
};

void TestJsonFields::scalars_data()
{
    // Absence needs a marker of its own because JSON null is itself a case to test; a discarded
    // value is neither null nor ordinary data.
    QTest::addColumn<Json>("value"); // under key "k"; a discarded value means "absent"
    QTest::addColumn<QString>("text");
    QTest::addColumn<bool>("hasText");
    QTest::addColumn<QString>("string");
    QTest::addColumn<double>("number");
    QTest::addColumn<bool>("hasNumber");
    QTest::addColumn<qint64>("whole");
    QTest::addColumn<bool>("hasWhole");
    QTest::addColumn<bool>("flag");

    // Where a "has" column is false, the value column before it is only filler: the test expects
    // the fallback instead.
    QTest::newRow("absent") << Json(Json::value_t::discarded) << "" << false << "" << 0.0 << false << qint64(0) << false << false;
    QTest::newRow("null") << Json() << "" << false << "" << 0.0 << false << qint64(0) << false << false;
    QTest::newRow("text") << Json("ab") << "ab" << true << "ab" << 0.0 << false << qint64(0) << false << false;
    // The blanks survive in both text readers, while the number reader looks past them and gives
    // 12.5. It has no whole value, since text must spell an integer to count as one.
    QTest::newRow("decimal text") << Json(" 12.5 ") << " 12.5 " << true << " 12.5 " << 12.5 << true << qint64(0) << false << false;
    QTest::newRow("whole text") << Json("42") << "42" << true << "42" << 42.0 << true << qint64(42) << true << false;
    QTest::newRow("integer") << Json(7) << "7" << true << "" << 7.0 << true << qint64(7) << true << false;
    // A JSON real does yield a whole number, cut toward zero: -3.75 gives -3, not -4.
    QTest::newRow("real") << Json(-3.75) << "-3.75" << true << "" << -3.75 << true << qint64(-3) << true << false;
    QTest::newRow("whole real keeps point") << Json(2.0) << "2.0" << true << "" << 2.0 << true << qint64(2) << true << false;
    // 1e30 lies far beyond the qint64 limit of about 9.2e18, so the whole reader reports nothing
    // while the number reader still returns it.
    QTest::newRow("huge real") << Json(1e30) << "1e+30" << true << "" << 1e30 << true << qint64(0) << false << false;
    QTest::newRow("true") << Json(true) << "true" << true << "" << 0.0 << false << qint64(0) << false << true;
    QTest::newRow("false") << Json(false) << "false" << true << "" << 0.0 << false << qint64(0) << false << false;
    QTest::newRow("flag as 1 is no flag") << Json(1) << "1" << true << "" << 1.0 << true << qint64(1) << true << false;
    QTest::newRow("hex text is no number") << Json("0x10") << "0x10" << true << "0x10" << 0.0 << false << qint64(0) << false << false;
}

void TestJsonFields::scalars()
{
    QFETCH(Json, value);
    QFETCH(QString, text);
    QFETCH(bool, hasText);
    QFETCH(QString, string);
    QFETCH(double, number);
    QFETCH(bool, hasNumber);
    QFETCH(qint64, whole);
    QFETCH(bool, hasWhole);
    QFETCH(bool, flag);

    Json map = Json::object();
    // The unrelated key keeps the object from being empty, so the "absent" row looks up a missing
    // key among present ones.
    map["other"] = "x";
    if (!value.is_discarded())
        map["k"] = value;

    QCOMPARE(textAt(map, "k", QStringLiteral("fb")), hasText ? text : QStringLiteral("fb"));
    QCOMPARE(optionalTextAt(map, "k").has_value(), hasText);
    // Only a JSON string passes stringAt: the number 7 reads as "7" through textAt but gives "fb"
    // here.
    QCOMPARE(stringAt(map, "k", QStringLiteral("fb")), value.is_string() ? string : QStringLiteral("fb"));
    QCOMPARE(optionalNumberAt(map, "k").has_value(), hasNumber);
    QCOMPARE(numberAt(map, "k", -1.0), hasNumber ? number : -1.0);
    QCOMPARE(optionalWholeAt(map, "k").has_value(), hasWhole);
    QCOMPARE(wholeAt(map, "k", -1), hasWhole ? whole : qint64(-1));
    QCOMPARE(flagAt(map, "k"), flag);
    // The field pointer is null for an absent key and for JSON null alike. hasText can serve as
    // the expectation because every other row has a text form.
    QCOMPARE(fieldAt(map, "k") != nullptr, hasText);
}

void TestJsonFields::containersOfOtherTypeReadEmpty()
{
    const Json map = Json::parse(R"({"list":[1,2],"object":{"a":1},"text":"x"})");
    QCOMPARE(listAt(map, "list").size(), size_t(2));
    QCOMPARE(objectAt(map, "object").size(), size_t(1));
    // Another container, a scalar and a missing key each have to give an empty array, so a caller
    // can loop over the result without checking first.
    for (const char *key : {"object", "text", "missing"}) {
        QVERIFY(listAt(map, key).is_array());
        QVERIFY(listAt(map, key).empty());
    }
    for (const char *key : {"list", "text", "missing"}) {
        QVERIFY(objectAt(map, key).is_object());
        QVERIFY(objectAt(map, key).empty());
    }
}

void TestJsonFields::noObjectReadsAbsent()
{
    // None of these can be looked up by key, and the JSON library throws when a key is applied to
    // such a const value, so the readers must check for an object first. The text "k" equals the
    // key, yet must not count as a match.
    for (const Json &notMap : {Json(), Json::array({1}), Json("k"), Json(3)}) {
        QVERIFY(valueAt(notMap, "k").is_null());
        QCOMPARE(textAt(notMap, "k", QStringLiteral("fb")), QStringLiteral("fb"));
        QVERIFY(listAt(notMap, "k").empty());
        QVERIFY(!flagAt(notMap, "k"));
    }
}

void TestJsonFields::intAtHoldsToIntRange_data()
{
    QTest::addColumn<Json>("value"); // under key "k"; a discarded value means "absent"
    QTest::addColumn<int>("expected"); // with fallback -1

    // intAt holds a number that is too large to the nearest int limit instead of using the
    // fallback: 3000000000 becomes 2147483647. This differs from wholeAt, which gives its fallback
    // for 1e30.
    constexpr int most = std::numeric_limits<int>::max();
    constexpr int least = std::numeric_limits<int>::min();
    QTest::newRow("absent") << Json(Json::value_t::discarded) << -1;
    QTest::newRow("null") << Json() << -1;
    QTest::newRow("integer") << Json(7) << 7;
    QTest::newRow("real cut toward zero") << Json(-3.75) << -3;
    QTest::newRow("whole text, blanks around") << Json(" 42 ") << 42;
    // Text and real differ here: the JSON real -3.75 is cut to -3, but the text "2.0" is refused.
    QTest::newRow("real text is no whole number") << Json("2.0") << -1;
    QTest::newRow("other text") << Json("ab") << -1;
    QTest::newRow("flag") << Json(true) << -1;
    QTest::newRow("large integer held") << Json(3000000000LL) << most;
    QTest::newRow("large text held") << Json("-3000000000") << least;
    QTest::newRow("huge real held") << Json(1e30) << most;
    // Passing through a signed 64-bit integer would turn this value into -1, which is also the
    // fallback, so the upper limit shows that it was compared as unsigned.
    QTest::newRow("largest unsigned held") << Json(std::numeric_limits<std::uint64_t>::max()) << most;
}

void TestJsonFields::intAtHoldsToIntRange()
{
    QFETCH(Json, value);
    QFETCH(int, expected);
    Json map = Json::object();
    if (!value.is_discarded())
        map["k"] = value;
    QCOMPARE(intAt(map, "k", -1), expected);
    QCOMPARE(intAt(Json::array({1}), "k", -1), -1);
}

void TestJsonFields::jsonNumbersOnly_data()
{
    QTest::addColumn<Json>("value"); // under key "k"; a discarded value means "absent"
    QTest::addColumn<double>("number"); // -1: the fallback
    QTest::addColumn<qint64>("whole");  // -1: none
    QTest::newRow("absent") << Json(Json::value_t::discarded) << -1.0 << qint64(-1);
    QTest::newRow("null") << Json() << -1.0 << qint64(-1);
    QTest::newRow("integer") << Json(7) << 7.0 << qint64(7);
    QTest::newRow("real cut toward zero") << Json(-3.75) << -3.75 << qint64(-3);
    // The strict readers refuse numbers carried as text: "42" gives the fallback here, where
    // numberAt gives 42.
    QTest::newRow("number as text") << Json("42") << -1.0 << qint64(-1);
    QTest::newRow("flag") << Json(true) << -1.0 << qint64(-1);
    QTest::newRow("huge real has no whole") << Json(1e30) << 1e30 << qint64(-1);
}

void TestJsonFields::jsonNumbersOnly()
{
    QFETCH(Json, value);
    QFETCH(double, number);
    QFETCH(qint64, whole);
    Json map = Json::object();
    if (!value.is_discarded())
        map["k"] = value;
    QCOMPARE(jsonNumberAt(map, "k", -1.0), number);
    // Folding "none" into -1 lets one column check both the optional reader and the one with a
    // fallback.
    QCOMPARE(optionalJsonWholeAt(map, "k").value_or(-1), whole);
    QCOMPARE(jsonWholeAt(map, "k", -1), whole);
}

void TestJsonFields::textsAtDropsEmptyTexts()
{
    const Json map = Json::parse(R"({"list":["a","",null,2,2.0,true],"text":"a"})");
    // The empty text and the null are dropped; the other scalars are kept in order in their
    // written form, so 2 and 2.0 stay distinct.
    QCOMPARE(textsAt(map, "list"), (QStringList{"a", "2", "2.0", "true"}));
    // A lone text is not wrapped into a list of one.
    QVERIFY(textsAt(map, "text").isEmpty());
    QVERIFY(textsAt(map, "missing").isEmpty());
}

void TestJsonFields::writtenTextKeepsNull()
{
    QCOMPARE(jsonWrittenText(Json()), QStringLiteral("null"));
    // A top-level text is written without quotes, whereas texts inside a container keep theirs, as
    // the key "a" does below.
    QCOMPARE(jsonWrittenText(Json("a b")), QStringLiteral("a b"));
    QCOMPARE(jsonWrittenText(Json(2.0)), QStringLiteral("2.0"));
    QCOMPARE(jsonWrittenText(Json::parse(R"({"a":[1,null]})")), QStringLiteral(R"({"a":[1,null]})"));
}

// The class declaration is enough for main, so member bodies may follow it. The moc include stays
// in this source because the Q_OBJECT class is declared here.
QTEST_GUILESS_MAIN(TestJsonFields)
// The server's date-times as the ticket, campaign and management readers take them.
void TestJsonFields::serverDateTimes_data()
{
    QTest::addColumn<QString>("text");
    QTest::addColumn<QDateTime>("expected"); // invalid: none
    const QDateTime utc(QDate(2026, 12, 16), QTime(9, 30, 5, 250), Qt::UTC);
    QTest::newRow("zone and milliseconds") << QStringLiteral("2026-12-16T09:30:05.250Z") << utc;
    QTest::newRow("a blank for the T") << QStringLiteral(" 2026-12-16 09:30:05.250Z ") << utc;
    // Text without a zone is taken as local time, so the expected value is built in local time and
    // the row holds in whatever zone the machine runs.
    QTest::newRow("local time") << QStringLiteral("2026-12-16T09:30:05")
                                << QDateTime(QDate(2026, 12, 16), QTime(9, 30, 5), Qt::LocalTime);
    QTest::newRow("empty") << QString() << QDateTime();
    QTest::newRow("no date-time") << QStringLiteral("昨天") << QDateTime();
}

void TestJsonFields::serverDateTimes()
{
    QFETCH(QString, text);
    QFETCH(QDateTime, expected);
    const std::optional<QDateTime> parsed = parseServerDateTime(text);
    // A default QDateTime is invalid, which lets one column state both whether a result is due and
    // what it is.
    QCOMPARE(parsed.has_value(), expected.isValid());
    if (parsed)
        QCOMPARE(*parsed, expected);
}

#include "test_json_fields.moc"
