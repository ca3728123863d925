// The root page over a temporary home and the fake server: start, login, shop choice, restart
// with the session restored; the relogin dialog by the session's flag; the close of the window.
#include "session_fixture.h"

#include "embedding/window_manager.h"
#include "app/app_scope.h"
#include "core/debug_console.h"
#include "core/kv_store.h"
#include "core/local_database.h"
#include "app/root_page.h"
#include "server/current_shop_provider.h"
#include "login/relogin_dialog.h"
#include "server/token_seal.h"
#include "server/token_store.h"
#include "ui/overlay.h"
#include "testkit/recording_window_manager.h"

#include <QDir>
#include <QFile>
#include <QLineEdit>
#include <QListWidget>
#include <QPushButton>
#include <QSemaphore>
#include <QTest>
#include <QThreadPool>
#include <QTimer>

#include <stdexcept>
#include <utility>

// A window manager whose next destroy fails, as when the host refuses it.
class FlakyWindowManager : public RecordingWindowManager {
public:
    bool failNextDestroy = false;
    void destroy() override
    {
        // The exchange reads and clears the flag in one step, so one destroy throws and the next
        // goes through. The base call is skipped on the throwing path, which leaves the recorded
        // count as it was.
        if (std::exchange(failNextDestroy, false))
            throw std::runtime_error("window refused to go");
        RecordingWindowManager::destroy();
    }
};

// The fields stand in order of dependence: the root works on the scope and the window manager, and
// the scope's session talks to the fixture's server. Teardown therefore runs from the root back to
// the fixture.
class RootPageTest : public QObject {
    Q_OBJECT

    std::unique_ptr<SessionFixture> f;
    FlakyWindowManager wm;
    std::unique_ptr<AppScope> scope;
    std::unique_ptr<AppRoot> root;

    // The path hangs on the fixture's home alone, so a second start() within a test opens the
    // database the first one left.
    QString folder() const { return QDir(f->home().root()).filePath("rootdb"); }

    // Acts as a start of the program, and as a restart when called again in the same test. It
    // returns before the first real page is up, so callers poll page() with QTRY_COMPARE.
    void start(AppRoot::Options options = {})
    {
        // The old root holds a reference to the old scope, so it must go before the scope is
        // replaced.
        root.reset();
        // On the first call there is no scope yet. On a restart the database is closed before the
        // same folder is opened again below.
        if (scope && scope->hasDatabase())
            scope->takeDatabase()->close();
        scope = std::make_unique<AppScope>();
        scope->setDatabase(LocalDatabase::open(folder()));
        SessionServices::Options s;
        // The lambda takes this start's pointer and not the scope field, which a later start()
        // points at another object. The database is looked up at each call.
        AppScope *sc = scope.get();
        s.database = [sc]() -> LocalDatabase & { return sc->database(); };
        s.apiBaseUrl = f->server().apiBase();
        s.seal = identityTokenSeal();
        scope->session = std::make_shared<SessionServices>(std::move(s));
        // A test may bring its own home screen; otherwise a bare widget stands in, and its object
        // name is what page() reports once the home is reached.
        if (!options.homeFactory)
            options.homeFactory = [](AppScope &, WindowManager &, QWidget *parent) {
                auto *w = new QWidget(parent);
                w->setObjectName("testHome");
                return w;
            };
        // Callbacks given to the root run from a zero timer, thus only when the event loop turns
        // and not inside start().
        root = std::make_unique<AppRoot>(
            *scope, wm, [](std::function<void()> cb) { QTimer::singleShot(0, cb); }, std::move(options));
        root->resize(1024, 768);
        root->show();
    }
    QString page() const { return root->currentPage() ? root->currentPage()->objectName() : QString(); }
    template <class T> T *find(const char *name) const { return root->findChild<T *>(QString::fromLatin1(name)); }

private slots:
    void init()
    {
        f = std::make_unique<SessionFixture>();
        // Qt Test runs all the slots on one object, so wm carries over from test to test and its
        // state has to be set back here.
        wm.destroyed = 0;
        wm.failNextDestroy = false;
        wm.preventClose = true; // as the start-up leaves the main window
    }
    void cleanup()
    {
        // Users go before what they use: the root, then the scope with its session and database,
        // then the server and the home folder.
        root.reset();
        scope.reset();
        f.reset();
    }

