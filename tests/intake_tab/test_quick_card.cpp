// "快速办卡" over the fake server through the intake service: the phone rule, the SMS code and its
// countdown, the request body, and every kind of reply.

#include "intake_state_fixture.h"

#include "core/error_handlers.h"
#include "intake_tab/intake_api.h"
#include "members/phone_rules.h"
#include "members/quick_card_dialog.h"
#include "testkit/json_keys.h"
#include "ui/overlay.h"
#include "ui/pos_text_field.h"

#include <QLabel>
#include <QLineEdit>

using fake::FakeResponse;

Q_DECLARE_METATYPE(Json)

namespace {

// What a test can see of an open dialog. The test and the waiting coroutine share it through a
// shared_ptr, so it remains valid whichever of them ends first.
struct Opened {
    // Not owned, and not cleared when the dialog closes. It is null if the top dialog is of
    // another type, which is why several tests verify it first.
    QuickCardDialog *dialog = nullptr;
    // Stays empty when the dialog is closed without a card. Read it only after closed is true,
    // because both cases look the same before that.
    std::optional<Json> result;
    bool closed = false;
};

// Opens the dialog as the intake tab does, through a real IntakeApi.
std::shared_ptr<Opened> openDialog(IntakeStateFixture &f, IntakeApi &api, const QString &phone, bool phoneHasClient)
{
    auto opened = std::make_shared<Opened>();
    QuickCardServices services;
    // The services hold the api by reference, so each test declares its IntakeApi before opening
    // the dialog and keeps it alive until the end.
    services.createCardFast = [&api](QString name, QString p, QString code) {
        return api.createCardFast(std::move(name), std::move(p), std::move(code));
    };
    services.sendCode = [&api](QString p) { return api.sendCodeToPhone(std::move(p)); };
    services.shop = &f.shop;
    // The lambda captures nothing and takes everything as parameters. Parameters are moved or
    // copied into the coroutine frame, whereas captures would die with the temporary lambda while
    // the coroutine is still waiting.
    spawnGuarded([](QWidget *host, QuickCardServices s, QString p, bool known,
                    std::shared_ptr<Opened> out) -> QCoro::Task<> {
        auto shown = QuickCardDialog::open(host, std::move(s), std::move(p), known, false);
        // The result is stored before closed is set, so a test that waits for closed finds the
        // final result.
        out->result = co_await shown;
        out->closed = true;
    }(f.window.get(), services, phone, phoneHasClient, opened));
    // Read straight after the spawn, without waiting. This relies on the coroutine having shown
    // the dialog by the time it first suspends.
    opened->dialog = qobject_cast<QuickCardDialog *>(f.topDialog());
    return opened;
}

} // namespace

class TestQuickCard : public QObject {
    Q_OBJECT

private slots:
    // A home number is exactly 11 plain digits. A foreign one has 6 to 15 digits with at most one
    // plus in front.
    void phoneRule_data()
    {
        QTest::addColumn<bool>("foreign");
        QTest::addColumn<QString>("phone");
        QTest::addColumn<bool>("valid");
        QTest::newRow("11 digits") << false << "13912345678" << true;
        QTest::newRow("10 digits") << false << "1391234567" << false;
        QTest::newRow("12 digits") << false << "139123456789" << false;
        // Eleven characters long, like the rows with a blank, a letter and a full-width digit, so
        // a check of the length alone would accept them all.
        QTest::newRow("leading plus") << false << "+3912345678" << false;
        QTest::newRow("blank inside") << false << "139 2345678" << false;
        QTest::newRow("letter") << false << "1391234567x" << false;
        // The last character is a digit to Unicode but not to the rule, which a test such as
        // QChar::isDigit would let through.
        QTest::newRow("full-width digit") << false << QStringLiteral("1391234567８") << false;
        // In many regular expressions "$" also matches before a final newline, so the pattern has
        // to be anchored at the true end of the text.
        QTest::newRow("newline after") << false << "13912345678\n" << false;
        QTest::newRow("foreign 6") << true << "123456" << true;
        // The plus is not counted among the digits: this number has 16 characters and is still
        // valid with its 15 digits.
        QTest::newRow("foreign plus 15") << true << "+123456789012345" << true;
        QTest::newRow("foreign 5") << true << "12345" << false;
        QTest::newRow("foreign 16") << true << "1234567890123456" << false;
        QTest::newRow("foreign two plus") << true << "++1234567" << false;
    }
    void phoneRule()
    {
        QFETCH(bool, foreign);
        QFETCH(QString, phone);
        QFETCH(bool, valid);
        QCOMPARE(isPhoneNumber(phone, foreign), valid);
    }

