// The relogin and change-password dialogs against the fake server.
#include "session_fixture.h"

#include "login/logout_feedback.h"

#include "server/auth_api.h"
#include "login/change_password_dialog.h"
#include "server/account_store.h"
#include "login/relogin_dialog.h"
#include "server/token_store.h"
#include "ui/form_widgets.h"
#include "ui/overlay.h"

#include <QCheckBox>
#include <QLineEdit>
#include <QPushButton>
#include <QScrollArea>
#include <QScrollBar>
#include <QSignalSpy>
#include <QTest>

#include <stdexcept>

// The dialogs are opened straight on an overlay over a bare widget, without the root page. Each
// test gets a new fixture, host and toast spy, so counts of requests and toasts start from zero.
class SessionDialogsTest : public QObject {
    Q_OBJECT

    std::unique_ptr<SessionFixture> f;
    std::unique_ptr<QWidget> host;
    Overlay *overlay = nullptr;
    std::unique_ptr<QSignalSpy> toasts;

    // Gives an empty string until the first toast, so it can be polled with QTRY_COMPARE from the
    // start.
    QString lastToast() const { return toasts->isEmpty() ? QString() : toasts->last().at(0).toString(); }
    // The dialog's card fits the screen whole: nothing is cut off or needs scrolling.
    void verifyCardFits() const
    {
        auto *frame = overlay->topDialog()->findChild<DialogFrame *>();
        QVERIFY(frame);
        QTRY_VERIFY(frame->isVisible());
        QWidget *card = frame->scrollArea()->widget();
        // The card's rectangle is laid at the origin and must lie within the viewport: a card 500
        // high fits a viewport of 520 and fails one of 480. It is polled because the layout may
        // still be settling.
        QTRY_VERIFY(frame->scrollArea()->viewport()->rect().contains(QRect(QPoint(), card->size())));
        QCOMPARE(frame->scrollArea()->verticalScrollBar()->maximum(), 0);
        // Wrapped text needs more height as the width shrinks. A card squeezed below that height
        // would pass the checks above and still cut its text.
        if (card->hasHeightForWidth())
            QVERIFY(card->height() >= card->heightForWidth(card->width()));
    }
    // Looks in the top dialog only. A missing widget ends the whole run through qFatal, so callers
    // use the result without a null check.
    template <class T> T *inDialog(const char *name) const
    {
        QWidget *top = overlay->topDialog();
        T *w = top ? top->findChild<T *>(QString::fromLatin1(name)) : nullptr;
        if (!w)
            qFatal("no widget %s", name);
        return w;
    }
    // Logs in, enters shop s2 and lets the session expire, which leaves the relogin dialog open.
    // One /auth/login request is on record afterwards, and the counts in the tests start from that
    // one.
    void enterShopAndExpire()
    {
        QVERIFY(await(f->auth().passwordLogin("13800000000", "pw", false)));
        QVERIFY(await(f->auth().selectShop("s2")));
        await(f->auth().handleUnauthorized());
        QVERIFY(f->auth().state().needsRelogin);
        showReloginDialog(*overlay, f->auth());
        QTRY_VERIFY(overlay->isShown(kReloginDialogTag));
    }

private slots:
    void init()
    {
        f = std::make_unique<SessionFixture>();
        host = std::make_unique<QWidget>();
        host->resize(1024, 768);
        overlay = Overlay::install(host.get());
        toasts = std::make_unique<QSignalSpy>(overlay, &Overlay::toastShown);
        host->show();
    }
    void cleanup()
    {
        // The spy watches the overlay, and the dialogs in the host use the fixture's session, so
        // the fixture goes last.
        toasts.reset();
        host.reset();
        f.reset();
    }

