// The payment page's shelf plan: re-numbering on "连续上架", rule slots kept, and the plan or the
// flag in the payment request.
#include "payment/order_payment_state.h"
#include "payment/payment_shelf_plan.h"
#include "payment/payment_submission.h"
#include "shelving/shelf_allocation_plan.h"

#include <QTest>

namespace {

// Checks how a shelf plan is computed and what of it reaches the payment request. Builders make
// plan entries and occupied positions, replanShelfNumbers turns order lines into a new plan, and
// numbersOf flattens the result for comparison. The later tests take the same path through
// OrderPaymentDialogState: load the order detail, apply a custom plan or toggle the flag, then
// read the payment body.
ShelfAllocationEntry numbered(int number, const char *lineId, int quantity = 1)
{
    ShelfAllocationEntry e;
    e.number = number;
    e.items << ShelfAllocationItem{QString::fromLatin1(lineId), QStringLiteral("衣物"), quantity};
    return e;
}

ShelfAllocationEntry ruleSlot(const char *id, const char *lineId, int quantity)
{
    ShelfAllocationEntry e;
    e.ruleId = QString::fromLatin1(id);
    e.ruleName = QStringLiteral("长衣区");
    e.items << ShelfAllocationItem{QString::fromLatin1(lineId), QStringLiteral("大衣"), quantity};
    return e;
}

// Has the shape of the order detail's "occupied_shelves". Starting from Json::array() keeps an
// empty list as [] and not null.
Json occupiedAt(std::initializer_list<int> positions)
{
    Json list = Json::array();
    for (int p : positions)
        list.push_back(Json{{"position", p}});
    return list;
}

// A rule slot shows up as 0, so one comparison checks the order of the slots as well as their
// numbers.
QList<int> numbersOf(const QList<ShelfAllocationEntry> &plan)
{
    QList<int> out;
    for (const auto &e : plan)
        out << (e.isRuleSlot() ? 0 : e.number);
    return out;
}

} // namespace

// Qt Test feeds each test slot from the slot of the same name plus _data, so the two must be
// renamed together.
class TestPaymentShelfPlan : public QObject {
    Q_OBJECT
private slots:
    void renumbers_data()
    {
        QTest::addColumn<QString>("lines");
        QTest::addColumn<QList<int>>("occupied");
        QTest::addColumn<bool>("consecutive");
        QTest::addColumn<QList<int>>("numbers");
        // Position 3 is free but holds only one of the two pieces, so the run has to start at 5.
        QTest::newRow("run after the occupied") << R"([{"id":"a","quantity":2}])" << QList<int>{1, 2, 4} << true
                                                << QList<int>{5, 6};
        // Without a run the gaps are filled from the lowest number: 3 first, then 5 and 6 past the
        // occupied 4.
        QTest::newRow("next free each") << R"([{"id":"a","quantity":3}])" << QList<int>{1, 2, 4} << false
                                        << QList<int>{3, 5, 6};
        QTest::newRow("no quantity is one piece") << R"([{"id":"a"},{"id":"b","quantity":1}])" << QList<int>{}
                                                  << true << QList<int>{1, 2};
    }
    void renumbers()
    {
        QFETCH(QString, lines);
        QFETCH(QList<int>, occupied);
        QFETCH(bool, consecutive);
        Json taken = Json::array();
        for (int p : occupied)
            taken.push_back(Json{{"position", p}});
        // The old plan holds one piece at 40 while the lines ask for two or three. Neither its
        // number nor its quantity survives, as the new slots follow the lines.
        const QList<ShelfAllocationEntry> plan{numbered(40, "a")};
        const auto result = replanShelfNumbers(Json::parse(lines.toStdString()), taken, plan, consecutive);
        QTEST(numbersOf(result), "numbers");
        for (const auto &entry : result)
            QCOMPARE(entry.items.size(), 1);
    }

    void keepsRuleSlotsAndPlacesTheRest()
    {
        const Json lines = Json::parse(R"([{"id":"coat","quantity":3}])");
        // Of three coats the rule slot holds two, so one is left to number. Position 1 is
        // occupied, and the piece moves from 9 to 2.
        const QList<ShelfAllocationEntry> plan{ruleSlot("r1", "coat", 2), numbered(9, "coat")};
        const auto result = replanShelfNumbers(lines, occupiedAt({1}), plan, true);
        QCOMPARE(numbersOf(result), (QList<int>{0, 2}));
        QCOMPARE(result.at(0).items.at(0).quantity, 2);
        QCOMPARE(result.at(1).items.at(0).lineId, QStringLiteral("coat"));
        // The old entry said 衣物, but the order line has no product name. Getting 未知 shows that the
        // entry was rebuilt from the line.
        QCOMPARE(result.at(1).items.at(0).productName, QStringLiteral("未知"));
    }

    void runBeyondTheLastNumber()
    {
        // Taking the odd positions up to 9999 leaves only single gaps, none wide enough for two
        // pieces. The run then goes past 9999 without an exception.
        Json taken = Json::array();
        for (int p = 1; p <= 9999; p += 2)
            taken.push_back(Json{{"position", p}});
        const auto result =
            replanShelfNumbers(Json::parse(R"([{"id":"a","quantity":2}])"), taken, {numbered(3, "a")}, true);
        QCOMPARE(numbersOf(result), (QList<int>{10000, 10001}));
    }

