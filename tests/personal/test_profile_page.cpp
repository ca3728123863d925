// The personal page: its header, chips, money card, rows and logout; the rendering row's files
// and restart; and the customer display opened from its row, fed with display messages.
#include "personal/gpu_config.h"
#include "testkit/screenshots.h"
#include "personal/gpu_setting_tile.h"
#include "personal/profile_page.h"
#include "app/app_entry.h"
#include "customer_display/customer_display_app.h"
#include "customer_display/customer_display_view.h"
#include "customer_display/display_launch.h"
#include "customer_display/display_messages.h"
#include "customer_display/pole_display.h"
#include "core/display_flags.h"
#include "core/kv_store.h"
#include "embedding/engine.h"
#include "embedding/multi_window.h"
#include "server/current_shop_provider.h"
#include "ui/currency_affix_field.h"
#include "ui/money_format.h"
#include "ui/overlay.h"

#include "testkit/recording_window_manager.h"
#include "testkit/temp_home.h"

#include <QApplication>
#include <QCheckBox>
#include <QDir>
#include <QFile>
#include <QLabel>
#include <QLineEdit>
#include <QProcess>
#include <QPushButton>
#include <QScopeGuard>
#include <QSignalSpy>
#include <QTest>
#include <QTimer>
#include <QVBoxLayout>

#include <csignal>

#include <sys/resource.h>


// Json converts to almost anything, which QCOMPARE's overloads cannot choose between.
#define QCOMPARE_JSON(actual, expected)                                                              \
    do {                                                                                              \
        const Json a_ = (actual);                                                                     \
        const Json e_ = (expected);                                                                   \
        QVERIFY2(a_ == e_, (a_.dump() + " != " + e_.dump()).c_str());                                 \
    } while (0)

namespace {

// A secondary top-level window as the host makes one, with a recording window manager.
class TestWindow : public QWidget, public Engine {
public:
    // The layout must exist before the entry code runs, because setRootWidget adds to it; zero
    // margins let the root fill the window.
    explicit TestWindow(QStringList args) : m_args(std::move(args))
    {
        auto *layout = new QVBoxLayout(this);
        layout->setContentsMargins(0, 0, 0, 0);
        resize(1024, 768);
    }
    const QStringList &entryArguments() const override { return m_args; }
    Messenger &messenger() override { return m_messenger; }
    WindowManager &windowManager() override { return wm; }
    void setRootWidget(QWidget *root) override { layout()->addWidget(root); }
    // A zero timer runs the callback on a later pass of the event loop. With the window as its
    // context, a callback still pending when the window is deleted is dropped.
    void onNextFrame(std::function<void()> callback) override { QTimer::singleShot(0, this, std::move(callback)); }
    // The callback is discarded, so shutdown work registered by the entry code does not run here.
    void onShutdown(std::function<void()>) override {}
    // Public so that a test can read what was asked of the window, such as fullScreen.
    RecordingWindowManager wm;

private:
    QStringList m_args;
    Messenger m_messenger;
};

QString text(QWidget *root, const QString &name)
{
    auto *label = root->findChild<QLabel *>(name);
    return label ? label->text() : QStringLiteral("<none>");
}

// "<missing>" stands for a file that cannot be opened; the cancel row of gpuTestRunAsksAndSettles
// expects exactly this text to show that the file is gone.
QByteArray readFile(const QString &path)
{
    QFile f(path);
    return f.open(QIODevice::ReadOnly) ? f.readAll() : QByteArray("<missing>");
}

// Makes the folder first, since the tests may write before anything else has created it. A failed
// QVERIFY leaves only this helper; the calling test runs on, already marked as failed. The bytes
// reach the disk when f is destroyed at the end.
void writeFile(const QString &path, const QByteArray &bytes)
{
    QDir().mkpath(QFileInfo(path).absolutePath());
    QFile f(path);
    QVERIFY(f.open(QIODevice::WriteOnly));
    f.write(bytes);
}

// Only the name and the foreign flag matter to the tests; the fixed brand name is what the
// customer display shows as its title.
Shop shopNamed(const QString &name, bool foreign)
{
    Shop s;
    s.id = QStringLiteral("s1");
    s.name = name;
    s.isForeign = foreign;
    s.brandName = QStringLiteral("霁禾洗衣");
    return s;
}

} // namespace

// makePage builds the real page on a host widget, with outside actions replaced by lambdas that
// log to m_calls and m_restarts, and a test then clicks and checks the labels, the logs and the
// files. Much of the page's work is asynchronous, so tests poll for a late effect first and
// compare the earlier ones directly after it. Tests that need a GPU file at the start write it
// before makePage. The key-value store, the money settings and MultiWindow are shared by the whole
// process, so init and cleanup reset the latter two.
class ProfilePageTest : public QObject {
    Q_OBJECT

    std::unique_ptr<TempHome> m_home;
    // Parent of the page and the three notifiers, so resetting it destroys them and leaves the raw
    // pointers below dangling until the next makePage.
    std::unique_ptr<QWidget> m_host;
    Overlay *m_overlay = nullptr;
    ProfilePage *m_page = nullptr;
    CurrentShopProvider *m_shop = nullptr;
    ElderModeNotifier *m_elder = nullptr;
    CollectDynamicSortNotifier *m_sort = nullptr;
    // Read through a lambda, so a test may change it after the page is built; the page shows the
    // change on refresh().
    std::optional<User> m_user;
    QString m_version;
    QStringList m_calls;
    QStringList m_restarts;
    // Looked at when the restart is attempted, not when the page is built.
    bool m_restartFails = false;
    std::shared_ptr<GpuConfig> m_gpu;
    std::shared_ptr<CustomerDisplay> m_display;

