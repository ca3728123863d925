// The card issue dialog by clicks and keys over the fake server: its refusals as the cashier sees
// them, the body of "/cards/create" as the dialog fills it, the promo code checked, reserved and run out on stepped
// ticks, the SMS code with its countdown, the type's form, the password prompt and the welcome
// screen at a recording customer window, and what a booked card no longer turns into a failure.
#include "card_issue_rig.h"
#include "pdf_tools.h"

#include "tests/testkit/screenshots.h"
#include "ui/money_format.h"

#include <QTest>

using namespace receipts_test;

namespace {

// The issue bodies expect client id c1 and the name 王女士 from this client. The phone is passed
// explicitly because the log checks search for it unmasked.
Client foundClient() { return Client::fromJson(clientJson(nullptr, "13800001111")); }

// Differs from the found client's phone, so the phone in a posted body shows whether it came from
// the registration or from the client.
const QString kRegistrationPhone = QStringLiteral("13900002222");

} // namespace

// One rig holds the fake server, the dialog, the toasts, the log and the recorded prints of a
// test. Nothing carries over between tests, so canned answers have to be set again after each
// fresh().
class TestCardIssue : public QObject {
    Q_OBJECT
    std::unique_ptr<CardIssueRig> rig;

    // Sets both canned answers, types the code and presses only the check button. Reserving is
    // left to the caller, who either presses the reserve button or lets the submit do it. The code
    // may be typed in lower case, since the reserve answer is not tied to one spelling.
    void checkAndReserve(const QString &code, Json check, Json reserve)
    {
        rig->server().on("POST", QStringLiteral("/coupons/check"), FakeResponse::data(check));
        // The pattern takes any single path segment as the code. The handler keeps its own copy of
        // the answer because it is called long after this helper has returned.
        rig->server().onPattern("POST", QRegularExpression(QStringLiteral("^/coupons/[^/]+/reserve$")),
                                [reserve](const RecordedRequest &) { return FakeResponse::data(reserve); });
        rig->type(QStringLiteral("cardIssuePromo"), code);
        rig->press(QStringLiteral("cardIssuePromoCheck"));
        // The idle label on the button marks the end of the check, so callers can read the badge
        // and details straight after this helper without waiting again.
        QTRY_VERIFY(rig->in<QPushButton>(QStringLiteral("cardIssuePromoCheck"))->text() == QStringLiteral("校验"));
    }

    // The old rig goes first: its log capture would end the new one's.
    void fresh()
    {
        // Assigning alone would build the new rig while the old one still lived, and the old one's
        // destructor would then run last.
        rig.reset();
        rig = std::make_unique<CardIssueRig>();
    }

private slots:
    // Qt Test calls this before each test function and also before each data row, so the rows of
    // issueBodies and notIssued do not share a server or a dialog.
    void init() { fresh(); }
    void cleanup() { rig.reset(); }

