// The built dravix, logged in over a temporary home and the fake server, ended each way a till
// ends: the window's close (the window manager's delete request), the rail's "关闭" (a real
// click), and the termination signals. Each run exits 0, leaves the database snapshot of this
// run behind and no crash log entry. It runs on a private X server of its own, so that the click
// reaches this window and no other.
//
// DRAVIX_CLOSE_TEST_WRAPPER (for example a valgrind command line) runs dravix under that program.
#include "testkit/fake_server.h"
#include "testkit/one_shop_login.h"
#include "testkit/temp_home.h"

#include "core/folders.h"
#include "core/kv_store.h"
#include "core/local_database.h"
#include "core/preferences_store.h"
#include "server/auth_notifier.h"
#include "server/token_seal.h"

#include "platform/linux/termination_signals.h"

#include <QCoro/QCoroTask>
#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QProcess>
#include <QSignalSpy>
#include <QTemporaryDir>
#include <QTest>

#include <xcb/xcb.h>

#include <sys/prctl.h>

#include <csignal>
#include <memory>
#include <optional>

namespace {

constexpr int kStepTimeoutMs = 60000;

int timeoutMs()
{
    // A memory checker slows every step down many times.
    return qEnvironmentVariableIsEmpty("DRAVIX_CLOSE_TEST_WRAPPER") ? kStepTimeoutMs : 10 * kStepTimeoutMs;
}

// A private X server; its display number comes back on its standard output.
class PrivateDisplay {
public:
    PrivateDisplay()
    {
        m_server.start(QStringLiteral("Xvfb"), {QStringLiteral("-displayfd"), QStringLiteral("1"), QStringLiteral("-screen"),
                                                QStringLiteral("0"), QStringLiteral("1280x900x24"), QStringLiteral("-nolisten"),
                                                QStringLiteral("tcp")});
        if (!m_server.waitForStarted(10000))
            return;
        QByteArray out;
        for (int i = 0; i < 100 && !out.contains('\n'); ++i) {
            m_server.waitForReadyRead(100);
            out += m_server.readAllStandardOutput();
        }
        if (out.contains('\n'))
            m_name = QStringLiteral(":") + QString::fromLatin1(out.trimmed());
    }
    ~PrivateDisplay()
    {
        m_server.terminate();
        m_server.waitForFinished(5000);
    }
    const QString &name() const { return m_name; }

private:
    QProcess m_server;
    QString m_name;
};

// An installation of its own for each run: the program copied, its library and assets linked,
// so that its crash log (beside the program) is this run's alone.
std::optional<QString> installCopy(const QString &folder)
{
    const QString build = qEnvironmentVariable("DRAVIX_BUILD_DIR");
    const QString program = folder + QStringLiteral("/dravix");
    if (!QFile::copy(build + QStringLiteral("/dravix"), program)
        || !QFile::setPermissions(program, QFile::permissions(build + QStringLiteral("/dravix"))))
        return std::nullopt;
    for (const char *name : {"libapp.so", "assets"})
        if (!QFile::link(build + QLatin1Char('/') + QLatin1String(name), folder + QLatin1Char('/') + QLatin1String(name)))
            return std::nullopt;
    return program;
}

QCoro::Task<bool> logIn(AuthNotifier &auth)
{
    const bool ok = co_await auth.passwordLogin(QStringLiteral("13800000000"), QStringLiteral("secret"), true);
    co_return ok && auth.state().hasCurrentShop();
}

// A cashier logged in with "记住我" in this home: the next start restores the session.
bool rememberLogin(const TempHome &home, const FakeServer &server)
{
    QDir().mkpath(home.documents());
    KVStore::installForTesting(BoxKVStore::open(home.documents()));
    bool loggedIn = false;
    {
        std::unique_ptr<LocalDatabase> db = LocalDatabase::open(applicationSupportPath());
        SessionServices::Options options;
        LocalDatabase *open = db.get();
        options.database = [open]() -> LocalDatabase & { return *open; };
        options.apiBaseUrl = server.apiBase();
        options.seal = defaultTokenSeal();
        options.hooks.deviceId = [] { return QStringLiteral("dev-1"); };
        SessionServices session(std::move(options));
        loggedIn = QCoro::waitFor(logIn(session.auth()));
        db->close();
    }
    KVStore::resetForTesting();
    PreferencesStore::resetShared();
    return loggedIn;
}

QString snapshotPath()
{
    return applicationSupportPath() + QLatin1Char('/') + QLatin1String(kDatabaseFileName) + QStringLiteral(".bak");
}

// The first visible window of the process on the display, as xdotool finds it.
QString windowOf(const QProcessEnvironment &env, qint64 pid)
{
    QProcess search;
    search.setProcessEnvironment(env);
    search.start(QStringLiteral("xdotool"), {QStringLiteral("search"), QStringLiteral("--onlyvisible"), QStringLiteral("--pid"),
                                             QString::number(pid)});
    search.waitForFinished(10000);
    const QStringList ids = QString::fromLatin1(search.readAllStandardOutput()).split(u'\n', Qt::SkipEmptyParts);
    return ids.isEmpty() ? QString() : ids.first();
}

QSize sizeOf(const QProcessEnvironment &env, const QString &window)
{
    QProcess geometry;
    geometry.setProcessEnvironment(env);
    geometry.start(QStringLiteral("xdotool"), {QStringLiteral("getwindowgeometry"), QStringLiteral("--shell"), window});
    geometry.waitForFinished(10000);
    int width = 0, height = 0;
    for (const QString &line : QString::fromLatin1(geometry.readAllStandardOutput()).split(u'\n')) {
        if (line.startsWith(QStringLiteral("WIDTH=")))
            width = line.mid(6).toInt();
        if (line.startsWith(QStringLiteral("HEIGHT=")))
            height = line.mid(7).toInt();
    }
    return QSize(width, height);
}

bool xdotool(const QProcessEnvironment &env, const QStringList &args)
{
    QProcess tool;
    tool.setProcessEnvironment(env);
    tool.start(QStringLiteral("xdotool"), args);
    return tool.waitForFinished(10000) && tool.exitCode() == 0;
}

// What a window manager sends when the user closes the window: WM_DELETE_WINDOW.
bool sendDeleteRequest(const QString &display, const QString &window)
{
    xcb_connection_t *c = xcb_connect(display.toLatin1().constData(), nullptr);
    if (!c || xcb_connection_has_error(c))
        return false;
    auto atom = [c](const char *name) {
        xcb_intern_atom_reply_t *reply =
            xcb_intern_atom_reply(c, xcb_intern_atom(c, 0, static_cast<uint16_t>(qstrlen(name)), name), nullptr);
        const xcb_atom_t a = reply ? reply->atom : xcb_atom_t(XCB_ATOM_NONE);
        free(reply);
        return a;
    };
    xcb_client_message_event_t event = {};
    event.response_type = XCB_CLIENT_MESSAGE;
    event.format = 32;
    event.window = window.toUInt();
    event.type = atom("WM_PROTOCOLS");
    event.data.data32[0] = atom("WM_DELETE_WINDOW");
    event.data.data32[1] = XCB_CURRENT_TIME;
    xcb_send_event(c, 0, event.window, XCB_EVENT_MASK_NO_EVENT, reinterpret_cast<const char *>(&event));
    // A round trip before hanging up: a server that sees the connection close may drop the
    // requests it has not read yet, the event among them.
    xcb_get_input_focus_reply_t *sync = xcb_get_input_focus_reply(c, xcb_get_input_focus(c), nullptr);
    const bool ok = sync != nullptr;
    free(sync);
    xcb_disconnect(c);
    return ok;
}

enum class Ending { WindowClose, RailClose, Signal };

} // namespace

