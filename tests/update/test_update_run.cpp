// The update run as the cashier sees it: the dialogs by clicks, the download's progress and
// cancel, the toasts of each failure, the hand-over's command line and the end of the process.
#include "update_fixture.h"

#include "app/bootstrap.h"
#include "core/error_handlers.h"
#include "fake_engine.h"
#include "run_task.h"
#include "ui/overlay.h"
#include "update/update_dialogs.h"
#include "update/update_package.h"
#include "testkit/screenshots.h"

#include <QLabel>
#include <QPushButton>
#include <QTest>

namespace {

// One recorded call of the startDetached hook, kept in place of a real process so that a test can
// compare the whole command line.
struct Started {
    QString program;
    QStringList args;
    QString workDir;
};

// Hidden buttons are passed over, so a nullptr means that the user can't see such a button. The
// forced offer relies on this to show that postponing isn't possible.
QPushButton *buttonIn(QWidget *dialog, const QString &text)
{
    if (!dialog)
        return nullptr;
    for (QPushButton *b : dialog->findChildren<QPushButton *>())
        if (b->text() == text && b->isVisible())
            return b;
    return nullptr;
}

void saveShot(QWidget *window, const QString &name) { saveScreenshot(window, name); }

} // namespace

// Real update code runs on a real window and overlay, while hooks replace whatever would leave the
// test: starting the updater, closing the application, ending the process. The hooks write into
// the fields below and the tests read them back. A run that needs a click is started with
// startOffer or spawnGuarded and then followed by polling; one that ends by itself goes through
// runTask. The flags updateInProgress and dismissedBuild are static members of AppUpdater, so they
// belong to the process and not to this object.
class UpdateRunTest : public QObject {
    Q_OBJECT

    std::unique_ptr<UpdateFixture> f;
    std::unique_ptr<QWidget> window;
    Overlay *overlay = nullptr;
    QString installDir;
    std::vector<Started> started;
    int closeCalls = 0;
    QList<int> exitCodes;
    QStringList toasts;

    // Gives the latest toast only, or an empty string if there was none. A check that a toast did
    // not appear has to compare the length of the list.
    QString toast() const { return toasts.isEmpty() ? QString() : toasts.last(); }
    // Puts a recognisable file where the run looks for the updater. A QVERIFY that fails here
    // leaves just this helper: the test is marked as failed, but the caller goes on.
    void putUpdater()
    {
        QFile u(installDir + QStringLiteral("/updater.exe"));
        QVERIFY(u.open(QIODevice::WriteOnly));
        u.write("MZ fake updater");
    }
    // Does not wait for the result. The offer ends only when its dialog is answered, so runTask
    // would block before the test could click.
    void startOffer(const UpdateInfo &info) { spawnGuarded(offerUpdate(info)); }
    // Processes events for up to five seconds until the tag is shown, and gives nullptr on
    // timeout. It returns the topmost dialog, which is the tagged one only while nothing else lies
    // above it.
    QWidget *waitDialog(const QString &tag)
    {
        if (!QTest::qWaitFor([&] { return overlay->isShown(tag); }, 5000))
            return nullptr;
        return overlay->topDialog();
    }

private slots:
    // Qt Test calls this before each test function and again for each data row, so all recorded
    // state has to be reset here.
    void init()
    {
        f = std::make_unique<UpdateFixture>();
        QVERIFY(f->start());
        window = std::make_unique<QWidget>();
        window->resize(1024, 768);
        window->show();
        overlay = Overlay::install(window.get());
        connect(overlay, &Overlay::toastShown, this, [this](const QString &t) { toasts << t; });
        installDir = f->home.root() + QStringLiteral("/install");
        QDir().mkpath(installDir);
        started.clear();
        closeCalls = 0;
        exitCodes.clear();
        toasts.clear();
        // A reference to hooks shared by the whole process: the assignments take effect at once
        // for the code under test.
        UpdateProcessHooks &h = updateProcessHooks();
        // The lambdas read the fields when they are called, so they follow later changes to
        // overlay and installDir.
        h.overlay = [this] { return overlay; };
        h.installDir = [this] { return installDir; };
        h.executable = [this] { return installDir + QStringLiteral("/dravix.exe"); };
        // A fixed number, so the --pid argument can be compared exactly.
        h.processId = [] { return qint64(4242); };
        // Returning true reports a successful start, which lets the run go on to closing the
        // application.
        h.startDetached = [this](const QString &p, const QStringList &a, const QString &w) {
            started.push_back({p, a, w});
            return true;
        };
        h.closeApplication = [this] { ++closeCalls; };
        h.exitProcess = [this](int code) { exitCodes << code; };
        // Short times keep the test quick, but the close limit must stay long enough for a test to
        // see the close request while no exit has happened yet.
        h.exitDelayMs = 50;
        h.closeLimitMs = 150;
    }
    // The window and its dialogs go first, while the fixture's server and home folder still exist.
    void cleanup()
    {
        window.reset();
        f.reset();
    }