    // A refusal reaches the cashier from each place the submit can stop: before the code is
    // reserved, when the silent reservation fails, and when the shop went while it waited (the
    // checks and their order are test_card_ops_rules's rows). Its toast and one log line; nothing
    // is posted and the dialog stays open for another try.
    void refusalWiring()
    {
        // One refusal: the toast in full, the text that follows the "0xCARD_ISSUE_BLOCKED: " tag
        // in the log, and a setup that brings the dialog to the point of submitting. A setup may
        // also press submit itself when it has to act in the middle of the submit.
        struct Case {
            const char *toast;
            const char *log;
            std::function<void(CardIssueRig &)> setup;
        };
        // Wraps a setup so that it starts from a found client with the first type chosen. The
        // inner function is captured by value, since the returned one outlives this call inside
        // the table.
        auto goldWith = [](std::function<void(CardIssueRig &)> more) {
            return [more](CardIssueRig &r) {
                r.openIssue(foundClient());
                r.choose(0);
                more(r);
            };
        };
        const std::vector<Case> cases{
            {"请选择会员卡类型", "未选择会员卡类型", [](CardIssueRig &r) {
                 // No type is chosen and the name is blank as well; the missing type is the
                 // refusal expected.
                 r.openIssue(foundClient());
                 r.type(QStringLiteral("cardIssueName"), QStringLiteral(" "));
             }},
            {"充值金额不能小于0", "充值金额无效 parsedAmount=-5.0, amount=-5.0, allowManual=true", goldWith([](CardIssueRig &r) {
                 // Three inputs at once: a rate to be rounded, a negative amount, and a password
                 // without its confirmation. The amount is the refusal expected, and the rounded
                 // rate is looked at after the submit.
                 r.type(QStringLiteral("cardIssueDiscount"), QStringLiteral("0.8555"));
                 r.type(QStringLiteral("cardIssueAmount"), QStringLiteral("-5"));
                 r.type(QStringLiteral("cardIssuePassword"), QStringLiteral("1"));
             })},
            {"优惠码预占失败，请重试", "优惠码预占失败", goldWith([](CardIssueRig &r) {
                 // The typed bonus of -1 must not be what stops the submit: with a checked code in
                 // force, the expected refusal is the failed reservation.
                 r.type(QStringLiteral("cardIssueBonus"), QStringLiteral("-1"));
                 r.server().on("POST", QStringLiteral("/coupons/check"), FakeResponse::data(Json{{"valid", true}}));
                 // The path holds ABC although abc is typed, because the field turns the code into
                 // upper case. The refusal arrives as a successful reply with valid set to false,
                 // not as an HTTP error.
                 r.server().on("POST", QStringLiteral("/coupons/ABC/reserve"),
                               FakeResponse::data(Json{{"valid", false}, {"reason", "已被占用"}}));
                 r.type(QStringLiteral("cardIssuePromo"), QStringLiteral("abc"));
                 r.press(QStringLiteral("cardIssuePromoCheck"));
                 QTRY_VERIFY(r.label(QStringLiteral("cardIssuePromoBadge")) == QStringLiteral("优惠码校验通过"));
             })},
            // The shop goes while the silent reservation waits on the server.
            {"未选择门店", "currentShop 为空", goldWith([](CardIssueRig &r) {
                 r.type(QStringLiteral("cardIssueBonus"), QStringLiteral("-1"));
                 r.server().on("POST", QStringLiteral("/coupons/check"), FakeResponse::data(Json{{"valid", true}}));
                 // The delay keeps the reservation open long enough for the shop to be cleared
                 // while the submit is waiting for it.
                 r.server().on("POST", QStringLiteral("/coupons/ABC/reserve"),
                               FakeResponse::data(Json{{"valid", true}, {"reservation_id", 7}}).after(300));
                 r.type(QStringLiteral("cardIssuePromo"), QStringLiteral("abc"));
                 r.press(QStringLiteral("cardIssuePromoCheck"));
                 QTRY_VERIFY(r.label(QStringLiteral("cardIssuePromoBadge")) == QStringLiteral("优惠码校验通过"));
                 // This row submits inside its setup. Waiting until the server has counted the
                 // reserve request proves that the submit got past its first checks with a shop
                 // set, so only a check made after the reservation can find it missing.
                 r.press(QStringLiteral("cardIssueSubmit"));
                 QTRY_COMPARE(r.server().count(QStringLiteral("/coupons/ABC/reserve")), 1);
                 r.print->currentShop().set(std::nullopt);
             })},
        };
        for (const Case &c : cases) {
            // init() gives one rig for the whole function, so each row needs its own, or the
            // toasts and log lines of the row before would be counted here.
            fresh();
            c.setup(*rig);
            QVERIFY2(rig->dialog(), c.log);
            // Submits only if the setup has not done so. The start line in the log tells them
            // apart, as the last row may still be waiting for its reservation and have no toast
            // yet.
            if (rig->toasts.isEmpty() && rig->print->log.filter(QStringLiteral("0xCARD_ISSUE_START")).isEmpty())
                rig->press(QStringLiteral("cardIssueSubmit"));
            QTRY_VERIFY2(!rig->toasts.isEmpty(), c.log);
            QCOMPARE(rig->toasts.first(), QString::fromUtf8(c.toast));
            // The whole filtered list is compared, so a second blocked line fails the row just as
            // a missing or different one does.
            const QStringList blocked = rig->print->log.filter(QStringLiteral("0xCARD_ISSUE_BLOCKED: "));
            QCOMPARE(blocked, QStringList{QStringLiteral("0xCARD_ISSUE_BLOCKED: ") + QString::fromUtf8(c.log)});
            // Comes before the zero count, as in the other tests that expect no request: a count
            // read at once could miss one still on its way.
            QVERIFY(rig->server().sentinel());
            QCOMPARE(rig->server().count(QStringLiteral("/cards/create")), 0);
            QVERIFY(rig->dialog() && !rig->result);
            // Waited for, because the toast can show before the submit has finished and given the
            // button back.
            QTRY_VERIFY(rig->in<QPushButton>(QStringLiteral("cardIssueSubmit"))->isEnabled());
            // The discount field keeps the rate as it was read, though a later check refused.
            if (QString::fromUtf8(c.toast) == QStringLiteral("充值金额不能小于0"))
                QCOMPARE(rig->in<PosTextField>(QStringLiteral("cardIssueDiscount"))->text(), QStringLiteral("0.856"));
            if (QString::fromUtf8(c.toast) == QStringLiteral("优惠码预占失败，请重试"))
                QVERIFY(rig->print->log.contains(QStringLiteral("0xCARD_ISSUE_PROMO_APPLY_RESULT: applied=false")));
        }
    }