    void makePage()
    {
        m_host = std::make_unique<QWidget>();
        m_host->resize(1024, 900);
        m_overlay = Overlay::install(m_host.get());
        m_shop = new CurrentShopProvider(m_host.get());
        m_elder = new ElderModeNotifier(m_host.get());
        m_sort = new CollectDynamicSortNotifier(m_host.get());
        GpuConfig::Hooks hooks;
        // Replaces starting a process: it logs the arguments and the process id it was handed, and
        // ignores the program and the other string.
        hooks.startDetached = [this](const QString &, const QStringList &args, const QString &, qint64 pid, QString *error) {
            // The failing branch fills in the error and returns false, and logs nothing, so
            // m_restarts lists successful starts only.
            if (m_restartFails) {
                *error = QStringLiteral("no such program");
                return false;
            }
            // The form is "arguments|pid=N". A restart without arguments therefore begins with the
            // bar, which is what the tests look for.
            m_restarts << (args.join(u' ') + QStringLiteral("|pid=") + QString::number(pid));
            return true;
        };
        // Only logged: really closing the application would end the test run.
        hooks.closeApplication = [this] { m_calls << QStringLiteral("close"); };
        hooks.forceExit = [this] { m_calls << QStringLiteral("exit"); };
        // Keeps the tests from waiting for a pause meant for people.
        hooks.restartDelay = std::chrono::milliseconds(1);
        // Since the close hook closes nothing, the grace period must outlast a test, or "exit"
        // could join "close" in m_calls and break the exact comparisons.
        hooks.closeGrace = std::chrono::milliseconds(60000);
        m_gpu = std::make_shared<GpuConfig>(hooks);
        m_display = std::make_shared<CustomerDisplay>(poleDisplay(), MultiWindow::instance());

        ProfilePageDeps deps;
        deps.user = [this] { return m_user; };
        deps.currentShop = m_shop;
        deps.elderMode = m_elder;
        deps.dynamicSort = m_sort;
        deps.version = [this] { return m_version; };
        deps.openSmsLog = [this](QWidget *) { m_calls << QStringLiteral("smsLog"); };
        deps.openSmsSettings = [this](QWidget *) { m_calls << QStringLiteral("smsSettings"); };
        // A plain label is enough, because the tests look at the frame that the page puts around
        // it.
        deps.createChangePasswordDialog = [] { return new QLabel(QStringLiteral("change password")); };
        deps.checkForUpdate = [this](QWidget *) { m_calls << QStringLiteral("update"); };
        deps.reinstall = [this](QWidget *) { m_calls << QStringLiteral("reinstall"); };
        // The captured this lives in the lambda object, not in the coroutine. That holds here
        // because the body never suspends; an added co_await would need the lambda to stay alive
        // until it resumes.
        deps.logout = [this](QWidget *) -> QCoro::Task<> {
            m_calls << QStringLiteral("logout");
            co_return;
        };
        deps.launchCustomerDisplay = [this](QWidget *page) {
            // Static because env keeps only its address, and the launch coroutine may still be
            // running when this lambda has returned.
            static SystemScreenList screens;
            CustomerDisplayLaunchEnv env;
            env.display = m_display.get();
            env.multiWindow = &MultiWindow::instance();
            env.screens = &screens;
            // Takes the shop at the moment of the tap, so a shop chosen after the page was built
            // is the one launched.
            env.shop = m_shop->value();
            spawnGuardedForTest(launchCustomerDisplay(page, env));
        };
        deps.gpu = m_gpu;
        m_page = new ProfilePage(std::move(deps), m_host.get());
        auto *layout = new QVBoxLayout(m_host.get());
        layout->setContentsMargins(0, 0, 0, 0);
        layout->addWidget(m_page);
        m_host->show();
        // The tests click and ask isVisible(), which is true only when the parents are shown too,
        // so the window has to be up first.
        QVERIFY(QTest::qWaitForWindowExposed(m_host.get()));
    }

    // The task is passed as a parameter so that it is kept in the coroutine's frame; a capture
    // would die with the temporary lambda. Dropping the outer task does not stop it: a QCoro
    // coroutine runs on without its Task object.
    static void spawnGuardedForTest(QCoro::Task<> task)
    {
        [](QCoro::Task<> t) -> QCoro::Task<> { co_await std::move(t); }(std::move(task));
    }

    // Clicks near the top left corner instead of the centre. A missing row fails here, before a
    // null widget could reach mouseClick.
    void tapRow(const char *name)
    {
        auto *row = m_page->findChild<QWidget *>(QString::fromLatin1(name));
        QVERIFY(row);
        QTest::mouseClick(row, Qt::LeftButton, {}, QPoint(10, 10));
    }

