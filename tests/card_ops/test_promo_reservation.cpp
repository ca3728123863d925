// The promo code of card issue without its dialog, over the fake server: the refusals before any
// request, the check and its failures, the reservation counted down on stepped ticks and given
// up at its end or by an edit, and answers that come after the dialog went.
#include "card_issue_rig.h"

#include "card_ops/promo_reservation.h"
#include "tests/core/run_task.h"

#include <QSignalSpy>
#include <QTest>

// The object under test runs without a dialog: make() hands it the rig's environment and a
// predicate that reads shown in place of a real window. The order of calls is check() and then
// reserve() with the same code. A reservation starts a countdown that moves only when a test steps
// rig->ticks, so two minutes pass at once, and fake answers decide which branch is taken.
class TestPromoReservation : public QObject {
    Q_OBJECT
    std::unique_ptr<CardIssueRig> rig;
    // The predicate captures this and reads the field at each call, so a change in mid-test
    // reaches an object already made. Qt Test uses one class instance for all slots, hence the
    // reset in init.
    bool shown = true;

    std::unique_ptr<PromoReservation> make()
    {
        return std::make_unique<PromoReservation>(rig->env(), [this] { return shown; });
    }
    void serve(Json check, Json reserve)
    {
        rig->server().on("POST", QStringLiteral("/coupons/check"), FakeResponse::data(std::move(check)));
        // One path segment of whatever content stands for the code, so VIP1 and CARD50 both land
        // here, while /coupons/check does not match. The answer is captured by copy because the
        // handler outlives this call.
        rig->server().onPattern("POST", QRegularExpression(QStringLiteral("^/coupons/[^/]+/reserve$")),
                                [reserve](const RecordedRequest &) { return FakeResponse::data(reserve); });
    }

private slots:
    void init()
    {
        shown = true;
        // Destroys an old rig before the new one is built; the assignment alone would have both
        // alive while the constructor runs.
        rig.reset();
        rig = std::make_unique<CardIssueRig>();
    }
    void cleanup() { rig.reset(); }

    void refusedBeforeAsking_data()
    {
        QTest::addColumn<QString>("code");
        QTest::addColumn<bool>("shop");
        QTest::addColumn<QString>("message");
        QTest::newRow("empty") << "" << true << "请输入优惠码";
        QTest::newRow("format") << "VIP-1" << true << "优惠码仅支持大写字母和数字";
        // VIP1 is well formed, so only the missing shop can stop this row; VIP-1 above already
        // fails on its hyphen.
        QTest::newRow("no shop") << "VIP1" << false << "未选择门店";
    }
    void refusedBeforeAsking()
    {
        QFETCH(QString, code);
        QFETCH(bool, shop);
        QFETCH(QString, message);
        if (!shop)
            rig->print->currentShop().set(std::nullopt);
        auto promo = make();
        runTask(promo->check(code, 500));
        QCOMPARE(promo->message(), std::optional<QString>(message));
        QVERIFY(!promo->valid() && !promo->applied() && !promo->checking());
        // Reserving what was not checked asks nothing either.
        QVERIFY(!runTask(promo->reserve(QStringLiteral("VIP1"), 500, false)));
        // The refused reserve() puts its own message in place of the one left by check().
        QCOMPARE(promo->message(), std::optional<QString>(QStringLiteral("请先校验优惠码并确认无误")));
        // Comes before the count, so that a request already on its way is not missed.
        QVERIFY(rig->server().sentinel());
        QCOMPARE(rig->server().count(QStringLiteral("/coupons/check")), 0);
    }