    // Each row names the flags, the chosen type, what is typed, and then the numbers the body must
    // carry. An empty text leaves the field as choosing the type filled it, so the first row sends
    // the type's own 500 and 0.85.
    void issueBodies_data()
    {
        QTest::addColumn<bool>("registration");
        QTest::addColumn<bool>("manual");
        QTest::addColumn<int>("typeIndex");
        QTest::addColumn<QString>("discount"); // typed when not empty
        QTest::addColumn<QString>("amount");   // typed when not empty
        QTest::addColumn<QString>("bonus");
        QTest::addColumn<bool>("promo");
        QTest::addColumn<double>("funds");
        QTest::addColumn<double>("bonusSent");
        QTest::addColumn<QVariant>("discountSent"); // invalid: no "discount"

        // What the dialog reads into the body (every body's keys and values are
        // test_card_ops_rules's rows): a registration's name and code, a count card's amount,
        // fixed amounts, a code's bonus in place of the typed one.
        QTest::newRow("registration with code") << true << true << 0 << "" << "" << "" << false << 500.0 << 0.0 << QVariant(0.85);
        // Type 1 brings 300 as its amount and has no rate, so the invalid variant here means that
        // the key itself must be absent, not that it is null or zero.
        QTest::newRow("count card, no discount") << false << true << 1 << "" << "" << "20" << false << 300.0 << 20.0 << QVariant();
        // With manual amounts off the type's 500 is sent, but a typed bonus still goes through.
        QTest::newRow("fixed amounts") << false << false << 0 << "" << "" << "30" << false << 500.0 << 30.0 << QVariant(0.85);
        // The typed 500 is above the type's highest bonus of 100. It neither stops the issue nor
        // reaches the body, which carries 0 beside the promo code.
        QTest::newRow("promo applied, bonus not sent") << false << true << 0 << "" << "" << "500" << true << 500.0 << 0.0
                                                       << QVariant(0.85);
        // The rate goes out rounded to three decimals: 0.8555 is typed and 0.856 is sent.
        QTest::newRow("client, typed amounts") << false << true << 0 << "0.8555" << "800" << "50" << false << 800.0 << 50.0
                                               << QVariant(0.856);
    }
    void issueBodies()
    {
        QFETCH(bool, registration);
        QFETCH(bool, manual);
        QFETCH(int, typeIndex);
        QFETCH(QString, discount);
        QFETCH(QString, amount);
        QFETCH(QString, bonus);
        QFETCH(bool, promo);
        QFETCH(double, funds);
        QFETCH(double, bonusSent);
        QFETCH(QVariant, discountSent);
        // The first flag allows manual amounts and the second turns on SMS verification. They are
        // set before the dialog opens.
        rig->setFlags(manual, true);
        // Counts the runs of the success hook, which must be exactly one for a booked card.
        int successes = 0;
        if (registration)
            rig->openIssue(std::nullopt, kRegistrationPhone, [&successes] { ++successes; });
        else
            rig->openIssue(foundClient(), std::nullopt, [&successes] { ++successes; });
        if (registration) {
            // The spaces around the name and the SMS code are there to be trimmed: the body must
            // hold 李先生 and 123456.
            rig->type(QStringLiteral("cardIssueName"), QStringLiteral("  李先生 "));
            rig->type(QStringLiteral("cardIssueSmsCode"), QStringLiteral(" 123456 "));
        }
        rig->choose(typeIndex);
        // Types throwaway values and chooses the same type once more, to show that a choice resets
        // both fields. Skipped for fixed amounts, where the amount field is disabled.
        if (manual) {
            rig->type(QStringLiteral("cardIssueAmount"), QStringLiteral("1"));
            rig->type(QStringLiteral("cardIssueBonus"), QStringLiteral("9"));
            rig->choose(typeIndex);
        }
        // Choosing the type again replaced what was typed before.
        QCOMPARE(rig->in<PosTextField>(QStringLiteral("cardIssueAmount"))->text(),
                 typeIndex == 1 ? QStringLiteral("300.0") : QStringLiteral("500.0"));
        QCOMPARE(rig->in<PosTextField>(QStringLiteral("cardIssueBonus"))->text(), QStringLiteral("0"));
        if (!discount.isEmpty())
            rig->type(QStringLiteral("cardIssueDiscount"), discount);
        if (!amount.isEmpty())
            rig->type(QStringLiteral("cardIssueAmount"), amount);
        if (!bonus.isEmpty())
            rig->type(QStringLiteral("cardIssueBonus"), bonus);
        // Unlike the name and the SMS code, the password must arrive untouched, with its leading
        // and inner spaces, so trimming it anywhere would fail the body check below.
        rig->type(QStringLiteral("cardIssuePassword"), QStringLiteral(" 24 68"));
        rig->type(QStringLiteral("cardIssueConfirm"), QStringLiteral(" 24 68"));
        // The second payment button has to be 支付宝, which both the body and the printed voucher are
        // checked for.
        QTest::mouseClick(rig->dialog()->findChildren<QPushButton *>(QStringLiteral("paymentChoice")).at(1), Qt::LeftButton);
        if (promo) {
            // Typed in lower case on purpose; the body must carry CARD50.
            checkAndReserve(QStringLiteral("card50"), Json{{"valid", true}, {"bonus_funds", 50}, {"card_discount", 0.85}},
                            Json{{"valid", true}, {"reservation_id", "r-1"}});
            // Reserves by hand before submitting, so this row covers a submit with the reservation
            // already held. The silent path is in submitReservesSilently.
            rig->press(QStringLiteral("cardIssuePromoReserve"));
            QTRY_VERIFY(rig->label(QStringLiteral("cardIssuePromoBadge")) == QStringLiteral("已预占 120s"));
        }
        rig->press(QStringLiteral("cardIssueSubmit"));
        // The result has no value while the dialog is open, true once a card is issued and false
        // when the cashier closes the dialog.
        QTRY_VERIFY(rig->result.has_value());
        QVERIFY(*rig->result);
        QCOMPARE(successes, 1);
        QCOMPARE(rig->toasts.value(0), QStringLiteral("开卡成功"));
        QCOMPARE(rig->server().count(QStringLiteral("/cards/create")), 1);
        const Json body = rig->lastBody(QStringLiteral("/cards/create"));
        // The lists are compared in order, so the optional keys must be appended as the body
        // writes them: promo_code, then discount, then vcode. An extra key in the body fails the
        // comparison too.
        QStringList keys{"client_id", "phone", "name", "sys_card_id", "funds", "bonus_funds", "password", "payment_type"};
        if (promo)
            keys << QStringLiteral("promo_code");
        if (discountSent.isValid())
            keys << QStringLiteral("discount");
        if (registration)
            keys << QStringLiteral("vcode");
        QCOMPARE(keysOf(body), keys);
        // For a registration the key is still sent, with null as its value.
        QCOMPARE(body["client_id"], registration ? Json() : Json("c1"));
        QCOMPARE(body["phone"], Json(registration ? "13900002222" : "13800001111"));
        QCOMPARE(body["name"], Json(registration ? "李先生" : "王女士"));
        QCOMPARE(body["sys_card_id"], Json(typeIndex == 1 ? "t-count" : "t-gold"));
        QCOMPARE(body["funds"].get<double>(), funds);
        QCOMPARE(body["bonus_funds"].get<double>(), bonusSent);
        QCOMPARE(body["password"], Json(" 24 68"));
        QCOMPARE(body["payment_type"], Json("支付宝"));
        if (promo)
            QCOMPARE(body["promo_code"], Json("CARD50"));
        if (discountSent.isValid())
            QCOMPARE(body["discount"].get<double>(), discountSent.toDouble());
        if (registration)
            QCOMPARE(body["vcode"], Json("123456"));

        // The log: no password or code, the phone masked, the reply without its secrets.
        const QString request = rig->print->log.filter(QStringLiteral("0xCARD_ISSUE_REQUEST: ")).join('\n');
        const QString response = rig->print->log.filter(QStringLiteral("0xCARD_ISSUE_RESPONSE: ")).join('\n');
        QVERIFY(!request.isEmpty() && !response.isEmpty());
        // Looks for the key names, so the two fields must be left out of the logged request
        // altogether; masking their values would not be enough.
        QVERIFY2(!request.contains(QStringLiteral("password")) && !request.contains(QStringLiteral("vcode")), qPrintable(request));
        QVERIFY2(!request.contains(QStringLiteral("13900002222")) && !request.contains(QStringLiteral("13800001111")),
                 qPrintable(request));
        // The masked number comes from the fake server's reply, not from the request, which is why
        // it is expected in the found client's rows as well.
        QVERIFY(!response.contains(QStringLiteral("246810")) && response.contains(QStringLiteral("139****2222")));
        // Searches the complete log, not just the tagged lines. The password is looked for without
        // its leading space, so that a trimmed copy is found too.
        const QString all = rig->print->log.join('\n');
        QVERIFY(!all.contains(QStringLiteral("24 68")) && !all.contains(QStringLiteral("123456")));
        QVERIFY(rig->print->log.contains(QStringLiteral("0xCARD_ISSUE_POSTING: 即将调用 /cards/create")));

        // The voucher: both copies with the new balance (500 + 20).
        QTRY_COMPARE(rig->print->jobs, (QStringList{"Issuance_9009_0", "Issuance_9009_1"}));
        const QString text = pdfText(rig->print->pdfs[0]);
        QVERIFY2(text.contains(QStringLiteral("520.00")) && text.contains(QStringLiteral("支付宝")), qPrintable(text));
        rig->settlePrints(2);
    }

