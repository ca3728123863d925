// Renders the home screen after a real login on the development server, at the design size and
// at full HD, into <build>/artifacts/screenshots/ for review.
#include "testkit/recording_window_manager.h"
#include "testkit/screenshots.h"

#include "admin/management_center.h"
#include "app/app_scope.h"
#include "core/display_flags.h"
#include "core/kv_store.h"
#include "core/local_database.h"
#include "embedding/method_channel.h"
#include "printing/print_service.h"
#include "server/auth_notifier.h"
#include "server/current_shop_provider.h"
#include "server/auth_state.h"
#include "app/home_shell.h"
#include "ui/calendar_picker_dialog.h"
#include "app/home_shell_factory.h"
#include "ui/overlay.h"
#include "ui/screen_adapt.h"
#include "app/side_nav_rail.h"
#include "testkit/temp_home.h"

#include <QCoro/QCoroTask>
#include <QAbstractAnimation>
#include <QDir>
#include <QProcess>
#include <QRegularExpression>
#include <QTest>
#include <QVBoxLayout>

#include <algorithm>

// The home shell filling a window of the screen's size, with the window's overlay.
struct HomeWindow {
    // Declared before the root widget, so it is destroyed after it: the shell inside the root was
    // created with a reference to this window manager.
    RecordingWindowManager wm;
    QWidget root;
    HomeShell *home = nullptr;

    HomeWindow(AppScope &scope, QSize size)
    {
        // Set before a widget exists, so that whatever reads the screen scale while the shell is
        // being built gets this window's size and not that of the window before.
        ScreenAdapt::instance().setScreenSize(size);
        root.resize(size);
        auto *layout = new QVBoxLayout(&root);
        layout->setContentsMargins(0, 0, 0, 0);
        Overlay::install(&root);
        QWidget *shell = createHomeShell(scope, wm, &root);
        layout->addWidget(shell);
        // The cast gives null when the factory returned some other widget; the tests check `home`
        // before they use it.
        home = qobject_cast<HomeShell *>(shell);
        root.show();
    }
};

// One server process and one logged-in scope serve all the tests here, since the login is slow and
// needs a running server. Each test builds its own HomeWindow on that scope, so what carries over
// from one to the next is the scope's state, such as the elder mode.
class TestHomeScreenshots : public QObject {
    Q_OBJECT
    std::unique_ptr<TempHome> m_home;
    QProcess m_devServer;
    QString m_apiBase, m_phone, m_password;
    Messenger m_messenger; // no host: printer listing fails, as on a till without the print plug-in
    // Declared after the messenger, which its print service is made with, so the scope is also
    // destroyed before the messenger.
    std::unique_ptr<AppScope> m_scope;

private slots:
    // The steps depend on each other: the folder holds the database, the logs and the key-value
    // store, the server's banner gives the address and the login, and the print service needs the
    // session. A failed check ends the setup, and Qt Test then runs none of the test functions.
    void initTestCase()
    {
        m_home = std::make_unique<TempHome>();
        const QString program = qEnvironmentVariable("DEVSERVER");
        QVERIFY2(QFileInfo::exists(program), "DEVSERVER must name the development server");
        m_devServer.start(program, {QStringLiteral("--port"), QStringLiteral("0")});
        QVERIFY(m_devServer.waitForStarted());
        QRegularExpressionMatch match;
        // The banner "devserver: A (login B / C)" yields A, B and C as captures 1 to 3. None of
        // them may contain a blank, since \S+ stops there.
        const QRegularExpression banner(QStringLiteral("devserver: (\\S+) \\(login (\\S+) / (\\S+)\\)"));
        // peek() leaves the output in the buffer, so each try sees it from the start again, even
        // when the banner arrives in pieces; reading would consume half a line and lose it. The
        // banner must come within the first 4096 bytes.
        QTRY_VERIFY_WITH_TIMEOUT((match = banner.match(QString::fromUtf8(m_devServer.peek(4096)))).hasMatch(), 10000);
        m_apiBase = match.captured(1);
        m_phone = match.captured(2);
        m_password = match.captured(3);

        m_scope = std::make_unique<AppScope>();
        m_scope->setDatabase(LocalDatabase::open(m_home->root() + QStringLiteral("/db")));
        // The session asks the scope for its database through this plain pointer, which holds as
        // long as the session does not outlive the scope.
        AppScope *scope = m_scope.get();
        m_scope->session = std::make_shared<SessionServices>(SessionServices::Options{
            .database = [scope]() -> LocalDatabase & { return scope->database(); },
            .apiBaseUrl = m_apiBase,
            .diagnosticsFolder = m_home->root() + QStringLiteral("/logs"),
            .seal = {},
            .hooks = {}});

        AuthNotifier &auth = m_scope->session->auth();
        bool done = false;
        // The captures live in the lambda object and not in the coroutine's frame, so `login` has
        // to be a named local that still exists whenever the coroutine resumes.
        auto login = [&]() -> QCoro::Task<> {
            auto loggingIn = auth.passwordLogin(m_phone, m_password, false);
            co_await loggingIn;
            // A login may end without a current shop; the first one on the list is then selected.
            // With an empty list nothing is selected, and the check after the wait fails with the
            // state's message.
            if (!auth.state().hasCurrentShop() && !auth.state().shops.isEmpty()) {
                const QString shopId = auth.state().shops.first().id;
                const std::optional<LoginResult> none;
                auto selecting = auth.selectShop(shopId, none);
                co_await selecting;
            }
            done = true;
        };
        auto task = login();
        // The wait runs the event loop, which the coroutine needs to get its replies and resume.
        // An exception from either call would leave `done` false and end in the timeout.
        QTRY_VERIFY_WITH_TIMEOUT(done, 15000);
        QVERIFY2(auth.state().hasCurrentShop(), qPrintable(auth.state().message.value_or(QString())));
        KVStore::installForTesting(BoxKVStore::open(m_home->root() + QStringLiteral("/kv")));
        m_scope->printing = makePrintService(*m_scope->session, m_messenger);
    }