    void checkFails_data()
    {
        QTest::addColumn<QByteArray>("answer");
        QTest::addColumn<int>("status");
        QTest::addColumn<QString>("message");
        QTest::newRow("invalid") << QByteArray(R"({"data":{"valid":false}})") << 200 << "优惠码不可用";
        // The key must stay spelled reson: the expected text 已过期 arrives under that key alone. The
        // next row brings its text under message.
        QTest::newRow("invalid with reason") << QByteArray(R"({"data":{"valid":false,"reson":"已过期"}})") << 200 << "已过期";
        // Only a boolean counts: the string "true" leaves the code invalid, and the message is
        // shown as for a refusal.
        QTest::newRow("valid not a flag") << QByteArray(R"({"data":{"valid":"true","message":"格式不对"}})") << 200 << "格式不对";
        QTest::newRow("server error") << QByteArray(R"({"error":{"code":"x","message":"券服务维护中"}})") << 500 << "券服务维护中";
    }
    void checkFails()
    {
        QFETCH(QByteArray, answer);
        QFETCH(int, status);
        QFETCH(QString, message);
        rig->server().on("POST", QStringLiteral("/coupons/check"), FakeResponse::raw(answer, status, "application/json"));
        auto promo = make();
        runTask(promo->check(QStringLiteral("VIP1"), 0));
        // Compared by contains, so wording added around the server's text does not break the rows.
        QVERIFY(promo->message().value_or(QString()).contains(message));
        QVERIFY(!promo->valid() && !promo->result());
        QVERIFY(!promo->checking());
        // No amount: the check goes without one.
        QCOMPARE(rig->lastBody(QStringLiteral("/coupons/check")), Json::parse(R"({"code":"VIP1","scene":"card"})"));
    }

    // Checked, reserved, counted down, run out, reserved again, dropped by an edit.
    void reservedCountedDownAndGivenUp()
    {
        serve(Json{{"valid", true}, {"bonus_funds", 50}}, Json{{"valid", true}, {"reservation_id", 42}});
        auto promo = make();
        QSignalSpy changes(promo.get(), &PromoReservation::changed);
        runTask(promo->check(QStringLiteral("VIP1"), 800));
        // The signal may fire more often than twice; what matters is that both the start and the
        // end of the check are announced.
        QVERIFY(changes.size() >= 2); // checking, then checked
        QVERIFY(promo->valid() && promo->applied());
        QCOMPARE(promo->checkedCode(), std::optional<QString>(QStringLiteral("VIP1")));
        QCOMPARE(promo->message(), std::nullopt);
        // A successful check holds nothing yet; that takes reserve().
        QVERIFY(!promo->reservedFor(QStringLiteral("VIP1")));

        QVERIFY(runTask(promo->reserve(QStringLiteral("VIP1"), 800, false)));
        QCOMPARE(rig->server().requestsTo(QStringLiteral("/coupons/VIP1/reserve")).value(0).json(),
                 Json::parse(R"({"scene":"card","amount":800.0,"source":"manual"})"));
        // The answer gives the id as the number 42, and it is kept as text.
        QCOMPARE(promo->reservationId(), std::optional<QString>(QStringLiteral("42")));
        // The answer names no end time, and the countdown then starts at 120.
        QCOMPARE(promo->secondsLeft(), 120);
        // The whole code has to match: the prefix VIP does not count as reserved.
        QVERIFY(promo->reservedFor(QStringLiteral("VIP1")) && !promo->reservedFor(QStringLiteral("VIP")));
        // Held: reserving again asks nothing.
        QVERIFY(runTask(promo->reserve(QStringLiteral("VIP1"), 800, false)));
        QCOMPARE(rig->server().count(QStringLiteral("/coupons/VIP1/reserve")), 1);

        // 120 less 119 steps leaves 1, the last second in which the code is still held; the single
        // step after it ends the reservation.
        rig->ticks.step(119);
        QCOMPARE(promo->secondsLeft(), 1);
        rig->ticks.step();
        QCOMPARE(rig->ticks.running(), 0);
        QVERIFY(!promo->reservedFor(QStringLiteral("VIP1")));
        QCOMPARE(promo->reservationId(), std::nullopt);
        QCOMPARE(promo->message(), std::optional<QString>(QStringLiteral("优惠码预占已超时，请重新占用")));
        QVERIFY(promo->applied()); // the check stands

        // Reserved again without a new check(), which works because running out of time drops the
        // reservation but leaves the check in place.
        QVERIFY(runTask(promo->reserve(QStringLiteral("VIP1"), 800, false)));
        QCOMPARE(rig->ticks.running(), 1);
        promo->edited(QStringLiteral("VIP1")); // the same code: nothing changes
        QVERIFY(promo->reservedFor(QStringLiteral("VIP1")));
        promo->edited(QStringLiteral("VIP"));
        // An edit goes further than the timeout: the check is dropped too, so the changed code has
        // to be checked before it can be reserved.
        QVERIFY(!promo->valid() && !promo->applied() && !promo->checkedCode());
        QCOMPARE(promo->secondsLeft(), 0);
        QCOMPARE(rig->ticks.running(), 0);
    }

