#pragma once
// SIGTERM, SIGINT and SIGHUP as a Qt signal on the UI thread, so that they end the program by
// its ordinary close path. The handler only writes the signal's number to a pipe; a socket
// notifier reads it in the event loop, where the real work may run.

#include <QObject>

#include <memory>

class QSocketNotifier;

class TerminationSignals : public QObject {
    Q_OBJECT
public:
    // One instance at a time; the previous handlers come back on destruction.
    explicit TerminationSignals(QObject *parent = nullptr);
    ~TerminationSignals() override;
    bool installed() const { return m_installed; }

signals:
    void received(int signalNumber);

private:
    void drain();

    std::unique_ptr<QSocketNotifier> m_notifier;
    bool m_installed = false;
};