    // Gives null for an unknown name, and the callers use the result unchecked.
    QPushButton *button(const char *name) { return m_page->findChild<QPushButton *>(QString::fromLatin1(name)); }
    GpuSettingTile *tile() { return m_page->findChild<GpuSettingTile *>(); }

private slots:
    // The home comes first because the store is opened in its documents folder, and it stays until
    // the test object goes. init does not empty the store, so a flag saved by one test is still
    // there for the next.
    void initTestCase()
    {
        m_home = std::make_unique<TempHome>();
        KVStore::installForTesting(BoxKVStore::open(m_home->documents()));
    }

    void init()
    {
        // Comes before the paths are used: one test moves the home elsewhere, and a folder
        // remembered from it would make the two removals miss. Removing an absent file merely
        // returns false.
        resetGpuConfigDirForTesting();
        QFile::remove(gpuConfPath());
        QFile::remove(gpuLockPath());
        m_user = User{QStringLiteral("u1"), QStringLiteral("13812345678"), QStringLiteral("张敏"), QStringLiteral("clerk"), {}};
        m_version.clear();
        m_calls.clear();
        m_restarts.clear();
        m_restartFails = false;
        // The settings are one object for the whole process, and the money card test changes them.
        MoneyDisplaySettings::current() = MoneyDisplaySettings{};
    }

    void cleanup()
    {
        m_page = nullptr;
        m_host.reset();
        // The customer display test installs a factory that refers to one of its local variables;
        // left in place, it would refer to a variable that no longer exists.
        MultiWindow::instance().resetForTesting();
    }

    void maskedPhones()
    {
        QCOMPARE(maskProfilePhone(QStringLiteral("13812345678")), QStringLiteral("138****5678"));
        QCOMPARE(maskProfilePhone(QStringLiteral("1381234567")), QStringLiteral("1381234567"));
        // The mask counts characters, not digits: the first three stay, the next four become
        // stars, the rest stays. Here +86 is kept, 1381 is hidden and 2345678 remains. The
        // ten-character number above is too short and is left as it is.
        QCOMPARE(maskProfilePhone(QStringLiteral("+8613812345678")), QStringLiteral("+86****2345678"));
        QCOMPARE(maskProfilePhone(QString()), QString());
    }

    void headerAndSmsButtons()
    {
        makePage();
        QCOMPARE(text(m_page, QStringLiteral("profileUserLine")), QStringLiteral("张敏  ·  138****5678  ·  未选择门店"));
        // Without a shop both buttons are off. The log needs only a shop; the settings also need
        // the admin role, as the clerk and admin steps below show.
        QVERIFY(!button("smsLogButton")->isEnabled());
        QVERIFY(!button("smsSettingsButton")->isEnabled());
        // The page follows the shop by itself, with no refresh() call; a change to m_user needs
        // one.
        m_shop->set(shopNamed(QStringLiteral("霁禾一店"), false));
        QCOMPARE(text(m_page, QStringLiteral("profileUserLine")), QStringLiteral("张敏  ·  138****5678  ·  霁禾一店"));
        QVERIFY(button("smsLogButton")->isEnabled());
        QVERIFY(!button("smsSettingsButton")->isEnabled());
        QTest::mouseClick(button("smsLogButton"), Qt::LeftButton);
        QCOMPARE(m_calls, QStringList{QStringLiteral("smsLog")});
        m_user->role = QStringLiteral("admin");
        m_user->phone.clear();
        m_page->refresh();
        QVERIFY(button("smsSettingsButton")->isEnabled());
        QTest::mouseClick(button("smsSettingsButton"), Qt::LeftButton);
        QCOMPARE(m_calls.last(), QStringLiteral("smsSettings"));
        // An empty phone drops out together with its separator, leaving two parts rather than a
        // gap.
        QCOMPARE(text(m_page, QStringLiteral("profileUserLine")), QStringLiteral("张敏  ·  霁禾一店"));
        m_user.reset();
        m_page->refresh();
        QVERIFY(text(m_page, QStringLiteral("profileUserLine")).startsWith(QStringLiteral("未知用户")));
        // The shop is still set, so it is the missing user that turns the settings button off.
        QVERIFY(!button("smsSettingsButton")->isEnabled());
    }

    void chipsActOnlyWhenNotSelected()
    {
        makePage();
        QVERIFY(!button("elderChipOn")->property("selected").toBool());
        QVERIFY(button("elderChipOff")->property("selected").toBool());
        QTest::mouseClick(button("elderChipOff"), Qt::LeftButton); // selected: nothing
        QVERIFY(!m_elder->value());
        QTest::mouseClick(button("elderChipOn"), Qt::LeftButton);
        QVERIFY(m_elder->value());
        QCOMPARE(KVStore::instance().getString(QString::fromLatin1(kElderModeKey)), std::optional<QString>(QStringLiteral("1")));
        QVERIFY(button("elderChipOn")->property("selected").toBool());
        // A second click on the chosen chip must not switch it back: the chips set a value, they
        // do not toggle.
        QTest::mouseClick(button("elderChipOn"), Qt::LeftButton);
        QVERIFY(m_elder->value());
        QTest::mouseClick(button("elderChipOff"), Qt::LeftButton);
        QVERIFY(!m_elder->value());
        QCOMPARE(KVStore::instance().getString(QString::fromLatin1(kElderModeKey)), std::optional<QString>(QStringLiteral("0")));

        // Dynamic sorting starts out on, the opposite of elder mode, so the first click goes to
        // the chip that is already selected.
        QCOMPARE(text(m_page, QStringLiteral("sortRowSubtitle")), QStringLiteral("已开启，按点击频次自动排序"));
        QTest::mouseClick(button("sortChipOn"), Qt::LeftButton);
        QVERIFY(m_sort->value());
        QTest::mouseClick(button("sortChipOff"), Qt::LeftButton);
        QVERIFY(!m_sort->value());
        QCOMPARE(KVStore::instance().getString(QString::fromLatin1(kCollectDynamicSortKey)), std::optional<QString>(QStringLiteral("0")));
        QCOMPARE(text(m_page, QStringLiteral("sortRowSubtitle")), QStringLiteral("已关闭，按系统固定顺序显示"));
    }

