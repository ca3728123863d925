// The card dialogs by clicks and keys over the fake server: recharge, withdrawal and count-card
// refund (each body key by key, the refusals in order, what a success shows, prints and logs,
// and that nothing after a booking reads as a failure), and the undo and reprint of a flow.
#include "card_ops_rig.h"
#include "pdf_tools.h"

#include "tests/testkit/json_keys.h"
#include "members/card_flows.h"
#include "tests/testkit/screenshots.h"
#include "ui/money_format.h"

#include <QLabel>
#include <QRadioButton>
#include <QTest>

using namespace receipts_test;

namespace {

// Answers a booked recharge in two parts: "data" holds the booking with its order number, "card"
// holds the balances after it. The figures differ from what the tests type, so 500.00 on a voucher
// can only come from this answer. The card also carries a password and a full phone number, which
// rechargeBooked then looks for in the log.
Json bookedRecharge()
{
    return Json{{"data", {{"funds", 200.0}, {"order_number", "R-77"}, {"created_at", "2026-12-16T10:00:00"}}},
                {"card", {{"funds", 500.0}, {"bonus_funds", 80.0}, {"password", "123456"}, {"client_phone", "13800001111"}}}};
}

} // namespace

// Each test registers its fake routes, opens a dialog through the rig, works its fields by object
// name and then waits for a toast or for the dialog's result. A refused or failed submit leaves
// the dialog open and the result unset. A test that prints ends with settlePrints, because cleanup
// destroys the rig that the print run still uses.
class TestCardDialogs : public QObject {
    Q_OBJECT
    std::unique_ptr<CardOpsRig> rig;

private slots:
    // Qt Test calls this before every test function and every data row, so toasts, pole lines,
    // print jobs and request counts start from zero and can be checked by position.
    void init() { rig = std::make_unique<CardOpsRig>(); }
    void cleanup() { rig.reset(); }

