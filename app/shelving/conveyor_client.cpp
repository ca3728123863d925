/*
 * Turns a hanger number into one datagram and sends it from a socket opened for that send alone.
 * Both public calls build the frame first, so a bad number fails before the network is touched,
 * and then share one sender.
 */
#include "shelving/conveyor_client.h"

#include <QCoro/QCoroTimer>
#include <QHostAddress>
#include <QTimer>
#include <QUdpSocket>

#include <chrono>

ConveyorSendError::ConveyorSendError(const QString &message, QString address, int port)
    : std::runtime_error(message.toStdString()), m_address(std::move(address)), m_port(port)
{
}

namespace {

QCoro::Task<> sendFrame(QByteArray frame, QString ip, int port)
{
    QUdpSocket socket; // closed when this frame ends, whatever happens below
    // Port 0 lets the system pick a free local port.
    if (!socket.bind(QHostAddress(QHostAddress::AnyIPv4), 0))
        throw std::runtime_error(socket.errorString().toStdString());
    QHostAddress address;
    // setAddress accepts IPv6 text as well, hence the protocol check.
    if (!address.setAddress(ip) || address.protocol() != QAbstractSocket::IPv4Protocol)
        throw std::invalid_argument((QStringLiteral("无效的 IP 地址: ") + ip).toStdString());
    const qint64 sent = socket.writeDatagram(frame, address, quint16(port));
    // writeDatagram gives -1 on failure, which this comparison catches along with a short write.
    if (sent < frame.size())
        throw ConveyorSendError(QStringLiteral("指令发送失败"), ip, port);
    QTimer pause;
    pause.setSingleShot(true);
    // Awaiting a timer keeps the event loop running during the pause.
    pause.start(std::chrono::milliseconds(150));
    auto paused = qCoro(pause).waitForTimeout();
    co_await paused;
    socket.close();
}

} // namespace

QCoro::Task<> sendHangerCommand(QString ip, ConveyorLine line, int port, int hanger)
{
    const QByteArray frame = buildHangerCommand(line, hanger);
    auto sending = sendFrame(frame, ip, port);
    co_await sending;
}

QCoro::Task<> sendPickupHangerCommand(QString ip, int port, int hanger)
{
    const QByteArray frame = buildHangerFrameLineA(hanger);
    auto sending = sendFrame(frame, ip, port);
    co_await sending;
}