    // A reply with status 200 but no card counts as a failure. Its toast takes the reply's error
    // or message, or a general text when it has neither; an HTTP error gets another prefix.
    void notIssued_data()
    {
        QTest::addColumn<int>("status");
        QTest::addColumn<QByteArray>("body");
        QTest::addColumn<QString>("toast");
        QTest::newRow("no card, error") << 200 << QByteArray(R"({"data":{"error":"手机号已注册"}})") << "开卡失败: 手机号已注册";
        QTest::newRow("no card, message") << 200 << QByteArray(R"({"data":{"message":"卡类型已停用"}})") << "开卡失败: 卡类型已停用";
        QTest::newRow("no card, nothing") << 200 << QByteArray(R"({"data":{}})") << "开卡失败: 获取数据失败";
        QTest::newRow("server error") << 500 << QByteArray(R"({"error":{"code":"x","message":"服务维护中"}})")
                                      << "请求失败: 服务维护中";
    }
    void notIssued()
    {
        QFETCH(int, status);
        QFETCH(QByteArray, body);
        QFETCH(QString, toast);
        // Sent as raw bytes, so that the row decides the whole envelope and the status, including
        // replies with no card in them.
        rig->server().on("POST", QStringLiteral("/cards/create"), FakeResponse::raw(body, status, "application/json"));
        rig->openIssue(foundClient());
        rig->choose(0);
        rig->press(QStringLiteral("cardIssueSubmit"));
        QTRY_VERIFY(!rig->toasts.isEmpty());
        // The column holds the beginning of the toast, so text after it is allowed.
        QVERIFY2(rig->toasts.first().startsWith(toast), qPrintable(rig->toasts.first()));
        // After a failure the dialog has to be usable again: still open, without a result, the
        // submit button back, the loading overlay gone and nothing printed.
        QVERIFY(rig->dialog() && !rig->result);
        QTRY_VERIFY(rig->in<QPushButton>(QStringLiteral("cardIssueSubmit"))->isEnabled());
        QVERIFY(!rig->print->overlay().isLoadingShown());
        QVERIFY(rig->print->jobs.isEmpty());
        if (status != 200)
            QVERIFY(!rig->print->log.filter(QStringLiteral("0xCARD_ISSUE_EXCEPTION: 请求失败: ")).isEmpty());
    }

