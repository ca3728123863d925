// The password reset and the card transfer by clicks and keys over the fake server: each body
// key by key, the refusals in their order, the owner's code with its resend countdown stepped by
// hand, the shortfall and on-site collection of a transfer, and what each answer shows.
#include "card_owner_rig.h"

#include "card_ops/owner_code_button.h"
#include "card_ops/reset_password_dialog.h"
#include "card_ops/transfer_dialog.h"
#include "tests/testkit/screenshots.h"

#include <QLabel>
#include <QScrollArea>
#include <QTest>

using payment_test::ManualTicks;

namespace {

// The tests choose by index, so the order matters. Against the demo card's discount of 0.85, index
// 0 (discount 1, minimum 0) gives no warning, index 1 (0.6, minimum 1000) triggers both the
// discount warning and the shortfall, and index 2 has a discount of 0, which counts as none.
Json threeTypes()
{
    return Json::array({transferTypeJson("t-plain", "普通卡", 1, 0), transferTypeJson("t-gold", "金卡", 0.6, 1000),
                        transferTypeJson("t-free", "体验卡", 0, 0)});
}

} // namespace

// Every test gets a new rig with default answers for the transfer types, the transfer and the
// reset. A test overrides the answer it cares about, opens a dialog, types and presses by object
// name, then checks the toasts, the recorded requests and the dialog's result. An unset result
// means the dialog is still open, false that it was closed without success, true that the
// operation went through.
class TestCardOwnerDialogs : public QObject {
    Q_OBJECT
    std::unique_ptr<CardOpsRig> rig;
    // Answers the send-code requests and records their routes and bodies. A test sets its reply
    // before pressing the button.
    std::unique_ptr<CodeRoute> codes;
    // Stands in for the one-second timer of the countdown, so that a minute passes by calling
    // fire() and no test waits for it.
    ManualTicks ticks;
    QStringList dialogTags;

    // Built anew on each call from the current rig and ticks, so both must be in place before
    // anything asks for it.
    CardOpsEnv env() { return ownerCodeEnv(*rig, ticks.factory()); }
    void openReset() { rig->open(ResetCardPasswordDialog::open(rig->host, env(), demoClient(), demoCard())); }
    // The types arrive by request after the dialog opens, so this waits until the list has
    // entries; only then can a caller choose one by index. It can't be used where the loading
    // fails or yields nothing, since the wait would time out.
    void openTransfer(MemberCard card = demoCard())
    {
        rig->open(rig->dialogs->transfer(rig->host, std::move(card)));
        QTRY_VERIFY(rig->in<QComboBox>(QStringLiteral("transferType"))->count() > 0);
    }
    // isVisibleTo() asks whether the widget would show if the dialog did, so the result reflects
    // the dialog's own hiding and not the state of the window. A name that isn't found counts as
    // not shown.
    bool shown(const QString &name) const
    {
        QWidget *w = rig->in<QWidget>(name);
        return w && w->isVisibleTo(rig->dialog());
    }
    // The label must exist, since the lookup is not checked. Text can be read from a hidden label
    // too, so visibility needs its own check with shown().
    QString labelText(const QString &name) const { return rig->in<QLabel>(name)->text(); }
    // Presses submit without waiting for the outcome; callers poll for the toast or the result.
    void fillResetAndSubmit(const QString &code, const QString &password, const QString &confirmation)
    {
        rig->type(QStringLiteral("resetCode"), code);
        rig->type(QStringLiteral("resetPassword"), password);
        rig->type(QStringLiteral("resetConfirmation"), confirmation);
        rig->press(QStringLiteral("resetSubmit"));
    }

private slots:
    void init()
    {
        // Replaced before env() is first called, since env() takes the timer factory from this
        // object.
        ticks = ManualTicks();
        rig = std::make_unique<CardOpsRig>();
        rig->dialogs = std::make_unique<CardOpsDialogs>(env());
        codes = std::make_unique<CodeRoute>(rig->server());
        dialogTags.clear();
        // The host is the connection's context, so the connection ends with it. The recorded tags
        // let a test prove that no second dialog appeared.
        connect(&rig->print->overlay(), &Overlay::dialogShown, rig->host, [this](const QString &tag) { dialogTags << tag; });
        // The list sits under a data key of its own inside the answer's data, the same shape that
        // transferLoading_data writes out as {"data":{"data":[]}}.
        rig->server().on("GET", QStringLiteral("/cards/transfer-sys-cards"), FakeResponse::data(Json{{"data", threeTypes()}}));
        rig->server().on("POST", QStringLiteral("/cards/transfer"), FakeResponse::data(Json{{"new_card", {{"number", "9002"}}}}));
        rig->server().on("POST", QStringLiteral("/clients/reset-card-password"), FakeResponse::data(Json{{"success", true}}));
    }
    void cleanup()
    {
        // The route was built on the rig's server, so it goes before the rig.
        codes.reset();
        rig.reset();
    }