    void loginChooseShopRestartRestores()
    {
        start();
        QCOMPARE(page(), QStringLiteral("startupPlaceholder"));
        QTRY_COMPARE(page(), QStringLiteral("loginPage"));
        // With no stored session the login page is reached without asking the server anything.
        QCOMPARE(f->server().requests().size(), 0);

        QTest::keyClicks(find<QLineEdit>("phoneField"), "13800000000");
        QTest::keyClicks(find<QLineEdit>("passwordField"), "pw");
        QTest::mouseClick(find<QPushButton>("loginButton"), Qt::LeftButton);
        QTRY_VERIFY(root->overlay().topDialog() && root->overlay().topDialog()->objectName() == "shopPicker");
        auto *list = root->overlay().topDialog()->findChild<QListWidget *>("shopList");
        // Item views take mouse events on their viewport, so the click goes there at the row's
        // centre. Row 1 is the second shop, which the restart below finds as s2.
        QTest::mouseClick(list->viewport(), Qt::LeftButton, {}, list->visualItemRect(list->item(1)).center());
        QTRY_COMPARE(page(), QStringLiteral("testHome"));
        QTRY_VERIFY(!find<QWidget>("loginPage"));

        // Empties the request log so that the counts below cover the restart alone.
        f->server().clearRequests();
        start(); // a new start of the program over the same files
        QCOMPARE(page(), QStringLiteral("startupPlaceholder"));
        QTRY_COMPARE(page(), QStringLiteral("testHome"));
        QCOMPARE(f->server().requests().size(), 1);
        const auto refresh = f->server().requestsTo("/auth/refresh");
        QCOMPARE(refresh.size(), 1);
        // The restart sends the refresh token saved for the chosen shop together with the shop's
        // id, and that single call is enough to reach the home screen.
        QVERIFY(refresh[0].json() == (Json{{"refresh_token", "ref-shop-s2"}, {"shop_id", "s2"}}));
        QCOMPARE(scope->session->currentShop().shopId(), QStringLiteral("s2"));
        QCOMPARE(*scope->session->tokens().accessToken(), QStringLiteral("acc-refreshed"));
    }

    // A settings box found damaged at start is replaced; the cashier hears it once.
    void damagedSettingsResetIsToldOnce()
    {
        KVStore::resetForTesting();
        {
            // The inner block ends the QFile's life, which flushes and closes it before the store
            // opens the same path.
            QFile box(QDir(f->home().documents()).filePath(QStringLiteral("app_kvstore")));
            QVERIFY(box.open(QIODevice::WriteOnly | QIODevice::Truncate));
            box.write(QByteArray(4096, '\x5a'));
        }
        KVStore::installForTesting(BoxKVStore::open(f->home().documents()));
        QVERIFY(KVStore::instance().isBox());
        start();
        QTRY_COMPARE(root->overlay().currentToastText(), QStringLiteral("本地设置已损坏并已重置，请重新设置打印机、挂衣线等"));
        root->overlay().hideToast();
        // The store is not opened again between the two starts, so this one works on the same
        // instance and must stay silent about the reset.
        start();
        // Waiting for the login page gives the second start time to show a toast, so the empty
        // text below means something.
        QTRY_COMPARE(page(), QStringLiteral("loginPage"));
        QCOMPARE(root->overlay().currentToastText(), QString());
    }

    void restoredSessionWithoutShopShowsLogin()
    {
        start();
        // Tokens are saved through the first start's session with no shop chosen; the next start()
        // finds them in the same database.
        await(scope->session->tokens().save("acc-x", "ref-x"));
        start();
        QTRY_VERIFY(!scope->session->auth().state().initialising);
        // The session did come back, yet without a current shop the user stays on the login page.
        QVERIFY(scope->session->auth().state().loginResult);
        QCOMPARE(page(), QStringLiteral("loginPage"));
    }

    void reloginDialogFollowsTheFlag()
    {
        start();
        QTRY_COMPARE(page(), QStringLiteral("loginPage"));
        AuthState s = AuthState::loggedOut();
        s.loginResult = LoginResult::fromJson(loginAnswer(f->shops));
        s.loginResult->currentShop = s.loginResult->shops.first();
        AuthState relogin = s.copyWith(std::nullopt, std::nullopt, false, true);
        Overlay &o = root->overlay();
        // The handler is called directly with a previous and a next state, so the test sets each
        // change of the flag itself, without the server.
        root->onAuthChanged(&s, relogin);
        QTRY_VERIFY(o.isShown(kReloginDialogTag));
        root->onAuthChanged(&relogin, relogin.copyWith(true)); // another field: nothing
        QCOMPARE(o.dialogCount(), 1);
        root->onAuthChanged(&relogin, s);
        QTRY_VERIFY(!o.isShown(kReloginDialogTag));
        // A second rise of the flag after its fall opens the dialog anew, and again only one.
        root->onAuthChanged(&s, relogin);
        QTRY_VERIFY(o.isShown(kReloginDialogTag));
        QCOMPARE(o.dialogCount(), 1);
    }