    void rechargeAmounts_data()
    {
        QTest::addColumn<bool>("selfMod");
        QTest::addColumn<bool>("bonusOnly");
        QTest::addColumn<QVariant>("minimum"); // invalid: absent
        QTest::addColumn<QString>("amount");   // typed when the field is enabled
        QTest::addColumn<QString>("bonus");
        QTest::addColumn<QString>("refusal");
        QTest::addColumn<double>("funds");
        QTest::addColumn<QVariant>("bonusSent"); // invalid: no "bonus_funds"

        // How the dialog reads the amount and sends the bonus (the amount's rules are
        // test_card_ops_rules's rows).
        QTest::newRow("typed, no bonus") << true << false << QVariant() << "200" << "" << "" << 200.0 << QVariant();
        // The spaces around the amount are dropped before it is read, unlike those in the
        // password, which rechargeAmounts expects unchanged.
        QTest::newRow("typed with bonus") << true << false << QVariant() << " 200 " << "50" << "" << 200.0 << QVariant(50.0);
        // A typed 0 counts as no bonus: the key is left out of the body, not sent as 0.
        QTest::newRow("bonus 0 not sent") << true << false << QVariant() << "200" << "0" << "" << 200.0 << QVariant();
        // With bonus-only charging allowed, a blank amount is accepted and still sent, as funds 0.
        QTest::newRow("bonus only, blank amount") << true << true << QVariant() << "" << "50" << "" << 0.0 << QVariant(50.0);
        // Nothing is typed here: the 100 that is sent comes from the card's minimum.
        QTest::newRow("fixed minimum") << false << false << QVariant(100.0) << "" << "" << "" << 100.0 << QVariant();
        QTest::newRow("no minimum, no typing")
            << false << false << QVariant() << "" << "" << "当前卡缺少最低续费配置，无法续费" << 0.0 << QVariant();
        // A minimum of 0 differs from an absent one: it is a valid setting but fixes no amount, so
        // the field stays open for typing even though the shop forbids changing it.
        QTest::newRow("minimum 0 lets type") << false << false << QVariant(0.0) << "30" << "" << "" << 30.0 << QVariant();
        QTest::newRow("minimum 0 refuses 0") << false << false << QVariant(0.0) << "0" << "" << "请输入有效的充值金额" << 0.0
                                              << QVariant();
    }
    // Runs one row from the shop's flags to the request body. The flags are set before the dialog
    // opens because they decide whether the amount can be typed.
    void rechargeAmounts()
    {
        QFETCH(bool, selfMod);
        QFETCH(bool, bonusOnly);
        QFETCH(QVariant, minimum);
        QFETCH(QString, amount);
        QFETCH(QString, bonus);
        QFETCH(QString, refusal);
        QFETCH(double, funds);
        QFETCH(QVariant, bonusSent);
        rig->setShop(selfMod, bonusOnly);
        rig->server().on("POST", QStringLiteral("/cards/charge"), FakeResponse::data(bookedRecharge()));
        // demoCard merges these keys into the fixture card. An invalid QVariant adds no key at
        // all, since a null here would mean erasing one.
        Json overrides = Json::object();
        if (minimum.isValid())
            overrides["minimum_recharge"] = minimum.toDouble();
        rig->open(rig->dialogs->recharge(rig->host, demoClient(), demoCard(overrides)));
        auto *amountField = rig->in<PosTextField>(QStringLiteral("rechargeAmount"));
        // Three cases: a minimum above 0 locks the field and shows the figure, an enabled field
        // gets the row's amount, and a locked field without a minimum is left alone. The checks
        // below spell out 100, so a row with another fixed minimum needs them changed too.
        if (!selfMod && minimum.isValid() && minimum.toDouble() > 0) {
            QVERIFY(!amountField->lineEdit()->isEnabled());
            QCOMPARE(amountField->text(), QStringLiteral("100.0"));
            QCOMPARE(amountField->lineEdit()->placeholderText(), QStringLiteral("固定充值 ") + formatMoney(100));
        } else if (amountField->lineEdit()->isEnabled()) {
            rig->type(QStringLiteral("rechargeAmount"), amount);
        }
        rig->type(QStringLiteral("rechargeBonus"), bonus);
        // The leading and inner spaces must reach the server as typed; the body check below
        // compares the exact string.
        rig->type(QStringLiteral("rechargePassword"), QStringLiteral(" 12 34"));
        // The third payment choice is the one sent as "微信", so this index depends on the order of
        // the buttons.
        QTest::mouseClick(rig->dialog()->findChildren<QPushButton *>(QStringLiteral("paymentChoice")).at(2), Qt::LeftButton);
        rig->press(QStringLiteral("rechargeSubmit"));
        // A refusal is decided in the dialog: the toast appears, the charge route gets no request,
        // and the result stays unset because the dialog is still open.
        if (!refusal.isEmpty()) {
            QTRY_COMPARE(rig->toasts.value(0), refusal);
            QVERIFY(rig->server().sentinel());
            QCOMPARE(rig->server().count(QStringLiteral("/cards/charge")), 0);
            QVERIFY(!rig->result);
            return;
        }
        QTRY_VERIFY(rig->result.has_value());
        QVERIFY(*rig->result);
        const Json body = rig->lastBody(QStringLiteral("/cards/charge"));
        // The order of the keys is part of the check. A bonus goes in at index 2, giving card_id,
        // funds, bonus_funds, payment_type, password.
        QStringList keys{"card_id", "funds", "payment_type", "password"};
        if (bonusSent.isValid())
            keys.insert(2, QStringLiteral("bonus_funds"));
        QCOMPARE(keysOf(body), keys);
        QCOMPARE(body["card_id"], Json("k1"));
        QCOMPARE(body["funds"].get<double>(), funds);
        if (bonusSent.isValid())
            QCOMPARE(body["bonus_funds"].get<double>(), bonusSent.toDouble());
        QCOMPARE(body["payment_type"], Json("微信"));
        QCOMPARE(body["password"], Json(" 12 34"));
        // The pole shows the funds without the bonus: 200 with a bonus of 50 reads "200.00 收款",
        // and a bonus-only recharge reads "0.00 收款".
        QCOMPARE(rig->pole, QStringList{QStringLiteral("%1 收款").arg(funds, 0, 'f', 2)});
        // A booked recharge prints two copies, and both must end before cleanup takes the rig
        // away.
        rig->settlePrints(2);
    }

    // The amount opens fixed at the card's minimum only when a chosen shop forbids typing it;
    // with no shop chosen the cashier types it, as in card issue.
    void rechargeOpensByTheShopsRight_data()
    {
        QTest::addColumn<int>("shop"); // 0 none chosen, 1 "self_mod_card" false, 2 true
        QTest::addColumn<QString>("amount");
        QTest::addColumn<bool>("typeable");
        // The locked field shows the minimum with one decimal, so 200 reads "200.0".
        QTest::newRow("shop fixes the amount") << 1 << "200.0" << false;
        QTest::newRow("shop lets staff type") << 2 << "" << true;
        QTest::newRow("no shop chosen") << 0 << "" << true;
    }
    void rechargeOpensByTheShopsRight()
    {
        QFETCH(int, shop);
        QFETCH(QString, amount);
        QFETCH(bool, typeable);
        // setShop copies the current shop and changes its flags, so it needs one to be chosen; the
        // case without a shop clears the provider directly.
        if (shop == 0)
            rig->print->currentShop().set(std::nullopt);
        else
            rig->setShop(shop == 2, false);
        rig->open(rig->dialogs->recharge(rig->host, demoClient(), demoCard(Json{{"minimum_recharge", 200.0}})));
        auto *field = rig->in<PosTextField>(QStringLiteral("rechargeAmount"));
        QCOMPARE(field->text(), amount);
        QCOMPARE(field->lineEdit()->isEnabled(), typeable);
    }