    void aBrokenPhoneIsRefusedWithTheShopsWording_data()
    {
        QTest::addColumn<bool>("foreign");
        QTest::addColumn<QString>("toast");
        QTest::newRow("home") << false << "请输入11位手机号";
        QTest::newRow("foreign") << true << "请输入6-15位国际手机号";
    }
    void aBrokenPhoneIsRefusedWithTheShopsWording()
    {
        QFETCH(bool, foreign);
        QFETCH(QString, toast);
        IntakeStateFixture f(foreign);
        IntakeApi api(f.env.client);
        // Five digits are too few under both rules, so one number serves the home and the foreign
        // row.
        auto opened = openDialog(f, api, QStringLiteral("12345"), false);
        QVERIFY(opened->dialog);
        f.click(opened->dialog, QStringLiteral("quickCardSendCode"));
        f.click(opened->dialog, QStringLiteral("quickCardSubmit"));
        // Both buttons check the phone and show the same text. On submit this comes before the
        // check for the missing code, which would have shown a different toast.
        QCOMPARE(f.toasts, (QStringList{toast, toast}));
        QCOMPARE(f.server.requests().size(), 0);
        QVERIFY(!opened->closed);
    }

    void withAnSmsCode()
    {
        IntakeStateFixture f;
        // The empty message makes the dialog use its own wording, checked below as "验证码已发送".
        f.server.on("POST", QStringLiteral("/clients/send-code"), FakeResponse::data({{"status", "done"}, {"message", ""}}));
        // The reply carries a password so that the test can follow where it goes: neither the
        // result nor the log may contain it.
        Json card{{"id", "k9"}, {"number", "5009"}, {"password", "secret-4711"}};
        f.server.on("POST", QStringLiteral("/cards/create-fast"), FakeResponse::data({{"success", true}, {"card", card}}));
        IntakeApi api(f.env.client);
        // The blanks around the number are trimmed by the dialog, and the disabled field shows the
        // clean number that is later sent.
        auto opened = openDialog(f, api, QStringLiteral(" 13912345678 "), false);
        QuickCardDialog *dialog = opened->dialog;
        QVERIFY(dialog);
        QVERIFY(dialog->smsCodeRequired());
        QVERIFY(!dialog->phoneField()->lineEdit()->isEnabled());
        QCOMPARE(dialog->phoneField()->text(), QStringLiteral("13912345678"));

        // Submitting without a code is stopped in the dialog, so the server sees no request for a
        // card yet.
        f.click(dialog, QStringLiteral("quickCardSubmit"));
        QCOMPARE(f.toasts.last(), QStringLiteral("请输入验证码"));
        QCOMPARE(f.server.count(QStringLiteral("/cards/create-fast")), 0);

        f.click(dialog, QStringLiteral("quickCardSendCode"));
        // The countdown starts once the reply has arrived, so the test has to let the event loop
        // run before it can see the 60.
        QTRY_COMPARE(dialog->codeSecondsLeft(), 60);
        QCOMPARE(f.server.requestsTo(QStringLiteral("/clients/send-code")).last().json(), (Json{{"phone", "13912345678"}}));
        QCOMPARE(f.toasts.last(), QStringLiteral("验证码已发送"));
        QCOMPARE(dialog->sendCodeButton()->text(), QStringLiteral("60s"));
        QVERIFY(!dialog->sendCodeButton()->isEnabled());
        // The first tick takes a real second; the longer limit leaves room for a slow machine.
        QTRY_COMPARE_WITH_TIMEOUT(dialog->sendCodeButton()->text(), QStringLiteral("59s"), 3000);

        f.type(dialog, QStringLiteral("quickCardName"), QStringLiteral("赵"));
        // The code is trimmed as well: " 123456 " reaches the server as "123456".
        f.type(dialog, QStringLiteral("quickCardCode"), QStringLiteral(" 123456 "));
        f.click(dialog, QStringLiteral("quickCardSubmit"));
        QTRY_VERIFY(opened->closed);
        const Json body = f.server.requestsTo(QStringLiteral("/cards/create-fast")).last().json();
        QCOMPARE(jsonKeys(body), (std::vector<std::string>{"phone", "name", "vcode"}));
        QCOMPARE(body, (Json{{"phone", "13912345678"}, {"name", "赵"}, {"vcode", "123456"}}));
        QVERIFY(opened->result);
        QCOMPARE((*opened->result)["id"], Json("k9"));
        QCOMPARE((*opened->result)["has_password"], Json(true));
        QVERIFY(!opened->result->contains("password"));
        QCOMPARE(f.toasts.last(), QStringLiteral("开卡成功"));
        // The reply is logged, its password only as the flag.
        const QStringList logged = f.logLines.filter(QStringLiteral("0xCARD_CREATE_FAST_RESPONSE: "));
        // Exactly one line is expected, so the reply is neither lost nor logged twice.
        QCOMPARE(logged.size(), 1);
        QVERIFY(!logged[0].contains(QStringLiteral("secret-4711")));
        QVERIFY(logged[0].contains(QStringLiteral("\"has_password\":true")));
    }