    // The customer reads the SMS code aloud and the cashier must see what was typed: a plain
    // field with the digits keyboard. Only passwords are hidden.
    void codesShowAsTypedPasswordsHide_data()
    {
        // The columns are: which dialog to open, the field that must stay readable, and the fields
        // that must hide their text.
        QTest::addColumn<bool>("transfer");
        QTest::addColumn<QString>("code");
        QTest::addColumn<QStringList>("hidden");
        QTest::newRow("password reset") << false << "resetCode" << QStringList{"resetPassword", "resetConfirmation"};
        QTest::newRow("transfer") << true << "transferCode" << QStringList{"transferPassword"};
    }
    void codesShowAsTypedPasswordsHide()
    {
        QFETCH(bool, transfer);
        QFETCH(QString, code);
        QFETCH(QStringList, hidden);
        if (transfer)
            openTransfer();
        else
            openReset();
        QLineEdit *typed = rig->in<PosTextField>(code)->lineEdit();
        QCOMPARE(typed->echoMode(), QLineEdit::Normal);
        QVERIFY(typed->inputMethodHints() & Qt::ImhDigitsOnly);
        // Echo mode alone is not enough: these two hints tell an input method that the text is
        // secret, and an on-screen keyboard may then mask it.
        QVERIFY(!(typed->inputMethodHints() & (Qt::ImhHiddenText | Qt::ImhSensitiveData)));
        rig->type(code, QStringLiteral("123456"));
        // displayText() is what the field draws, so a masking echo mode would give mask characters
        // here instead of the digits.
        QCOMPARE(typed->displayText(), QStringLiteral("123456"));
        for (const QString &name : hidden)
            QCOMPARE(rig->in<PosTextField>(name)->lineEdit()->echoMode(), QLineEdit::Password);
    }

    // The desk asks offers() before it shows an entry, so a dialog missing here could not be
    // reached.
    void desksOffersTheThreeDialogs()
    {
        QVERIFY(rig->dialogs->offers(CardDialog::ResetPassword));
        QVERIFY(rig->dialogs->offers(CardDialog::Transfer));
        QVERIFY(rig->dialogs->offers(CardDialog::IssueCoupon));
    }

    void resetRefusals_data()
    {
        QTest::addColumn<QString>("code");
        QTest::addColumn<QString>("password");
        QTest::addColumn<QString>("confirmation");
        QTest::addColumn<QString>("refusal");
        // This row breaks two rules at once, a blank code and a password of three characters. The
        // expected text shows that the code is checked first and that blanks don't count as one.
        QTest::newRow("no code, before a short password") << "   " << "123" << "123" << "请输入验证码";
        // One below the limit of 6, with an equal confirmation so that only the length can be
        // refused.
        QTest::newRow("5 characters") << "123456" << "12345" << "12345" << "密码长度至少6位";
        QTest::newRow("differ") << "123456" << "123456" << "123457" << "两次输入的密码不一致";
        // Seven characters against six: the two entries are compared as typed. Trimming before the
        // comparison would let this pair pass.
        QTest::newRow("trailing blank only once") << "123456" << "123456 " << "123456" << "两次输入的密码不一致";
    }
    void resetRefusals()
    {
        QFETCH(QString, code);
        QFETCH(QString, password);
        QFETCH(QString, confirmation);
        QFETCH(QString, refusal);
        openReset();
        fillResetAndSubmit(code, password, confirmation);
        // value(0) gives an empty string while there is no toast yet, so the polling can go on
        // without an index out of range.
        QTRY_COMPARE(rig->toasts.value(0), refusal);
        QVERIFY(rig->server().sentinel());
        QCOMPARE(rig->server().count(QStringLiteral("/clients/reset-card-password")), 0);
        // A refusal leaves the dialog open, so the cashier can correct the entry.
        QVERIFY(rig->dialog());
    }

