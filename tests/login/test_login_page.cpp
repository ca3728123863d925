// The login page driven with keys and clicks against the fake server.
#include "session_fixture.h"

#include "core/startup_log.h"
#include "server/current_shop_provider.h"
#include "server/current_shop_store.h"
#include "server/account_store.h"
#include "login/login_page.h"
#include "server/token_store.h"
#include "ui/overlay.h"

#include <QApplication>
#include <QCheckBox>
#include <QClipboard>
#include <QLabel>
#include <QLineEdit>
#include <QListWidget>
#include <QPushButton>
#include <QSignalSpy>
#include <QTest>

#include <stdexcept>

// Drives a real LoginPage with key strokes and mouse clicks, and checks the outcome in three
// places: the requests the fake server received, the stored session state, and the toasts and
// dialogs of the Overlay. init builds a fresh fixture, host window, overlay, toast spy and page
// for each test; makePage replaces the page when stored data has to be in place before it opens.
// Server answers arrive through the event loop, so results that depend on them are awaited with
// the QTRY macros, while direct effects of a click are compared at once.
class LoginPageTest : public QObject {
    Q_OBJECT

    std::unique_ptr<SessionFixture> f;
    // The host owns the overlay and the page as child widgets, so both raw pointers below are
    // valid only as long as it lives.
    std::unique_ptr<QWidget> host;
    Overlay *overlay = nullptr;
    LoginPage *page = nullptr;
    std::unique_ptr<QSignalSpy> toasts;

    // Looks the widget up by object name under the host on each call, so it still finds the right
    // one after makePage has replaced the page. A missing name aborts the whole run through
    // qFatal, because QVERIFY cannot be used in a function that returns a value.
    template <class T> T *child(const char *name) const
    {
        T *w = host->findChild<T *>(QString::fromLatin1(name));
        if (!w)
            qFatal("no widget %s", name);
        return w;
    }
    void makePage()
    {
        // The old page has to go first, or child() could find its fields instead of those of the
        // new page. Deleting null on the first call does nothing.
        delete page;
        page = new LoginPage(f->auth(), f->session().diagnostics(), std::make_shared<ManualPanelClock>(), host.get());
        page->resize(host->size());
        // A child added to a window that is already visible stays hidden until it is shown itself.
        page->show();
        QCoreApplication::processEvents();
    }
    // An empty string stands for no toast so far, so waiting on a text is possible before the
    // first toast appears.
    QString lastToast() const { return toasts->isEmpty() ? QString() : toasts->last().at(0).toString(); }
    void typeLogin(const QString &phone, const QString &password)
    {
        QTest::keyClicks(child<QLineEdit>("phoneField"), phone);
        // Return in the phone field moves the focus to the password field and does not log in.
        // Submitting is left to the caller, by Return in the password field or by the button.
        QTest::keyClick(child<QLineEdit>("phoneField"), Qt::Key_Return);
        QTest::keyClicks(child<QLineEdit>("passwordField"), password);
    }

private slots:
    void init()
    {
        f = std::make_unique<SessionFixture>();
        host = std::make_unique<QWidget>();
        host->resize(1024, 768);
        overlay = Overlay::install(host.get());
        // The spy is attached before the page exists, so toasts raised while the page is being
        // built are recorded too.
        toasts = std::make_unique<QSignalSpy>(overlay, &Overlay::toastShown);
        host->show();
        page = nullptr;
        makePage();
    }
    void cleanup()
    {
        // The order matters: the spy watches the overlay, which dies with the host, and the page
        // works on the session objects of the fixture, so the fixture goes last.
        toasts.reset();
        host.reset();
        // The host has already deleted the page; a pointer left behind would be deleted a second
        // time by makePage.
        page = nullptr;
        f.reset();
    }

