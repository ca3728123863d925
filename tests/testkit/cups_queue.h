#pragma once
// Printing to the private CUPS scheduler of scripts/test (CUPS_SERVER): the check that it is
// there, raw queues named for this test process whose device is a socket on 127.0.0.1, and the
// listener behind that socket, which takes every byte the printer would (or, stuck, accepts
// and never reads).

#include <QByteArray>
#include <QList>
#include <QObject>
#include <QPointer>
#include <QString>
#include <QTcpServer>
#include <QTcpSocket>
#include <QTest>

#include <memory>

// Empty when the scheduler of CUPS_SERVER answers; otherwise why not.
QString cupsProblem();

// In a test function (or initTestCase): skips it when no scheduler is set up (CUPS_SERVER
// unset, as when a test runs alone), fails it when the one set up does not answer.
#define REQUIRE_CUPS_SCHEDULER()                                                                                        \
    do {                                                                                                               \
        if (qEnvironmentVariableIsEmpty("CUPS_SERVER"))                                                                \
            QSKIP("CUPS_SERVER is not set: no CUPS scheduler to print to (scripts/test starts a private one; alone: "  \
                  "source scripts/private-cupsd.sh; start_private_cupsd)");                                            \
        if (const QString cupsDown = cupsProblem(); !cupsDown.isEmpty())                                               \
            QFAIL(qPrintable(cupsDown));                                                                               \
    } while (false)

class ByteListener : public QObject {
public:
    enum class Mode { Read, Stuck };
    explicit ByteListener(Mode mode = Mode::Read);
    quint16 port() const { return m_server.serverPort(); }
    // The bytes of each finished connection, in order.
    QList<QByteArray> jobs() const { return m_jobs; }
    QByteArray pending() const { return m_current; }
    int connections() const { return m_connections; }
    // Milliseconds of the monotonic clock when the last byte came in.
    qint64 lastByteAt() const { return m_lastByteAt; }
    static qint64 nowMs();
    void clear()
    {
        m_jobs.clear();
        m_current.clear();
        m_connections = 0;
    }

private:
    QTcpServer m_server;
    Mode m_mode;
    QList<QByteArray> m_jobs;
    QByteArray m_current;
    QList<QPointer<QTcpSocket>> m_held;
    int m_connections = 0;
    qint64 m_lastByteAt = 0;
};

// A raw queue "dravix_<pid>_<suffix>" whose jobs the backend aborts when it fails; removed with
// the object. Its device is its own listener's socket (device options such as "contimeout=1"
// appended), or a port of the test's choice with no listener.
class CupsQueue {
public:
    explicit CupsQueue(const QString &suffix, ByteListener::Mode mode = ByteListener::Mode::Read,
                       const QString &deviceOptions = {});
    CupsQueue(const QString &suffix, quint16 port, const QString &deviceOptions = {});
    ~CupsQueue();
    CupsQueue(const CupsQueue &) = delete;
    CupsQueue &operator=(const CupsQueue &) = delete;

    const QString &name() const { return m_name; }
    // Empty when lpadmin added the queue, else its output.
    const QString &problem() const { return m_problem; }
    ByteListener &listener() { return *m_listener; } // only with a listener of its own
    QList<QByteArray> jobs() const { return m_listener->jobs(); }

    // The queue name of `suffix` for this process.
    static QString nameFor(const QString &suffix);

private:
    void add(quint16 port, const QString &deviceOptions);

    std::unique_ptr<ByteListener> m_listener;
    QString m_name;
    QString m_problem;
};

// `lp -o raw` of a file to the queue; its exit code.
int lpRaw(const QString &queue, const QString &file);

// A closed port: nothing listens there, for as long as the test runs.
quint16 closedPort();