    void reloginPrefillsTheSessionPhoneAndTicksRemembered()
    {
        // The remembered phone differs from the session's, so the checks can tell them apart: the
        // saved account accounts for the tick, while the phone shown is the one that logged in.
        f->session().accounts().save("13911112222", QDateTime::currentDateTime());
        enterShopAndExpire();
        QTRY_VERIFY(inDialog<QCheckBox>("reloginRememberMe")->isChecked());
        QCOMPARE(inDialog<QLineEdit>("reloginPhone")->text(), QStringLiteral("13800000000"));
        QCOMPARE(inDialog<QLineEdit>("reloginPassword")->echoMode(), QLineEdit::Password);
        verifyCardFits();
        // Shown once, however often it is asked for; neither Escape nor a tap outside closes it.
        showReloginDialog(*overlay, f->auth());
        QCOMPARE(overlay->dialogCount(), 1);
        QTest::keyClick(overlay->topDialog(), Qt::Key_Escape);
        QCOMPARE(overlay->dialogCount(), 1);
    }

    void reloginChecksInputThenSendsThePasswordUnchanged()
    {
        enterShopAndExpire();
        auto *phone = inDialog<QLineEdit>("reloginPhone");
        phone->clear();
        // Three blanks count as a password. The first try is refused for the empty phone, and the
        // second sends the blanks as they are.
        QTest::keyClicks(inDialog<QLineEdit>("reloginPassword"), "   ");
        QTest::mouseClick(inDialog<QPushButton>("reloginSubmit"), Qt::LeftButton);
        QCOMPARE(qobject_cast<ReloginDialog *>(overlay->topDialog())->errorShown(), QStringLiteral("请填写手机号与密码"));
        // Still only the login made by enterShopAndExpire(): the refusal came from the dialog
        // itself, without a request.
        QCOMPARE(f->server().count("/auth/login"), 1);

        // The phone is trimmed before it is sent, the password is not: " 13800000000 " arrives as
        // "13800000000", while "   " arrives as three blanks.
        QTest::keyClicks(phone, " 13800000000 ");
        QTest::keyClick(inDialog<QLineEdit>("reloginPassword"), Qt::Key_Return);
        QTRY_COMPARE(lastToast(), QStringLiteral("已恢复登录"));
        QCOMPARE(overlay->isShown(kReloginDialogTag), false);
        const Json body = f->server().requestsTo("/auth/login").last().json();
        QVERIFY(body["phone"] == "13800000000");
        QVERIFY(body["password"] == "   ");
        QVERIFY(!f->auth().state().needsRelogin);
        // The relogin brings the user back to the shop that was open when the session expired,
        // without asking for it again.
        QCOMPARE(f->auth().state().loginResult->currentShop->id, QStringLiteral("s2"));
        // Two resets by now, over the shop entry and the relogin, while the device registration
        // stays at one.
        QCOMPARE(f->resetHomeTabCalls, 2);
        QCOMPARE(f->registerDeviceCalls, 1); // not registered again
    }

    void refusedReloginShowsTheErrorInTheDialog()
    {
        enterShopAndExpire();
        // The delayed answer keeps the request pending long enough for the checks of the busy
        // state below.
        f->server().on("POST", "/auth/login", FakeResponse::error(401, "UNAUTHORIZED", "密码错误").after(200));
        QTest::keyClicks(inDialog<QLineEdit>("reloginPassword"), "bad");
        QTest::keyClick(inDialog<QLineEdit>("reloginPassword"), Qt::Key_Return);
        auto *dialog = qobject_cast<ReloginDialog *>(overlay->topDialog());
        QVERIFY(dialog->isBusy());
        QVERIFY(!inDialog<QLineEdit>("reloginPhone")->isEnabled());
        // A second Return while the first request is pending must send nothing; the count of 2
        // below proves it.
        QTest::keyClick(inDialog<QLineEdit>("reloginPassword"), Qt::Key_Return);
        QTRY_COMPARE(dialog->errorShown(), QStringLiteral("密码错误"));
        QCOMPARE(f->server().count("/auth/login"), 2); // the first login and one relogin
        // The refusal ends the busy state and unlocks the fields, so the user can correct the
        // password in place.
        QVERIFY(!dialog->isBusy());
        QVERIFY(inDialog<QLineEdit>("reloginPhone")->isEnabled());
    }