    void cleanupTestCase()
    {
        // The module pages that hold the print service let it go while its messenger lives.
        for (const char *key : {"printers", "coupons", "store_report"})
            ManagementPageRegistry::instance().removePage(QString::fromLatin1(key));
        m_scope.reset();
        // The process is stopped only after the scope that talks to it is gone, and is waited for
        // because a QProcess must not be destroyed while its program runs.
        m_devServer.kill();
        m_devServer.waitForFinished();
    }

    // The row names become part of the picture files, so they have to be distinct and fit for a
    // file name: "1024x768-large" gives home_shell_1024x768-large.png and
    // date_picker_1024x768-large.png.
    void screenshots_data()
    {
        QTest::addColumn<QSize>("size");
        QTest::addColumn<bool>("large");
        QTest::newRow("1024x768") << QSize(1024, 768) << false;
        QTest::newRow("1920x1080") << QSize(1920, 1080) << false;
        QTest::newRow("1024x768-large") << QSize(1024, 768) << true;
    }
    void screenshots()
    {
        QFETCH(QSize, size);
        QFETCH(bool, large);
        // Set before the window is made, so that the shell is built in this mode and not switched
        // to it later.
        m_scope->elderMode().setValue(large);
        HomeWindow window(*m_scope, size);
        QWidget &root = window.root;
        QVERIFY(QTest::qWaitForWindowExposed(&root));
        HomeShell *home = window.home;
        QVERIFY(home);
        QCOMPARE(home->rail()->titleText(), m_scope->session->currentShop().value()->name);
        QCOMPARE(home->tabs().back().label, QStringLiteral("我的 Me")); // the demo user is an admin
        QCOMPARE(home->tabs()[size_t(home->tabs().size() - 2)].routeKey, QStringLiteral("manage"));
        // The tiles' selection animations have come to rest.
        QTRY_VERIFY(std::ranges::all_of(home->rail()->findChildren<QAbstractAnimation *>(), [](const QAbstractAnimation *a) {
            return a->state() == QAbstractAnimation::Stopped;
        }));

        const QString folder = qEnvironmentVariable("DRAVIX_BUILD_DIR") + QStringLiteral("/artifacts/screenshots");
        QVERIFY(QDir().mkpath(folder));
        const QString file = folder + QStringLiteral("/home_shell_%1.png").arg(QString::fromLatin1(QTest::currentDataTag()));
        const QImage image = root.grab().toImage();
        // An image's size counts device pixels, so this holds at a device pixel ratio of 1.
        QCOMPARE(image.size(), size);
        QVERIFY(image.save(file));
        QVERIFY2(uncoveredTexts(&root).isEmpty(), qPrintable(uncoveredTexts(&root).join(QStringLiteral("; "))));
        // The shared date picker over the home screen, in the same mode.
        bool closed = false;
        auto pick = [&]() -> QCoro::Task<> {
            // "Today" is fixed, so the picture does not change with the day of the run.
            DatePickerOptions options{.largeFont = large, .title = QStringLiteral("选择开始日期"),
                                      .today = [] { return QDate(2025, 3, 12); }};
            // An invalid time with a valid date means midnight.
            const QDateTime initial(QDate(2025, 3, 5), QTime());
            const QDateTime last(QDate(2025, 3, 12), QTime());
            auto shown = showDatePickerDialog(&root, std::nullopt, initial, last, options);
            co_await shown;
            closed = true;
        };
        auto picking = pick();
        Overlay *overlay = Overlay::of(&root);
        // A minute is long enough for the toast to be still up when the picture is taken.
        overlay->showToast(QStringLiteral("已保存修改"), 60000);
        QTRY_VERIFY(overlay->topDialog() && overlay->topDialog()->isVisible() && !overlay->topDialog()->size().isEmpty());
        QCOMPARE(overlay->currentToastText(), QStringLiteral("已保存修改"));
        const QString pickerFile = folder + QStringLiteral("/date_picker_%1.png").arg(QString::fromLatin1(QTest::currentDataTag()));
        QVERIFY(root.grab().toImage().save(pickerFile));
        // Dismissing the dialog completes the awaited call, and the coroutine runs on to set
        // `closed` before this returns: the next line checks it without waiting. The coroutine
        // refers to locals of this test, so it has to end here.
        overlay->dismissOverlay();
        QVERIFY(closed);
        // The next test takes over the same scope and expects the standard mode.
        m_scope->elderMode().setValue(false);
    }

