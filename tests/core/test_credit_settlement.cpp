// Which "credit_settle_at" values mark a credit as settled. The orders tab, the collect and refund
// dialog, pickup and the reports all read it through this one rule.
#include "core/credit_settlement.h"

#include <QTest>

// Lets a QVariant carry a Json, which the "order" data column and the matching QFETCH need.
Q_DECLARE_METATYPE(Json)

class TestCreditSettlement : public QObject {
    Q_OBJECT
private slots:
    void settleTimes_data()
    {
        QTest::addColumn<Json>("order");
        QTest::addColumn<bool>("settled");
        // The row has another key but no settle time; value() in the test then falls back to a
        // null Json, so a missing key and an explicit null meet the same rule.
        QTest::newRow("missing") << Json{{"is_credit", true}} << false;
        QTest::newRow("null") << Json{{"credit_settle_at", nullptr}} << false;
        QTest::newRow("empty") << Json{{"credit_settle_at", ""}} << false;
        QTest::newRow("blanks") << Json{{"credit_settle_at", "  "}} << false;
        QTest::newRow("the text null") << Json{{"credit_settle_at", "null"}} << false;
        QTest::newRow("the text null padded") << Json{{"credit_settle_at", " null "}} << false;
        QTest::newRow("a time") << Json{{"credit_settle_at", "2026-12-02 10:00:00"}} << true;
        QTest::newRow("an ISO time") << Json{{"credit_settle_at", "2026-12-02T10:00:00Z"}} << true;
        QTest::newRow("a timestamp number") << Json{{"credit_settle_at", 1764669600}} << true;
        // The array wraps an object whose date looks settled, yet the answer is false because the
        // order itself is not an object.
        QTest::newRow("no object") << Json::array({Json{{"credit_settle_at", "2026-12-02"}}}) << false;
    }
    void settleTimes()
    {
        QFETCH(Json, order);
        QFETCH(bool, settled);
        QCOMPARE(isCreditSettled(order), settled);
        // value() works on objects only and throws on an array, so the array row stops after the
        // first check.
        if (order.is_object())
            QCOMPARE(isCreditSettleTime(order.value("credit_settle_at", Json())), settled);
    }
};

QTEST_MAIN(TestCreditSettlement)
#include "test_credit_settlement.moc"