    void expiredSessionDuringWorkOpensReloginOverTheHomeScreen()
    {
        start();
        QTRY_COMPARE(page(), QStringLiteral("loginPage"));
        // With a single shop the password login leads straight to the home screen, with no shop
        // picker in between.
        f->shops = Json::array({shopJson("s1", "一店", "A01")});
        QVERIFY(await(scope->session->auth().passwordLogin("13800000000", "pw", false)));
        QTRY_COMPARE(page(), QStringLiteral("testHome"));
        // The pointer is kept to show that the dialog lies over the very same home widget and that
        // the page was not rebuilt.
        QWidget *home = root->currentPage();
        await(scope->session->auth().handleUnauthorized());
        QTRY_VERIFY(root->overlay().isShown(kReloginDialogTag));
        QCOMPARE(root->currentPage(), home);
        // The account now has two other shops: the relogin ends the session.
        f->shops = Json::array({shopJson("s5", "五店", "A05"), shopJson("s6", "六店", "A06")});
        auto *dialog = qobject_cast<ReloginDialog *>(root->overlay().topDialog());
        QVERIFY(dialog);
        QTest::keyClicks(dialog->findChild<QLineEdit *>("reloginPassword"), "pw");
        QTest::mouseClick(dialog->findChild<QPushButton *>("reloginSubmit"), Qt::LeftButton);
        QTRY_COMPARE(page(), QStringLiteral("loginPage"));
        QTRY_VERIFY(!root->overlay().isShown(kReloginDialogTag));
        QTRY_COMPARE(root->overlay().currentToastText(), QStringLiteral("账号绑定了多个门店，请重新登录并选择门店"));
    }

    void hangingDatabaseCloseStillDestroysTheWindow()
    {
        // The semaphore starts at zero, so the close blocks until the test releases it. The lambda
        // holds its own share, which keeps the semaphore alive for the blocked task.
        auto release = std::make_shared<QSemaphore>();
        AppRoot::Options options;
        options.closeTimeout = std::chrono::milliseconds(300);
        options.closeDatabase = [release](LocalDatabase &) { release->acquire(); };
        start(std::move(options));
        QStringList console;
        DebugConsoleCapture capture([&console](const QString &line) { console << line; });
        wm.close();
        wm.close(); // handled once
        // The close returns at once with the window still there; it goes only after the 300 ms
        // limit, although the database close is still blocked.
        QCOMPARE(wm.destroyed, 0);
        QTRY_COMPARE(wm.destroyed, 1);
        QVERIFY(console.join('\n').contains("close database on exit failed"));
        // Lets the blocked close end and waits for the pool, so that no task still works on the
        // database when cleanup() removes the scope.
        release->release();
        QThreadPool::globalInstance()->waitForDone();
    }

    void databaseCloseOnWindowClose()
    {
        start();
        wm.close();
        QTRY_COMPARE(wm.destroyed, 1);
        // Checked without waiting: once the window is destroyed, the database must already be
        // closed. The scope still owns the object.
        QVERIFY(!scope->database().isOpen());
    }

    void aFailedWindowDestroyIsReportedAndTheNextCloseTriesAgain()
    {
        start();
        // The watch has to stand before the close, because the exception surfaces later as a
        // reported error and not at the call.
        ZoneErrorWatch zone(f->home());
        wm.failNextDestroy = true;
        wm.close();
        QTRY_VERIFY(zone.reported(QStringLiteral("window refused to go")));
        QCOMPARE(wm.destroyed, 0);
        QVERIFY(wm.preventClose); // the next close is still the root page's
        // The flag cleared itself on the first try, so this destroy succeeds.
        wm.close();
        QTRY_COMPARE(wm.destroyed, 1);
    }
};

QTEST_MAIN(RootPageTest)
#include "test_root_page.moc"