    // A count card's estimate per use follows every keystroke in the amount and bonus fields;
    // a stored-value card shows none.
    void rechargeEstimatesAUseOfACountCard()
    {
        // The estimate divides by the card type's free_times, 5 here. The minimum of 300 does not
        // limit it, as the amount of 50 below still gets an estimate.
        const Json sysCard = {{"id", "t-count"}, {"name", "衬衫次卡"}, {"type", "计次卡"}, {"discount", 1}, {"minimum_funds", 300},
                              {"maximum_bonus_funds", 50}, {"bonus_points", 0}, {"is_limited", false}, {"limited", 0},
                              {"free_times", 5}, {"status", "正常"}, {"created_at", "2024-01-01 09:00:00"}};
        rig->open(rig->dialogs->recharge(rig->host, demoClient(), demoCard(Json{{"type", "计次卡"}, {"sys_card", sysCard}})));
        auto *estimate = rig->in<QLabel>(QStringLiteral("rechargePerUse"));
        QVERIFY(estimate);
        // With both fields blank the estimate reads as zero; the label is there from the start.
        QCOMPARE(estimate->text(), QStringLiteral("本次预计折合：0.00 /次"));
        // 50 / 5 uses = 10.00 per use.
        rig->type(QStringLiteral("rechargeAmount"), QStringLiteral("50"));
        QCOMPARE(estimate->text(), QStringLiteral("本次预计折合：10.00 /次"));
        // type() clears the field first, so 500 replaces the 50 and is not appended to it.
        rig->type(QStringLiteral("rechargeAmount"), QStringLiteral("500"));
        rig->type(QStringLiteral("rechargeBonus"), QStringLiteral("100"));
        // The bonus counts towards the estimate: (500 + 100) / 5 = 120.00.
        QCOMPARE(estimate->text(), QStringLiteral("本次预计折合：120.00 /次"));
        QVERIFY(estimate->isVisibleTo(rig->dialog()));
        saveScreenshot(rig->dialog(), QStringLiteral("recharge_count_card.png"));
        // The first dialog has to end before the second opens. open() only waits until some dialog
        // is on top, and a leftover one would satisfy that at once.
        rig->print->overlay().dismissOverlay();
        QTRY_VERIFY(rig->result.has_value());

        rig->open(rig->dialogs->recharge(rig->host, demoClient(), demoCard()));
        // For a stored-value card the label is not created at all, rather than hidden or left
        // empty.
        QVERIFY(!rig->in<QLabel>(QStringLiteral("rechargePerUse")));
    }

    // A booked recharge: toast, pole, log without secrets, both voucher copies with the new
    // balances, and the dialog closed with its hidden field cleared.
    void rechargeBooked()
    {
        rig->server().on("POST", QStringLiteral("/cards/charge"), FakeResponse::data(bookedRecharge()));
        // The rig's shop lets staff type the amount, so the minimum of 100 does not lock the field
        // and 200 can be entered below.
        rig->open(rig->dialogs->recharge(rig->host, demoClient(), demoCard(Json{{"minimum_recharge", 100.0}, {"valid_days", 365}})));
        // The validity shown is today plus the card's valid_days, so the expected date is worked
        // out from the clock and not written down.
        QVERIFY(rig->in<QLabel>(QStringLiteral("rechargeValidity"))
                    ->text()
                    .contains(QDateTime::currentDateTime().addDays(365).toString(QStringLiteral("yyyy-MM-dd"))));
        saveScreenshot(rig->host, QStringLiteral("card_recharge_dialog.png"), 8);
        auto *password = rig->in<PosTextField>(QStringLiteral("rechargePassword"));
        // The controller may be destroyed along with the dialog. The guarded pointer turns null
        // then, which lets the check after closing accept either a deleted controller or an
        // emptied one.
        QPointer<TextController> secret = password->controller();
        QVERIFY(password->lineEdit()->echoMode() != QLineEdit::Normal);
        rig->type(QStringLiteral("rechargeAmount"), QStringLiteral("200"));
        // This differs from the 123456 in the server's answer, so the log checks below can tell
        // the typed password from the returned one.
        rig->type(QStringLiteral("rechargePassword"), QStringLiteral("654321"));
        rig->press(QStringLiteral("rechargeSubmit"));
        QTRY_VERIFY(rig->result.has_value());
        QVERIFY(*rig->result);
        QVERIFY(!secret || secret->text().isEmpty());
        QCOMPARE(rig->toasts.value(0), QStringLiteral("充值成功"));
        // The copies of one voucher share a job name and differ in the suffix, _0 and _1.
        QTRY_COMPARE(rig->print->jobs, (QStringList{"Recharge_8001_0", "Recharge_8001_1"}));
        // 500.00 is the balance in the server's answer, while 200 was typed; finding it shows that
        // the voucher uses the returned card.
        const QString text = pdfText(rig->print->pdfs[0]);
        QVERIFY2(text.contains(QStringLiteral("500.00")) && text.contains(QStringLiteral("R-77")), qPrintable(text));
        const QString logged = rig->print->log.filter(QStringLiteral("0xRG_RECHARGE_RESPONSE: ")).join('\n');
        // Without this the checks that follow would pass on an empty string, when no response line
        // was logged at all.
        QVERIFY(!logged.isEmpty());
        QVERIFY(!logged.contains(QStringLiteral("123456")) && !logged.contains(QStringLiteral("password")));
        // The phone number may be logged only in masked form, keeping the first three and last
        // four digits.
        QVERIFY(!logged.contains(QStringLiteral("13800001111")) && logged.contains(QStringLiteral("138****1111")));
        // The typed password is searched for in the whole log, not just in the response lines.
        QVERIFY(rig->print->log.join('\n').indexOf(QStringLiteral("654321")) < 0);
        QVERIFY(rig->print->log.contains(QStringLiteral("0xRG_RECHARGE_BALANCES: updatedFunds=500, updatedBonusFunds=80")));
        rig->settlePrints(2);
    }