    // A reservation time already passed leaves nothing held; a refusal is said unless silent.
    void reservationRefusedOrPassed()
    {
        serve(Json{{"valid", true}}, Json{{"valid", true}, {"reserved_until", "2020-01-01T00:00:00"}});
        auto promo = make();
        runTask(promo->check(QStringLiteral("CARD50"), 0));
        // reserve() returns true here although nothing ends up held, so its result alone does not
        // prove a reservation; reservedFor() does.
        QVERIFY(runTask(promo->reserve(QStringLiteral("CARD50"), 0, false)));
        QVERIFY(!promo->reservedFor(QStringLiteral("CARD50")));
        QCOMPARE(rig->ticks.running(), 0);

        // Registered for the exact path after the pattern from serve(), and answers CARD50 in its
        // place.
        rig->server().on("POST", QStringLiteral("/coupons/CARD50/reserve"),
                         FakeResponse::data(Json{{"valid", false}, {"reason", "已被占用"}}));
        // The last argument is the silent flag: the refusal still returns false but leaves no
        // message, while the same call with false shows the server's reason.
        QVERIFY(!runTask(promo->reserve(QStringLiteral("CARD50"), 0, true)));
        QCOMPARE(promo->message(), std::nullopt);
        QVERIFY(!runTask(promo->reserve(QStringLiteral("CARD50"), 0, false)));
        QCOMPARE(promo->message(), std::optional<QString>(QStringLiteral("已被占用")));
        // Without a reason in the answer the general text is used.
        rig->server().on("POST", QStringLiteral("/coupons/CARD50/reserve"), FakeResponse::data(Json{{"valid", false}}));
        QVERIFY(!runTask(promo->reserve(QStringLiteral("CARD50"), 0, false)));
        QCOMPARE(promo->message(), std::optional<QString>(QStringLiteral("优惠码预占失败")));
        QVERIFY(!promo->reserving());
    }

    // Answers that arrive once the dialog is no longer shown change nothing; its ticks stop.
    void lateAnswersAfterTheDialog()
    {
        serve(Json{{"valid", true}}, Json{{"valid", true}});
        auto promo = make();
        runTask(promo->check(QStringLiteral("VIP1"), 0));
        QVERIFY(runTask(promo->reserve(QStringLiteral("VIP1"), 0, false)));
        shown = false;
        // The tick finds the dialog gone and stops the countdown without taking a second off, so
        // 120 remains and not 119.
        rig->ticks.step();
        QCOMPARE(rig->ticks.running(), 0);
        QCOMPARE(promo->secondsLeft(), 120);

        // This answer would make the code invalid if it were applied; valid() staying true shows
        // that it was discarded.
        rig->server().on("POST", QStringLiteral("/coupons/check"), FakeResponse::data(Json{{"valid", false}}));
        runTask(promo->check(QStringLiteral("VIP1"), 0));
        QVERIFY(promo->valid());
    }
};

QTEST_MAIN(TestPromoReservation)
#include "test_promo_reservation.moc"