    void aFailedFlagWriteKeepsTheNewValue()
    {
        makePage();
        // With no store installed the flag cannot be saved, so the value checked below comes from
        // the notifier's memory alone.
        KVStore::installForTesting(nullptr);
        QTest::mouseClick(button("elderChipOn"), Qt::LeftButton);
        QVERIFY(m_elder->value());
        // The later tests read through KVStore::instance(), so a store has to be put back.
        KVStore::installForTesting(BoxKVStore::open(m_home->documents()));
    }

    void moneyCardForForeignShopsOnly()
    {
        makePage();
        auto *heading = m_page->findChild<QLabel *>(QStringLiteral("section:金额显示设置"));
        QWidget *money = m_page->findChild<QWidget *>(QStringLiteral("moneyCard"));
        QVERIFY(heading && money);
        // Only the card depends on the shop; the section heading is there even with no shop
        // chosen.
        QVERIFY(heading->isVisible());
        QVERIFY(!money->isVisible());
        m_shop->set(shopNamed(QStringLiteral("国内店"), false));
        QVERIFY(!money->isVisible());
        m_shop->set(shopNamed(QStringLiteral("Luanda"), true));
        QVERIFY(money->isVisible());

        auto *prefix = m_page->findChild<CurrencyAffixField *>(QStringLiteral("prefixField"));
        // An empty field is a valid entry: saving it clears the prefix and has its own toast.
        prefix->input()->setText(QString());
        QTest::mouseClick(prefix->saveButton(), Qt::LeftButton);
        QCOMPARE(m_overlay->currentToastText(), QStringLiteral("已清除货币前缀"));
        QCOMPARE(MoneyDisplaySettings::current().currencyPrefix, QString());
        auto *suffix = m_page->findChild<CurrencyAffixField *>(QStringLiteral("suffixField"));
        suffix->input()->setText(QStringLiteral("kz"));
        QTest::mouseClick(suffix->saveButton(), Qt::LeftButton);
        QCOMPARE(m_overlay->currentToastText(), QStringLiteral("货币后缀已设为 kz"));
        QCOMPARE(MoneyDisplaySettings::current().currencySuffix, QStringLiteral("kz"));
        auto *thousands = m_page->findChild<QCheckBox *>(QStringLiteral("thousandsSwitch"));
        // A check box reacts only over its indicator and label, and it may be wider than they are,
        // so the click goes near the left edge instead of the centre.
        QTest::mouseClick(thousands, Qt::LeftButton, {}, QPoint(5, thousands->height() / 2));
        QVERIFY(MoneyDisplaySettings::current().thousandSeparatorEnabled);
        QCOMPARE(text(m_page, QStringLiteral("thousandsRowSubtitle")), QStringLiteral("已开启，金额显示为 1,000,000.00 格式"));
        MoneyDisplaySettings::current().isForeignShop = true; // as the shop binding sets it
        // Shows the saved settings working together: thousands separators, no prefix, and the
        // suffix set off by a space.
        QCOMPARE(formatMoney(1234567), QStringLiteral("1,234,567.00 kz"));
    }

    void rowsStartTheirActions()
    {
        makePage();
        // An empty version shows as dots until a refresh finds one.
        QCOMPARE(text(m_page, QStringLiteral("checkUpdateRowSubtitle")), QStringLiteral("当前版本 v..."));
        m_version = QStringLiteral("2.3.1");
        m_page->refresh();
        QCOMPARE(text(m_page, QStringLiteral("checkUpdateRowSubtitle")), QStringLiteral("当前版本 v2.3.1"));
        tapRow("checkUpdateRow");
        tapRow("reinstallRow");
        QCOMPARE(m_calls, (QStringList{QStringLiteral("update"), QStringLiteral("reinstall")}));
        QCOMPARE(text(m_page, QStringLiteral("reinstallRowSubtitle")), QStringLiteral("自动检测并打开安装包，覆盖安装以获取最新功能"));
        tapRow("changePasswordRow");
        // The dialog opens after the click has returned, hence the wait; topDialog() is used only
        // once it is shown.
        QTRY_VERIFY(m_overlay->isShown(QStringLiteral("changePasswordDialog")));
        QWidget *frame = m_overlay->topDialog();
        // The margins belong to the frame that the page adds, since the label inside brings no
        // such layout.
        QCOMPARE(frame->layout()->contentsMargins(), QMargins(40, 24, 40, 24));
        m_overlay->dismissByTag(QStringLiteral("changePasswordDialog"));
    }