Q_DECLARE_METATYPE(Ending)

class TestHostClose : public QObject {
    Q_OBJECT
private slots:
    void initTestCase()
    {
        QVERIFY(QFileInfo(qEnvironmentVariable("DRAVIX_BUILD_DIR") + QStringLiteral("/dravix")).isExecutable());
        m_display = std::make_unique<PrivateDisplay>();
        QVERIFY2(!m_display->name().isEmpty(), "Xvfb did not start");
    }

    void cleanupTestCase() { m_display.reset(); }

    void endsCleanly_data()
    {
        QTest::addColumn<Ending>("ending");
        QTest::addColumn<int>("signalNumber");
        QTest::newRow("window close") << Ending::WindowClose << 0;
        QTest::newRow("rail close") << Ending::RailClose << 0;
        QTest::newRow("SIGTERM") << Ending::Signal << int(SIGTERM);
        QTest::newRow("SIGINT") << Ending::Signal << int(SIGINT);
        QTest::newRow("SIGHUP") << Ending::Signal << int(SIGHUP);
    }

    void endsCleanly()
    {
        QFETCH(Ending, ending);
        QFETCH(int, signalNumber);
        TempHome home;
        FakeServer server;
        QVERIFY(server.listen());
        one_shop::serveLogin(server);
        QVERIFY(rememberLogin(home, server));
        QFile::remove(snapshotPath());
        server.clearRequests();

        QTemporaryDir install;
        const std::optional<QString> program = installCopy(install.path());
        QVERIFY(program);

        QProcessEnvironment env = home.environment();
        env.insert(QStringLiteral("DISPLAY"), m_display->name());
        env.insert(QStringLiteral("QT_QPA_PLATFORM"), QStringLiteral("xcb"));
        env.insert(QStringLiteral("DRAVIX_API_URL"), server.httpBase());
        QByteArray out; // outlives the process: its end still delivers output
        QProcess dravix;
        dravix.setProcessEnvironment(env);
        dravix.setProcessChannelMode(QProcess::ForwardedErrorChannel);
        connect(&dravix, &QProcess::readyReadStandardOutput, this, [&] { out += dravix.readAllStandardOutput(); });
        // Should this test die on the way (a time-out's abort), the program goes with it instead
        // of holding ctest's output pipe open.
        dravix.setChildProcessModifier([] { ::prctl(PR_SET_PDEATHSIG, SIGKILL); });
        QStringList wrapper = QProcess::splitCommand(qEnvironmentVariable("DRAVIX_CLOSE_TEST_WRAPPER"));
        if (wrapper.isEmpty()) {
            dravix.start(*program, {});
        } else {
            const QString checker = wrapper.takeFirst();
            dravix.start(checker, wrapper << *program);
        }
        const int timeout = timeoutMs();
        QVERIFY(dravix.waitForStarted(timeout));

        // Logged in again from the stored session: the renewed token is in use (so it is stored)
        // and the window shows.
        const auto renewedInUse = [&server] {
            for (const RecordedRequest &r : server.requests())
                if (r.header("authorization").contains("acc-run"))
                    return true;
            return false;
        };
        QTRY_VERIFY_WITH_TIMEOUT(renewedInUse(), timeout);
        QString window;
        QTRY_VERIFY_WITH_TIMEOUT(!(window = windowOf(env, dravix.processId())).isEmpty(), timeout);
        // The home shell is up once its rail's close tile answers a click; until then the click
        // lands on the start-up placeholder and changes nothing.
        switch (ending) {
        case Ending::WindowClose: {
            // One request is enough; should one still get lost on the way, it goes again while
            // the program runs on, as a cashier would click again, and the count is reported.
            int sent = 0;
            QElapsedTimer since;
            since.start();
            while (dravix.state() != QProcess::NotRunning && since.elapsed() < timeout) {
                if (sendDeleteRequest(m_display->name(), window))
                    ++sent;
                (void)QTest::qWaitFor([&] { return dravix.state() == QProcess::NotRunning; }, 5000); // or asks again
            }
            if (sent > 1)
                qWarning("the window took %d close requests", sent);
            break;
        }
        case Ending::RailClose: {
            // The tile sits at the foot of the rail: within the rail's width, near the bottom.
            QTRY_VERIFY_WITH_TIMEOUT(dravix.state() == QProcess::NotRunning || [&] {
                const QSize size = sizeOf(env, window);
                xdotool(env, {QStringLiteral("mousemove"), QStringLiteral("--window"), window, QStringLiteral("110"),
                              QString::number(size.height() - 26), QStringLiteral("click"), QStringLiteral("1")});
                return dravix.waitForFinished(2000);
            }(), timeout);
            break;
        }
        case Ending::Signal:
            QVERIFY(::kill(static_cast<pid_t>(dravix.processId()), signalNumber) == 0);
            break;
        }
        // The test's loop runs while the program closes, so that the fake server still answers.
        QTRY_VERIFY2_WITH_TIMEOUT(dravix.state() == QProcess::NotRunning, qPrintable(QString::fromUtf8(out.right(3000))),
                                  timeout);
        QCOMPARE(dravix.exitStatus(), QProcess::NormalExit);
        QCOMPARE(dravix.exitCode(), 0);

        // The close path wrote the snapshot, with the token pair of this run in it.
        QFile snapshot(snapshotPath());
        QVERIFY2(snapshot.open(QIODevice::ReadOnly), qPrintable(snapshotPath()));
        QVERIFY(snapshot.readAll().contains("ref-of-this-run"));
        QVERIFY2(!QFileInfo::exists(install.path() + QStringLiteral("/crash.log")),
                 qPrintable(QString::fromUtf8(out.right(2000))));
    }

    // The handler only writes to the pipe; the number arrives in the event loop, and the process
    // goes on running.
    void termSignalsArriveInTheLoop()
    {
        TerminationSignals watcher;
        QVERIFY(watcher.installed());
        QSignalSpy received(&watcher, &TerminationSignals::received);
        for (int number : {SIGTERM, SIGINT, SIGHUP})
            QVERIFY(::raise(number) == 0);
        QTRY_COMPARE(received.count(), 3);
        QCOMPARE(received.at(0).at(0).toInt(), int(SIGTERM));
        QCOMPARE(received.at(2).at(0).toInt(), int(SIGHUP));
    }

private:
    std::unique_ptr<PrivateDisplay> m_display;
};

QTEST_GUILESS_MAIN(TestHostClose)
#include "test_host_close.moc"