    // Typed, checked, reserved, counted down on stepped ticks, run out, reserved again, dropped.
    void promoCheckReserveAndExpiry()
    {
        rig->openIssue(foundClient());
        rig->choose(0);
        // This amount has to appear in the bodies of both the check and the reservation, as 800.0.
        rig->type(QStringLiteral("cardIssueAmount"), QStringLiteral("800"));
        rig->type(QStringLiteral("cardIssueBonus"), QStringLiteral("20"));
        // With an empty code the dialog answers by itself, at once and without asking the server.
        rig->press(QStringLiteral("cardIssuePromoCheck"));
        QCOMPARE(rig->label(QStringLiteral("cardIssuePromoMessage")), QStringLiteral("请输入优惠码"));
        QVERIFY(rig->server().sentinel());
        QCOMPARE(rig->server().count(QStringLiteral("/coupons/check")), 0);
        // The field drops the space and the exclamation mark and raises the letters, which leaves
        // the seven characters of VIP2024.
        rig->type(QStringLiteral("cardIssuePromo"), QStringLiteral("vip 2024!"));
        auto *field = rig->in<PosTextField>(QStringLiteral("cardIssuePromo"));
        QCOMPARE(field->text(), QStringLiteral("VIP2024"));
        // Rewriting the text during typing could leave the cursor elsewhere; it must stand at the
        // end, after the seventh character, for the next key to land in the right place.
        QCOMPARE(field->lineEdit()->cursorPosition(), 7);
        QCOMPARE(rig->label(QStringLiteral("cardIssuePromoMessage")), QString());

        // The refusal carries no reason, so the dialog's own text is expected, and a code that
        // failed its check offers no reserve button.
        rig->server().on("POST", QStringLiteral("/coupons/check"), FakeResponse::data(Json{{"valid", false}}));
        rig->press(QStringLiteral("cardIssuePromoCheck"));
        QTRY_COMPARE(rig->label(QStringLiteral("cardIssuePromoMessage")), QStringLiteral("优惠码不可用"));
        QVERIFY(!rig->in<QWidget>(QStringLiteral("cardIssuePromoReserve"))->isVisibleTo(rig->dialog()));

        checkAndReserve(QStringLiteral("VIP2024"), Json{{"valid", true}, {"bonus_funds", 50}, {"card_discount", 0.85}},
                        Json{{"valid", true}, {"reservation_id", 42}});
        // The bodies are compared whole, so an added key would fail here as well as a wrong value.
        const Json check = rig->lastBody(QStringLiteral("/coupons/check"));
        QCOMPARE(check, Json::parse(R"({"code":"VIP2024","scene":"card","amount":800.0})"));
        QCOMPARE(rig->label(QStringLiteral("cardIssuePromoBadge")), QStringLiteral("优惠码校验通过"));
        // The rate is shown as tenths of the price: 0.85 reads as 8.5折.
        QCOMPARE(rig->label(QStringLiteral("cardIssuePromoDiscount")), QStringLiteral("优惠折扣：8.5折"));
        QCOMPARE(rig->label(QStringLiteral("cardIssuePromoBonus")), QStringLiteral("赠送金额：") + formatMoney(50));
        // The type's own bonus and discount stay out of sight while the code's are in force.
        QVERIFY(!rig->in<QWidget>(QStringLiteral("cardIssueForm"))->isVisibleTo(rig->dialog()));

        rig->press(QStringLiteral("cardIssuePromoReserve"));
        QTRY_COMPARE(rig->label(QStringLiteral("cardIssuePromoBadge")), QStringLiteral("已预占 120s"));
        // The code travels in the path and not in the body.
        const RecordedRequest reserve = rig->server().requestsTo(QStringLiteral("/coupons/VIP2024/reserve")).value(0);
        QCOMPARE(reserve.json(), Json::parse(R"({"scene":"card","amount":800.0,"source":"manual"})"));
        auto *dialog = qobject_cast<CardIssueDialog *>(rig->dialog());
        // The server sends the id as the number 42 here and as the text "r-1" in issueBodies; the
        // dialog keeps it as text, so both forms work.
        QCOMPARE(dialog->promo().reservationId(), std::optional<QString>(QStringLiteral("42")));
        QCOMPARE(rig->label(QStringLiteral("cardIssuePromoLeft")), QStringLiteral("预占保留：120s"));
        QCOMPARE(rig->in<QPushButton>(QStringLiteral("cardIssuePromoReserve"))->text(), QStringLiteral("已预占成功"));
        saveScreenshot(rig->host, QStringLiteral("card_issue_dialog_reserved.png"), 8);

        // 120 - 119 leaves one second, the last moment at which the reservation still stands.
        rig->ticks.step(119);
        QCOMPARE(rig->label(QStringLiteral("cardIssuePromoBadge")), QStringLiteral("已预占 1s"));
        // The 120th tick ends the reservation but not the check: the badge falls back to the
        // passed state, the id is dropped, no ticker keeps running, and the button offers to
        // reserve again.
        rig->ticks.step();
        QCOMPARE(rig->ticks.running(), 0);
        QCOMPARE(rig->label(QStringLiteral("cardIssuePromoBadge")), QStringLiteral("优惠码校验通过"));
        QCOMPARE(rig->label(QStringLiteral("cardIssuePromoLeft")), QString());
        QCOMPARE(rig->label(QStringLiteral("cardIssuePromoMessage")), QStringLiteral("优惠码预占已超时，请重新占用"));
        QCOMPARE(rig->in<QPushButton>(QStringLiteral("cardIssuePromoReserve"))->text(), QStringLiteral("确认预占优惠码"));
        QCOMPARE(dialog->promo().reservationId(), std::nullopt);

        // Reserved again, then one character less: check, details and countdown go at once.
        rig->press(QStringLiteral("cardIssuePromoReserve"));
        QTRY_COMPARE(rig->label(QStringLiteral("cardIssuePromoBadge")), QStringLiteral("已预占 120s"));
        // Read back without waiting, since the edit itself must clear the old code's state. A
        // countdown left running would belong to a code that is no longer in the field.
        QTest::keyClick(field->lineEdit(), Qt::Key_Backspace);
        QCOMPARE(field->text(), QStringLiteral("VIP202"));
        QCOMPARE(rig->label(QStringLiteral("cardIssuePromoBadge")), QString());
        QVERIFY(!rig->in<QWidget>(QStringLiteral("cardIssuePromoReserve"))->isVisibleTo(rig->dialog()));
        QCOMPARE(rig->ticks.running(), 0);
        QVERIFY(rig->in<QWidget>(QStringLiteral("cardIssueForm"))->isVisibleTo(rig->dialog()));
    }

    // A passed but unreserved code is reserved silently first; one whose time has passed leaves
    // no reservation held, so the next issue reserves again.
    void submitReservesSilently()
    {
        // Manual amounts are off, so the amount for the check has to come from the type.
        rig->setFlags(false, true);
        rig->openIssue(foundClient());
        rig->choose(0);
        // A bonus of 0 and a missing discount must both be shown as 无. The reservation's end lies
        // in the past, so it has expired by the time it arrives.
        checkAndReserve(QStringLiteral("CARD50"), Json{{"valid", true}, {"bonus_funds", 0}},
                        Json{{"valid", true}, {"reserved_until", "2020-01-01T00:00:00"}});
        QCOMPARE(rig->label(QStringLiteral("cardIssuePromoDiscount")), QStringLiteral("优惠折扣：无"));
        QCOMPARE(rig->label(QStringLiteral("cardIssuePromoBonus")), QStringLiteral("赠送金额：无"));
        // Without manual amounts the type's minimum is the amount the code is checked for.
        QCOMPARE(rig->lastBody(QStringLiteral("/coupons/check"))["amount"].get<double>(), 500.0);
        // The booking is refused on purpose: the dialog then stays open and a second submit can
        // show whether the reservation is made anew.
        rig->server().on("POST", QStringLiteral("/cards/create"), FakeResponse::data(Json{{"error", "卡号段已用完"}}));
        rig->press(QStringLiteral("cardIssueSubmit"));
        QTRY_COMPARE(rig->toasts.value(0), QStringLiteral("开卡失败: 卡号段已用完"));
        QCOMPARE(rig->server().count(QStringLiteral("/coupons/CARD50/reserve")), 1);
        QVERIFY(rig->print->log.contains(QStringLiteral("0xCARD_ISSUE_PROMO_APPLY_RESULT: applied=true")));
        // The code still counts as checked, but not as reserved, because its time had already
        // passed.
        QCOMPARE(rig->label(QStringLiteral("cardIssuePromoBadge")), QStringLiteral("优惠码校验通过"));
        // A click on a disabled button is ignored, so the second press must wait until the first
        // submit has let go of it.
        QTRY_VERIFY(rig->in<QPushButton>(QStringLiteral("cardIssueSubmit"))->isEnabled());
        rig->press(QStringLiteral("cardIssueSubmit"));
        QTRY_COMPARE(rig->toasts.size(), 2);
        QCOMPARE(rig->server().count(QStringLiteral("/coupons/CARD50/reserve")), 2);
        QCOMPARE(rig->lastBody(QStringLiteral("/cards/create"))["promo_code"], Json("CARD50"));
    }