    void logoutOnlyAfterConfirmation()
    {
        makePage();
        // A preset answer settles the next question without showing its dialog, and the question's
        // tag is recorded.
        m_overlay->presetAnswer(false);
        tapRow("logoutRow");
        // Waiting for the tag proves that the question was asked. Without it, the check that
        // logout did not run could pass simply because nothing had happened yet.
        QTRY_COMPARE(m_overlay->answeredTags().size(), size_t(1));
        QCOMPARE(m_overlay->answeredTags().back(), QStringLiteral("logoutConfirm"));
        QVERIFY(!m_calls.contains(QStringLiteral("logout")));
        m_overlay->presetAnswer(std::nullopt); // closed without a button
        tapRow("logoutRow");
        QTRY_COMPARE(m_overlay->answeredTags().size(), size_t(2));
        QVERIFY(!m_calls.contains(QStringLiteral("logout")));
        m_overlay->presetAnswer(true);
        tapRow("logoutRow");
        QTRY_VERIFY(m_calls.contains(QStringLiteral("logout")));
        // The real dialog's words.
        QCoro::Task<bool> asking = m_page->showLogoutConfirm();
        // The preset was used up by the question before, so this one appears as a real dialog.
        QTRY_VERIFY(m_overlay->isShown(QStringLiteral("logoutConfirm")));
        QCOMPARE(text(m_overlay->topDialog(), QStringLiteral("confirmTitle")), QStringLiteral("退出登录"));
        QCOMPARE(text(m_overlay->topDialog(), QStringLiteral("confirmText")),
                 QStringLiteral("将退出当前账号并返回登录页，本机打印机与界面等本地配置会保留，是否继续？"));
        QCOMPARE(m_overlay->topDialog()->findChild<QPushButton *>(QStringLiteral("confirmOk"))->text(), QStringLiteral("确认退出"));
        // Closes the question so that the waiting coroutine does not outlast the page.
        m_overlay->dismissOverlay();
    }

    void gpuTestWritesTheMarkerAndRestarts()
    {
        makePage();
        // The mode is read from the file asynchronously and is empty until then. With no file, it
        // is software.
        QTRY_COMPARE(tile()->mode(), std::optional<GpuConfigMode>(GpuConfigMode::software));
        QCOMPARE(tile()->subtitle()->text(), QStringLiteral("当前使用 CPU 软件渲染（兼容性最好）"));
        QVERIFY(tile()->testButton()->isVisible());
        QVERIFY(!tile()->disableButton()->isVisible());
        QTest::mouseClick(tile()->testButton(), Qt::LeftButton);
        // Closing comes last, after the marker is written and the new process started, so once it
        // is logged the file and the restart can be compared without further waiting.
        QTRY_COMPARE(m_calls, QStringList{QStringLiteral("close")});
        QCOMPARE(readFile(gpuConfPath()), QByteArray("gpu_test"));
        // The new process is handed the id of this one.
        QCOMPARE(m_restarts, QStringList{QStringLiteral("--gpu-test|pid=%1").arg(QCoreApplication::applicationPid())});
        QCOMPARE(m_overlay->currentToastText(), QStringLiteral("正在重启并测试 GPU 加速..."));
    }

    // A Linux desktop has no LOCALAPPDATA. The marker that "测试GPU加速" writes is the one that the
    // host of the restart (the real program, started with the tile's arguments) finds at its
    // start: it writes its lock beside it.
    void gpuTestWithoutLocalAppDataReachesTheHost()
    {
        // Has to live to the end of the test, because the started program uses the same folders.
        TempHome desktop(TempHome::LocalAppData::Unset);
        QVERIFY(!qEnvironmentVariableIsSet("LOCALAPPDATA"));
        // init has already reset the folder, but under the earlier environment; this makes the
        // page look it up again without the variable.
        resetGpuConfigDirForTesting();
        makePage();
        QTRY_COMPARE(tile()->mode(), std::optional<GpuConfigMode>(GpuConfigMode::software));
        QTest::mouseClick(tile()->testButton(), Qt::LeftButton);
        QTRY_COMPARE(m_restarts.size(), qsizetype(1));
        QCOMPARE(readFile(gpuConfPath()), QByteArray("gpu_test"));
        // Cuts the log entry at the bar, so "--gpu-test|pid=N" becomes "--gpu-test", the very
        // arguments handed to the real program below.
        const QString arguments = m_restarts.first().section(u'|', 0, 0);
        QCOMPARE(arguments, QStringLiteral("--gpu-test"));

        QProcess dravix;
        QProcessEnvironment env = desktop.environment();
        QVERIFY(!env.contains(QStringLiteral("LOCALAPPDATA")));
        // Lets the program start on a machine without a screen.
        env.insert(QStringLiteral("QT_QPA_PLATFORM"), QStringLiteral("offscreen"));
        // Points the program at this machine, so that the test run calls no real server.
        env.insert(QStringLiteral("DRAVIX_API_URL"), QStringLiteral("http://127.0.0.1:9"));
        dravix.setProcessEnvironment(env);
        // Declared before the guard: the guard's wait still delivers stderr into it.
        QByteArray err;
        // A failed check returns from the test early; the guard still ends the process and waits
        // for it, so that none is left running.
        const auto stop = qScopeGuard([&dravix] {
            dravix.kill();
            dravix.waitForFinished(10000);
        });
        connect(&dravix, &QProcess::readyReadStandardError, this, [&] { err += dravix.readAllStandardError(); });
        dravix.start(qEnvironmentVariable("DRAVIX_BUILD_DIR") + QStringLiteral("/dravix"), arguments.split(u' '));
        // Also stops when the program has exited, so an early crash does not use up the thirty
        // seconds. The next wait then looks for the exact line and, if it is missing, prints what
        // the program wrote.
        QTRY_VERIFY2_WITH_TIMEOUT(err.contains("[GPU]") || dravix.state() == QProcess::NotRunning, err.constData(), 30000);
        QTRY_VERIFY2_WITH_TIMEOUT(err.contains("[GPU] GPU test mode - hardware acceleration enabled"), err.constData(), 5000);
        // The lock shows that the program found the marker in the folder where the tile had put
        // it.
        QCOMPARE(readFile(gpuLockPath()), QByteArray("1"));
        QCOMPARE(gpuLockPath(), desktop.dataFolder() + QStringLiteral("/gpu.lock"));
    }