    // After the server booked, a failing pole is only logged: no error toast, the dialog closes.
    void rechargeBookedThenPoleFails()
    {
        // The rig's pole callback reads this flag when it is called and then throws, so the
        // failure comes from inside the dialog's own steps after the booking.
        rig->poleFails = true;
        rig->server().on("POST", QStringLiteral("/cards/charge"), FakeResponse::data(bookedRecharge()));
        rig->open(rig->dialogs->recharge(rig->host, demoClient(), demoCard()));
        rig->type(QStringLiteral("rechargeAmount"), QStringLiteral("200"));
        rig->press(QStringLiteral("rechargeSubmit"));
        QTRY_VERIFY(rig->result.has_value());
        QVERIFY(*rig->result);
        QCOMPARE(rig->toasts.value(0), QStringLiteral("充值成功"));
        QVERIFY2(rig->toasts.filter(QStringLiteral("错误")).isEmpty(), qPrintable(rig->toasts.join('|')));
        // Exactly one request: the exception must not lead to a second booking of the same money.
        QCOMPARE(rig->server().count(QStringLiteral("/cards/charge")), 1);
        // Both voucher copies still print, so the pole's failure does not cut the remaining steps
        // short.
        rig->settlePrints(2);
    }

    // Ways in which no booking comes back. The first two answer 200 but lack a usable inner
    // "data": the toast is then the server's error text, or a general one if there is none. The
    // third is an HTTP error, whose message gets a network prefix.
    void rechargeNotBooked_data()
    {
        QTest::addColumn<int>("status");
        QTest::addColumn<QByteArray>("body");
        QTest::addColumn<QString>("toast");
        QTest::newRow("no data") << 200 << QByteArray(R"({"data":{"error":"卡已冻结"}})") << "卡已冻结";
        QTest::newRow("no data, no error") << 200 << QByteArray(R"({"data":{"data":null}})") << "充值失败";
        QTest::newRow("server error") << 500 << QByteArray(R"({"error":{"code":"x","message":"余额服务不可用"}})")
                                      << "网络错误: 余额服务不可用";
    }
    // The bodies are sent raw, so each row writes the outer "data" itself. After any of these
    // failures the cashier must be able to try again in the same dialog.
    void rechargeNotBooked()
    {
        QFETCH(int, status);
        QFETCH(QByteArray, body);
        QFETCH(QString, toast);
        rig->server().on("POST", QStringLiteral("/cards/charge"), FakeResponse::raw(body, status, "application/json"));
        rig->open(rig->dialogs->recharge(rig->host, demoClient(), demoCard()));
        rig->type(QStringLiteral("rechargeAmount"), QStringLiteral("200"));
        rig->press(QStringLiteral("rechargeSubmit"));
        QTRY_VERIFY(!rig->toasts.isEmpty());
        // Only the start is compared, so text after the expected words does not fail the row.
        QVERIFY2(rig->toasts.first().startsWith(toast), qPrintable(rig->toasts.first()));
        QVERIFY(rig->dialog());
        // The button is enabled again some time after the toast, hence a waiting check and not an
        // immediate one.
        QTRY_VERIFY(rig->in<QPushButton>(QStringLiteral("rechargeSubmit"))->isEnabled());
        // Neither the pole nor the printer may act on a recharge that was not booked; with no job
        // started there is nothing to settle.
        QVERIFY(rig->pole.isEmpty() && rig->print->jobs.isEmpty());
        QVERIFY(!rig->print->overlay().isLoadingShown());
    }