    void declineAndForcedOffer()
    {
        UpdateInfo info = f->servePackage(installEntries());
        // Markup in the feed's text is shown as written, not rendered (no link, no image).
        info.description = QStringLiteral("修复打印机偶发掉单\n<a href=\"http://x\"><img src=\"file:///etc/passwd\">新增</a>");
        startOffer(info);
        QWidget *dialog = waitDialog(QStringLiteral("update_offer"));
        QVERIFY(dialog);
        auto *description = dialog->findChild<QLabel *>(QStringLiteral("updateDescription"));
        QCOMPARE(description->textFormat(), Qt::PlainText);
        QCOMPARE(description->text(), info.description);
        QCOMPARE(dialog->findChild<QLabel *>(QStringLiteral("dialogTitle"))->text(), QStringLiteral("发现新版本 2.0.0"));
        saveShot(window.get(), QStringLiteral("update_dialog.png"));
        // Postponing must close the dialog, remember the build as dismissed and download nothing.
        QTest::mouseClick(buttonIn(dialog, QStringLiteral("稍后再说")), Qt::LeftButton);
        QTRY_VERIFY(!overlay->isShown(QStringLiteral("update_offer")));
        QCOMPARE(AppUpdater::dismissedBuild, std::optional<qint64>(120));
        // A count of zero proves little while a request could still be on its way, so the sentinel
        // comes before it.
        QVERIFY(f->server.sentinel());
        QCOMPARE(f->server.count(QStringLiteral("/pkg.zip")), 0);

        // Forced: no "稍后再说", and a tap beside the dialog does not close it.
        AppUpdater::dismissedBuild.reset();
        info.force = true;
        // An empty description must be replaced by the standard sentence, not shown as a blank
        // area.
        info.description.clear();
        startOffer(info);
        dialog = waitDialog(QStringLiteral("update_offer"));
        QVERIFY(dialog);
        QCOMPARE(dialog->findChild<QLabel *>(QStringLiteral("dialogTitle"))->text(), QStringLiteral("需要更新到 2.0.0"));
        QCOMPARE(dialog->findChild<QLabel *>(QStringLiteral("updateDescription"))->text(),
                 QStringLiteral("本次更新包含功能优化与问题修复。"));
        QVERIFY(!buttonIn(dialog, QStringLiteral("稍后再说")));
        // The point lies near the corner of the dialog's parent, outside the dialog itself. An
        // ordinary offer might close on such a tap; a forced one must stay.
        QTest::mouseClick(dialog->parentWidget(), Qt::LeftButton, {}, QPoint(3, 3));
        QVERIFY(overlay->isShown(QStringLiteral("update_offer")));
        // The forced offer has no button for declining, so the test takes it away by its tag
        // instead of starting an update.
        overlay->dismissByTag(QStringLiteral("update_offer"));
    }