    void anErrorEscapingTheReloginIsReportedAndTheDialogCanTryAgain()
    {
        enterShopAndExpire();
        ZoneErrorWatch zone(f->home());
        // A listener of the session throws when the refused relogin is announced.
        bool armed = true;
        // The connection hangs on this local object. It is declared after armed and so destroyed
        // before it, which ends the connection while the captured reference is still valid.
        QObject listener;
        connect(&f->auth(), &AuthNotifier::changed, &listener, [&armed](const AuthState &previous, const AuthState &next) {
            // Throws only on the step from busy to not busy, and disarms itself first, so the
            // second try below runs undisturbed.
            if (armed && previous.busy && !next.busy) {
                armed = false;
                throw std::runtime_error("session listener broke");
            }
        });
        f->server().on("POST", "/auth/login", FakeResponse::error(401, "UNAUTHORIZED", "密码错误"));
        QTest::keyClicks(inDialog<QLineEdit>("reloginPassword"), "pw");
        QTest::keyClick(inDialog<QLineEdit>("reloginPassword"), Qt::Key_Return);
        QTRY_VERIFY(zone.reported(QStringLiteral("session listener broke")));
        auto *dialog = qobject_cast<ReloginDialog *>(overlay->topDialog());
        // The error must not take the dialog down or leave it locked: the checks below cover the
        // busy state, the loading veil, the message and the controls.
        QVERIFY(dialog);
        QVERIFY(!dialog->isBusy());
        QVERIFY(!overlay->isLoadingShown());
        QCOMPARE(dialog->errorShown(), QStringLiteral("操作失败")); // its English words go to the log only
        QVERIFY(inDialog<QLineEdit>("reloginPhone")->isEnabled());
        QVERIFY(inDialog<QPushButton>("reloginSubmit")->isEnabled());
        QVERIFY(inDialog<QPushButton>("reloginLeave")->isEnabled());

        f->server().on("POST", "/auth/login", [this](const RecordedRequest &) {
            return FakeResponse::data(loginAnswer(f->shops));
        });
        // Nothing is typed again: the retry succeeds with the phone and password the dialog kept
        // from the failed try.
        QTest::mouseClick(inDialog<QPushButton>("reloginSubmit"), Qt::LeftButton);
        QTRY_COMPARE(lastToast(), QStringLiteral("已恢复登录"));
        QVERIFY(!overlay->isShown(kReloginDialogTag));
    }

    void leavingEndsTheSessionWithoutNetwork()
    {
        enterShopAndExpire();
        // With the routes removed there is no login answer to lean on, so leaving has to work on
        // the local session alone.
        f->server().clearRoutes();
        QTest::mouseClick(inDialog<QPushButton>("reloginLeave"), Qt::LeftButton);
        QTRY_COMPARE(f->auth().state().message.value_or(QString()), QStringLiteral("登录已过期，请重新登录"));
        QVERIFY(!overlay->isShown(kReloginDialogTag));
        // Both the login result in memory and the stored access token must go; only the message
        // for the login page stays.
        QVERIFY(!f->auth().state().loginResult);
        QVERIFY(!f->session().tokens().accessToken());
    }

    void logoutReportsThroughTheOverlay()
    {
        QVERIFY(await(f->auth().passwordLogin("13800000000", "pw", false)));
        QVERIFY(await(f->auth().selectShop("s1")));
        // The server gives no proper answer to the logout, and the user is still logged out and
        // told so.
        f->server().on("POST", "/auth/logout", FakeResponse::close());
        await(logoutWithFeedback(f->session(), overlay));
        QCOMPARE(lastToast(), QStringLiteral("已退出登录"));
        QVERIFY(!overlay->isLoadingShown());
        // A logout by choice leaves no message, unlike an expired session that is left, which sets
        // one.
        QVERIFY(!f->auth().state().loginResult && !f->auth().state().message);
    }