    // The card holds funds of 300 and a bonus of 30. The cashier enters the bonus to keep, while
    // the request carries the bonus to take away: 30 minus the kept part.
    void withdrawAmounts_data()
    {
        QTest::addColumn<QString>("keep"); // "clear": the clear choice
        QTest::addColumn<QString>("amount");
        QTest::addColumn<QString>("refusal");
        QTest::addColumn<double>("sent");
        QTest::addColumn<double>("bonusSent");
        // What the dialog reads and sends (the amounts' rules are test_card_ops_rules's rows).
        QTest::newRow("clear all") << "clear" << "50" << "" << 50.0 << 30.0;
        // Keeping 10 of the 30 sends a bonus_amount of 20. The blank amount goes out as 0 and is
        // accepted along with it.
        QTest::newRow("kept bonus typed, amount 0") << "10" << "" << "" << 0.0 << 20.0;
        // The amount is rounded to cents, so 0.005 is sent as 0.01. Keeping the full 30 is still
        // within the range and sends a bonus of 0.
        QTest::newRow("amount in cents") << "30" << "0.005" << "" << 0.01 << 0.0;
        // One cent above the bonus is already outside the range.
        QTest::newRow("kept bonus refused") << "30.01" << "10" << "保留赠送金额需在 0 ~ 30.00 之间" << 0.0 << 0.0;
        QTest::newRow("above the funds") << "30" << "300.01" << "提现金额不能大于当前可用余额" << 0.0 << 0.0;
    }
    void withdrawAmounts()
    {
        QFETCH(QString, keep);
        QFETCH(QString, amount);
        QFETCH(QString, refusal);
        QFETCH(double, sent);
        QFETCH(double, bonusSent);
        // The answer gives funds of 250 whatever the row withdraws, so the 250.00 looked for on
        // the voucher is the server's balance and not a sum made by the dialog.
        rig->server().on("POST", QStringLiteral("/cards/withdraw"),
                         FakeResponse::data(Json{{"status", "done"}, {"order_number", "W-9"},
                                                 {"card", {{"funds", 250.0}, {"bonus_funds", 0}}}}));
        rig->open(rig->dialogs->withdraw(rig->host, demoClient(), demoCard()));
        // The dialog opens with the whole bonus kept, so nothing is taken from it unless the
        // cashier changes this.
        QCOMPARE(rig->in<PosTextField>(QStringLiteral("withdrawKeepAmount"))->text(), QStringLiteral("30.00"));
        if (QTest::currentDataTag() == QLatin1String("clear all"))
            saveScreenshot(rig->host, QStringLiteral("card_withdraw_dialog.png"), 8);
        // The click lands near the left edge because a radio button reacts only on its indicator
        // and label, and the centre of a stretched one may lie outside them.
        if (keep == QLatin1String("clear"))
            QTest::mouseClick(rig->in<QRadioButton>(QStringLiteral("withdrawClearBonus")), Qt::LeftButton, {}, QPoint(5, 5));
        else
            rig->type(QStringLiteral("withdrawKeepAmount"), keep);
        rig->type(QStringLiteral("withdrawAmount"), amount);
        // The reason is trimmed before sending and the password below is not. As the text is not
        // ASCII, type() inserts it in one piece instead of key by key.
        rig->type(QStringLiteral("withdrawReason"), QStringLiteral("  搬家  "));
        rig->type(QStringLiteral("withdrawPassword"), QStringLiteral(" 99 "));
        rig->press(QStringLiteral("withdrawSubmit"));
        if (!refusal.isEmpty()) {
            QTRY_COMPARE(rig->toasts.value(0), refusal);
            QVERIFY(rig->server().sentinel());
            QCOMPARE(rig->server().count(QStringLiteral("/cards/withdraw")), 0);
            return;
        }
        QTRY_VERIFY(rig->result.has_value());
        QVERIFY(*rig->result);
        const Json body = rig->lastBody(QStringLiteral("/cards/withdraw"));
        // Both amounts are sent even when they are 0, so the keys are the same for each accepted
        // row.
        QCOMPARE(keysOf(body), (QStringList{"card_id", "amount", "bonus_amount", "password", "reason"}));
        QCOMPARE(body["card_id"], Json("k1"));
        QCOMPARE(body["amount"].get<double>(), sent);
        QCOMPARE(body["bonus_amount"].get<double>(), bonusSent);
        QCOMPARE(body["password"], Json(" 99 "));
        QCOMPARE(body["reason"], Json("搬家"));
        QCOMPARE(rig->toasts.value(0), QStringLiteral("提现成功"));
        QTRY_COMPARE(rig->print->jobs, (QStringList{"Withdraw_8001_0", "Withdraw_8001_1"}));
        const QString text = pdfText(rig->print->pdfs[0]);
        // The voucher must show the reason as well as the new balance.
        QVERIFY2(text.contains(QStringLiteral("250.00")) && text.contains(QStringLiteral("搬家")), qPrintable(text));
        rig->settlePrints(2);
    }