    // The code goes trimmed, the password as typed; the hidden fields are empty once closed and
    // nothing typed reaches the log.
    void resetSends()
    {
        openReset();
        QCOMPARE(labelText(QStringLiteral("resetCardNumber")), QStringLiteral("卡号: 8001"));
        // The controllers may be destroyed with the dialog. QPointer turns null in that case, so
        // the check after closing accepts a controller that is gone or one that is empty, and
        // never reads a dead object.
        QList<QPointer<TextController>> secrets;
        for (const char *name : {"resetCode", "resetPassword", "resetConfirmation"})
            secrets << rig->in<PosTextField>(QString::fromLatin1(name))->controller();
        saveScreenshot(rig->host, QStringLiteral("card_password_reset_dialog.png"), 8);
        // "12345 " is six characters only with its blank. It passes the length check and must
        // arrive unchanged, whereas the code " 246810 " is sent as 246810.
        fillResetAndSubmit(QStringLiteral(" 246810 "), QStringLiteral("12345 "), QStringLiteral("12345 "));
        QTRY_VERIFY(rig->result.has_value());
        QVERIFY(*rig->result);
        QCOMPARE(rig->toasts, QStringList{QStringLiteral("密码重置成功")});
        const Json body = rig->lastBody(QStringLiteral("/clients/reset-card-password"));
        // This compares lists, so an extra key, a missing one or a different order fails.
        QCOMPARE(keysOf(body), (QStringList{"card_id", "new_password", "vcode"}));
        QCOMPARE(body["card_id"], Json("k1"));
        QCOMPARE(body["new_password"], Json("12345 "));
        QCOMPARE(body["vcode"], Json("246810"));
        for (const auto &secret : secrets)
            QVERIFY(!secret || secret->text().isEmpty());
        const QString log = rig->print->log.join('\n');
        QVERIFY(!log.contains(QStringLiteral("246810")) && !log.contains(QStringLiteral("12345 ")));
    }

    // An error object in a 2xx body fails the reset like an error status: no success is shown.
    void resetFailures_data()
    {
        QTest::addColumn<int>("status");
        QTest::addColumn<QString>("toast");
        QTest::newRow("error object in 200") << 200 << "请求失败: 验证码错误";
        QTest::newRow("error status") << 400 << "请求失败: 验证码错误";
    }
    void resetFailures()
    {
        QFETCH(int, status);
        QFETCH(QString, toast);
        // Replaces the default success answer from init(). Both rows send the same error object
        // and differ only in the HTTP status.
        rig->server().on("POST", QStringLiteral("/clients/reset-card-password"),
                         FakeResponse::json(Json{{"error", {{"code", "INVALID_PARAMS"}, {"message", "验证码错误"}}}}, status));
        openReset();
        fillResetAndSubmit(QStringLiteral("111111"), QStringLiteral("654321"), QStringLiteral("654321"));
        QTRY_COMPARE(rig->toasts.value(0), toast);
        QVERIFY(!rig->toasts.contains(QStringLiteral("密码重置成功")));
        QVERIFY(rig->dialog() && !rig->result);
        // Polled, because the button may be enabled again only after the toast has appeared.
        QTRY_VERIFY(rig->in<QPushButton>(QStringLiteral("resetSubmit"))->isEnabled());
        QVERIFY(!rig->print->overlay().isLoadingShown());
        // The typed password survives the failure, so a retry needs only a new code.
        QCOMPARE(rig->in<PosTextField>(QStringLiteral("resetPassword"))->text(), QStringLiteral("654321"));
    }

    void resetWithoutShopSendsNothing()
    {
        openReset();
        // The shop is cleared while the dialog is already open, so the check has to be made when a
        // button is pressed and not only on opening.
        rig->print->currentShop().set(std::nullopt);
        fillResetAndSubmit(QStringLiteral("111111"), QStringLiteral("654321"), QStringLiteral("654321"));
        rig->press(QStringLiteral("ownerCodeButton"));
        // Submit and the code button were both pressed, yet the whole list must hold just this one
        // toast, and neither route may be called.
        QTRY_COMPARE(rig->toasts, QStringList{QStringLiteral("未选择门店")});
        QVERIFY(rig->server().sentinel());
        QCOMPARE(rig->server().count(QStringLiteral("/clients/reset-card-password")), 0);
        QVERIFY(codes->routes.isEmpty());
    }

