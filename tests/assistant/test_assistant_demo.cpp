// The 助手 tab in the home screen after a real login on the development server: the shop's
// flag shows the tab, selecting it looks up the server's conversation, and a scripted
// conversation runs from an instruction through a reply choice and a draft to an order number,
// and a scanned order to its pick-up, with replies played on a fake host audio channel.
#include "app/app_scope.h"
#include "app/home_shell.h"
#include "app/home_shell_factory.h"
#include "assistant/assistant_chat_widgets.h"
#include "assistant/assistant_controller.h"
#include "assistant/assistant_input_bar.h"
#include "assistant/assistant_page.h"
#include "assistant/assistant_scope.h"
#include "assistant_fixture.h"
#include "core/local_database.h"
#include "server/auth_notifier.h"
#include "server/auth_state.h"
#include "server/current_shop_provider.h"
#include "testkit/recording_window_manager.h"
#include "testkit/screenshots.h"
#include "ui/overlay.h"
#include "ui/screen_adapt.h"

#include <QInputMethodEvent>
#include <QLineEdit>
#include <QProcess>
#include <QRegularExpression>
#include <QTest>
#include <QVBoxLayout>

// Starts a real server process, logs in against it once, then drives the home screen with
// synthetic typing and clicks while checking both the widgets and the controller state behind
// them. The fixture members are shared: setup fills them, the single test reads the scope and the
// fake host, and teardown drops the scope before stopping the server. Work that finishes
// asynchronously is awaited with retrying checks that keep the event loop turning. The
// conversation steps build on each other, since the order number produced by the first
// confirmation is the input of the scan.
class TestAssistantDemo : public QObject {
    Q_OBJECT
    std::unique_ptr<TempHome> m_home;
    // Handed to the assistant services as a raw pointer, so it has to outlive the scope; declaring
    // it earlier gives that order on destruction.
    std::unique_ptr<KVStore> m_store;
    QProcess m_devServer;
    std::unique_ptr<FakeAudioHost> m_host;
    std::unique_ptr<AppScope> m_scope;

private slots:
    // Qt Test runs this once before the test slots and skips them if a check here fails.
    void initTestCase()
    {
        m_home = std::make_unique<TempHome>();
        m_store = BoxKVStore::open(m_home->documents());
        const QString program = qEnvironmentVariable("DEVSERVER");
        QVERIFY2(QFileInfo::exists(program), "DEVSERVER must name the development server");
        // Port 0 asks for any free port, so the real address has to be read from the banner.
        m_devServer.start(program, {QStringLiteral("--port"), QStringLiteral("0")});
        QVERIFY(m_devServer.waitForStarted());
        QRegularExpressionMatch match;
        const QRegularExpression banner(QStringLiteral("devserver: (\\S+) \\(login (\\S+) / (\\S+)\\)"));
        // Peeking leaves the output in the buffer, so a banner that arrives in pieces is matched
        // again from its start on the next try. Groups 1, 2 and 3 are the base address, the login
        // phone and the password.
        QTRY_VERIFY_WITH_TIMEOUT((match = banner.match(QString::fromUtf8(m_devServer.peek(4096)))).hasMatch(), 10000);

        m_host = std::make_unique<FakeAudioHost>();
        m_scope = std::make_unique<AppScope>();
        m_scope->setDatabase(LocalDatabase::open(m_home->root() + QStringLiteral("/db")));
        AppScope *scope = m_scope.get();
        m_scope->session = std::make_shared<SessionServices>(SessionServices::Options{
            .database = [scope]() -> LocalDatabase & { return scope->database(); },
            .apiBaseUrl = match.captured(1),
            .diagnosticsFolder = m_home->root() + QStringLiteral("/logs"),
            .seal = {},
            .hooks = {}});
        SessionServices *session = m_scope->session.get();
        // The client is fetched through a callback on each request for it; the raw session pointer
        // stays valid while the scope holds the session.
        m_scope->assistant = std::make_shared<AssistantServices>(
            &m_host->messenger, [session]() -> ApiClient * { return &session->apiClient(); }, m_store.get());

        AuthNotifier &auth = m_scope->session->auth();
        bool done = false;
        // The coroutine reads its captures from this closure, so the closure is a named local that
        // stays alive while the login is suspended.
        auto login = [&, phone = match.captured(2), password = match.captured(3)]() -> QCoro::Task<> {
            auto loggingIn = auth.passwordLogin(phone, password, false);
            co_await loggingIn;
            // A login may end without a current shop; the first one is then selected. With an
            // empty shop list the coroutine still finishes, and the current-shop check after the
            // wait fails instead of timing out.
            if (!auth.state().hasCurrentShop() && !auth.state().shops.isEmpty()) {
                const std::optional<LoginResult> none;
                auto selecting = auth.selectShop(auth.state().shops.first().id, none);
                co_await selecting;
            }
            done = true;
        };
        auto task = login();
        QTRY_VERIFY_WITH_TIMEOUT(done, 15000);
        QVERIFY(auth.state().hasCurrentShop());
    }

    void cleanupTestCase()
    {
        // The scope goes first, while the server and the fake host its services use still exist.
        m_scope.reset();
        m_devServer.kill();
        m_devServer.waitForFinished();
    }

