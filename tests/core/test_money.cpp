// Trailing zeros of amount and discount texts: what the screens and receipts show after the
// fixed-point text of an amount.
#include "core/money.h"

#include <QTest>

// Runs withoutTrailingZeros on one text per row and compares the whole result. Zeros go only from
// behind the decimal point, and the point goes with them once nothing follows it: 120.00 becomes
// 120, while 120 keeps its zero.
class TestMoney : public QObject {
    Q_OBJECT
private slots:
    void trailingZerosLeaveTheText_data()
    {
        QTest::addColumn<QString>("text");
        QTest::addColumn<QString>("shown");
        QTest::newRow("whole") << "12.00" << "12";
        QTest::newRow("one place") << "12.50" << "12.5";
        QTest::newRow("two places") << "12.05" << "12.05";
        QTest::newRow("tens stay") << "120.00" << "120";
        QTest::newRow("no point") << "120" << "120";
        QTest::newRow("zero") << "0.00" << "0";
        // The sign goes once only zero is left, whereas -3.10 keeps it as -3.1.
        QTest::newRow("negative zero") << "-0.00" << "0";
        QTest::newRow("negative") << "-3.10" << "-3.1";
        QTest::newRow("three places") << "0.850" << "0.85";
        QTest::newRow("empty") << "" << "";
    }
    void trailingZerosLeaveTheText()
    {
        QFETCH(QString, text);
        QFETCH(QString, shown);
        QCOMPARE(withoutTrailingZeros(text), shown);
    }
};

QTEST_GUILESS_MAIN(TestMoney)
#include "test_money.moc"