    void codeReplies_data()
    {
        QTest::addColumn<QByteArray>("reply");
        QTest::addColumn<int>("status");
        QTest::addColumn<QString>("toast");
        // True where the reply counts as sent and so starts the countdown.
        QTest::addColumn<bool>("counts");
        QTest::newRow("done") << QByteArray(R"({"data":{"status":"done"}})") << 200 << "验证码已发送至注册手机" << true;
        // A boolean success of true is enough when there is no status.
        QTest::newRow("success without status") << QByteArray(R"({"data":{"success":true}})") << 200 << "验证码已发送至注册手机"
                                                 << true;
        QTest::newRow("other status, message") << QByteArray(R"({"data":{"status":"limited","message":"发送太频繁"}})") << 200
                                               << "发送太频繁" << false;
        // The text "true" is not the boolean true, so this is a refusal, and its reason is taken
        // from error because there is no message.
        QTest::newRow("success as text is no success")
            << QByteArray(R"({"data":{"success":"true","error":"短信通道关闭"}})") << 200 << "短信通道关闭" << false;
        QTest::newRow("nothing said") << QByteArray(R"({"data":{}})") << 200 << "发送失败" << false;
        // A failed request gets a prefix of its own, different from a reply that merely says no.
        QTest::newRow("request fails") << QByteArray(R"({"error":{"code":"x","message":"短信服务不可用"}})") << 503
                                       << "发送异常: 短信服务不可用" << false;
    }
    void codeReplies()
    {
        QFETCH(QByteArray, reply);
        QFETCH(int, status);
        QFETCH(QString, toast);
        QFETCH(bool, counts);
        // The delay keeps the request in flight long enough for the check right after the press to
        // see the button disabled.
        codes->reply = FakeResponse::raw(reply, status, "application/json").after(150);
        openReset();
        auto *button = rig->in<OwnerCodeButton>(QStringLiteral("ownerCodeButton"));
        QCOMPARE(button->text(), QStringLiteral("获取验证码"));
        rig->press(QStringLiteral("ownerCodeButton"));
        QVERIFY(!button->isEnabled()); // while the request runs
        QTRY_COMPARE(rig->toasts.value(0), toast);
        QCOMPARE(codes->routes, QStringList{QStringLiteral("/clients/c1/send-code")});
        // The client is named by the path alone; the request carries no body.
        QVERIFY(codes->bodies.first().isEmpty());
        QVERIFY(!rig->print->overlay().isLoadingShown());
        // After a refusal the button comes back at once and no timer runs, so the cashier can ask
        // again without waiting.
        if (!counts) {
            QTRY_VERIFY(button->isEnabled());
            QVERIFY(!ticks.running());
            return;
        }
        QCOMPARE(button->text(), QStringLiteral("60s"));
        QVERIFY(!button->isEnabled());
        QCOMPARE(ticks.period(), std::chrono::milliseconds(1000));
        // The ticks add up to the full minute: one takes 60s to 59s, 58 more reach 1s, and the
        // last restores the caption and enables the button. At 1s it must still be disabled.
        ticks.fire();
        QCOMPARE(button->text(), QStringLiteral("59s"));
        ticks.fire(58);
        QCOMPARE(button->text(), QStringLiteral("1s"));
        QVERIFY(!button->isEnabled());
        ticks.fire();
        QCOMPARE(button->text(), QStringLiteral("获取验证码"));
        QVERIFY(button->isEnabled());
        QVERIFY(!ticks.running());
    }

    // The countdown ends with the dialog; the client id travels as one path segment.
    void codeCountdownEndsWithTheDialog()
    {
        Client client = demoClient();
        // A slash inside the id must be sent as %2F. Left as it is, it would split the id into two
        // path segments and address another route.
        client.id = QStringLiteral("c/1");
        rig->open(ResetCardPasswordDialog::open(rig->host, env(), client, demoCard()));
        rig->press(QStringLiteral("ownerCodeButton"));
        QTRY_VERIFY(ticks.running());
        QCOMPARE(codes->routes, QStringList{QStringLiteral("/clients/c%2F1/send-code")});
        rig->press(QStringLiteral("cardDialogClose"));
        QTRY_VERIFY(rig->result.has_value());
        // Closing by the button yields false, even though a code was sent.
        QVERIFY(!*rig->result);
        // Fires a tick after the dialog has closed: it must do no harm, and the timer must end up
        // stopped.
        ticks.fire();
        QTRY_VERIFY(!ticks.running());
    }

    void transferLoading_data()
    {
        QTest::addColumn<QByteArray>("answer");
        QTest::addColumn<int>("status");
        QTest::addColumn<QString>("shows");
        QTest::addColumn<QString>("text");
        QTest::newRow("fails") << QByteArray(R"({"error":{"code":"x","message":"卡种服务维护中"}})") << 500
                               << "transferLoadError" << "可转入卡种加载失败：卡种服务维护中";
        QTest::newRow("empty") << QByteArray(R"({"data":{"data":[]}})") << 200 << "transferNoTypes"
                               << "当前门店没有可转入的储值卡种";
        // An answer without the inner list is treated like an empty list, not as a loading error.
        QTest::newRow("no list") << QByteArray(R"({"data":{}})") << 200 << "transferNoTypes" << "当前门店没有可转入的储值卡种";
    }
    void transferLoading()
    {
        QFETCH(QByteArray, answer);
        QFETCH(int, status);
        QFETCH(QString, shows);
        QFETCH(QString, text);
        rig->server().on("GET", QStringLiteral("/cards/transfer-sys-cards"), FakeResponse::raw(answer, status, "application/json"));
        // Opened directly and not through openTransfer(), which would wait for entries that never
        // come in these rows.
        rig->open(rig->dialogs->transfer(rig->host, demoCard()));
        QTRY_VERIFY(shown(shows));
        QCOMPARE(labelText(shows), text);
        QVERIFY(!shown(QStringLiteral("transferForm")));
        QVERIFY(!shown(QStringLiteral("transferSubmit")));
    }