    void oneShopLoginWithDoneKeyStoresSessionAndAccount()
    {
        // With a single shop the login enters it directly, so the test reaches hasCurrentShop()
        // without a picker.
        f->shops = Json::array({shopJson("s1", "一店", "A01")});
        typeLogin(QStringLiteral("  13800000000 "), QStringLiteral(" secret "));
        QVERIFY(child<QLineEdit>("passwordField")->hasFocus());
        // A click on the text beside the box has to tick the box as well.
        QTest::mouseClick(child<QLabel>("rememberMeText"), Qt::LeftButton);
        QVERIFY(child<QCheckBox>("rememberMe")->isChecked());
        QTest::keyClick(child<QLineEdit>("passwordField"), Qt::Key_Return);
        QTRY_VERIFY(f->auth().state().hasCurrentShop());
        const Json body = f->server().requestsTo("/auth/login")[0].json();
        // The phone is trimmed before sending, but the spaces around the password are part of it
        // and must reach the server.
        QVERIFY(body["phone"] == "13800000000");
        QVERIFY(body["password"] == " secret ");
        QVERIFY(body["remember_me"] == true);
        QCOMPARE(*f->session().tokens().accessToken(), QStringLiteral("acc-shop-s1"));
        QCOMPARE(await(f->session().shopStore().load())->code, QStringLiteral("A01"));
        // The account record is waited for separately, since it may be stored after the state
        // already shows the shop.
        QTRY_VERIFY(f->session().accounts().load().has_value());
        const auto account = *f->session().accounts().load();
        QCOMPARE(account.phone, QStringLiteral("13800000000"));
        // daysTo counts the midnights between the two times. An expiry seven days after the save
        // gives 7, or 6 if midnight passes between the save and this check.
        const qint64 days = QDateTime::currentDateTime().daysTo(account.expireAt);
        QVERIFY(days >= 6 && days <= 7);
        QVERIFY(!overlay->isLoadingShown());
    }

    void emptyFieldsAreSentAndFailureToasted()
    {
        // The page does not stop empty input itself: the request goes out and the refusal text of
        // the server becomes the toast.
        f->server().on("POST", "/auth/login", FakeResponse::error(400, "INVALID_PARAMS", "请输入手机号"));
        QTest::mouseClick(child<QPushButton>("loginButton"), Qt::LeftButton);
        QTRY_COMPARE(lastToast(), QStringLiteral("请输入手机号"));
        const Json body = f->server().requestsTo("/auth/login")[0].json();
        QVERIFY(body["phone"] == "" && body["password"] == "");
    }

    void busyLoginIgnoresTheDoneKey()
    {
        // The delay of 300 ms keeps the login open long enough to press Return while it is busy.
        f->server().on("POST", "/auth/login", FakeResponse::error(401, "UNAUTHORIZED", "密码错误").after(300));
        typeLogin("13800000000", "x");
        QTest::mouseClick(child<QPushButton>("loginButton"), Qt::LeftButton);
        QTRY_VERIFY(f->auth().state().busy);
        QVERIFY(!child<QPushButton>("loginButton")->isEnabled());
        QTest::keyClick(child<QLineEdit>("passwordField"), Qt::Key_Return);
        QTRY_COMPARE(lastToast(), QStringLiteral("密码错误"));
        // Counted only after the failure toast. A second login let through by the Return key would
        // make this 2.
        QCOMPARE(f->server().count("/auth/login"), 1);
        QVERIFY(child<QPushButton>("loginButton")->isEnabled());
    }

    void twoShopsOfferThePickerAndTheChosenShopIsEntered()
    {
        typeLogin("13800000000", "pw");
        QTest::mouseClick(child<QPushButton>("loginButton"), Qt::LeftButton);
        QTRY_VERIFY(overlay->topDialog() && overlay->topDialog()->objectName() == "shopPicker");
        auto *list = overlay->topDialog()->findChild<QListWidget *>("shopList");
        // The fixture offers two shops unless a test replaces f->shops, which is why the picker
        // opens here.
        QCOMPARE(list->count(), 2);
        QVERIFY(list->item(1)->text().startsWith(QStringLiteral("A02 - 二店")));
        // No remember-me: the remembered record is deleted.
        QVERIFY(!f->session().accounts().load());
        // An item view takes mouse events on its viewport, and visualItemRect is given in viewport
        // coordinates, so the click is sent there and not to the list itself.
        QTest::mouseClick(list->viewport(), Qt::LeftButton, {}, list->visualItemRect(list->item(1)).center());
        QTRY_VERIFY(f->auth().state().hasCurrentShop());
        QCOMPARE(f->session().currentShop().shopId(), QStringLiteral("s2"));
        QCOMPARE(overlay->dialogCount(), 0);
    }