    // Follows one accepted offer through download, unpacking, the copy of the updater, its command
    // line and the two-step end of the process.
    void acceptedUpdateHandsOver()
    {
        // Has to exist before the run, which otherwise ends with the toast about missing automatic
        // installation.
        putUpdater();
        UpdateInfo info = f->servePackage(installEntries());
        // Slow enough to see the progress dialog.
        const QByteArray bytes = fileBytes(f->home.root() + QStringLiteral("/served.zip"));
        // Replaces the handler with the same bytes sent 400 ms later, so size and hash still match
        // the update information.
        f->server.on("GET", QStringLiteral("/pkg.zip"), FakeResponse::raw(bytes, 200, "application/zip").after(400));
        startOffer(info);
        QWidget *dialog = waitDialog(QStringLiteral("update_offer"));
        QVERIFY(dialog);
        QTest::mouseClick(buttonIn(dialog, QStringLiteral("立即更新")), Qt::LeftButton);
        QWidget *progress = waitDialog(QStringLiteral("update_progress"));
        QVERIFY(progress);
        QVERIFY(AppUpdater::updateInProgress);
        // Still 0%, because the dialog is read while the delayed answer is outstanding.
        QCOMPARE(progress->findChild<QLabel *>(QStringLiteral("updateProgressText"))->text(), QStringLiteral("正在下载更新包 0%"));
        saveShot(window.get(), QStringLiteral("update_progress_dialog.png"));

        // The long limit covers the delay, the download, the verification and the unpacking. The
        // expected value is a size_t because QCOMPARE wants both sides to have the same type.
        QTRY_COMPARE_WITH_TIMEOUT(started.size(), size_t(1), 10000);
        const QString runner = updateWorkDir() + QStringLiteral("/runner");
        // The updater runs from a copy in the work folder, with that folder as its working
        // directory. Windows doesn't let a running program's file be overwritten, so starting it
        // from the installation would block its own replacement.
        QCOMPARE(started[0].program, runner + QStringLiteral("/updater.exe"));
        QCOMPARE(started[0].workDir, runner);
        QCOMPARE(fileBytes(runner + QStringLiteral("/updater.exe")), QByteArray("MZ fake updater"));
        const QString root = updateWorkDir() + QStringLiteral("/staging-120/dravix");
        // The source is the installation root found inside staging, not the staging folder. Paths
        // go out with native separators, and the order of the arguments is part of the comparison.
        QCOMPARE(started[0].args,
                 (QStringList{QStringLiteral("--pid"), QStringLiteral("4242"), QStringLiteral("--src"),
                              QDir::toNativeSeparators(root), QStringLiteral("--dst"), QDir::toNativeSeparators(installDir),
                              QStringLiteral("--exe"), QDir::toNativeSeparators(installDir + QStringLiteral("/dravix.exe")),
                              QStringLiteral("--log"), QDir::toNativeSeparators(updaterLogPath()), QStringLiteral("--wait"),
                              QStringLiteral("60000")}));
        QVERIFY(isInstallFolder(root));
        QCOMPARE(toast(), QStringLiteral("更新程序已启动，即将自动重启"));
        QVERIFY(!overlay->isShown(QStringLiteral("update_progress")));
        // The ordinary close first, the hard exit with 0 only after its time limit.
        QTRY_COMPARE(closeCalls, 1);
        // Holds only in the gap between the close request and its 150 ms limit, so it must
        // directly follow the wait for closeCalls.
        QVERIFY(exitCodes.isEmpty());
        QTRY_COMPARE(exitCodes, QList<int>{0});
        QVERIFY(AppUpdater::updateInProgress); // nothing may start another run meanwhile
        QCOMPARE(updaterLogPath(),
                 f->home.localAppData() + QStringLiteral("/com.quellark.dravix/logs/updater.log"));
    }

    // No putUpdater here. The run must end with a toast and a log line, leave the application open
    // and clear the in-progress flag so that a later attempt is possible.
    void withoutUpdaterTheTillKeepsRunning()
    {
        UpdateInfo info = f->servePackage(installEntries());
        runTask(runUpdate(info, overlay));
        QVERIFY(started.empty());
        QCOMPARE(toast(), QStringLiteral("当前版本不支持自动安装，请联系客服获取安装包"));
        QVERIFY(!AppUpdater::updateInProgress);
        QVERIFY(f->logged(QStringLiteral("0xUPD7: 未找到 updater.exe，无法自动更新")));
        QCOMPARE(closeCalls, 0);
    }

