#pragma once
// What the printing tests share: the private CUPS scheduler of scripts/test (CUPS_SERVER) with
// raw queues whose device is a socket on 127.0.0.1, a listener that takes every byte the
// printer would (or, stuck, accepts and never reads), and a fake printing plug-in for the
// tests that need no spooler.

#include "embedding/method_channel.h"

#include <QByteArray>
#include <QElapsedTimer>
#include <QList>
#include <QObject>
#include <QPointer>
#include <QProcess>
#include <QString>
#include <QTcpServer>
#include <QTcpSocket>

#include <functional>

namespace printing_test {

// Empty when the private scheduler answers; otherwise why not, for QFAIL.
QString cupsProblem();

// A raw queue to socket://127.0.0.1:port (device options such as "contimeout=1" appended);
// jobs whose backend fails are aborted. Empty on success, else the lpadmin output.
QString addRawQueue(const QString &name, quint16 port, const QString &deviceOptions = {});
void removeQueue(const QString &name);
// `lp -o raw` of a file to the queue; its exit code.
int lpRaw(const QString &queue, const QString &file);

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

// A closed port: nothing listens there, for as long as the test runs.
quint16 closedPort();

// A PDF with Chinese text in the receipt font.
QByteArray receiptPdf(const QString &text);

} // namespace printing_test