    void failedShopChoiceToastsAndLeavesTheSessionChoosing()
    {
        f->server().on("POST", "/auth/select-shop", FakeResponse::error(403, "FORBIDDEN", "无权进入"));
        typeLogin("13800000000", "pw");
        QTest::mouseClick(child<QPushButton>("loginButton"), Qt::LeftButton);
        QTRY_VERIFY(overlay->topDialog());
        auto *list = overlay->topDialog()->findChild<QListWidget *>("shopList");
        QTest::mouseClick(list->viewport(), Qt::LeftButton, {}, list->visualItemRect(list->item(0)).center());
        QTRY_COMPARE(lastToast(), QStringLiteral("无权进入"));
        // A refused choice closes the picker but does not log the user out; the session still
        // waits for a shop.
        QVERIFY(f->auth().state().selectingShop);
        QCOMPARE(overlay->dialogCount(), 0);
    }

    void rememberedAccountPrefillsEvenWhenExpired()
    {
        // The page made by init has already opened, so the record is saved first and a second page
        // is built to pick it up. An expiry three days in the past does not stop the prefill.
        f->session().accounts().save("13900000000", QDateTime::currentDateTime().addDays(-3));
        makePage();
        QTRY_COMPARE(child<QLineEdit>("phoneField")->text(), QStringLiteral("13900000000"));
        QVERIFY(child<QCheckBox>("rememberMe")->isChecked());
    }

    void wipeEmptiesFieldsKeepsRememberMe()
    {
        f->session().accounts().save("13900000000", QDateTime::currentDateTime().addDays(3));
        makePage();
        QTRY_VERIFY(child<QCheckBox>("rememberMe")->isChecked());
        QTest::keyClicks(child<QLineEdit>("passwordField"), "pw");
        QTest::mouseClick(child<QPushButton>("helpButton"), Qt::LeftButton);
        QVERIFY(child<QWidget>("diagTools")->isVisible());
        // Sets the answer to the confirmation in advance. A "no" has to leave the typed and stored
        // data alone, which is checked before the same click is repeated with a "yes".
        overlay->presetAnswer(false);
        QTest::mouseClick(child<QPushButton>("clearCacheButton"), Qt::LeftButton);
        // Lets the refused confirmation run to its end; otherwise the check below could pass
        // merely because nothing had happened yet.
        QCoreApplication::processEvents();
        QCOMPARE(child<QLineEdit>("phoneField")->text(), QStringLiteral("13900000000"));
        overlay->presetAnswer(true);
        QTest::mouseClick(child<QPushButton>("clearCacheButton"), Qt::LeftButton);
        QTRY_COMPARE(lastToast(), QStringLiteral("本地缓存已清空"));
        QVERIFY(child<QLineEdit>("phoneField")->text().isEmpty());
        QVERIFY(child<QLineEdit>("passwordField")->text().isEmpty());
        // Wiping clears both fields and deletes the stored account, but the tick survives it.
        QVERIFY(child<QCheckBox>("rememberMe")->isChecked());
        QVERIFY(!f->session().accounts().load());
    }

    void supportTools()
    {
        QTest::mouseClick(child<QPushButton>("forgotPassword"), Qt::LeftButton);
        QCOMPARE(lastToast(), QStringLiteral("请联系管理员找回密码"));
        QTest::mouseClick(child<QPushButton>("helpButton"), Qt::LeftButton);
        QTest::mouseClick(child<QPushButton>("copyDiagLogButton"), Qt::LeftButton);
        QTRY_COMPARE(lastToast(), QStringLiteral("暂无登录失败日志"));
        // DiagLog is one instance for the whole process, so entries from earlier tests have to be
        // removed before the empty case can be checked.
        DiagLog::instance().clear();
        QTest::mouseClick(child<QPushButton>("viewDiagLogButton"), Qt::LeftButton);
        QTRY_COMPARE(lastToast(), QStringLiteral("暂无诊断日志（尚未产生网络/认证操作记录）"));

        f->server().on("POST", "/auth/login", FakeResponse::error(401, "UNAUTHORIZED", "密码错误"));
        typeLogin("13812345678", "bad");
        QTest::mouseClick(child<QPushButton>("loginButton"), Qt::LeftButton);
        QTRY_COMPARE(lastToast(), QStringLiteral("密码错误"));
        QTest::mouseClick(child<QPushButton>("copyDiagLogButton"), Qt::LeftButton);
        QTRY_COMPARE(lastToast(), QStringLiteral("诊断日志已复制，请直接粘贴发送"));
        // The copied text has three header lines, so the record is at index 3. value() gives an
        // empty string for a missing index, which makes a short text a failed check and not a
        // crash.
        const QStringList copied = QApplication::clipboard()->text().split('\n');
        QCOMPARE(copied.value(0), QStringLiteral("POS_LOGIN_DIAG"));
        QCOMPARE(copied.value(2), QStringLiteral("entries=1/1"));
        QVERIFY(copied.value(3).contains(QStringLiteral("138****5678")));

        // The exact comparison below allows one entry only, so the failed login above must not
        // have added any to this log; its record goes to the failure file.
        DiagLog::instance().add(QStringLiteral("0xN002: [velk] 链路失败"));
        QTest::mouseClick(child<QPushButton>("viewDiagLogButton"), Qt::LeftButton);
        QTRY_VERIFY(overlay->topDialog() && overlay->topDialog()->objectName() == "diagLogDialog");
        QTest::mouseClick(overlay->topDialog()->findChild<QPushButton *>("copyAllDiagLog"), Qt::LeftButton);
        QCOMPARE(QApplication::clipboard()->text(),
                 QStringLiteral("=== 认证/网络诊断日志 ===\n0xN002: [velk] 链路失败"));
        QCOMPARE(lastToast(), QStringLiteral("诊断日志已复制到剪贴板"));
        // Copying leaves the dialog open, so it can be used again here; clearing empties the log
        // and closes the dialog.
        QTest::mouseClick(overlay->topDialog()->findChild<QPushButton *>("clearDiagLog"), Qt::LeftButton);
        QTRY_COMPARE(overlay->dialogCount(), 0);
        QVERIFY(DiagLog::instance().isEmpty());
        QCOMPARE(lastToast(), QStringLiteral("日志已清空"));
    }

