#pragma once
// The one sender of conveyor commands: a UDP socket of its own per command, the 6-byte frame
// as one datagram, a 150 ms pause, then the socket is closed (also after a failure). No reply is
// read, so a lost datagram goes unnoticed.

#include "shelving/conveyor_frame.h"

#include <QCoro/QCoroTask>
#include <QString>

#include <stdexcept>

// "指令发送失败" with the destination, when fewer than 6 bytes went out or the socket failed.
class ConveyorSendError : public std::runtime_error {
public:
    ConveyorSendError(const QString &message, QString address, int port);
    QString address() const { return m_address; }
    int port() const { return m_port; }

private:
    QString m_address;
    int m_port;
};

// Throws std::invalid_argument for a hanger outside 0..9999 (before any socket exists) and for
// an ip that is no IPv4 address literal.
QCoro::Task<> sendHangerCommand(QString ip, ConveyorLine line, int port, int hanger);
QCoro::Task<> sendPickupHangerCommand(QString ip, int port, int hanger);