    void gpuModesFromTheFile_data()
    {
        QTest::addColumn<QByteArray>("content");
        QTest::addColumn<int>("mode");
        // Blanks and line ends around the word are ignored.
        QTest::newRow("gpu with spaces") << QByteArray(" gpu \n") << int(GpuConfigMode::gpu);
        QTest::newRow("test") << QByteArray("gpu_test") << int(GpuConfigMode::gpuTest);
        // The comparison respects case, and any word it does not know falls back to software
        // rendering, as a missing file does.
        QTest::newRow("other") << QByteArray("GPU") << int(GpuConfigMode::software);
    }

    void gpuModesFromTheFile()
    {
        QFETCH(QByteArray, content);
        QFETCH(int, mode);
        writeFile(gpuConfPath(), content);
        GpuConfig config;
        GpuConfigMode read = GpuConfigMode::software;
        // The references are good because config and read outlive the call. The result is compared
        // with no event loop in between, so this relies on the read finishing without suspending.
        [](GpuConfig &c, GpuConfigMode &out) -> QCoro::Task<> {
            QCoro::Task<GpuConfigMode> t = c.readGpuConfigMode();
            out = co_await std::move(t);
        }(config, read);
        QCOMPARE(int(read), mode);
        QCOMPARE(gpuConfigModeText(GpuConfigMode::gpuTest), QStringLiteral("GpuConfigMode.gpuTest"));
    }

    // A write that fails half-way (here: the process may not grow a file beyond 4 bytes) leaves
    // the setting that was there, whole.
    void aFailedGpuConfWriteKeepsTheOldFile()
    {
        QVERIFY(QDir().mkpath(gpuConfigDir()));
        // Written before the limit is set, and with three bytes it would fit under it anyway.
        writeFile(gpuConfPath(), "gpu");
        rlimit before{};
        QCOMPARE(::getrlimit(RLIMIT_FSIZE, &before), 0);
        // By default the signal for an oversized file ends the process. Ignored, it lets the write
        // return an error, which is the failure wanted here.
        const auto previousHandler = std::signal(SIGXFSZ, SIG_IGN);
        rlimit small = before;
        // Only the soft limit is lowered. The hard one stays, so the process may raise the soft
        // limit again without special rights.
        small.rlim_cur = 4;
        QCOMPARE(::setrlimit(RLIMIT_FSIZE, &small), 0);
        GpuConfig config;
        // Eight bytes against a limit of four. The limit holds for the whole process, so it is
        // lifted right after this call, before anything else has to write.
        QCoro::Task<> writing = config.startGpuTest(); // "gpu_test"; it ends without suspending
        ::setrlimit(RLIMIT_FSIZE, &before);
        std::signal(SIGXFSZ, previousHandler);
        QCOMPARE(readFile(gpuConfPath()), QByteArray("gpu"));
        // Hidden files and names that begin with gpu.conf are listed too, so a temporary file left
        // by the broken write would show up.
        QCOMPARE(QDir(gpuConfigDir()).entryList({QStringLiteral("gpu.conf*")}, QDir::Files | QDir::Hidden),
                 QStringList{QStringLiteral("gpu.conf")});
    }

    void gpuOffRemovesTheSettingAndRestarts()
    {
        // Has to be there before makePage, because the tile reads its mode as the page comes up.
        writeFile(gpuConfPath(), "gpu");
        writeFile(gpuLockPath(), "1");
        makePage();
        QTRY_COMPARE(tile()->mode(), std::optional<GpuConfigMode>(GpuConfigMode::gpu));
        QCOMPARE(tile()->subtitle()->text(), QStringLiteral("已开启 GPU 渲染（当前渲染方式）"));
        m_overlay->presetAnswer(false);
        QTest::mouseClick(tile()->disableButton(), Qt::LeftButton);
        QTRY_COMPARE(m_overlay->answeredTags().size(), size_t(1));
        QCOMPARE(m_overlay->answeredTags().back(), QStringLiteral("gpuDisableDialog"));
        // Declining leaves the setting untouched.
        QCOMPARE(readFile(gpuConfPath()), QByteArray("gpu"));
        m_overlay->presetAnswer(true);
        QTest::mouseClick(tile()->disableButton(), Qt::LeftButton);
        QTRY_COMPARE(m_calls, QStringList{QStringLiteral("close")});
        QVERIFY(!QFile::exists(gpuConfPath()));
        QVERIFY(QFile::exists(gpuLockPath())); // the lock is the host's business here
        QCOMPARE(tile()->mode(), std::optional<GpuConfigMode>(GpuConfigMode::software));
        // Nothing before the bar: the restart is an ordinary one, without the test argument.
        QCOMPARE(m_restarts, QStringList{QStringLiteral("|pid=%1").arg(QCoreApplication::applicationPid())});
    }

