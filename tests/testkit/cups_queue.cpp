/*
 * Gives printing tests real CUPS queues whose device is a socket on this machine. CupsQueue
 * registers a raw queue through the command-line tools and removes it again, while ByteListener
 * plays the printer and stores what each connection delivers as one job. The listener works
 * through Qt signals, so bytes arrive only while the test's event loop runs.
 */
#include "tests/testkit/cups_queue.h"

#include <QCoreApplication>
#include <QElapsedTimer>
#include <QFileInfo>
#include <QProcess>

#include <arpa/inet.h>
#include <netinet/in.h>
#include <sys/socket.h>

namespace {

// Returns stdout and stderr merged. The exit code is -1 when the program cannot start, crashes or
// runs past 20 seconds, so 0 always means a normal, successful end.
QString run(const QString &program, const QStringList &args, int *exitCode = nullptr)
{
    QProcess p;
    p.setProcessChannelMode(QProcess::MergedChannels);
    p.start(program, args);
    if (!p.waitForFinished(20000)) {
        p.kill();
        p.waitForFinished(2000);
        if (exitCode)
            *exitCode = -1;
        return program + QStringLiteral(" did not finish");
    }
    if (exitCode)
        *exitCode = p.exitStatus() == QProcess::NormalExit ? p.exitCode() : -1;
    return QString::fromUtf8(p.readAll());
}

} // namespace

// An empty result means that printing tests can run; otherwise the text says why not.
QString cupsProblem()
{
    const QString server = qEnvironmentVariable("CUPS_SERVER");
    if (server.isEmpty())
        return QStringLiteral("CUPS_SERVER is not set: run the printing tests through scripts/test, which starts "
                              "a private cupsd");
    // Only a value starting with a slash names a socket file that can be looked up; a host name
    // goes straight to the lpstat check.
    if (server.startsWith(QLatin1Char('/')) && !QFileInfo(server).exists())
        return QStringLiteral("the private cupsd is not running (no socket at ") + server + QStringLiteral(")");
    int code = 0;
    const QString out = run(QStringLiteral("lpstat"), {QStringLiteral("-r")}, &code);
    if (code != 0 || !out.contains(QLatin1String("is running")))
        return QStringLiteral("the private cupsd does not answer: ") + out.trimmed();
    return {};
}

// Milliseconds since the first call in this process, so only differences between two readings
// carry meaning.
qint64 ByteListener::nowMs()
{
    static QElapsedTimer clock = [] {
        QElapsedTimer t;
        t.start();
        return t;
    }();
    return clock.elapsed();
}

ByteListener::ByteListener(Mode mode) : m_mode(mode)
{
    // Port 0 lets the system pick a free one, which the queue then asks for through port().
    m_server.listen(QHostAddress::LocalHost, 0);
    QObject::connect(&m_server, &QTcpServer::newConnection, this, [this] {
        while (QTcpSocket *socket = m_server.nextPendingConnection()) {
            ++m_connections;
            if (m_mode == Mode::Stuck) {
                // Accepts and never reads: the printer that hangs.
                socket->setReadBufferSize(1);
                // Together with the one-byte Qt buffer this keeps the receiving side small, so the
                // sender soon blocks. Skipping the handlers below means a stuck connection never
                // adds a job.
                socket->setSocketOption(QAbstractSocket::ReceiveBufferSizeSocketOption, 1);
                m_held << socket;
                continue;
            }
            // All connections share m_current, which relies on jobs arriving one after another.
            QObject::connect(socket, &QTcpSocket::readyRead, this, [this, socket] {
                m_current += socket->readAll();
                m_lastByteAt = nowMs();
            });
            QObject::connect(socket, &QTcpSocket::disconnected, this, [this, socket] {
                // Collects bytes still buffered at the close before the job is stored; a
                // connection that sent nothing adds an empty job.
                m_current += socket->readAll();
                m_jobs << m_current;
                m_current.clear();
                socket->deleteLater();
            });
        }
    });
}

CupsQueue::CupsQueue(const QString &suffix, ByteListener::Mode mode, const QString &deviceOptions)
    : m_listener(std::make_unique<ByteListener>(mode)), m_name(nameFor(suffix))
{
    add(m_listener->port(), deviceOptions);
}

CupsQueue::CupsQueue(const QString &suffix, quint16 port, const QString &deviceOptions) : m_name(nameFor(suffix))
{
    add(port, deviceOptions);
}

// Only a queue that was really added is removed. The listener member still exists while this body
// runs.
CupsQueue::~CupsQueue()
{
    if (m_problem.isEmpty())
        run(QStringLiteral("lpadmin"), {QStringLiteral("-x"), m_name});
}

// The process id keeps parallel test processes apart; the suffix must differ between queues within
// one process.
QString CupsQueue::nameFor(const QString &suffix)
{
    return QStringLiteral("dravix_%1_").arg(QCoreApplication::applicationPid()) + suffix;
}

void CupsQueue::add(quint16 port, const QString &deviceOptions)
{
    QString uri = QStringLiteral("socket://127.0.0.1:") + QString::number(port);
    if (!deviceOptions.isEmpty())
        uri += QLatin1Char('?') + deviceOptions;
    int code = 0;
    // The raw model passes bytes through unfiltered, so jobs can be compared exactly, and
    // abort-job drops a failed job without stopping the queue. -E has to follow -p to mean enable
    // and accept.
    const QString out = run(QStringLiteral("lpadmin"),
                            {QStringLiteral("-p"), m_name, QStringLiteral("-E"), QStringLiteral("-v"), uri,
                             QStringLiteral("-m"), QStringLiteral("raw"), QStringLiteral("-o"),
                             QStringLiteral("printer-error-policy=abort-job"), QStringLiteral("-L"),
                             QStringLiteral("前台")},
                            &code);
    // A silent failure still gets a text, because an empty m_problem stands for success.
    m_problem = code == 0 ? QString() : (out.isEmpty() ? QStringLiteral("lpadmin failed") : out);
}

// Zero means the job was queued, not that it has been printed.
int lpRaw(const QString &queue, const QString &file)
{
    int code = 0;
    run(QStringLiteral("lp"), {QStringLiteral("-d"), queue, QStringLiteral("-o"), QStringLiteral("raw"), file}, &code);
    return code;
}

quint16 closedPort()
{
    // Bound but never listening, and kept to the end of the process: a connection is refused,
    // and no listener of a test running beside this one can be given the port meanwhile (as a
    // port that was freed again can be).
    const int fd = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    // Zeroed, so the port is 0 and bind picks one; getsockname then writes the chosen port back
    // here.
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    socklen_t length = sizeof address;
    if (fd < 0 || ::bind(fd, reinterpret_cast<sockaddr *>(&address), sizeof address) != 0
        || ::getsockname(fd, reinterpret_cast<sockaddr *>(&address), &length) != 0)
        qFatal("closedPort: no port to hold");
    return ntohs(address.sin_port);
}
