/*
 * Listens on a local socket and emits activateRequested for each matching line a client sends.
 * Each connection gets a handler that runs at once, on new data and on disconnect.
 */
#include "activation_server.h"

#include "instance_lock.h"

#include <QLocalSocket>

bool ActivationServer::listen(const QString &socketPath)
{
    // On Unix a leftover socket file would make listen fail, so it is removed first.
    QLocalServer::removeServer(socketPath);
    m_server.setSocketOptions(QLocalServer::UserAccessOption);
    if (!m_server.listen(socketPath))
        return false;
    connect(&m_server, &QLocalServer::newConnection, this, [this] {
        while (QLocalSocket *socket = m_server.nextPendingConnection()) {
            auto consume = [this, socket] {
                // One line per request; anything else on the socket is ignored.
                while (socket->canReadLine()) {
                    // readLine keeps the newline, so the comparison covers the line end too.
                    if (socket->readLine(64) == QByteArray(kActivateRequest))
                        emit activateRequested();
                }
                // More than 64 bytes with no complete line is no request: 70 bytes without a
                // newline end the connection.
                if (socket->bytesAvailable() > 64)
                    socket->abort();
            };
            connect(socket, &QLocalSocket::readyRead, this, consume);
            // A client may write and leave at once, so its last data is read before the socket is
            // deleted.
            connect(socket, &QLocalSocket::disconnected, this, [socket, consume] {
                consume();
                socket->deleteLater();
            });
            // Data may have arrived before readyRead was connected.
            consume();
        }
    });
    return true;
}