    void gpuTestRunAsksAndSettles_data()
    {
        QTest::addColumn<QString>("button");
        QTest::addColumn<QByteArray>("conf");
        QTest::addColumn<QString>("toast");
        QTest::newRow("confirm") << "gpuConfirmYes" << QByteArray("gpu") << "GPU 加速已确认，正在重启...";
        // Cancelling removes the file rather than writing another word, so the next start finds no
        // setting and uses software rendering.
        QTest::newRow("cancel") << "gpuConfirmNo" << QByteArray("<missing>") << "已取消，正在重启...";
    }

    void gpuTestRunAsksAndSettles()
    {
        QFETCH(QString, button);
        QFETCH(QByteArray, conf);
        QFETCH(QString, toast);
        writeFile(gpuConfPath(), "gpu_test");
        writeFile(gpuLockPath(), "1");
        makePage();
        // Nobody clicks for this dialog: the page asks by itself when it finds the test marker in
        // the file.
        QTRY_VERIFY(m_overlay->isShown(QStringLiteral("gpuConfirmDialog")));
        QCOMPARE(tile()->subtitle()->text(), QStringLiteral("GPU 测试中，请确认对话框..."));
        // While the question is open the tile offers neither button, so no second change can
        // start.
        QVERIFY(!tile()->testButton()->isVisible() && !tile()->disableButton()->isVisible());
        QWidget *dialog = m_overlay->topDialog();
        QCOMPARE(text(dialog, QStringLiteral("gpuConfirmTitle")), QStringLiteral("✔ GPU 加速测试成功"));
        // Not dismissed by Escape.
        QTest::keyClick(dialog, Qt::Key_Escape);
        QVERIFY(m_overlay->isShown(QStringLiteral("gpuConfirmDialog")));
        QTest::mouseClick(dialog->findChild<QPushButton *>(button), Qt::LeftButton);
        QTRY_COMPARE(m_calls, QStringList{QStringLiteral("close")});
        QCOMPARE(readFile(gpuConfPath()), conf);
        // Both answers remove the lock, unlike switching GPU rendering off, which leaves it.
        QVERIFY(!QFile::exists(gpuLockPath()));
        QCOMPARE(m_overlay->currentToastText(), toast);
        QCOMPARE(m_restarts.size(), 1);
        // Without arguments the next start is a normal one and not another test run.
        QVERIFY(m_restarts.first().startsWith(u'|'));
    }

    void aFailedRestartKeepsTheProcessAndShowsTheMode()
    {
        writeFile(gpuConfPath(), "gpu_test");
        m_restartFails = true;
        makePage();
        QTRY_VERIFY(m_overlay->isShown(QStringLiteral("gpuConfirmDialog")));
        QTest::mouseClick(m_overlay->topDialog()->findChild<QPushButton *>(QStringLiteral("gpuConfirmYes")), Qt::LeftButton);
        // The confirmation was saved before the restart was tried, so the tile moves on to gpu
        // although the restart failed.
        QTRY_COMPARE(tile()->mode(), std::optional<GpuConfigMode>(GpuConfigMode::gpu));
        // The application is asked to close only after a new process has started; otherwise the
        // user would be left with none.
        QVERIFY(m_calls.isEmpty());
    }