    // Two failures in a row in one dialog: first a 200 answer whose status is not "done", then an
    // HTTP error. The dialog must survive both.
    void withdrawRefusedOrFailed()
    {
        rig->server().on("POST", QStringLiteral("/cards/withdraw"), FakeResponse::data(Json{{"status", "fail"}, {"error", "密码错误"}}));
        rig->open(rig->dialogs->withdraw(rig->host, demoClient(), demoCard({}, CardFields().withFunds(300, 0))));
        // A card without a bonus gets no field for the part to keep.
        QVERIFY(!rig->in<PosTextField>(QStringLiteral("withdrawKeepAmount")));
        rig->type(QStringLiteral("withdrawAmount"), QStringLiteral("10"));
        rig->press(QStringLiteral("withdrawSubmit"));
        // The comparison is exact, including the space that follows the server's text.
        QTRY_COMPARE(rig->toasts.value(0), QStringLiteral("密码错误 "));
        // press() checks the button at once without waiting, so the test has to wait here before
        // it presses again.
        QTRY_VERIFY(rig->in<QPushButton>(QStringLiteral("withdrawSubmit"))->isEnabled());

        // Registering the same route again replaces its answer for the next request.
        rig->server().on("POST", QStringLiteral("/cards/withdraw"), FakeResponse::error(500, QStringLiteral("x"), QStringLiteral("维护中")));
        rig->press(QStringLiteral("withdrawSubmit"));
        QTRY_COMPARE(rig->toasts.size(), 2);
        QCOMPARE(rig->toasts[1], QStringLiteral("接口请求失败: 维护中"));
        // The log line carries the same text as the toast, prefix included.
        QVERIFY(rig->print->log.contains(QStringLiteral("0x6D6: Withdraw error: 接口请求失败: 维护中")));
        QVERIFY(rig->dialog() && !rig->result && rig->print->jobs.isEmpty());
    }

    // Refunds a count card with uses left, from the figures the dialog opens with to the printed
    // voucher.
    void countCardRefund()
    {
        rig->server().on("POST", QStringLiteral("/cards/refund-count-card"),
                         FakeResponse::data(Json{{"status", "done"}, {"amount", "120"}, {"card", {{"funds", 0}, {"bonus_funds", 5}}}}));
        // The figures agree on purpose of the check: 3 uses at 40 make 120, equal to the funds.
        // The test therefore does not tell which of the two the dialog refunds from.
        Json count{{"type", "计次卡"}, {"free_times", 3}, {"cost_per_free_time", 40.0}, {"funds", 120.0}, {"bonus_funds", 5.0}};
        rig->open(rig->dialogs->refundCountCard(rig->host, demoClient(), demoCard(count)));
        QCOMPARE(rig->in<QLabel>(QStringLiteral("refundUsesLeft"))->text(), QStringLiteral("3 次"));
        QCOMPARE(rig->in<QLabel>(QStringLiteral("refundAmount"))->text(), formatMoney(120));
        QVERIFY(rig->in<QLabel>(QStringLiteral("refundBonusNote")));
        // The reason comes filled in, so a cashier who changes nothing still sends one.
        QCOMPARE(rig->in<PosTextField>(QStringLiteral("refundReason"))->text(), QStringLiteral("客户退卡"));
        rig->type(QStringLiteral("refundReason"), QStringLiteral("   "));
        rig->type(QStringLiteral("refundPassword"), QStringLiteral("1 2"));
        rig->press(QStringLiteral("refundSubmit"));
        QTRY_VERIFY(rig->result.has_value());
        QVERIFY(*rig->result);
        const Json body = rig->lastBody(QStringLiteral("/cards/refund-count-card"));
        QCOMPARE(keysOf(body), (QStringList{"card_id", "amount", "password", "reason"}));
        QCOMPARE(body["amount"].get<double>(), 120.0);
        QCOMPARE(body["password"], Json("1 2"));
        // A reason of blanks is trimmed to an empty string, and the key is still sent.
        QCOMPARE(body["reason"], Json(""));
        QCOMPARE(rig->toasts.value(0), QStringLiteral("退卡成功，退还 ") + formatMoney(120));
        // A count-card refund prints under the same job name as a withdrawal.
        QTRY_COMPARE(rig->print->jobs, (QStringList{"Withdraw_8001_0", "Withdraw_8001_1"}));
        const QString text = pdfText(rig->print->pdfs[0]);
        // The reason's place after the comma is empty, because only blanks were typed.
        QVERIFY2(text.contains(QStringLiteral("计次卡退卡（剩余 3 次，）")), qPrintable(text));
        rig->settlePrints(2);
    }

