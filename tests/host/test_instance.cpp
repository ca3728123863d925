// The Linux single-instance rule inside one process: the lock, the activation socket, and the
// folders both live in; plus the engine's environment bookkeeping.
#include "testkit/temp_home.h"

#include "engine_switches.h"
#include "platform/linux/activation_server.h"
#include "platform/linux/data_folder.h"
#include "platform/linux/instance_lock.h"

#include <QFile>
#include <QLocalSocket>
#include <QSignalSpy>
#include <QTest>

#include <map>

namespace {
// Keeps the variables in a map, so the tests neither read nor change the real environment of the
// process. A missing name and a name with an empty value stay distinct, as they do in a real
// environment.
class MapEnvironment : public EnvironmentAccess {
public:
    std::map<std::string, std::string> vars;
    std::optional<std::string> get(const std::string &name) const override
    {
        // Looks up with find() because operator[] would insert the missing name and is not
        // available in a const method.
        const auto it = vars.find(name);
        return it == vars.end() ? std::nullopt : std::optional(it->second);
    }
    void set(const std::string &name, const std::string &value) override { vars[name] = value; }
    void unset(const std::string &name) override { vars.erase(name); }
};

std::filesystem::path fsPath(const QString &p)
{
    return std::filesystem::path(p.toStdString());
}
} // namespace

// The tests work on temporary folders and in-memory environments of their own, so they can run in
// any order and beside a running dravix.
class TestInstance : public QObject {
    Q_OBJECT
private slots:
    void secondLockSeesTheFirst()
    {
        TempHome home;
        const auto folder = fsPath(home.runtimeDir());
        // Two lock objects in one process have to exclude each other just as two processes do. The
        // refused one holds nothing and can be used again: once the first has released, the same
        // object becomes the owner.
        InstanceLock first;
        InstanceLock second;
        QCOMPARE(first.acquire(folder), InstanceLock::Outcome::Owner);
        QCOMPARE(second.acquire(folder), InstanceLock::Outcome::AnotherRunning);
        QVERIFY(!second.held());
        first.release();
        QCOMPARE(second.acquire(folder), InstanceLock::Outcome::Owner);
    }

    void noUsableFolderCountsAsRunning()
    {
        InstanceLock lock;
        // Without a folder the lock cannot be proven free, so the answer is AnotherRunning and not
        // Owner. A path that names a plain file ends the same way.
        QCOMPARE(lock.acquire(std::nullopt), InstanceLock::Outcome::AnotherRunning);
        TempHome home;
        const QString file = home.writeFile(QStringLiteral("plain"), "x"); // a file, not a folder
        QCOMPARE(lock.acquire(fsPath(file)), InstanceLock::Outcome::AnotherRunning);
    }

    void activateRequestReachesTheRunningInstance()
    {
        TempHome home;
        const auto socket = InstanceLock::socketPath(fsPath(home.runtimeDir()));
        // A socket left behind by a crashed instance is replaced.
        home.writeFile(QStringLiteral("xdg/runtime/dravix.sock"), "stale");
        ActivationServer server;
        // The stale file sits at the very path that socketPath() returns, so listen() succeeds
        // only if it clears that path first.
        QVERIFY(server.listen(QString::fromStdString(socket.string())));
        QSignalSpy spy(&server, &ActivationServer::activateRequested);

        QVERIFY(SendActivateRequest(socket));
        // Server and sender share this thread, so the request is handled only when wait() runs the
        // event loop.
        QVERIFY(spy.wait(5000));
        QCOMPARE(spy.count(), 1);

        // Anything but the request line is ignored.
        QLocalSocket stranger;
        stranger.connectToServer(QString::fromStdString(socket.string()));
        QVERIFY(stranger.waitForConnected(2000));
        // Followed by a request in the same write: once that one has arrived, the line before it
        // has been read too.
        stranger.write(QByteArray("shutdown\n") + kActivateRequest);
        stranger.flush();
        // One signal from before plus one for the request makes 2; a "shutdown" line that counted
        // as well would make 3.
        QTRY_COMPARE(spy.count(), 2);
    }

    void nobodyListening()
    {
        TempHome home;
        // No server was started in this fresh home, so the call has to give up and return false.
        QVERIFY(!SendActivateRequest(InstanceLock::socketPath(fsPath(home.runtimeDir())), 2));
    }