    void customerDisplayOpensFromItsRowAndFollowsMessages()
    {
        // The host's way of making a second top-level window of this process.
        QPointer<TestWindow> window;
        // Runs the real entry code of a second window inside this process. The list holds the
        // marker word, the window id and the launch arguments as one string.
        MultiWindow::instance().setWindowFactory([&window](qint64 id, const QString &args) -> QWidget * {
            auto *w = new TestWindow({QStringLiteral("multi_window"), QString::number(id), args});
            appSecondaryWindowMain(*w);
            // A QPointer turns null when the window is deleted, so the test can safely hold it
            // past that point.
            window = w;
            return w;
        });
        makePage();
        m_shop->set(shopNamed(QStringLiteral("霁禾旗舰店"), false));
        tapRow("customerDisplayRow");
        // The toast comes at the end of the launch, so the window and the handle can be checked
        // directly after it.
        QTRY_COMPARE(m_overlay->currentToastText(), QStringLiteral("客显屏已启动"));
        QVERIFY(!m_overlay->isLoadingShown());
        QVERIFY(window);
        QVERIFY(window->isVisible());
        QVERIFY(m_display->handle());
        auto *app = window->findChild<CustomerDisplayApp *>();
        QVERIFY(app);
        QCOMPARE_JSON(app->arguments()["current_brand"], Json({{"name", "霁禾洗衣"}}));
        QTRY_VERIFY(window->wm.fullScreen); // placed on the chosen screen
        QCOMPARE(text(window, QStringLiteral("brandTitle")), QStringLiteral("霁禾洗衣"));

        // The two passwords are put in on purpose; the checks on the held data look for them.
        Json card = Json::parse(R"({"name":"钻石卡","funds":100,"bonus_funds":20,"discount":0.85,"number":"6200 8801 2345",
            "password":"246810","payment_password":"1357","client":{"name":"王芳","phone":"138****5678"}})");
        Json items = Json::parse(R"([
            {"name":"羊毛大衣","priceType":"精洗","quantity":1,"color":"驼色","details":"起球","parts":"腰带","effects":"去渍","tagAmount":88,"discount":8.8,"actualAmount":79.2},
            {"name":"衬衫","priceType":"标准","quantity":2,"color":"白色","details":"","parts":"","effects":"","tagAmount":40,"discount":4,"actualAmount":36},
            {"name":"西裤","priceType":"标准","color":"黑色","tagAmount":25,"discount":0,"actualAmount":25,"is_free_times":true}])");
        Json collect = Json::object();
        collect["type"] = "collect";
        collect["selectedCard"] = card;
        collect["items"] = items;
        sendDisplayMessage(*m_display, collect);
        // The items come to 79.20 + 36 + 25 = 140.20 and the card holds 100 + 20 = 120, so 20.20
        // is left to pay in cash.
        QTRY_COMPARE(text(window, QStringLiteral("cashToPay")), QStringLiteral("20.20"));
        QCOMPARE(text(window, QStringLiteral("cardDeduction")), QStringLiteral("-120.00"));
        // 1 + 2 + 1: the trousers have no quantity and count as one piece.
        QCOMPARE(text(window, QStringLiteral("totalPieces")), QStringLiteral("4 件"));
        // Counts the items marked is_free_times, here the trousers alone.
        QCOMPARE(text(window, QStringLiteral("totalUses")), QStringLiteral("1 次"));
        // A factor of 0.85 is written in tenths, as 8.5.
        QCOMPARE(text(window, QStringLiteral("displayDiscountTag")), QStringLiteral("8.5折"));
        QVERIFY(window->findChild<QWidget *>(QStringLiteral("displayCardPanel"))->property("premium").toBool());
        // Searches everything the view holds, not only what it shows. Looking for "password" also
        // catches payment_password, and the two values are searched for in case they were kept
        // under another name.
        const std::string held = app->view()->data().dump();
        QVERIFY(held.find("password") == std::string::npos);
        QVERIFY(held.find("246810") == std::string::npos && held.find("1357") == std::string::npos);
        // The message named no shop, so this one was kept from the launch.
        QCOMPARE_JSON(app->view()->data()["current_shop"]["name"], Json("霁禾旗舰店"));
        saveScreenshot(window, QStringLiteral("customer_display_intake.png"));

        sendDisplayMessage(*m_display, Json::parse(R"({"type":"password","card":"金卡","card_name":"金卡","remark":"充1000送200"})"));
        QTRY_COMPARE(text(window, QStringLiteral("passwordCardLine")), QStringLiteral("正在办理: 金卡"));
        QCOMPARE(text(window, QStringLiteral("passwordRemarkLine")), QStringLiteral("(充1000送200)"));
        saveScreenshot(window, QStringLiteral("customer_display_password.png"));

        sendDisplayMessage(*m_display, Json::parse(R"({"type":"welcome"})"));
        // Polled, because the password screen has to give way to the welcome screen first.
        QTRY_VERIFY(window->findChild<QLabel *>(QStringLiteral("brandTitle")));
        // The brand of the launch stays on the welcome screen.
        QCOMPARE(text(window, QStringLiteral("brandTitle")), QStringLiteral("霁禾洗衣"));
        saveScreenshot(window, QStringLiteral("customer_display_welcome.png"));

        // The customer closes the window: the next message drops the handle.
        delete window.data();
        // The window is already gone, so the spy counts just the failure of the next message.
        QSignalSpy failed(m_display.get(), &CustomerDisplay::sendFailed);
        sendDisplayMessage(*m_display, Json::parse(R"({"type":"welcome"})"));
        QTRY_COMPARE(failed.size(), 1);
        // An empty handle means that no display is open, so the failed send leaves no stale window
        // id behind.
        QCOMPARE(m_display->handle(), std::nullopt);
    }

    void screenshotOfThePage()
    {
        makePage();
        m_version = QStringLiteral("2.3.1");
        m_shop->set(shopNamed(QStringLiteral("Luanda 霁禾店"), true));
        // Waits for the GPU row to know its mode, so that the picture does not depend on timing.
        QTRY_VERIFY(tile()->mode().has_value());
        // A foreign shop adds the money card, and the extra height makes room for the longer page.
        m_host->resize(1024, 1180);
        saveScreenshot(m_host.get(), QStringLiteral("profile_page.png"));
        m_elder->setValue(true);
        saveScreenshot(m_host.get(), QStringLiteral("profile_page_large_font.png"));
    }
};

QTEST_MAIN(ProfilePageTest)
#include "test_profile_page.moc"
