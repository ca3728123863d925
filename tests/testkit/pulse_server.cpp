/*
 * Runs a private PulseAudio daemon for tests, with one output and two microphones defined by a
 * generated script. The constructor writes the script, starts the daemon, points this process's
 * PULSE_SERVER at its socket and polls until it answers; a failure leaves a text in `m_error` and
 * `m_running` unset. Sound played into the output comes back on the first microphone through the
 * output's monitor. The destructor stops the processes and restores the variable.
 */
#include "pulse_server.h"

#include <QDeadlineTimer>
#include <QFile>
#include <QFileInfo>
#include <QThread>

#include <csignal>

#include <sys/prctl.h>

namespace {

// The script, the readiness check and the client address all take the path from here, so they
// cannot drift apart.
QString socketPathIn(const QTemporaryDir &dir)
{
    return dir.path() + QStringLiteral("/native");
}

// The server and its listener end with the test, even when the test crashes.
void endWithParent(QProcess &process)
{
    // The modifier runs in the child between fork and exec, so it must be set before start(). The
    // kernel sends the signal when the thread that started the child ends, so that thread has to
    // live as long as the server is needed.
    process.setChildProcessModifier([] { prctl(PR_SET_PDEATHSIG, SIGTERM); });
}

} // namespace

PrivatePulseServer::PrivatePulseServer()
    : m_dir(QStringLiteral("/tmp/dravix-pulse-XXXXXX")) // a short path: socket names are limited
{
    // Saved before the first early return, because the destructor restores or unsets the variable
    // even when construction failed. The optional tells a variable set to an empty value from one
    // that was not set.
    if (qEnvironmentVariableIsSet("PULSE_SERVER"))
        m_savedServer = qgetenv("PULSE_SERVER");
    if (!m_dir.isValid()) {
        m_error = QStringLiteral("no temporary folder for the sound server");
        return;
    }
    const QString socket = socketPathIn(m_dir);
    // In the script, the first microphone remaps the output's monitor and so hears what is played,
    // while the second is a null source and delivers silence.
    const QString script = m_dir.path() + QStringLiteral("/server.pa");
    QFile file(script);
    if (!file.open(QIODevice::WriteOnly)) {
        m_error = QStringLiteral("cannot write ") + script;
        return;
    }
    // The two microphones come first, so that their order in the device list is fixed.
    file.write(QStringLiteral(
                   "load-module module-native-protocol-unix socket=%1 auth-anonymous=1\n"
                   "load-module module-null-sink sink_name=dravix_test_out rate=16000 channels=1 "
                   "sink_properties=device.description=Dravix-Test-Output\n"
                   "load-module module-remap-source master=dravix_test_out.monitor source_name=dravix_test_mic "
                   "source_properties=device.description=Dravix-Test-Microphone\n"
                   "load-module module-null-source source_name=dravix_test_quiet "
                   "rate=16000 channels=1 description=Dravix-Test-Quiet-Microphone\n"
                   "set-default-sink dravix_test_out\n"
                   "set-default-source dravix_test_mic\n")
                   .arg(socket)
                   .toUtf8());
    // Closing flushes the script to disk before the daemon reads it.
    file.close();

    // The home, runtime, config and state folders all point into the temporary folder, which keeps
    // the daemon away from the user's own PulseAudio files.
    QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
    for (const char *name : {"HOME", "XDG_RUNTIME_DIR", "PULSE_RUNTIME_PATH", "XDG_CONFIG_HOME", "XDG_STATE_HOME"})
        env.insert(QString::fromLatin1(name), m_dir.path());
    // No session bus and no X display: the server stands alone.
    env.remove(QStringLiteral("DISPLAY"));
    env.remove(QStringLiteral("PULSE_SERVER"));
    // Nothing creates this socket, so a bus connection fails instead of reaching the user's
    // session.
    env.insert(QStringLiteral("DBUS_SESSION_BUS_ADDRESS"), QStringLiteral("unix:path=") + m_dir.path() + QStringLiteral("/no-bus"));
    m_daemon.setProcessEnvironment(env);
    endWithParent(m_daemon);
    m_daemon.setStandardOutputFile(m_dir.path() + QStringLiteral("/server.log"));
    // Both streams share one log; appending keeps this second opening from truncating it.
    m_daemon.setStandardErrorFile(m_dir.path() + QStringLiteral("/server.log"), QIODevice::Append);
    // The daemon stays in the foreground so that QProcess follows the server itself: state() and
    // terminate() would otherwise see only a launcher. It also must not exit while no client is
    // connected.
    m_daemon.start(QStringLiteral("pulseaudio"),
                   {QStringLiteral("-n"), QStringLiteral("-F"), script, QStringLiteral("--daemonize=no"),
                    QStringLiteral("--exit-idle-time=-1"), QStringLiteral("--use-pid-file=no"),
                    QStringLiteral("--disable-shm=yes"), QStringLiteral("--log-target=stderr")});
    if (!m_daemon.waitForStarted(5000)) {
        m_error = QStringLiteral("pulseaudio did not start (is the pulseaudio package installed?)");
        return;
    }
    // Changes the test process itself, so that PulseAudio clients opened in it from now on connect
    // to the private server.
    qputenv("PULSE_SERVER", serverAddress().toUtf8());
    const QDeadlineTimer deadline(15000);
    while (!deadline.hasExpired()) {
        // A daemon that has already exited ends the wait at once instead of using up the 15
        // seconds.
        if (m_daemon.state() != QProcess::Running)
            break;
        // The socket file alone does not prove that the server answers, so pactl has to succeed
        // too. Checking the file first avoids starting pactl in vain.
        if (QFileInfo::exists(socket) && pactl({QStringLiteral("info")})) {
            keepSinkPrompt();
            m_running = true;
            return;
        }
        QThread::msleep(50);
    }
    // Reached when the daemon died or the time ran out; the end of its log, at most 2000 bytes,
    // goes into the error.
    QFile log(m_dir.path() + QStringLiteral("/server.log"));
    log.open(QIODevice::ReadOnly);
    m_error = QStringLiteral("the sound server did not answer: ") + QString::fromUtf8(log.readAll().right(2000));
}