    // What the form shows as the type and the principal change: the summary, the discount
    // warning, the shortfall, the amount to collect and its payment choice, the owner code.
    void transferForm()
    {
        // The count of 0 must still appear in the summary of a card of this type; the next check
        // expects it at the end of the line.
        openTransfer(demoCard(Json{{"type", "计次卡"}, {"free_times", 0}}));
        QCOMPARE(labelText(QStringLiteral("transferSummaryCard")), QStringLiteral("原卡 8001 · 计次卡"));
        QCOMPARE(labelText(QStringLiteral("transferSummaryBalances")),
                 QStringLiteral("本金 300 元 · 赠送金 30 元 · 折扣 8.5折 · 剩余次数 0"));
        auto *types = rig->in<QComboBox>(QStringLiteral("transferType"));
        QCOMPARE(types->itemText(1), QStringLiteral("金卡（6折）"));
        // Principal and bonus start from the old card's balances, so an unchanged form moves
        // exactly what is there.
        QCOMPARE(rig->in<PosTextField>(QStringLiteral("transferPrincipal"))->text(), QStringLiteral("300"));
        QCOMPARE(rig->in<PosTextField>(QStringLiteral("transferBonus"))->text(), QStringLiteral("30"));
        QVERIFY(!shown(QStringLiteral("transferDiscountWarning")) && !shown(QStringLiteral("transferShortfall")));
        QVERIFY(shown(QStringLiteral("transferCode")) && !shown(QStringLiteral("transferCodeWaived")));

        // The factor in the warning is the old discount over the new one: 0.85 / 0.6 = 1.4167,
        // shown as 1.42. The shortfall is 1000 - 300 = 700. Nothing is collected, because the
        // principal still equals the card's.
        chooseByKeys(types, 1);
        QVERIFY(shown(QStringLiteral("transferDiscountWarning")));
        QCOMPARE(labelText(QStringLiteral("transferDiscountWarningText")),
                 QStringLiteral("转入卡折扣 6折 低于原卡 8.5折：余额按 1:1 迁移，但同额余额在新卡可购买的商品约为原来的 1.42 "
                                "倍，门店实际是亏的，请确认无误后再转。"));
        QCOMPARE(labelText(QStringLiteral("transferShortfall")), QStringLiteral("该卡种最小开卡金额 1000 元，还需补 700 元"));
        QVERIFY(!shown(QStringLiteral("transferTopUp")) && !shown(QStringLiteral("transferPayment")));

        // Two amounts follow from one entry: 1000 - 412.5 = 587.50 is missing to the minimum, and
        // 412.5 - 300 = 112.50 is to be collected. Whole amounts are shown without decimals,
        // others with two.
        rig->type(QStringLiteral("transferPrincipal"), QStringLiteral("412.5"));
        QCOMPARE(labelText(QStringLiteral("transferShortfall")), QStringLiteral("该卡种最小开卡金额 1000 元，还需补 587.50 元"));
        QCOMPARE(labelText(QStringLiteral("transferTopUp")), QStringLiteral("本金高于原卡，需现场收取 112.50 元"));
        QVERIFY(shown(QStringLiteral("transferPayment")));

        // Unreadable: nothing to collect, the whole minimum missing.
        rig->type(QStringLiteral("transferPrincipal"), QStringLiteral("abc"));
        QVERIFY(!shown(QStringLiteral("transferTopUp")));
        QCOMPARE(labelText(QStringLiteral("transferShortfall")), QStringLiteral("该卡种最小开卡金额 1000 元，还需补 1000 元"));

        // The types come again for the changed shop, the choice kept.
        setTransferFlags(*rig, false, true);
        // The first request came from opening the form; each change of the shop's flags adds one.
        // The form is polled for again before it is used, since a reload is under way.
        QTRY_COMPARE(rig->server().count(QStringLiteral("/cards/transfer-sys-cards")), 2);
        QTRY_VERIFY(shown(QStringLiteral("transferForm")));
        QCOMPARE(types->currentIndex(), 1);
        // Replaces the unreadable entry. The minimum is still named, but now as something that may
        // be left unmet, and the waiver notice takes the place of the code field.
        rig->type(QStringLiteral("transferPrincipal"), QStringLiteral("300"));
        QCOMPARE(labelText(QStringLiteral("transferShortfall")),
                 QStringLiteral("本门店已开启「转卡免补起充线」，该卡种起充 1000 元，本次可不补足"));
        QVERIFY(!shown(QStringLiteral("transferCode")) && shown(QStringLiteral("transferCodeWaived")));
        setTransferFlags(*rig, true, false);
        QTRY_COMPARE(rig->server().count(QStringLiteral("/cards/transfer-sys-cards")), 3);
        QTRY_VERIFY(shown(QStringLiteral("transferForm")));
        // For a card from a foreign shop neither the code field nor the waiver notice appears.
        QVERIFY(!shown(QStringLiteral("transferCode")) && !shown(QStringLiteral("transferCodeWaived")));

        // A discount of 0, or one not below the card's, warns of nothing.
        for (int index : {0, 2}) {
            chooseByKeys(types, index);
            QVERIFY(!shown(QStringLiteral("transferDiscountWarning")));
        }
    }