    // Either reason is enough to drop the code: a phone that already has a client, or a shop that
    // does not verify.
    void withoutAnSmsCode_data()
    {
        QTest::addColumn<bool>("smsVerified");
        QTest::addColumn<bool>("phoneHasClient");
        QTest::newRow("phone has a client") << true << true;
        QTest::newRow("shop does not verify") << false << false;
    }
    void withoutAnSmsCode()
    {
        QFETCH(bool, smsVerified);
        QFETCH(bool, phoneHasClient);
        IntakeStateFixture f;
        f.setShop(false, smsVerified);
        // This reply has no success flag and carries a list of cards. It still counts as success,
        // and the first card of the list becomes the result.
        f.server.on("POST", QStringLiteral("/cards/create-fast"),
                    FakeResponse::data({{"card", Json::array({{{"id", "first"}}, {{"id", "second"}}})}}));
        IntakeApi api(f.env.client);
        auto opened = openDialog(f, api, QStringLiteral("13912345678"), phoneHasClient);
        QuickCardDialog *dialog = opened->dialog;
        QVERIFY(dialog);
        QVERIFY(dialog->noCodeNote()->isVisible());
        QVERIFY(!dialog->codeField()->isVisible());
        QCOMPARE(dialog->noCodeNote()->text(), QStringLiteral("当前门店开卡无需短信验证"));
        f.type(dialog, QStringLiteral("quickCardName"), QStringLiteral("   "));
        f.click(dialog, QStringLiteral("quickCardSubmit"));
        QTRY_VERIFY(opened->closed);
        // A name of blanks only is replaced by "洗衣客户". The body has no vcode key at all, not an
        // empty one.
        QCOMPARE(f.server.requestsTo(QStringLiteral("/cards/create-fast")).last().json(),
                 (Json{{"phone", "13912345678"}, {"name", "洗衣客户"}}));
        QCOMPARE((*opened->result)["id"], Json("first"));
    }

    void theCodeRowFollowsTheShop()
    {
        IntakeStateFixture f;
        IntakeApi api(f.env.client);
        auto opened = openDialog(f, api, QStringLiteral("13912345678"), false);
        QVERIFY(opened->dialog->codeField()->isVisible());
        // The shop changes while the dialog is open, and the row has to switch at once without
        // reopening it.
        f.setShop(false, false);
        QVERIFY(!opened->dialog->codeField()->isVisible());
        QVERIFY(opened->dialog->noCodeNote()->isVisible());
    }

