#pragma once
// The running instance's side of the Linux single-instance rule: listens on the instance
// socket and reports each request of a second start to come to the front.

#include <QLocalServer>
#include <QObject>

class ActivationServer : public QObject {
    Q_OBJECT
public:
    using QObject::QObject;
    // Replaces a socket left behind by a crashed instance (the caller holds the lock).
    bool listen(const QString &socketPath);

signals:
    void activateRequested();

private:
    QLocalServer m_server;
};