    void transferRefusals_data()
    {
        QTest::addColumn<int>("type"); // -1: none chosen
        QTest::addColumn<QString>("principal");
        QTest::addColumn<QString>("bonus");
        QTest::addColumn<bool>("foreign");
        QTest::addColumn<QString>("code");
        QTest::addColumn<QString>("refusal");
        // What the dialog hands its checks (their order is test_card_ops_rules's rows).
        QTest::newRow("no type") << -1 << "300" << "30" << false << "1" << "请选择转入卡种";
        // 299.99 is below the card's 300, but the unreadable bonus is refused first: both amounts
        // must be readable before either is compared.
        QTest::newRow("bonus read before the amounts compare") << 0 << "299.99" << "x" << false << "" << "请输入正确的新卡赠送金";
        QTest::newRow("bonus below") << 0 << "300" << "29.5" << false << "" << "新卡赠送金不能低于原卡赠送金 30 元";
        // The missing code is not mentioned, so the shortfall of 1000 - 400 = 600 is checked
        // before it.
        QTest::newRow("below the minimum") << 1 << "400" << "30" << false << "" << "该卡种最小开卡金额 1000 元，还需补 600 元";
        QTest::newRow("foreign shop keeps the minimum") << 1 << "400" << "30" << true << ""
                                                        << "该卡种最小开卡金额 1000 元，还需补 600 元";
        // Two blanks count as no code.
        QTest::newRow("no owner code") << 0 << "300" << "30" << false << "  " << "请输入卡主短信验证码";
    }
    void transferRefusals()
    {
        QFETCH(int, type);
        QFETCH(QString, principal);
        QFETCH(QString, bonus);
        QFETCH(bool, foreign);
        QFETCH(QString, code);
        QFETCH(QString, refusal);
        setTransferFlags(*rig, foreign, false);
        openTransfer();
        // For -1 the box is left as the dialog opened it, with no type chosen.
        if (type >= 0)
            chooseByKeys(rig->in<QComboBox>(QStringLiteral("transferType")), type);
        rig->type(QStringLiteral("transferPrincipal"), principal);
        rig->type(QStringLiteral("transferBonus"), bonus);
        // A foreign shop's form has no visible code field to type into.
        if (!foreign)
            rig->type(QStringLiteral("transferCode"), code);
        rig->press(QStringLiteral("transferSubmit"));
        QTRY_COMPARE(rig->toasts.value(0), refusal);
        QVERIFY(rig->server().sentinel());
        QCOMPARE(rig->server().count(QStringLiteral("/cards/transfer")), 0);
        // Only the form itself is open. A principal of 400 is above the card's 300 and would need
        // the collection dialog, so the refusals have to come before that confirmation.
        QCOMPARE(rig->print->overlay().dialogCount(), 1);
    }

