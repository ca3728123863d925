// The loose key readers: what each makes of a key that is absent, null, of another type, or
// carries a number as text, and of a "map" that is no object.

#include "core/json_fields.h"

#include <QTest>

#include <optional>

Q_DECLARE_METATYPE(Json)

class TestJsonFields : public QObject {
    Q_OBJECT
private slots:
    void scalars_data();
    void scalars();
    void containersOfOtherTypeReadEmpty();
    void noObjectReadsAbsent();
};

void TestJsonFields::scalars_data()
{
    QTest::addColumn<Json>("value"); // under key "k"; a discarded value means "absent"
    QTest::addColumn<QString>("text");
    QTest::addColumn<bool>("hasText");
    QTest::addColumn<QString>("string");
    QTest::addColumn<double>("number");
    QTest::addColumn<bool>("hasNumber");
    QTest::addColumn<qint64>("whole");
    QTest::addColumn<bool>("hasWhole");
    QTest::addColumn<bool>("flag");

    QTest::newRow("absent") << Json(Json::value_t::discarded) << "" << false << "" << 0.0 << false << qint64(0) << false << false;
    QTest::newRow("null") << Json() << "" << false << "" << 0.0 << false << qint64(0) << false << false;
    QTest::newRow("text") << Json("ab") << "ab" << true << "ab" << 0.0 << false << qint64(0) << false << false;
    QTest::newRow("decimal text") << Json(" 12.5 ") << " 12.5 " << true << " 12.5 " << 12.5 << true << qint64(0) << false << false;
    QTest::newRow("whole text") << Json("42") << "42" << true << "42" << 42.0 << true << qint64(42) << true << false;
    QTest::newRow("integer") << Json(7) << "7" << true << "" << 7.0 << true << qint64(7) << true << false;
    QTest::newRow("real") << Json(-3.75) << "-3.75" << true << "" << -3.75 << true << qint64(-3) << true << false;
    QTest::newRow("whole real keeps point") << Json(2.0) << "2.0" << true << "" << 2.0 << true << qint64(2) << true << false;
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
    map["other"] = "x";
    if (!value.is_discarded())
        map["k"] = value;

    QCOMPARE(textAt(map, "k", QStringLiteral("fb")), hasText ? text : QStringLiteral("fb"));
    QCOMPARE(optionalTextAt(map, "k").has_value(), hasText);
    QCOMPARE(stringAt(map, "k", QStringLiteral("fb")), value.is_string() ? string : QStringLiteral("fb"));
    QCOMPARE(optionalNumberAt(map, "k").has_value(), hasNumber);
    QCOMPARE(numberAt(map, "k", -1.0), hasNumber ? number : -1.0);
    QCOMPARE(optionalWholeAt(map, "k").has_value(), hasWhole);
    QCOMPARE(wholeAt(map, "k", -1), hasWhole ? whole : qint64(-1));
    QCOMPARE(flagAt(map, "k"), flag);
    QCOMPARE(fieldAt(map, "k") != nullptr, hasText);
}

void TestJsonFields::containersOfOtherTypeReadEmpty()
{
    const Json map = Json::parse(R"({"list":[1,2],"object":{"a":1},"text":"x"})");
    QCOMPARE(listAt(map, "list").size(), size_t(2));
    QCOMPARE(objectAt(map, "object").size(), size_t(1));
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
    for (const Json &notMap : {Json(), Json::array({1}), Json("k"), Json(3)}) {
        QVERIFY(valueAt(notMap, "k").is_null());
        QCOMPARE(textAt(notMap, "k", QStringLiteral("fb")), QStringLiteral("fb"));
        QVERIFY(listAt(notMap, "k").empty());
        QVERIFY(!flagAt(notMap, "k"));
    }
}

QTEST_GUILESS_MAIN(TestJsonFields)
#include "test_json_fields.moc"