    void cancelByClick()
    {
        UpdateInfo info = f->servePackage(installEntries());
        f->server.on("GET", QStringLiteral("/pkg.zip"), FakeResponse::silence());
        spawnGuarded(runUpdate(info, overlay));
        QWidget *progress = waitDialog(QStringLiteral("update_progress"));
        QVERIFY(progress);
        // Waits until the server has the request, so the click interrupts a transfer that is
        // really running and not one still being prepared.
        QTRY_COMPARE(f->server.count(QStringLiteral("/pkg.zip")), 1);
        QTest::mouseClick(buttonIn(progress, QStringLiteral("取消更新")), Qt::LeftButton);
        QTRY_COMPARE(toast(), QStringLiteral("已取消更新"));
        QVERIFY(!overlay->isShown(QStringLiteral("update_progress")));
        // Cancelling counts like postponing: the build is remembered as dismissed, unlike after a
        // failure.
        QCOMPARE(AppUpdater::dismissedBuild, std::optional<qint64>(120));
        QVERIFY(!AppUpdater::updateInProgress);
        QVERIFY(!QFile::exists(updateWorkDir() + QStringLiteral("/dravix-120.zip.part")));
    }

    // The kind selects what the test spoils: 0 the hash, 1 the server's answer, 2 the package
    // content, 3 the scheme of the address. Network trouble gets a general text, while package
    // errors show their own message after a prefix.
    void failuresBecomeToasts_data()
    {
        QTest::addColumn<int>("kind");
        QTest::addColumn<QString>("toast");
        QTest::newRow("wrong hash") << 0 << QStringLiteral("更新失败：升级包校验失败，已丢弃");
        QTest::newRow("server error") << 1 << QStringLiteral("下载更新失败，请检查网络后重试");
        QTest::newRow("incomplete package") << 2 << QStringLiteral("更新失败：升级包内容不完整（缺少 dravix.exe 或 app.dll）");
        QTest::newRow("plain HTTP package") << 3 << QStringLiteral("下载更新失败，请检查网络后重试");
    }
    void failuresBecomeToasts()
    {
        QFETCH(int, kind);
        QFETCH(QString, toast);
        // With the updater in place, its absence can't be the reason for the failure.
        putUpdater();
        std::vector<ZipEntry> entries = installEntries();
        // Drops the last install entry, which leaves a package that downloads and verifies well
        // but has no valid installation root.
        if (kind == 2)
            entries.pop_back();
        UpdateInfo info = f->servePackage(entries);
        if (kind == 0)
            info.sha256 = QString(64, QLatin1Char('a'));
        if (kind == 1)
            f->server.on("GET", QStringLiteral("/pkg.zip"), FakeResponse::raw("", 503));
        // Only the scheme changes. The address must be refused before any connection, which the
        // request count at the end confirms.
        if (kind == 3)
            info.url.replace(QStringLiteral("https:"), QStringLiteral("http:"));
        runTask(runUpdate(info, overlay));
        // The fetched column hides the member function of the same name, hence this->.
        QCOMPARE(this->toast(), toast);
        QVERIFY(started.empty());
        QVERIFY(!AppUpdater::updateInProgress);
        QVERIFY(!overlay->isShown(QStringLiteral("update_progress")));
        // A failure must not dismiss the build, so that it can be offered again.
        QCOMPARE(AppUpdater::dismissedBuild, std::nullopt);
        if (kind == 3) {
            QVERIFY(f->server.sentinel());
            QCOMPARE(f->server.count(QStringLiteral("/pkg.zip")), 0);
        }
    }

    void oneRunAtATime()
    {
        UpdateInfo info = f->servePackage(installEntries());
        // Set by hand to stand for a run in progress. Each of the three entry points must then
        // hold back: the update itself, the manual check and the offer.
        AppUpdater::updateInProgress = true;
        runTask(runUpdate(info, overlay));
        QCOMPARE(toast(), QStringLiteral("更新正在进行中，请稍候"));
        QCOMPARE(runTask(checkForUpdateManually(overlay)), ManualCheckResult::Busy);
        startOffer(info);
        QVERIFY(f->server.sentinel());
        QVERIFY(!overlay->isShown(QStringLiteral("update_offer")));
        // Counts requests of every kind, so neither the feed nor the package was asked for.
        QCOMPARE(f->server.requests().size(), 0);
        // No real run owns the flag here, so the test has to clear it before the second half.
        AppUpdater::updateInProgress = false;

        // Two offers accepted one after the other: the second dialog never opens over the first.
        startOffer(info);
        QVERIFY(waitDialog(QStringLiteral("update_offer")));
        startOffer(info);
        // The second offer must add no dialog while the first is still open.
        QCOMPARE(overlay->dialogCount(), 1);
        overlay->dismissByTag(QStringLiteral("update_offer"));
    }