    // The kinds only select a case of the switch in the test. In each of them no usable card
    // arrives, even where the reply says success.
    void repliesWithoutACardKeepTheDialogOpen_data()
    {
        QTest::addColumn<int>("kind");
        QTest::addColumn<QString>("toast");
        QTest::newRow("success without card, message") << 0 << "该手机号已开卡";
        QTest::newRow("success with null card") << 1 << "开卡失败";
        QTest::newRow("empty card list") << 2 << "开卡失败";
        QTest::newRow("card not a map") << 5 << "开卡失败";
        // Only the start of the text is fixed here, since the server's message follows it. The
        // test therefore compares with startsWith and looks for that message separately.
        QTest::newRow("server error") << 3 << "开卡异常: ";
    }
    void repliesWithoutACardKeepTheDialogOpen()
    {
        QFETCH(int, kind);
        QFETCH(QString, toast);
        IntakeStateFixture f;
        f.setShop(false, false);
        const QString route = QStringLiteral("/cards/create-fast");
        switch (kind) {
        case 0: f.server.on("POST", route, FakeResponse::data({{"success", true}, {"message", "该手机号已开卡"}})); break;
        case 1: f.server.on("POST", route, FakeResponse::data({{"success", true}, {"card", nullptr}})); break;
        case 2: f.server.on("POST", route, FakeResponse::data({{"success", true}, {"card", Json::array()}})); break;
        // A bare text is not taken for a card id.
        case 5: f.server.on("POST", route, FakeResponse::data({{"success", true}, {"card", "k1"}})); break;
        case 3: f.server.on("POST", route, FakeResponse::error(500, QStringLiteral("INTERNAL"), QStringLiteral("开卡服务不可用"))); break;
        }
        IntakeApi api(f.env.client);
        auto opened = openDialog(f, api, QStringLiteral("13912345678"), false);
        QuickCardDialog *dialog = opened->dialog;
        f.click(dialog, QStringLiteral("quickCardSubmit"));
        // Waits for the request to end and then for the toast, because last() must not be called
        // on an empty list.
        QTRY_VERIFY(!dialog->submitting());
        QTRY_VERIFY(!f.toasts.isEmpty());
        QVERIFY2(f.toasts.last().startsWith(toast), qPrintable(f.toasts.last()));
        if (kind == 3)
            QVERIFY(f.toasts.last().contains(QStringLiteral("开卡服务不可用")));
        QVERIFY(!opened->closed);
        // After a failure the user can try again in the same dialog.
        QVERIFY(dialog->submitButton()->isEnabled());

        // Closing after the failure ends the wait with an empty result, so the caller can tell it
        // from a created card.
        f.click(dialog, QStringLiteral("quickCardClose"));
        QTRY_VERIFY(opened->closed);
        QVERIFY(!opened->result);
    }

    // A code counts as sent when status is "done" or success is true. Another status such as
    // "queued" is a refusal, even without an error.
    void sendCodeReplies_data()
    {
        QTest::addColumn<int>("kind");
        QTest::addColumn<QString>("toast");
        QTest::addColumn<bool>("countdown");
        QTest::newRow("success with message") << 0 << "短信已发出" << true;
        QTest::newRow("success flag, no message") << 1 << "验证码已发送" << true;
        QTest::newRow("refused with message") << 2 << "发送太频繁" << false;
        QTest::newRow("refused without message") << 3 << "发送失败" << false;
        QTest::newRow("error") << 4 << "发送异常: " << false;
    }
    void sendCodeReplies()
    {
        QFETCH(int, kind);
        QFETCH(QString, toast);
        QFETCH(bool, countdown);
        IntakeStateFixture f;
        const QString route = QStringLiteral("/clients/send-code");
        switch (kind) {
        case 0: f.server.on("POST", route, FakeResponse::data({{"status", "done"}, {"message", "短信已发出"}})); break;
        case 1: f.server.on("POST", route, FakeResponse::data({{"success", true}})); break;
        case 2: f.server.on("POST", route, FakeResponse::data({{"success", false}, {"message", "发送太频繁"}})); break;
        case 3: f.server.on("POST", route, FakeResponse::data({{"status", "queued"}})); break;
        case 4: f.server.on("POST", route, FakeResponse::close()); break;
        }
        IntakeApi api(f.env.client);
        auto opened = openDialog(f, api, QStringLiteral("13912345678"), false);
        QuickCardDialog *dialog = opened->dialog;
        f.click(dialog, QStringLiteral("quickCardSendCode"));
        QTRY_VERIFY(!dialog->sendingCode());
        QTRY_VERIFY(!f.toasts.isEmpty());
        QVERIFY2(f.toasts.last().startsWith(toast), qPrintable(f.toasts.last()));
        // Read right after the reply, before the first second has passed, so the full 60 is
        // expected. A refused or failed send starts no countdown and leaves the button usable at
        // once.
        QCOMPARE(dialog->codeSecondsLeft(), countdown ? 60 : 0);
        QCOMPARE(dialog->sendCodeButton()->isEnabled(), !countdown);
    }
};

// The dialog needs a full QApplication, so the variant without a GUI would not do here.
QTEST_MAIN(TestQuickCard)
#include "test_quick_card.moc"
