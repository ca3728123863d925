// The built dravix as a process: a second ordinary start brings the first to the front and
// exits 0; a "--gpu-test" start runs beside it; the rendering files are acted on before the
// application starts; no display means exit code 1 with the lock free again. Each start gets a
// temporary home and talks to a fake server instead of the chain's.
#include "testkit/fake_server.h"
#include "testkit/temp_home.h"

#include "platform/linux/instance_lock.h"

#include <QDir>
#include <QFile>
#include <QProcess>
#include <QTest>

#include <memory>

namespace {

constexpr int kStartTimeoutMs = 30000;

QString dravixPath()
{
    return qEnvironmentVariable("DRAVIX_BUILD_DIR") + QStringLiteral("/dravix");
}

// One dravix process with its standard error collected as it arrives.
class Dravix {
public:
    Dravix(const QProcessEnvironment &env, const QStringList &args)
    {
        m_process.setProcessEnvironment(env);
        m_process.setProcessChannelMode(QProcess::SeparateChannels);
        QObject::connect(&m_process, &QProcess::readyReadStandardError,
                         [this] { m_stderr += m_process.readAllStandardError(); });
        QObject::connect(&m_process, &QProcess::readyReadStandardOutput,
                         [this] { m_stdout += m_process.readAllStandardOutput(); });
        m_process.start(dravixPath(), args);
    }
    ~Dravix()
    {
        if (m_process.state() != QProcess::NotRunning) {
            m_process.kill();
            m_process.waitForFinished(5000);
        }
    }
    QProcess &process() { return m_process; }
    QString errText() const { return QString::fromUtf8(m_stderr); }
    QString outText() const { return QString::fromUtf8(m_stdout); }
    bool running() const { return m_process.state() == QProcess::Running; }

private:
    QProcess m_process;
    QByteArray m_stderr;
    QByteArray m_stdout;
};

QProcessEnvironment environmentFor(const TempHome &home, const FakeServer &server)
{
    QProcessEnvironment env = home.environment();
    env.insert(QStringLiteral("QT_QPA_PLATFORM"), QStringLiteral("offscreen"));
    env.insert(QStringLiteral("DRAVIX_API_URL"), server.httpBase());
    return env;
}

void writeBytes(const QString &path, const QByteArray &bytes)
{
    QDir().mkpath(QFileInfo(path).absolutePath());
    QFile f(path);
    QVERIFY(f.open(QIODevice::WriteOnly | QIODevice::Truncate));
    f.write(bytes);
}

} // namespace

using fake::FakeServer;

class TestHostProcess : public QObject {
    Q_OBJECT
private slots:
    void initTestCase()
    {
        QVERIFY2(QFileInfo(dravixPath()).isExecutable(), qPrintable(dravixPath()));
    }

    void secondStartActivatesTheFirst()
    {
        TempHome home;
        FakeServer server;
        QVERIFY(server.listen());
        const QProcessEnvironment env = environmentFor(home, server);
        const QString socket = home.runtimeDir() + QStringLiteral("/dravix.sock");

        Dravix first(env, {});
        QTRY_VERIFY_WITH_TIMEOUT(QFileInfo::exists(socket), kStartTimeoutMs);
        // The line may still be on its way through the pipe when the socket appears.
        QTRY_VERIFY_WITH_TIMEOUT(first.errText().contains(QStringLiteral("[GPU] Hardware acceleration enabled (confirmed)")),
                                 kStartTimeoutMs);
        // The application is up and aimed at the fake server; without a stored session it
        // sends nothing before a cashier acts.
        QTRY_VERIFY_WITH_TIMEOUT(first.outText().contains(QStringLiteral("api=") + server.apiBase()),
                                 kStartTimeoutMs);

        Dravix second(env, {QStringLiteral("--some-argument")});
        QVERIFY(second.process().waitForFinished(kStartTimeoutMs));
        QCOMPARE(second.process().exitStatus(), QProcess::NormalExit);
        QCOMPARE(second.process().exitCode(), 0);
        QVERIFY(!second.errText().contains(QStringLiteral("[GPU]"))); // ended before rendering
        QTRY_VERIFY_WITH_TIMEOUT(first.errText().contains(QStringLiteral("[Instance] Brought to the front by a second start")),
                                 kStartTimeoutMs);
        QVERIFY(first.running());
        QVERIFY(server.requests().isEmpty());

        // A GPU-test restart does not wait for the lock: it gets as far as choosing the mode.
        Dravix gpuTest(env, {QStringLiteral("--gpu-test")});
        QTRY_VERIFY_WITH_TIMEOUT(gpuTest.errText().contains(QStringLiteral("[GPU] Hardware acceleration enabled (confirmed)")),
                                 kStartTimeoutMs);
        QVERIFY(first.running());
    }