    void anErrorEscapingTheLoginIsReportedAndThePageStaysUsable()
    {
        // A listener of the session throws while the failed login is announced: the error comes
        // out of passwordLogin itself, past everything the page expects.
        ZoneErrorWatch zone(f->home());
        bool armed = true;
        // Serves as the context of the connection. It is declared after armed and so destroyed
        // before it, which ends the connection while the captured reference is still valid.
        QObject listener;
        connect(&f->auth(), &AuthNotifier::changed, &listener, [&armed](const AuthState &, const AuthState &next) {
            if (armed && next.message) {
                // Disarmed before the throw, so the listener breaks once and the second login
                // below can succeed.
                armed = false;
                throw std::runtime_error("session listener broke");
            }
        });
        f->server().on("POST", "/auth/login", FakeResponse::error(401, "UNAUTHORIZED", "密码错误"));
        typeLogin("13800000000", "pw");
        QTest::mouseClick(child<QPushButton>("loginButton"), Qt::LeftButton);
        QTRY_VERIFY(zone.reported(QStringLiteral("session listener broke")));
        QVERIFY(!overlay->isLoadingShown()); // it would block the whole window
        QCOMPARE(lastToast(), QStringLiteral("操作失败")); // its English words go to the log only
        QVERIFY(child<QPushButton>("loginButton")->isEnabled());

        // Replaces the refusal with a handler that builds its answer from the current shops when
        // the request arrives.
        f->server().on("POST", "/auth/login", [this](const RecordedRequest &) {
            return FakeResponse::data(loginAnswer(f->shops));
        });
        QTest::mouseClick(child<QPushButton>("loginButton"), Qt::LeftButton);
        QTRY_VERIFY(overlay->topDialog() && overlay->topDialog()->objectName() == "shopPicker");
    }

    void switchingTabsKeepsTypedTextAndRebuildsThePanel()
    {
        typeLogin("13800000000", "pw");
        QTest::mouseClick(child<QPushButton>("scanTab"), Qt::LeftButton);
        QCOMPARE(page->mode(), LoginMode::scan);
        // QPointer turns null when the panel is deleted. Leaving the scan tab destroys the panel
        // at once, so a pointer from qrPanel() must not be kept across a tab change.
        QPointer<QrLoginPanel> first = page->qrPanel();
        QVERIFY(first);
        QCOMPARE(first->statusText(), QStringLiteral("微信二维码扫码，享 30 天超长免登录。"));
        QTest::mouseClick(child<QPushButton>("passwordTab"), Qt::LeftButton);
        QVERIFY(!first);
        QCOMPARE(child<QLineEdit>("phoneField")->text(), QStringLiteral("13800000000"));
        QCOMPARE(child<QLineEdit>("passwordField")->text(), QStringLiteral("pw"));
        QTest::mouseClick(child<QPushButton>("scanTab"), Qt::LeftButton);
        // Coming back builds a new panel, while the password fields keep their text throughout.
        QVERIFY(page->qrPanel());
    }
};

QTEST_MAIN(LoginPageTest)
#include "test_login_page.moc"