// A null sink with nobody asking for low latency renders in blocks of up to 2 s, so that a
// recording from its monitor begins a second or more late. A listener of our own with 10 ms
// latency keeps it rendering in small blocks, as a real microphone would deliver.
void PrivatePulseServer::keepSinkPrompt()
{
    m_listener.setProcessEnvironment(environment());
    endWithParent(m_listener);
    // The listener records without end and nobody reads it, so its audio is discarded rather than
    // buffered in this process.
    m_listener.setStandardOutputFile(QProcess::nullDevice());
    m_listener.start(QStringLiteral("parec"), {QStringLiteral("--latency-msec=10"), QStringLiteral("--device=") + sinkName()
                                                                                         + QStringLiteral(".monitor")});
    m_listener.waitForStarted(5000);
    // Until the sink has settled, a new recording hears nothing for over a second: wait until a
    // short recording from the microphone gets most of its audio at once.
    const QDeadlineTimer deadline(10000);
    // Best effort: after 10 seconds without a good probe the method simply returns, and the
    // constructor still marks the server as running.
    while (!deadline.hasExpired()) {
        QProcess probe;
        probe.setProcessEnvironment(environment());
        probe.start(QStringLiteral("parec"), {QStringLiteral("--latency-msec=10"), QStringLiteral("--raw"),
                                              QStringLiteral("--format=s16le"), QStringLiteral("--rate=16000"),
                                              QStringLiteral("--channels=1"), QStringLiteral("--device=dravix_test_mic")});
        if (!probe.waitForStarted(5000))
            return;
        QByteArray heard;
        const QDeadlineTimer window(400);
        while (!window.hasExpired() && probe.waitForReadyRead(int(window.remainingTime())))
            heard += probe.readAllStandardOutput();
        probe.kill();
        probe.waitForFinished(2000);
        // 16000 samples of 2 bytes make 32000 bytes a second, so the full window would bring 12800
        // bytes and the threshold is 9600.
        if (heard.size() >= 32000 * 3 / 10) // 300 of the 400 ms
            return;
    }
}

PrivatePulseServer::~PrivatePulseServer()
{
    // The listener is a client of the daemon and is stopped first. Processes that never started,
    // after a failed construction, are skipped.
    for (QProcess *process : {&m_listener, &m_daemon}) {
        if (process->state() == QProcess::NotRunning)
            continue;
        process->terminate();
        if (!process->waitForFinished(5000)) {
            process->kill();
            process->waitForFinished(2000);
        }
    }
    if (m_savedServer)
        qputenv("PULSE_SERVER", *m_savedServer);
    else
        qunsetenv("PULSE_SERVER");
}

QString PrivatePulseServer::serverAddress() const
{
    return QStringLiteral("unix:") + socketPathIn(m_dir);
}

QProcessEnvironment PrivatePulseServer::environment() const
{
    QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
    env.insert(QStringLiteral("PULSE_SERVER"), serverAddress());
    return env;
}

// Gives nullopt when pactl cannot start, takes over 5 seconds, crashes or exits with an error. An
// empty array means success without output.
std::optional<QByteArray> PrivatePulseServer::pactl(const QStringList &arguments) const
{
    QProcess process;
    process.setProcessEnvironment(environment());
    process.start(QStringLiteral("pactl"), arguments);
    if (!process.waitForFinished(5000) || process.exitStatus() != QProcess::NormalExit || process.exitCode() != 0)
        return std::nullopt;
    return process.readAllStandardOutput();
}

// Returns without waiting for playback, and a failed start shows only on the returned process. The
// caller must keep it until the sound has ended, since destroying a running QProcess kills it.
std::unique_ptr<QProcess> PrivatePulseServer::playIntoSink(const QString &wavPath) const
{
    auto process = std::make_unique<QProcess>();
    process->setProcessEnvironment(environment());
    process->start(QStringLiteral("paplay"), {QStringLiteral("--device=") + sinkName(), wavPath});
    return process;
}

// Needs no sound server: espeak-ng writes the WAV data to its standard output. The result is empty
// on failure or after 20 seconds; to play it with playIntoSink(), save it to a file first.
QByteArray SpeechWav(const QString &text, const QString &voice)
{
    QProcess process;
    process.start(QStringLiteral("espeak-ng"), {QStringLiteral("-v"), voice, QStringLiteral("--stdout"), text});
    if (!process.waitForFinished(20000) || process.exitStatus() != QProcess::NormalExit || process.exitCode() != 0)
        return {};
    return process.readAllStandardOutput();
}