    // Mended: a second press while the silent reservation waits posts nothing more.
    void secondPressPostsOnce()
    {
        rig->openIssue(foundClient());
        rig->choose(0);
        rig->server().on("POST", QStringLiteral("/coupons/check"), FakeResponse::data(Json{{"valid", true}}));
        // The delay holds the first submit at its reservation while the further attempts below are
        // made.
        rig->server().on("POST", QStringLiteral("/coupons/CARD50/reserve"), FakeResponse::data(Json{{"valid", true}}).after(300));
        rig->type(QStringLiteral("cardIssuePromo"), QStringLiteral("CARD50"));
        rig->press(QStringLiteral("cardIssuePromoCheck"));
        QTRY_COMPARE(rig->label(QStringLiteral("cardIssuePromoBadge")), QStringLiteral("优惠码校验通过"));
        auto *submit = rig->in<QPushButton>(QStringLiteral("cardIssueSubmit"));
        QTest::mouseClick(submit, Qt::LeftButton);
        // Checked directly after the click, with no wait: the button has to be disabled before the
        // submit first gives control back to the event loop.
        QVERIFY(!submit->isEnabled());
        QTest::mouseClick(submit, Qt::LeftButton);
        auto *dialog = qobject_cast<CardIssueDialog *>(rig->dialog());
        // The direct call that follows goes round the disabled button, so the dialog's own state
        // has to stop it. The single start line expected at the end shows that the extra call
        // returned before it did anything.
        QVERIFY(dialog->issuing());
        spawnGuarded(dialog->submitCardIssue()); // what a press that slipped through would run
        QTRY_VERIFY(rig->result.has_value());
        QCOMPARE(rig->server().count(QStringLiteral("/coupons/CARD50/reserve")), 1);
        QCOMPARE(rig->server().count(QStringLiteral("/cards/create")), 1);
        QCOMPARE(rig->print->log.filter(QStringLiteral("0xCARD_ISSUE_START")).size(), 1);
        rig->settlePrints(2);
    }

    // Mended: a chosen type that a reloaded list no longer offers is not issued unseen.
    void reloadedListDropsMissingType()
    {
        rig->openIssue(foundClient());
        rig->choose(0);
        QVERIFY(rig->in<QWidget>(QStringLiteral("cardIssueForm"))->isVisibleTo(rig->dialog()));
        // Removes the chosen 金卡 from the offered list, which leaves two of the three types.
        Json rest = demoCardTypes();
        rest.erase(0);
        rig->serveTypes(rest);
        rig->press(QStringLiteral("cardIssueRefresh"));
        QCOMPARE(rig->toasts.value(0), QStringLiteral("正在刷新卡列表..."));
        QTRY_COMPARE(rig->in<QComboBox>(QStringLiteral("cardIssueTypes"))->count(), 2);
        // No selection at all is required. Keeping index 0 would silently move the choice to the
        // type that is now first, and the cashier would issue a card nobody picked.
        QCOMPARE(rig->in<QComboBox>(QStringLiteral("cardIssueTypes"))->currentIndex(), -1);
        QVERIFY(!rig->in<QWidget>(QStringLiteral("cardIssueForm"))->isVisibleTo(rig->dialog()));
        QCOMPARE(qobject_cast<CardIssueDialog *>(rig->dialog())->selectedType(), std::nullopt);
        rig->press(QStringLiteral("cardIssueSubmit"));
        // The toast at index 0 is the one about refreshing, so the refusal is looked for at index
        // 1.
        QTRY_COMPARE(rig->toasts.value(1), QStringLiteral("请选择会员卡类型"));
        QVERIFY(rig->server().sentinel());
        QCOMPARE(rig->server().count(QStringLiteral("/cards/create")), 0);

        // A failed load shows its reason in place of the list; the button loads again.
        rig->server().on("GET", QStringLiteral("/cards/sys-cards"), FakeResponse::error(500, QStringLiteral("x"), QStringLiteral("卡种服务不可用")));
        rig->press(QStringLiteral("cardIssueRefresh"));
        QTRY_VERIFY(rig->label(QStringLiteral("cardIssueTypesError")).startsWith(QStringLiteral("加载卡类型失败: ")));
        QVERIFY(rig->label(QStringLiteral("cardIssueTypesError")).contains(QStringLiteral("卡种服务不可用")));
        QVERIFY(!rig->in<QWidget>(QStringLiteral("cardIssueTypes"))->isVisibleTo(rig->dialog()));
        QVERIFY(!rig->print->log.filter(QStringLiteral("[SysCards] loading error: ")).isEmpty());
        // Serving the full list again shows that the dialog recovers from a failed load by the
        // button alone, without being reopened.
        rig->serveTypes(demoCardTypes());
        rig->press(QStringLiteral("cardIssueRefresh"));
        QTRY_COMPARE(rig->in<QComboBox>(QStringLiteral("cardIssueTypes"))->count(), 3);
        QVERIFY(rig->print->log.contains(QStringLiteral("[SysCards] API returned 3 cards")));
    }