    void manualCheck()
    {
        // The feed address comes from the environment settings, so loading new text redirects the
        // next check.
        DotEnv::loadFromText(QStringLiteral("UPDATE_FEED_URL=%1\n").arg(f->url(QStringLiteral("/feed"))));
        f->server.on("GET", QStringLiteral("/feed"), FakeResponse::json(Json{{"has_update", false}}));
        QCOMPARE(runTask(checkForUpdateManually(overlay)), ManualCheckResult::UpToDate);
        QCOMPARE(toast(), QStringLiteral("当前已是最新版本"));
        QVERIFY(!overlay->isLoadingShown());

        // A check that fails is told apart from "no newer build"; the automatic check (the bare
        // checkForUpdate) stays silent about it.
        const QString plainFeed = f->server.httpBase() + QStringLiteral("/feed");
        const struct {
            QString feed;
            bool unavailable;
            QString toastStart;
        } failing[] = {
            {plainFeed, false, QStringLiteral("检查更新失败: 更新地址必须使用 HTTPS: ") + plainFeed},
            {QStringLiteral("https://127.0.0.1:1/feed"), false, QStringLiteral("检查更新失败: ")},
            {f->url(QStringLiteral("/feed")), true, QStringLiteral("检查更新失败: ")}, // answered 503
        };
        for (const auto &row : failing) {
            DotEnv::loadFromText(QStringLiteral("UPDATE_FEED_URL=%1\n").arg(row.feed));
            // Only the third row needs the server to answer with an error; the first two fail
            // before they reach this handler.
            if (row.unavailable)
                f->server.on("GET", QStringLiteral("/feed"), FakeResponse::raw("down", 503));
            QCOMPARE(runTask(checkForUpdateManually(overlay)), ManualCheckResult::Failed);
            QVERIFY2(toast().startsWith(row.toastStart), qPrintable(toast()));
            // The prefix alone would pass the check above, so this one demands that a reason
            // follows it.
            QVERIFY(toast().size() > QStringLiteral("检查更新失败: ").size());
            QVERIFY(!overlay->isLoadingShown());
            // The count is taken after the manual check's toast, so any growth would come from the
            // automatic check.
            const qsizetype shown = toasts.size();
            QVERIFY(!runTask(checkForUpdate()));
            QCOMPARE(toasts.size(), shown);
        }
        DotEnv::loadFromText(QStringLiteral("UPDATE_FEED_URL=%1\n").arg(f->url(QStringLiteral("/feed"))));
        f->server.on("GET", QStringLiteral("/feed"), FakeResponse::json(Json{{"has_update", false}}));

        // A dismissed build is offered again by hand.
        f->server.on("GET", QStringLiteral("/feed"),
                     FakeResponse::json(Json{{"has_update", true}, {"version", "9"}, {"build", 999999}, {"url", "https://x/p"}}));
        AppUpdater::dismissedBuild = 999999;
        // The wrapper drops the result, turning the check into a plain task for spawnGuarded. It
        // captures nothing and takes the overlay as an argument, which the coroutine keeps until
        // it resumes.
        spawnGuarded([](Overlay *on) -> QCoro::Task<> {
            QCoro::Task<ManualCheckResult> check = checkForUpdateManually(on);
            co_await std::move(check);
        }(overlay));
        QVERIFY(waitDialog(QStringLiteral("update_offer")));
        overlay->dismissByTag(QStringLiteral("update_offer"));
    }