    // The same bound when the payment page numbers an order again: refused at once, and the
    // page's plan and flag stay as they were.
    void renumberingPastTheLastNumberIsRefused_data()
    {
        QTest::addColumn<double>("quantity");
        QTest::addColumn<bool>("plannable");
        QTest::newRow("10000 pieces, one held") << 10000.0 << true;
        QTest::newRow("12000 pieces") << 12000.0 << false;
        QTest::newRow("2e9 pieces") << 2e9 << false;
    }

    void renumberingPastTheLastNumberIsRefused()
    {
        QFETCH(double, quantity);
        QFETCH(bool, plannable);
        const Json lines = Json::array({Json{{"id", "a"}, {"quantity", quantity}}});
        const QList<ShelfAllocationEntry> plan{numbered(40, "a")};
        if (plannable) {
            // 9999 pieces left beside the rule slot's one: all numbered, up to 9999.
            const QList<ShelfAllocationEntry> withRule{ruleSlot("r1", "a", 1), numbered(40, "a")};
            const auto result = replanShelfNumbers(lines, Json::array(), withRule, true);
            // One rule slot plus 9999 numbered ones.
            QCOMPARE(result.size(), 10000);
            QCOMPARE(result.constLast().number, 9999);
            return;
        }
        QVERIFY_THROWS_EXCEPTION(OrderTooLargeError, replanShelfNumbers(lines, Json::array(), plan, true));

        OrderPaymentInputs in;
        in.orderId = QStringLiteral("O1");
        in.amountDue = 10;
        OrderPaymentDialogState s(in);
        s.initPaymentDialog(std::nullopt);
        s.applyOrderDetail(Json{{"order_lines", lines}, {"occupied_shelves", Json::array()}});
        // This also clears the flag, so the checks after the refused call would notice either a
        // flag set too early or a plan already replaced.
        s.applyCustomShelfPlan(plan);
        QVERIFY_THROWS_EXCEPTION(OrderTooLargeError, s.onConsecutiveShelvingChanged(true));
        QVERIFY(!s.consecutiveShelving);
        QCOMPARE(numbersOf(*s.shelfPlan), (QList<int>{40}));
    }

    void shelfLineForm()
    {
        // The text "2" must come out as the number 2. Comparing dumps also tells 2 from 2.0, which
        // are equal as Json values.
        QCOMPARE(shelfLineOf(Json::parse(R"({"id":"L1","color":"红","quantity":"2"})")).dump(),
                 Json::parse(R"({"id":"L1","product_name":"未知","color":"红","quantity":2})").dump());
        // Missing id, name and quantity get defaults, while a missing color is left out.
        QCOMPARE(shelfLineOf(Json::object()).dump(), Json::parse(R"({"id":"","product_name":"未知","quantity":1})").dump());
    }

    void theFlagOrThePlanGoesWithThePayment()
    {
        OrderPaymentInputs in;
        in.orderId = QStringLiteral("O1");
        in.amountDue = 10;
        OrderPaymentDialogState s(in);
        s.initPaymentDialog(std::nullopt);
        s.applyOrderDetail(Json{{"order_lines", Json::parse(R"([{"id":"a","quantity":2}])")},
                                {"occupied_shelves", occupiedAt({1, 2, 4})}});

        // No plan: toggling changes only the flag, which the payment carries.
        s.onConsecutiveShelvingChanged(false);
        QVERIFY(!s.shelfPlan);
        Json body = buildPaymentBody(s, std::nullopt);
        QVERIFY(body["consecutive_shelf"] == Json(false));
        QVERIFY(!body.contains("shelf_allocation"));

        // The custom dialog's plan unticks "连续上架" and travels as "shelf_allocation".
        s.onConsecutiveShelvingChanged(true);
        s.applyCustomShelfPlan({numbered(3, "a"), numbered(7, "a")});
        QVERIFY(!s.consecutiveShelving);
        body = buildPaymentBody(s, std::nullopt);
        QVERIFY(!body.contains("consecutive_shelf"));
        QCOMPARE(body["shelf_allocation"].dump(), Json::parse(R"([{"position":3,"items":[{"line_id":"a","quantity":1}]},
                                                          {"position":7,"items":[{"line_id":"a","quantity":1}]}])").dump());
        QCOMPARE(shelfAllocationLogLine(s),
                 QStringLiteral("0xPAY_SHELF_ALLOCATION: 2 slots, first=3号 x1件 consecutiveShelf=false"));

        // Ticking it again gathers the pieces into one run.
        s.onConsecutiveShelvingChanged(true);
        // Positions 1, 2 and 4 came with the order detail, so the pieces at 3 and 7 move to 5 and
        // 6.
        QCOMPARE(numbersOf(*s.shelfPlan), (QList<int>{5, 6}));

        ShelfAllocationEntry rule = ruleSlot("r9", "a", 1);
        s.applyCustomShelfPlan({rule});
        // A rule slot goes out with its rule id and name and without a "position".
        QCOMPARE(buildPaymentBody(s, std::nullopt)["shelf_allocation"].dump(),
                 Json::parse(R"([{"rule_id":"r9","rule_name":"长衣区","items":[{"line_id":"a","quantity":1}]}])").dump());
    }
};

// Starts a QCoreApplication only, so nothing tested here may need a window.
QTEST_GUILESS_MAIN(TestPaymentShelfPlan)
#include "test_payment_shelf_plan.moc"