    // Mended: once the card is booked, what fails after it is only logged.
    void bookedThenHookFails()
    {
        // The success hook runs after the server has booked the card. If its exception became a
        // failure toast, the cashier might issue and charge for a second card.
        rig->openIssue(foundClient(), std::nullopt, [] { throw std::runtime_error("desk gone"); });
        rig->choose(0);
        rig->press(QStringLiteral("cardIssueSubmit"));
        QTRY_VERIFY(rig->result.has_value());
        QVERIFY(*rig->result);
        QCOMPARE(rig->toasts.value(0), QStringLiteral("开卡成功"));
        QVERIFY2(rig->toasts.filter(QStringLiteral("失败")).isEmpty(), qPrintable(rig->toasts.join('|')));
        QVERIFY(rig->print->log.filter(QStringLiteral("0xCARD_ISSUE_EXCEPTION")).isEmpty());
        QCOMPARE(rig->server().count(QStringLiteral("/cards/create")), 1);
        rig->settlePrints(2);
    }

    // The customer window gets the prompt after the first frame and after each choice, never a
    // secret, and the welcome screen when the dialog closes.
    void displayPromptAndWelcome()
    {
        QVERIFY(rig->dialogs->offers(CardDialog::IssueCard));
        rig->openIssue(foundClient());
        // Waits for the opening prompt before choosing a type, so that the recorded screens have a
        // fixed order: opening, first choice, second choice, closing.
        QTRY_COMPARE(rig->shown.size(), 1);
        rig->choose(0);
        // Typed before the second choice, so the prompt sent for that choice would be the one to
        // leak it. Typing adds no screen of its own: the count after the choice is three.
        rig->type(QStringLiteral("cardIssuePassword"), QStringLiteral("975310"));
        rig->choose(1);
        QTRY_COMPARE(rig->shown.size(), 3);
        QTest::mouseClick(rig->in<QPushButton>(QStringLiteral("cardDialogClose")), Qt::LeftButton);
        QTRY_VERIFY(rig->result.has_value());
        // Closing gives a definite false, unlike the empty result of a dialog that is still open.
        QVERIFY(!*rig->result);
        QTRY_COMPARE(rig->shown.size(), 4);
        const QStringList seen = rig->displayed();
        // Before a type is chosen the card keys are still sent, with null in them.
        QVERIFY2(seen[0].contains(R"("type":"password")") && seen[0].contains(R"("card":null)")
                     && seen[0].contains(R"("card_name":null)") && seen[0].contains(R"("remark":null)"),
                 qPrintable(seen[0]));
        QVERIFY2(seen[1].contains(R"("card":"金卡")") && seen[1].contains(R"("card_name":"金卡")")
                     && seen[1].contains(R"("remark":"首充送礼")"),
                 qPrintable(seen[1]));
        // This type has no remark, so the remark of the card chosen before must not remain on the
        // customer's screen.
        QVERIFY2(seen[2].contains(R"("card":"衬衫次卡")") && seen[2].contains(R"("remark":null)"), qPrintable(seen[2]));
        QVERIFY2(seen[3].contains(R"("type":"welcome")"), qPrintable(seen[3]));
        QVERIFY(seen.join('\n').indexOf(QStringLiteral("975310")) < 0);
        QVERIFY(rig->server().sentinel());
        QCOMPARE(rig->server().count(QStringLiteral("/cards/create")), 0);
    }

    // Registration in a shop that verifies by SMS: the code is sent, the button counts 60 s on
    // stepped ticks; a found client or a shop without SMS needs none.
    void smsCode()
    {
        // Three outcomes are played in turn: status done starts the countdown, status failed shows
        // the reply's own reason, and an HTTP error gets the 发送异常 prefix.
        rig->server().on("POST", QStringLiteral("/clients/send-code"), FakeResponse::data(Json{{"status", "done"}}));
        CardIssueDialog *dialog = rig->openIssue(std::nullopt, kRegistrationPhone);
        QCOMPARE(rig->label(QStringLiteral("cardDialogTitle")), QStringLiteral("新会员注册并开卡"));
        QCOMPARE(rig->label(QStringLiteral("cardIssuePhone")), kRegistrationPhone);
        // Read aloud by the customer: shown as typed, on the digits keyboard.
        QLineEdit *code = rig->in<PosTextField>(QStringLiteral("cardIssueSmsCode"))->lineEdit();
        QCOMPARE(code->echoMode(), QLineEdit::Normal);
        QCOMPARE(code->inputMethodHints(), Qt::InputMethodHints(Qt::ImhDigitsOnly));
        rig->press(QStringLiteral("cardIssueSendCode"));
        QTRY_COMPARE(rig->toasts.value(0), QStringLiteral("验证码已发送"));
        QCOMPARE(rig->lastBody(QStringLiteral("/clients/send-code")), Json::parse(R"({"phone":"13900002222"})"));
        auto *send = rig->in<QPushButton>(QStringLiteral("cardIssueSendCode"));
        QTRY_COMPARE(send->text(), QStringLiteral("60s"));
        QVERIFY(!send->isEnabled());
        // 60 - 59 leaves one second; the next tick must restore the label, enable the button and
        // stop the ticker.
        rig->ticks.step(59);
        QCOMPARE(send->text(), QStringLiteral("1s"));
        QCOMPARE(dialog->smsCountdown(), 1);
        rig->ticks.step();
        QCOMPARE(send->text(), QStringLiteral("发送验证码"));
        QVERIFY(send->isEnabled());
        QCOMPARE(rig->ticks.running(), 0);

        rig->server().on("POST", QStringLiteral("/clients/send-code"), FakeResponse::data(Json{{"status", "failed"}, {"error", "发送太频繁"}}));
        rig->press(QStringLiteral("cardIssueSendCode"));
        QTRY_COMPARE(rig->toasts.size(), 2);
        QCOMPARE(rig->toasts[1], QStringLiteral("发送太频繁"));
        // A failed sending starts no countdown, so the button has to come back without any tick.
        // The next press depends on it.
        QTRY_VERIFY(send->isEnabled());
        rig->server().on("POST", QStringLiteral("/clients/send-code"), FakeResponse::error(502, QStringLiteral("x"), QStringLiteral("短信网关超时")));
        rig->press(QStringLiteral("cardIssueSendCode"));
        QTRY_COMPARE(rig->toasts.size(), 3);
        QVERIFY2(rig->toasts[2].startsWith(QStringLiteral("发送异常: ")), qPrintable(rig->toasts[2]));

        // One way of needing no SMS code: either the client is known, or the shop does not verify.
        // The note tells the cashier which of them applies.
        struct Mode {
            bool client;
            bool sms;
            const char *note;
        };
        for (const Mode m : {Mode{true, true, "已识别到客户资料，本次开卡无需短信验证"}, Mode{false, false, "当前门店开卡无需短信验证"}}) {
            fresh();
            rig->setFlags(true, m.sms);
            if (m.client)
                rig->openIssue(foundClient());
            else
                rig->openIssue(std::nullopt, kRegistrationPhone);
            QCOMPARE(rig->label(QStringLiteral("cardIssueSmsNote")), QString::fromUtf8(m.note));
            // The field must not exist at all, whereas the type's form is merely hidden while no
            // type is chosen.
            QVERIFY(!rig->in<QWidget>(QStringLiteral("cardIssueSmsCode")));
            QCOMPARE(rig->label(QStringLiteral("cardDialogTitle")),
                     m.client ? QStringLiteral("办理新会员卡") : QStringLiteral("新会员注册并开卡"));
        }
    }