    // The three passes share the list of opened addresses, so declining has to come first: its
    // check that nothing was opened would fail after a confirmed pass.
    void reinstall()
    {
        QStringList opened;
        bool fail = false;
        // Records the address and, in the last pass, reports an error text and returns false, as a
        // launcher that can't start would.
        updateProcessHooks().openInShell = [&](const QString &url, QString *error) {
            opened << url;
            if (fail && error)
                *error = QStringLiteral("explorer not found");
            return !fail;
        };
        // The last word is not a button text. It means a click on the confirm button with a
        // launcher that fails.
        for (const char *choice : {"取消", "确认下载", "fail"}) {
            fail = QByteArray(choice) == "fail";
            ReinstallResult result = ReinstallResult::Declined;
            bool done = false;
            // The coroutine gets what it writes as arguments: a temporary lambda's captures are
            // gone once the statement ends, long before the coroutine resumes.
            spawnGuarded([](Overlay *on, ReinstallResult *out, bool *finished) -> QCoro::Task<> {
                QCoro::Task<ReinstallResult> r = reinstallFromWeb(on);
                *out = co_await std::move(r);
                *finished = true;
            }(overlay, &result, &done));
            QTRY_VERIFY(overlay->topDialog());
            QWidget *dialog = overlay->topDialog();
            QTest::mouseClick(buttonIn(dialog, fail ? QStringLiteral("确认下载") : QString::fromUtf8(choice)), Qt::LeftButton);
            // The result is valid only once the coroutine has set this flag, so it is awaited
            // before anything is compared.
            QTRY_VERIFY(done);
            QVERIFY(!overlay->isLoadingShown());
            if (QByteArray(choice) == "取消") {
                QCOMPARE(result, ReinstallResult::Declined);
                QVERIFY(opened.isEmpty());
            } else if (!fail) {
                QCOMPARE(result, ReinstallResult::Opened);
                QCOMPARE(opened.last(), QString::fromLatin1(kInstallerUrl));
                QCOMPARE(toast(), QStringLiteral("已打开浏览器，请下载并运行安装程序"));
            } else {
                QCOMPARE(result, ReinstallResult::Failed);
                QCOMPARE(toast(), QStringLiteral("打开安装包失败: 操作失败")); // the launcher's words are logged
                QVERIFY(f->logged(QStringLiteral("Reinstall ERROR: explorer not found")));
            }
        }
        QVERIFY(QString::fromLatin1(kInstallerUrl).startsWith(QStringLiteral("https://")));
        QVERIFY(QString::fromLatin1(kInstallerUrl).endsWith(QStringLiteral("/exe/setup.exe")));
    }

    // Cleaning at startup must leave a running update alone, since the staging folder may be in
    // use by it.
    void startupCleanupWaitsForARun()
    {
        const QString dir = updateWorkDir();
        // The nested folder makes sure that staging is removed with its content, not just when
        // empty.
        QVERIFY(QDir().mkpath(dir + QStringLiteral("/staging-120/dravix")));
        QVERIFY(QDir().mkpath(dir + QStringLiteral("/runner")));
        FakeEngine engine;
        AppRuntime runtime(engine);
        AppUpdater::updateInProgress = true;
        runtime.cleanUpdateWorkDir();
        QVERIFY(QDir(dir + QStringLiteral("/staging-120")).exists());
        AppUpdater::updateInProgress = false;
        // With no run in progress staging goes, but runner stays, as the updater is started from
        // there.
        runtime.cleanUpdateWorkDir();
        QCOMPARE(QDir(dir).entryList(QDir::AllEntries | QDir::NoDotAndDotDot), QStringList{QStringLiteral("runner")});
    }

    // Covers the text for an unknown total, a normal ratio, rounding and too many bytes.
    void progressTexts()
    {
        const qint64 mb = 1024 * 1024;
        // A total of 0 means unknown, so there is no percentage. Seven halves of a MiB are 3670016
        // bytes, shown as 3.5 MB.
        QCOMPARE(progressText(mb * 7 / 2, 0), QStringLiteral("正在下载更新包（3.5 MB）"));
        QCOMPARE(progressText(50 * mb, 100 * mb), QStringLiteral("正在下载更新包 50%（50.0/100.0 MB）"));
        // 99.9% is rounded down, so 100% never appears while a byte is still missing.
        QCOMPARE(progressText(999, 1000), QStringLiteral("正在下载更新包 99%（0.0/0.0 MB）"));
        // Twice the total would be 200%, so the percentage is capped at 100.
        QCOMPARE(progressText(2000, 1000), QStringLiteral("正在下载更新包 100%（0.0/0.0 MB）"));
    }
};

QTEST_MAIN(UpdateRunTest)
#include "test_update_run.moc"