    // An empty problem means that the pair is accepted. Blanks alone count as empty, but the
    // comparison is exact: "abc" and "abc " differ, while " abc " typed twice passes.
    void changePasswordChecks_data()
    {
        QTest::addColumn<QString>("next");
        QTest::addColumn<QString>("confirm");
        QTest::addColumn<QString>("problem");
        QTest::newRow("empty") << "" << "" << "新密码不能为空";
        QTest::newRow("blanks only") << "   " << "   " << "新密码不能为空";
        QTest::newRow("differs") << "abc" << "abd" << "两次输入的新密码不一致";
        QTest::newRow("differs by a blank") << "abc" << "abc " << "两次输入的新密码不一致";
        QTest::newRow("fine") << " abc " << " abc " << "";
    }
    void changePasswordChecks()
    {
        QFETCH(QString, next);
        QFETCH(QString, confirm);
        QFETCH(QString, problem);
        QCOMPARE(changePasswordProblem(next, confirm).value_or(QString()), problem);
    }

    void changePasswordRefusalInTheBodyIsAFailure()
    {
        QVERIFY(await(f->auth().passwordLogin("13800000000", "pw", false)));
        QVERIFY(await(f->auth().selectShop("s1")));
        // The refusal comes with status 200 and an error object in the body, so the status alone
        // must not count as success.
        f->server().on("POST", "/auth/change-password",
                       FakeResponse::json(Json{{"error", {{"code", "INVALID_PARAMS"}, {"message", "当前密码不正确"}}}}, 200));
        // The overlay and the dialog come in as parameters and not as captures: a coroutine copies
        // its parameters into its frame, while captures live in the lambda object.
        auto show = [](Overlay *o, QWidget *d) -> QCoro::Task<> {
            auto shown = o->showDialog(d);
            co_await shown;
        };
        // The task is held and not awaited, since it ends only when the dialog closes and the test
        // has to work the dialog meanwhile.
        auto showing = show(overlay, new ChangePasswordDialog(f->session().authApi()));
        QTRY_VERIFY(overlay->topDialog());
        verifyCardFits();
        for (const char *name : {"currentPassword", "newPassword", "confirmPassword"})
            QCOMPARE(inDialog<QLineEdit>(name)->echoMode(), QLineEdit::Password);
        QTest::keyClicks(inDialog<QLineEdit>("currentPassword"), " old ");
        QTest::keyClicks(inDialog<QLineEdit>("newPassword"), " new pw ");
        QTest::keyClicks(inDialog<QLineEdit>("confirmPassword"), " new pw ");
        QTest::mouseClick(inDialog<QPushButton>("changePasswordSubmit"), Qt::LeftButton);
        QTRY_COMPARE(lastToast(), QStringLiteral("提交失败: 当前密码不正确"));
        QCOMPARE(overlay->dialogCount(), 1);
        // The dialog stays open with the typed text, so the second submit below needs no new
        // input.
        QCOMPARE(inDialog<QLineEdit>("newPassword")->text(), QStringLiteral(" new pw "));
        const auto sent = f->server().requestsTo("/auth/change-password");
        QCOMPARE(sent.size(), 1);
        // The blanks around both passwords arrive unchanged, and the confirmation is not sent.
        QVERIFY(sent[0].json() == (Json{{"current_password", " old "}, {"new_password", " new pw "}}));
        // The request carries the token received on entering shop s1.
        QCOMPARE(sent[0].header("authorization"), QByteArray("Bearer acc-shop-s1"));

        f->server().on("POST", "/auth/change-password", FakeResponse::data(Json{{"ok", true}}));
        QTest::mouseClick(inDialog<QPushButton>("changePasswordSubmit"), Qt::LeftButton);
        QTRY_COMPARE(lastToast(), QStringLiteral("修改成功"));
        QTRY_COMPARE(overlay->dialogCount(), 0);
        QVERIFY(f->auth().state().hasCurrentShop()); // the session is untouched
    }
};

QTEST_MAIN(SessionDialogsTest)
#include "test_session_dialogs.moc"