    // The type's form: a count card's uses and price per use, the discount label as it is typed,
    // and fixed amounts.
    void typeForm()
    {
        rig->openIssue(foundClient());
        auto *selector = rig->in<QComboBox>(QStringLiteral("cardIssueTypes"));
        // The remark is added after a dash only when the type has one, as the next item shows.
        QCOMPARE(selector->itemText(0), QStringLiteral("金卡 (标准卡) - 首充送礼"));
        QCOMPARE(selector->itemText(1), QStringLiteral("衬衫次卡 (计次卡)"));
        QVERIFY(!rig->in<QWidget>(QStringLiteral("cardIssueForm"))->isVisibleTo(rig->dialog()));
        rig->choose(1);
        QCOMPARE(rig->label(QStringLiteral("cardIssueStyles")), QStringLiteral("衬衫、T恤"));
        QCOMPARE(rig->label(QStringLiteral("cardIssueTimes")), QStringLiteral("5 次"));
        QCOMPARE(rig->label(QStringLiteral("cardIssueRemark")), QString());
        // A count card has no rate, so the discount field is not created for it.
        QVERIFY(!rig->in<QWidget>(QStringLiteral("cardIssueDiscount")));
        rig->type(QStringLiteral("cardIssueAmount"), QStringLiteral("500"));
        rig->type(QStringLiteral("cardIssueBonus"), QStringLiteral("100"));
        // The bonus counts towards the price per use: (500 + 100) / 5 = 120.
        QCOMPARE(rig->label(QStringLiteral("cardIssuePerUse")), QStringLiteral("共 5 次，折合每件 ") + formatMoney(120));

        rig->choose(0);
        QCOMPARE(rig->label(QStringLiteral("cardIssueRemark")), QStringLiteral("首充送礼"));
        QCOMPARE(rig->label(QStringLiteral("cardIssuePerUse")), QString());
        // The label rounds to two decimals after scaling: 0.8555 becomes 8.555 and is shown as
        // 8.56折.
        rig->type(QStringLiteral("cardIssueDiscount"), QStringLiteral("0.8555"));
        QCOMPARE(rig->label(QStringLiteral("cardIssueDiscountLabel")), QStringLiteral("折扣：8.56折"));
        // A rate above 1 is not accepted, and the label goes back to the type's own 0.85.
        rig->type(QStringLiteral("cardIssueDiscount"), QStringLiteral("1.5"));
        QCOMPARE(rig->label(QStringLiteral("cardIssueDiscountLabel")), QStringLiteral("折扣：8.5折"));
        QCOMPARE(rig->in<PosTextField>(QStringLiteral("cardIssueBonus"))->lineEdit()->placeholderText(),
                 QStringLiteral("最高赠送 ") + formatMoney(100));
        rig->type(QStringLiteral("cardIssuePassword"), QStringLiteral("12"));
        rig->type(QStringLiteral("cardIssueConfirm"), QStringLiteral("12"));
        // One button empties both password fields, so no half of the pair is left behind to
        // mismatch.
        rig->press(QStringLiteral("cardIssueClearPassword"));
        QCOMPARE(rig->in<PosTextField>(QStringLiteral("cardIssuePassword"))->text(), QString());
        QCOMPARE(rig->in<PosTextField>(QStringLiteral("cardIssueConfirm"))->text(), QString());
        // The password stays hidden on the cashier's screen, in contrast to the SMS code.
        QVERIFY(rig->in<PosTextField>(QStringLiteral("cardIssuePassword"))->lineEdit()->echoMode() != QLineEdit::Normal);

        fresh();
        rig->setFlags(false, true);
        rig->openIssue(foundClient());
        rig->choose(0);
        auto *amount = rig->in<PosTextField>(QStringLiteral("cardIssueAmount"));
        // With fixed amounts the field is disabled and its placeholder names the fixed sum; the
        // rate is shown as plain text.
        QVERIFY(!amount->lineEdit()->isEnabled());
        QCOMPARE(amount->lineEdit()->placeholderText(), QStringLiteral("固定 ") + formatMoney(500));
        QCOMPARE(rig->label(QStringLiteral("cardIssueDiscountRow")), QStringLiteral("8.5折"));
        QCOMPARE(rig->label(QStringLiteral("cardIssueFixedNote")), QStringLiteral("当前门店禁止手改充值金额，按起充金额固定办理"));
    }
};

// The test class is declared in a .cpp file, so the moc output has to be included after it;
// without that its meta-object would not be linked in.
QTEST_MAIN(TestCardIssue)
#include "test_card_issue.moc"