    // Covers a refusal made in the dialog itself, then one by the server on a second card.
    void countCardRefundRefusals()
    {
        Json empty{{"type", "计次卡"}, {"funds", 0.0}, {"bonus_funds", 0.0}};
        rig->open(rig->dialogs->refundCountCard(rig->host, demoClient(), demoCard(empty)));
        QVERIFY(rig->in<QLabel>(QStringLiteral("refundWarning"))->text().contains(QStringLiteral("剩余 0 次")));
        QVERIFY(!rig->in<QLabel>(QStringLiteral("refundBonusNote")));
        rig->press(QStringLiteral("refundSubmit"));
        QTRY_COMPARE(rig->toasts.value(0), QStringLiteral("该计次卡没有可退余额"));
        QVERIFY(rig->server().sentinel());
        QCOMPARE(rig->server().count(QStringLiteral("/cards/refund-count-card")), 0);
        // Closing by the button ends the dialog with false, not with an unset result. It also
        // clears the way for the next open().
        rig->press(QStringLiteral("cardDialogClose"));
        QTRY_VERIFY(rig->result.has_value());
        QVERIFY(!*rig->result);

        rig->server().on("POST", QStringLiteral("/cards/refund-count-card"), FakeResponse::data(Json{{"status", "x"}}));
        // Only the type is changed, so this card keeps the fixture's funds of 300 and passes the
        // balance check that stopped the first one.
        rig->open(rig->dialogs->refundCountCard(rig->host, demoClient(), demoCard(Json{{"type", "计次卡"}})));
        rig->press(QStringLiteral("refundSubmit"));
        // The rig collects toasts across dialogs, so the second dialog's message is the second
        // entry.
        QTRY_COMPARE(rig->toasts.size(), 2);
        QCOMPARE(rig->toasts[1], QStringLiteral("退卡失败 "));
        QVERIFY(rig->dialog());
    }

    // Takes the undo through a cancelled question, a success and a refusal by the server, all on
    // one flow list, so the request counts add up from step to step.
    void undoFlow()
    {
        CardFlowsProvider provider([this] { return &rig->print->api(); }, &rig->print->currentShop());
        CardFlowsNotifier *flows = provider.flows(QStringLiteral("k1"));
        rig->server().on("GET", QStringLiteral("/cards/flows"), FakeResponse::data(flowsPage(1, 3)));
        rig->server().on("POST", QStringLiteral("/cards/rollback-charge"), FakeResponse::data(Json{{"status", "done"}}));
        const CardFlow flow = CardFlow::fromJson(flowsPage(1, 1)["data"]["flows"][0]);

        // Cancelled: nothing is sent.
        rig->print->overlay().presetAnswer(false);
        spawnGuarded(rig->dialogs->undoFlow(rig->host, flows, flow));
        // Waiting until the question has been answered gives the zero count below its meaning;
        // checked earlier, it would hold simply because nothing had run yet.
        QTRY_COMPARE(rig->print->overlay().answeredTags().size(), size_t(1));
        QVERIFY(rig->server().sentinel());
        QCOMPARE(rig->server().count(QStringLiteral("/cards/rollback-charge")), 0);

        rig->print->overlay().presetAnswer(true);
        spawnGuarded(rig->dialogs->undoFlow(rig->host, flows, flow));
        QTRY_COMPARE(rig->toasts.value(0), QStringLiteral("撤销成功"));
        const Json body = rig->lastBody(QStringLiteral("/cards/rollback-charge"));
        QCOMPARE(keysOf(body), (QStringList{"card_id", "flow_id"}));
        QCOMPARE(body["card_id"], Json("k1"));
        QCOMPARE(body["flow_id"], Json("f1"));
        // The list came again from page 1 before the toast.
        QCOMPARE(rig->server().count(QStringLiteral("/cards/flows")), 1);
        // The flow was built from a page of one row, so three rows here show that the list now
        // holds the server's answer.
        QCOMPARE(flows->state().flows.size(), 3);

        rig->server().on("POST", QStringLiteral("/cards/rollback-charge"),
                         FakeResponse::data(Json{{"status", "failed"}, {"message", "已结算的流水不能撤销"}}));
        rig->print->overlay().presetAnswer(true);
        spawnGuarded(rig->dialogs->undoFlow(rig->host, flows, flow));
        QTRY_COMPARE(rig->toasts.size(), 2);
        QCOMPARE(rig->toasts[1], QStringLiteral("撤销失败: 已结算的流水不能撤销"));
        // The count is still the one from the successful undo: a refused undo does not load the
        // list again.
        QCOMPARE(rig->server().count(QStringLiteral("/cards/flows")), 1);
        QVERIFY(!rig->print->overlay().isLoadingShown());
    }