    // Each module page of the management centre, as the tile opens it over the home screen:
    // painted whole by itself, with nothing of the centre or the rail showing through.
    void managementPagesPaintTheirBackground()
    {
        const QSize size(1024, 768);
        HomeWindow window(*m_scope, size);
        QWidget &root = window.root;
        HomeShell *home = window.home;
        QVERIFY(home);
        QVERIFY(QTest::qWaitForWindowExposed(&root));
        const auto manage = std::ranges::find(home->tabs(), QStringLiteral("manage"), &HomeTab::routeKey);
        QVERIFY(manage != home->tabs().end());
        home->onHomeTabSelected(int(manage - home->tabs().begin()));
        ManagementCenterPage *centre = nullptr;
        QTRY_VERIFY((centre = home->findChild<ManagementCenterPage *>()) && !centre->tileWidgets().empty());
        Overlay *overlay = Overlay::forPages(centre);
        QVERIFY(overlay);
        const std::vector<ManagementTile *> tiles = centre->tileWidgets();
        // Collected over all tiles and checked at the end, so that one run names every page that
        // shows something through.
        QStringList seeThrough;
        for (int i = 0; i < int(tiles.size()); ++i) {
            const QString key = tiles[size_t(i)]->info().key;
            centre->openManagementTile(i);
            // Exactly one page: one left over from the tile before would make it two.
            QTRY_COMPARE(overlay->pageCount(), 1);
            QWidget *page = overlay->topPage();
            QTRY_VERIFY(page->isVisible() && page->size() == size);
            saveScreenshot(&root, QStringLiteral("management_%1.png").arg(key));
            // What the page and its children leave unpainted keeps the probe's colour.
            QImage probe(page->size(), QImage::Format_ARGB32);
            probe.fill(Qt::magenta);
            // Without DrawWindowBackground, Qt does not fill in the background for a page that
            // leaves it out, so such a page keeps the magenta.
            page->render(&probe, QPoint(), QRegion(), QWidget::DrawChildren);
            int unpainted = 0;
            // Every second pixel both ways is enough: 512 x 384 points for a page of 1024 x 768.
            // The number reported is of these points, about a quarter of the pixels.
            for (int y = 0; y < probe.height(); y += 2)
                for (int x = 0; x < probe.width(); x += 2)
                    unpainted += probe.pixel(x, y) == QColor(Qt::magenta).rgb();
            if (unpainted > 0)
                seeThrough << QStringLiteral("%1 (%2 points)").arg(key).arg(unpainted);
            overlay->closePage(page);
            QTRY_COMPARE(overlay->pageCount(), 0);
        }
        home->onHomeTabSelected(0);
        QVERIFY2(seeThrough.isEmpty(), qPrintable(seeThrough.join(QStringLiteral(", "))));
    }
};

QTEST_MAIN(TestHomeScreenshots)
#include "test_home_screenshots.moc"