    void transferBodies_data()
    {
        QTest::addColumn<bool>("foreign");
        QTest::addColumn<bool>("belowMin");
        QTest::addColumn<int>("type");
        QTest::addColumn<QString>("principal"); // empty: left as it opened
        QTest::addColumn<QString>("password");
        QTest::addColumn<QString>("code");
        QTest::addColumn<double>("funds");
        QTest::addColumn<QStringList>("keys");
        // The keys of a body without password and code, in sending order. Rows that carry a code
        // append vcode at the end.
        const QStringList plain{"card_id", "target_sys_card_id", "funds", "bonus_funds", "payment_type"};
        QTest::newRow("own balances with the code")
            << false << false << 0 << "" << "" << " 654321 " << 300.0 << (plain + QStringList{"vcode"});
        // A principal lower by 0.00005 is within the tolerance of the comparison with the old
        // balance, and it is sent as typed, not rounded up to 300.
        QTest::newRow("0.00005 below passes")
            << false << false << 0 << "299.99995" << "" << "1" << 299.99995 << (plain + QStringList{"vcode"});
        // Blanks are a password and are not trimmed away. The key comes between bonus_funds and
        // payment_type, so this row spells out the whole list instead of extending the shared one.
        QTest::newRow("password of blanks as typed")
            << false << false << 0 << "" << "  " << "1" << 300.0
            << QStringList{"card_id", "target_sys_card_id", "funds", "bonus_funds", "password", "payment_type", "vcode"};
        // A principal of 300 goes through against a minimum of 1000, and the body has no vcode key
        // at all, not an empty one.
        QTest::newRow("below the minimum where waived, no code") << false << true << 1 << "" << "" << "" << 300.0 << plain;
        QTest::newRow("foreign shop, no code") << true << false << 0 << "" << "" << "" << 300.0 << plain;
    }
    void transferBodies()
    {
        QFETCH(bool, foreign);
        QFETCH(bool, belowMin);
        QFETCH(int, type);
        QFETCH(QString, principal);
        QFETCH(QString, password);
        QFETCH(QString, code);
        QFETCH(double, funds);
        QFETCH(QStringList, keys);
        setTransferFlags(*rig, foreign, belowMin);
        openTransfer();
        chooseByKeys(rig->in<QComboBox>(QStringLiteral("transferType")), type);
        if (!principal.isEmpty())
            rig->type(QStringLiteral("transferPrincipal"), principal);
        if (!password.isEmpty())
            rig->type(QStringLiteral("transferPassword"), password);
        // The field is hidden where the code is waived or the shop is foreign; the rows' key lists
        // then expect no vcode.
        if (shown(QStringLiteral("transferCode")))
            rig->type(QStringLiteral("transferCode"), code);
        rig->press(QStringLiteral("transferSubmit"));
        QTRY_VERIFY(rig->result.has_value());
        QVERIFY(*rig->result);
        QCOMPARE(dialogTags, QStringList{QStringLiteral("card_transfer")}); // no on-site confirmation
        const Json body = rig->lastBody(QStringLiteral("/cards/transfer"));
        QCOMPARE(keysOf(body), keys);
        QCOMPARE(body["card_id"], Json("k1"));
        QCOMPARE(body["target_sys_card_id"], Json(type == 0 ? "t-plain" : "t-gold"));
        // The comparison of doubles is relative and very tight, so it still tells 299.99995 from
        // 300.
        QCOMPARE(body["funds"].get<double>(), funds);
        QCOMPARE(body["bonus_funds"].get<double>(), 30.0);
        QCOMPARE(body["payment_type"], Json("现金"));
        // Whether the key belongs in the body was settled by the comparison of the keys; this
        // checks only its value, trimmed as the dialog sends it.
        if (body.contains("vcode"))
            QCOMPARE(body["vcode"], Json(code.trimmed().toStdString()));
        if (body.contains("password"))
            QCOMPARE(body["password"], Json(password.toStdString()));
        QCOMPARE(rig->toasts, QStringList{QStringLiteral("转卡成功，新卡号 9002")});
    }

    // A higher principal is collected on the spot: the confirmation names amount and method;
    // cancelling sends nothing and keeps the form, confirming sends the chosen method.
    void transferTopUp()
    {
        openTransfer();
        chooseByKeys(rig->in<QComboBox>(QStringLiteral("transferType")), 0);
        // 200 above the card's 300, which is the amount the confirmation must name.
        rig->type(QStringLiteral("transferPrincipal"), QStringLiteral("500"));
        rig->type(QStringLiteral("transferBonus"), QStringLiteral("40"));
        rig->type(QStringLiteral("transferCode"), QStringLiteral("777777"));
        chooseByKeys(rig->in<QComboBox>(QStringLiteral("transferPayment")), 2);
        saveScreenshot(rig->host, QStringLiteral("card_transfer_dialog.png"), 8);
        // rig->dialog() gives the dialog on top. Keeping the form's pointer lets the test tell
        // when the confirmation has opened and when the form is back.
        QWidget *transfer = rig->dialog();
        rig->press(QStringLiteral("transferSubmit"));
        QTRY_VERIFY(rig->dialog() != transfer);
        auto *text = rig->dialog()->findChild<QLabel *>(QStringLiteral("confirmText"));
        QCOMPARE(text->text(), QStringLiteral("新卡本金高于原卡本金，请现场收取 200 元（微信）后再确认。该操作会清空并禁用原卡 8001，无法恢复。"));
        QCOMPARE(rig->dialog()->findChild<QLabel *>(QStringLiteral("confirmTitle"))->text(), QStringLiteral("需现场收款"));
        QTest::mouseClick(rig->dialog()->findChild<QPushButton *>(QStringLiteral("confirmCancel")), Qt::LeftButton);
        // The same form returns, not a new one, so the entries are still in it.
        QTRY_COMPARE(rig->dialog(), transfer);
        QVERIFY(rig->server().sentinel());
        QCOMPARE(rig->server().count(QStringLiteral("/cards/transfer")), 0);
        QCOMPARE(rig->in<PosTextField>(QStringLiteral("transferPrincipal"))->text(), QStringLiteral("500"));

        // Nothing is typed or chosen again before this second attempt. The body checked below
        // therefore also proves that bonus, code and payment method survived the cancelled
        // confirmation.
        rig->press(QStringLiteral("transferSubmit"));
        QTRY_VERIFY(rig->dialog() != transfer);
        auto *ok = rig->dialog()->findChild<QPushButton *>(QStringLiteral("confirmOk"));
        QCOMPARE(ok->text(), QStringLiteral("确认收取并转卡"));
        QTest::mouseClick(ok, Qt::LeftButton);
        QTRY_VERIFY(rig->result.has_value());
        const Json body = rig->lastBody(QStringLiteral("/cards/transfer"));
        QCOMPARE(body["funds"].get<double>(), 500.0);
        QCOMPARE(body["bonus_funds"].get<double>(), 40.0);
        QCOMPARE(body["payment_type"], Json("微信"));
        QCOMPARE(body["vcode"], Json("777777"));
    }