    // Both rendering files as the previous, unconfirmed test run left them.
    void crashedGpuTestFallsBackToSoftware()
    {
        TempHome home;
        FakeServer server;
        QVERIFY(server.listen());
        const QString conf = home.dataFolder() + QStringLiteral("/gpu.conf");
        const QString lock = home.dataFolder() + QStringLiteral("/gpu.lock");
        writeBytes(conf, "gpu_test");
        writeBytes(lock, "1");

        Dravix dravix(environmentFor(home, server), {});
        const QString expected = QStringLiteral("[GPU] GPU test crash detected, rolling back to software\n"
                                                "[GPU] Software rendering requested (CPU mode)\n");
        QTRY_VERIFY_WITH_TIMEOUT(dravix.errText().contains(expected), kStartTimeoutMs);
        QVERIFY(!QFileInfo::exists(conf));
        QVERIFY(!QFileInfo::exists(lock));
    }

    void gpuTestRunWritesItsMarker()
    {
        TempHome home;
        FakeServer server;
        QVERIFY(server.listen());
        writeBytes(home.dataFolder() + QStringLiteral("/gpu.conf"), "gpu_test\r\n");

        Dravix dravix(environmentFor(home, server), {QStringLiteral("--gpu-test")});
        QTRY_VERIFY_WITH_TIMEOUT(dravix.errText().contains(QStringLiteral("[GPU] GPU test mode - hardware acceleration enabled")),
                                 kStartTimeoutMs);
        QFile marker(home.dataFolder() + QStringLiteral("/gpu.lock"));
        QVERIFY(marker.open(QIODevice::ReadOnly));
        QCOMPARE(marker.readAll(), QByteArray("1"));
    }

    void noDisplayExitsOneAndFreesTheLock()
    {
        TempHome home;
        QProcessEnvironment env = home.environment();
        for (const char *name : {"QT_QPA_PLATFORM", "DISPLAY", "WAYLAND_DISPLAY"})
            env.remove(QString::fromLatin1(name));
        Dravix dravix(env, {});
        QVERIFY(dravix.process().waitForFinished(kStartTimeoutMs));
        QCOMPARE(dravix.process().exitCode(), 1);
        QVERIFY(dravix.errText().contains(QStringLiteral("xvfb-run")));

        InstanceLock lock;
        QCOMPARE(lock.acquire(std::filesystem::path(home.runtimeDir().toStdString())),
                 InstanceLock::Outcome::Owner);
    }

    // Printing and sound are loaded on their first use: the login page maps neither their
    // modules nor what they link (the spooler comes with the print service, which the screens
    // after the login make).
    void theLoginPageMapsNeitherPrintingNorSound()
    {
        TempHome home;
        FakeServer server;
        QVERIFY(server.listen());
        Dravix dravix(environmentFor(home, server), {});
        // What the till does at once after its first frame: the window shown, the start-up's
        // chores scheduled.
        const auto shown = [&home] {
            QFile log(home.dataFolder() + QStringLiteral("/logs/startup.log"));
            return log.open(QIODevice::ReadOnly) && log.readAll().contains("window shown & maximized");
        };
        QTRY_VERIFY_WITH_TIMEOUT(shown(), kStartTimeoutMs);
        QVERIFY(dravix.running());
        QFile maps(QStringLiteral("/proc/%1/maps").arg(dravix.process().processId()));
        QVERIFY(maps.open(QIODevice::ReadOnly));
        const QByteArray mapped = maps.readAll();
        QVERIFY(mapped.contains("libdravix_host.so"));
        for (const char *library : {"libdravix_printing", "libcups", "libdravix_raster", "libpoppler", "libdravix_media",
                                    "libQt6Multimedia", "libpulse"})
            QVERIFY2(!mapped.contains(library), library);
    }
};

QTEST_GUILESS_MAIN(TestHostProcess)
#include "test_host_process.moc"