    void conversationInTheHomeScreen()
    {
        ScreenAdapt::instance().setScreenSize(QSize(1280, 800));
        RecordingWindowManager wm;
        QWidget root;
        root.resize(1280, 800);
        auto *layout = new QVBoxLayout(&root);
        layout->setContentsMargins(0, 0, 0, 0);
        Overlay::install(&root);
        auto *home = qobject_cast<HomeShell *>(createHomeShell(*m_scope, wm, &root));
        QVERIFY(home);
        layout->addWidget(home);
        root.show();
        QVERIFY(QTest::qWaitForWindowExposed(&root));

        // The demo shop has the assistant on: its tab follows the member desk.
        int index = -1;
        for (size_t i = 0; i < home->tabs().size(); ++i)
            if (home->tabs()[i].routeKey == QLatin1String("assistant"))
                index = static_cast<int>(i);
        // Zero is rejected as well as -1, because the tab at index - 1 is read below.
        QVERIFY(index > 0);
        QCOMPARE(home->tabs()[size_t(index)].label, QStringLiteral("助手 Assistant"));
        QCOMPARE(home->tabs()[size_t(index - 1)].routeKey, QStringLiteral("recharge"));
        home->onHomeTabSelected(index);
        AssistantController &controller = m_scope->assistant->controller();
        QTRY_VERIFY(home->findChild<AssistantPage *>());
        AssistantPage *page = home->findChild<AssistantPage *>();
        QTRY_VERIFY(page->isVisible());
        // Typing starts only after the conversation lookup has ended, so its result cannot arrive
        // in the middle of the script.
        QTRY_VERIFY(!controller.sessionLoadInFlight());

        // Chinese text has no key codes to click, so it is committed as an input method would do
        // it, and Return then submits the field.
        const auto say = [&](const QString &text) {
            QInputMethodEvent commit;
            commit.setCommitString(text);
            QCoreApplication::sendEvent(page->inputBar()->field(), &commit);
            QTest::keyClick(page->inputBar()->field(), Qt::Key_Return);
        };
        const auto lastText = [&] { return controller.state().messages.back().text; };
        // Once the controller is idle, one more pass over the event queue lets pending widget
        // updates run before the next check.
        const auto waitIdle = [&] {
            QTRY_VERIFY_WITH_TIMEOUT(!controller.state().busy, 10000);
            QCoreApplication::processEvents();
        };

        say(QStringLiteral("收衣"));
        waitIdle();
        QCOMPARE(lastText(), QStringLiteral("好的，请问是哪位客户？"));
        QTRY_VERIFY(!page->findChildren<ChoiceChip *>().isEmpty());
        ChoiceChip *first = page->findChildren<ChoiceChip *>().first();
        QCOMPARE(first->choice().label, QStringLiteral("张女士（尾号 8821）"));
        QTest::mouseClick(first, Qt::LeftButton, {}, first->rect().center());
        waitIdle();
        QCOMPARE(controller.state().messages.back().kind, AssistantMessageKind::sheet);
        // The amount is compared as display text, so the trailing zero of 78.60 counts.
        QCOMPARE(controller.state().messages.back().payableText, QStringLiteral("78.60"));
        QTRY_VERIFY(page->findChild<ConfirmBar *>() && page->findChild<ConfirmBar *>()->isVisible());
        // Replies are read aloud through the host channel.
        QTRY_VERIFY_WITH_TIMEOUT(!m_host->playedBytes.isEmpty(), 10000);
        // RIFF is the opening tag of a WAV file, which shows that audio data and not an error body
        // reached the player.
        QVERIFY(m_host->playedBytes.last().startsWith("RIFF"));

        saveScreenshot(&root, QStringLiteral("assistant_home_demo.png"), 20);

        ConfirmBar *bar = page->findChild<ConfirmBar *>();
        QTest::mouseClick(bar, Qt::LeftButton);
        waitIdle();
        // Only the prefix is compared, as the digits after A01- come from the server.
        QVERIFY2(lastText().startsWith(QStringLiteral("已开单，共 2 件，应付 78.60 元。\n订单号：A01-")), qPrintable(lastText()));
        QVERIFY(!controller.state().confirmPending);

        // A scanned order is found and handed back with one confirmation.
        const QString order = lastText().section(QStringLiteral("订单号："), 1);
        auto scanned = controller.sendScannedCode(order);
        QTRY_VERIFY(!controller.state().busy);
        QCOMPARE(controller.state().confirmLabel, QStringLiteral("取完确认"));
        QTRY_VERIFY(page->findChild<ConfirmBar *>()->isVisible());
        QTest::mouseClick(page->findChild<ConfirmBar *>(), Qt::LeftButton);
        waitIdle();
        // The full text is compared, which proves that the scanned order itself was handed back.
        QCOMPARE(lastText(), QStringLiteral("订单 ") + order + QStringLiteral(" 已登记取衣。"));

        // Both conversations are in the history.
        auto history = controller.toggleSessionHistory();
        QTRY_VERIFY(controller.state().historyShown);
        // The count is exact: one conversation for the typed order and one for the scan. A new
        // step that opens another must raise it.
        QCOMPARE(controller.state().sessions.size(), size_t(2));
    }
};

QTEST_MAIN(TestAssistantDemo)
#include "test_assistant_demo.moc"