    void transferAnswers_data()
    {
        QTest::addColumn<QByteArray>("answer");
        QTest::addColumn<int>("status");
        QTest::addColumn<QString>("toast");
        QTest::newRow("no new card") << QByteArray(R"({"data":{"ok":true}})") << 200 << "转卡成功";
        // Without a number the message leaves that part out, and the transfer still counts as
        // done.
        QTest::newRow("new card without number") << QByteArray(R"({"data":{"new_card":{"id":"x"}}})") << 200 << "转卡成功";
        QTest::newRow("error object in 200") << QByteArray(R"({"error":{"code":"x","message":"验证码错误"}})") << 200
                                             << "转卡失败: 验证码错误";
        QTest::newRow("server error") << QByteArray(R"({"error":{"code":"x","message":"原卡已禁用"}})") << 400
                                      << "转卡失败: 原卡已禁用";
    }
    void transferAnswers()
    {
        QFETCH(QByteArray, answer);
        QFETCH(int, status);
        QFETCH(QString, toast);
        rig->server().on("POST", QStringLiteral("/cards/transfer"), FakeResponse::raw(answer, status, "application/json"));
        openTransfer();
        chooseByKeys(rig->in<QComboBox>(QStringLiteral("transferType")), 0);
        rig->type(QStringLiteral("transferCode"), QStringLiteral("123456"));
        rig->press(QStringLiteral("transferSubmit"));
        QTRY_COMPARE(rig->toasts.value(0), toast);
        QVERIFY(!rig->print->overlay().isLoadingShown());
        // The status alone can't tell the outcomes apart, since one row carries an error object
        // under 200. The expected toast decides whether the dialog should have closed.
        if (status == 200 && !toast.startsWith(QStringLiteral("转卡失败"))) {
            QTRY_VERIFY(rig->result.has_value());
            return;
        }
        QVERIFY(rig->dialog() && !rig->result);
        QTRY_VERIFY(rig->in<QPushButton>(QStringLiteral("transferSubmit"))->isEnabled());
        // After a failure the form stays open with the code in place, ready for another attempt.
        QCOMPARE(rig->in<PosTextField>(QStringLiteral("transferCode"))->text(), QStringLiteral("123456"));
    }

    // The owner's code goes to the card's client, with its own toast.
    void transferOwnerCode()
    {
        // The id set on the card decides the route below; the demo client's own id, c1, must not
        // appear in it.
        openTransfer(demoCard(Json{{"client_id", "owner-7"}}));
        rig->press(QStringLiteral("ownerCodeButton"));
        QTRY_COMPARE(rig->toasts.value(0), QStringLiteral("验证码已发送至卡主手机"));
        QCOMPARE(codes->routes, QStringList{QStringLiteral("/clients/owner-7/send-code")});
        QCOMPARE(rig->in<OwnerCodeButton>(QStringLiteral("ownerCodeButton"))->text(), QStringLiteral("60s"));
        // Sixty ticks in one go run the countdown out, so the code can be asked for again.
        ticks.fire(60);
        QVERIFY(rig->in<OwnerCodeButton>(QStringLiteral("ownerCodeButton"))->isEnabled());
    }
};

// The dialogs are widgets and need a QApplication, which this macro creates in the main() it
// generates when Qt Widgets is linked.
QTEST_MAIN(TestCardOwnerDialogs)
#include "test_card_owner_dialogs.moc"