    void dataFolderRule_data()
    {
        // QString() stands for a variable that is not set and "" for one set to nothing; isNull()
        // in the test tells them apart. The rows go down the precedence: LOCALAPPDATA, then
        // XDG_DATA_HOME, then HOME.
        QTest::addColumn<QString>("local");
        QTest::addColumn<QString>("xdg");
        QTest::addColumn<QString>("home");
        QTest::addColumn<QString>("expected");
        QTest::newRow("LOCALAPPDATA wins") << "/l" << "/x" << "/h" << "/l/com.quellark.dravix";
        QTest::newRow("empty LOCALAPPDATA") << "" << "/x" << "/h" << "/x/com.quellark.dravix";
        QTest::newRow("XDG data home") << QString() << "/x" << "/h" << "/x/com.quellark.dravix";
        // "rel" is not an absolute path, so it is passed over and the folder is built from HOME:
        // /h/.local/share.
        QTest::newRow("relative XDG ignored") << QString() << "rel" << "/h" << "/h/.local/share/com.quellark.dravix";
        QTest::newRow("home only") << QString() << QString() << "/h" << "/h/.local/share/com.quellark.dravix";
        QTest::newRow("nothing") << QString() << QString() << QString() << QString();
    }

    void dataFolderRule()
    {
        QFETCH(QString, local);
        QFETCH(QString, xdg);
        QFETCH(QString, home);
        QFETCH(QString, expected);
        MapEnvironment env;
        if (!local.isNull())
            env.set("LOCALAPPDATA", local.toStdString());
        if (!xdg.isNull())
            env.set("XDG_DATA_HOME", xdg.toStdString());
        if (!home.isNull())
            env.set("HOME", home.toStdString());
        const auto folder = LinuxDataFolder(env);
        // No folder at all becomes a null QString, which is what the "nothing" row expects.
        QCOMPARE(folder ? QString::fromStdString(folder->string()) : QString(), expected);
    }

    // A dravix started from a software-rendering one must decide afresh.
    void engineEnvironmentIsGivenBack()
    {
        MapEnvironment env;
        env.set(kEngineSwitchCountVariable, "1");
        env.set("DRAVIX_ENGINE_SWITCH_1", "user=1");
        // Slot 1 is the user's and is set before the scope exists. The added switch takes slot 2,
        // and noteAddedSwitch() tells the scope which one it has to take back.
        EngineEnvironmentScope scope(env);
        scope.noteAddedSwitch(AddEngineSwitch(env, kSoftwareRenderingSwitch));
        QVERIFY(EngineSettingsFromSwitches(ReadEngineSwitches(env)).softwareRendering);
        ApplyEngineSettings(EngineSettings{true}, env);
        QCOMPARE(env.get(kSoftwareGlVariable).value_or(""), std::string("1"));
        scope.restoreSwitches();
        // The count goes from 2 back to 1 and slot 2 disappears, while slot 1 keeps its "user=1".
        QCOMPARE(env.get(kEngineSwitchCountVariable).value_or(""), std::string("1"));
        QVERIFY(!env.get("DRAVIX_ENGINE_SWITCH_2"));
        QCOMPARE(env.get("DRAVIX_ENGINE_SWITCH_1").value_or(""), std::string("user=1"));

        // The child: the rasteriser variable came from the host, so it goes; the user's stays.
        EngineEnvironmentScope child(env);
        child.dropInherited();
        QVERIFY(!env.get(kSoftwareGlVariable));
        MapEnvironment user;
        user.set(kSoftwareGlVariable, "1");
        // Here the variable was set without ApplyEngineSettings(), so it counts as the user's and
        // has to survive.
        EngineEnvironmentScope(user).dropInherited();
        QVERIFY(user.get(kSoftwareGlVariable));
        ApplyEngineSettings(EngineSettings{true}, user);
        // The variable was there already, so applying the settings adds no marker; with one, the
        // user's value would look like the host's.
        QVERIFY(!user.get(kSoftwareGlMarker));
        // The value after the equals sign counts: naming the switch does not turn it on.
        QVERIFY(!EngineSettingsFromSwitches({"enable-software-rendering=false"}).softwareRendering);
    }

    void fontsAreMatchedAsForChineseUnlessTheUserChose()
    {
        MapEnvironment env;
        // An empty environment gets zh-cn; a value that is already there, zh-tw below, is left
        // alone.
        PreferChineseFonts(env);
        QCOMPARE(env.get(kFontLanguageVariable).value_or(""), std::string("zh-cn"));
        MapEnvironment user;
        user.set(kFontLanguageVariable, "zh-tw");
        PreferChineseFonts(user);
        QCOMPARE(user.get(kFontLanguageVariable).value_or(""), std::string("zh-tw"));
    }
};

// Sockets, spies and waits need only an event loop, so no GUI application and no display are
// required.
QTEST_GUILESS_MAIN(TestInstance)
#include "test_instance.moc"