    // The undo confirmation: a warning icon over "注意事项", 300 wide, 420 in large print, and
    // every line of its text shown.
    void undoConfirmationInBothPrintSizes_data()
    {
        QTest::addColumn<bool>("large");
        QTest::newRow("normal print") << false;
        QTest::newRow("large print") << true;
    }
    void undoConfirmationInBothPrintSizes()
    {
        QFETCH(bool, large);
        // This has to come before the dialog opens, since the print size is read at that moment.
        rig->elder.setValue(large);
        CardFlowsProvider provider([this] { return &rig->print->api(); }, &rig->print->currentShop());
        Json row = flowsPage(1, 1)["data"]["flows"][0];
        // A long text forces the line to wrap, which gives the clipping check below something to
        // catch.
        row["content"] = "会员卡充值 充500送50，活动期间内每位会员限参加一次";
        const CardFlow flow = CardFlow::fromJson(row);
        // No answer is preset here, so the real question appears and stays until it is pressed.
        spawnGuarded(rig->dialogs->undoFlow(rig->host, provider.flows(QStringLiteral("k1")), flow));
        QTRY_VERIFY(rig->dialog());
        QWidget *box = rig->dialog();
        // Pending layout work has to finish before the width and the clipped texts are measured.
        flushWidgetEvents();
        saveScreenshot(box->parentWidget(), large ? QStringLiteral("undo_flow_large.png") : QStringLiteral("undo_flow.png"));
        // wpx turns the design width into pixels for the screen size the rig has set.
        QCOMPARE(box->width(), wpx(large ? 420 : 300));
        QVERIFY(rig->in<QLabel>(QStringLiteral("questionIcon")));
        QCOMPARE(rig->in<QLabel>(QStringLiteral("questionTitle"))->text(), QStringLiteral("注意事项"));
        QVERIFY(rig->in<QLabel>(QStringLiteral("questionText"))->text().contains(QStringLiteral("活动期间内每位会员限参加一次")));
        const QStringList clipped = clippedTexts(box);
        QVERIFY2(clipped.isEmpty(), qPrintable(clipped.join(QStringLiteral("; "))));
        rig->press(QStringLiteral("questionCancel"));
        QTRY_VERIFY(!rig->dialog());
        QVERIFY(rig->server().sentinel());
        QCOMPARE(rig->server().count(QStringLiteral("/cards/rollback-charge")), 0);
    }

    // Forced past the voucher switches: a recharge row prints the recharge voucher, an import
    // row the card issue voucher, with the card's client where the flow names none.
    void reprintVoucher()
    {
        rig->print->setFlag("recharge_print_enabled", false);
        rig->print->setFlag("card_issue_print_enabled", false);
        Json recharge = flowsPage(1, 1)["data"]["flows"][0];
        recharge["order_number"] = "R-5";
        // Without this key the flow has no phone number of its own, so the reprint has to work
        // from the card's client.
        recharge.erase("client_phone");
        spawnGuarded(rig->dialogs->reprintVoucher(rig->host, demoCard(), CardFlow::fromJson(recharge)));
        QTRY_COMPARE(rig->toasts.count(QStringLiteral("已发送打印")), 1);
        // The jobs are checked without waiting, so both must be recorded by the time the toast
        // appears.
        QCOMPARE(rig->print->jobs, (QStringList{"Recharge_8001_0", "Recharge_8001_1"}));
        QVERIFY(pdfText(rig->print->pdfs[0]).contains(QStringLiteral("R-5")));

        // The copy keeps order number R-5 and the missing phone; only the type and the payment
        // differ.
        Json opening = recharge;
        opening["type"] = "会员卡导入";
        opening.erase("payment_type");
        spawnGuarded(rig->dialogs->reprintVoucher(rig->host, demoCard(), CardFlow::fromJson(opening)));
        QTRY_COMPARE(rig->toasts.count(QStringLiteral("已发送打印")), 2);
        // The first two jobs belong to the recharge reprint, so the new ones start at index 2, as
        // does their first PDF.
        QCOMPARE(rig->print->jobs.mid(2), (QStringList{"Issuance_8001_0", "Issuance_8001_1"}));
        // With no payment type in the flow the voucher prints "其他" in its place.
        QVERIFY(pdfText(rig->print->pdfs[2]).contains(QStringLiteral("其他")));
        // Two reprints of two copies each make four jobs to wait for.
        rig->settlePrints(4);
    }
};

// The generated main creates a QApplication, which the widgets need, and runs the private slots.
// The .moc include after it is required because the Q_OBJECT class is defined in a source file.
QTEST_MAIN(TestCardDialogs)
#include "test_card_dialogs.moc"
