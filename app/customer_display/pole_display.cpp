/*
 * Drives the pole display by building short byte commands and writing them to one serial port.
 * Opening is split in two: openPort acquires and configures the handles without touching the
 * object, and adopt stores them, so the slow half can run on a worker thread. The command methods
 * end in sendBytes, which does nothing unless a port is connected. The free functions at the end
 * forward to the single process-wide instance or, for the port list, to the static method.
 */
#include "customer_display/pole_display.h"

#include "core/debug_console.h"
#include "core/money.h"

#include <QCoro/QCoroFuture>

#include <QStringEncoder>
#include <QtConcurrent/QtConcurrentRun>

#include <libserialport.h>

#include <algorithm>

PoleDisplay &PoleDisplay::instance()
{
    // Built on the first call and destroyed at process exit, when the destructor closes the port.
    static PoleDisplay display;
    return display;
}

PoleDisplay::~PoleDisplay()
{
    disconnect();
}

// Harmless to call repeatedly, since the pointers are nulled after they are released. The port is
// closed before its handle is freed, because sp_close still needs the handle. The baud rate and
// the last sent bytes are kept.
void PoleDisplay::disconnect()
{
    if (m_port) {
        sp_close(m_port);
        if (m_config)
            sp_free_config(m_config);
        sp_free_port(m_port);
    } else if (m_config) {
        sp_free_config(m_config);
    }
    m_port = nullptr;
    m_config = nullptr;
    m_portName.clear();
    m_connected = false;
}

bool PoleDisplay::connect(int baudRate, const QString &portName)
{
    // A new rate for the same port has no effect here; call disconnect() first to apply it.
    if (m_connected && m_port && portName == m_portName)
        return true;
    // The old port is released before the new one is tried, so a failed attempt leaves the display
    // disconnected.
    disconnect();
    return adopt(openPort(baudRate, portName), baudRate, portName);
}

// The name is taken by value because the coroutine outlives the call that started it; a reference
// could dangle after the first suspension. Unlike connect(), the old port stays usable during the
// wait and is closed only once the attempt has ended, even if that attempt failed.
QCoro::Task<bool> PoleDisplay::connectInBackground(int baudRate, QString portName)
{
    if (m_connected && m_port && portName == m_portName)
        co_return true;
    QFuture<std::optional<OpenedPort>> opening = QtConcurrent::run(&PoleDisplay::openPort, baudRate, portName);
    std::optional<OpenedPort> opened = co_await opening;
    // Whatever was connected meanwhile gives way to the port asked for last.
    disconnect();
    co_return adopt(opened, baudRate, portName);
}

// Each failure exit releases exactly what was acquired up to that point. On success the caller
// owns both handles, as OpenedPort has no destructor to free them.
std::optional<PoleDisplay::OpenedPort> PoleDisplay::openPort(int baudRate, const QString &portName)
{
    const QByteArray name = portName.toUtf8();
    sp_port *port = nullptr;
    if (sp_get_port_by_name(name.constData(), &port) != SP_OK || !port) {
        debugConsole(QStringLiteral("[PoleDisplay] port not found: ") + portName);
        return std::nullopt;
    }
    if (sp_open(port, SP_MODE_READ_WRITE) != SP_OK) {
        debugConsole(QStringLiteral("[PoleDisplay] cannot open ") + portName);
        sp_free_port(port);
        return std::nullopt;
    }
    sp_port_config *config = nullptr;
    // The chain stops at the first failure. The setters only fill the config object; the final
    // sp_set_config applies it to the port.
    const bool ok = sp_new_config(&config) == SP_OK && sp_set_config_baudrate(config, baudRate) == SP_OK
        && sp_set_config_parity(config, SP_PARITY_NONE) == SP_OK && sp_set_config_bits(config, 8) == SP_OK
        && sp_set_config_stopbits(config, 1) == SP_OK
        && sp_set_config_flowcontrol(config, SP_FLOWCONTROL_NONE) == SP_OK && sp_set_config(port, config) == SP_OK;
    if (!ok) {
        debugConsole(QStringLiteral("[PoleDisplay] cannot configure ") + portName);
        // Null when sp_new_config itself was what failed.
        if (config)
            sp_free_config(config);
        sp_close(port);
        sp_free_port(port);
        return std::nullopt;
    }
    OpenedPort opened;
    opened.port = port;
    opened.config = config;
    return opened;
}

// Overwrites the handles without freeing them, so disconnect() must run first; both callers do
// this.
bool PoleDisplay::adopt(std::optional<OpenedPort> opened, int baudRate, const QString &portName)
{
    if (!opened)
        return false;
    m_port = opened->port;
    m_config = opened->config;
    m_baudRate = baudRate;
    m_portName = portName;
    m_connected = true;
    debugConsole(QStringLiteral("[PoleDisplay] connected %1 @ %2").arg(portName).arg(baudRate));
    return true;
}

void PoleDisplay::sendBytes(const QByteArray &bytes)
{
    if (!m_port || !m_connected)
        return;
    // Recorded before the write, so it also shows bytes that the port did not accept.
    m_lastSent = poleHexText(bytes);
    // A short write or an error (the display unplugged, a reader that stopped) is dropped.
    (void)sp_blocking_write(m_port, bytes.constData(), static_cast<size_t>(bytes.size()), kWriteTimeoutMs);
}

void PoleDisplay::clear()
{
    sendBytes(QByteArray(1, '\x0C'));
}

void PoleDisplay::showAmount(double amount, const QString &lamp)
{
    // Two separate writes, each with its own timeout, so this call can block for up to 400 ms.
    sendBytes(poleAmountBytes(amount));
    setLamp(lamp);
}

void PoleDisplay::setLamp(const QString &lamp)
{
    QByteArray bytes("\x1B\x73");
    // The code is a digit character, not a raw number: "收款" sends 1B 73 33.
    bytes.append(poleLampCode(lamp));
    sendBytes(bytes);
}

void PoleDisplay::reset()
{
    sendBytes(QByteArray("\x1B\x40"));
}

void PoleDisplay::scrollText(const QString &text)
{
    // The displays of this kind take GB18030 (GBK) for Chinese; UTF-8 where Qt has no such codec.
    QByteArray encoded;
    QStringEncoder gb("GB18030");
    if (gb.isValid())
        encoded = gb.encode(text);
    else
        encoded = text.toUtf8();
    QByteArray bytes("\x1B\x51\x44");
    bytes.append(encoded);
    bytes.append('\x0D');
    sendBytes(bytes);
}

void PoleDisplay::setBlink(int n)
{
    QByteArray bytes("\x1B\x45");
    // Sent as one raw byte, hence the clamp: 300 becomes 255 and -5 becomes 0. It is appended
    // separately because a zero byte inside a string literal would end the QByteArray early.
    bytes.append(static_cast<char>(static_cast<unsigned char>(std::clamp(n, 0, 255))));
    sendBytes(bytes);
}

void PoleDisplay::setBrightness(bool full)
{
    // The closing character is '0' for full brightness and '1' otherwise.
    sendBytes(full ? QByteArray("\x02\x43\x30") : QByteArray("\x02\x43\x31"));
}

void PoleDisplay::setLeds(const std::array<bool, 4> &on)
{
    QByteArray bytes("\x02\x4C");
    // One character per LED in array order: on, off, off, on sends 02 4C 31 30 30 31.
    for (bool lamp : on)
        bytes.append(lamp ? '1' : '0');
    sendBytes(bytes);
}

QStringList PoleDisplay::listSerialPorts()
{
    QStringList names;
    sp_port **ports = nullptr;
    if (sp_list_ports(&ports) != SP_OK || !ports)
        return names;
    // The array ends with a null pointer. Names are copied into QStrings before the list that owns
    // them is freed.
    for (int i = 0; ports[i]; ++i) {
        if (const char *name = sp_get_port_name(ports[i]))
            names << QString::fromUtf8(name);
    }
    sp_free_port_list(ports);
    return names;
}

char poleLampCode(const QString &lamp)
{
    if (lamp == QStringLiteral("单价"))
        return '1';
    if (lamp == QStringLiteral("总计"))
        return '2';
    if (lamp == QStringLiteral("收款"))
        return '3';
    if (lamp == QStringLiteral("找零"))
        return '4';
    return '0';
}

QByteArray poleAmountBytes(double amount)
{
    double rounded = roundHalfAwayFromZero(amount, 2);
    // Negative zero compares equal to zero, so the assignment drops its sign; -0.004 would
    // otherwise print as "-0.00". An amount of 12.5 sends 1B 51 41, the text "12.50", then 0D.
    if (rounded == 0)
        rounded = 0; // no "-0.00"
    QByteArray bytes("\x1B\x51\x41");
    bytes.append(QByteArray::number(rounded, 'f', 2));
    bytes.append('\x0D');
    return bytes;
}

QString poleHexText(const QByteArray &bytes)
{
    return QString::fromLatin1(bytes.toHex(' ').toUpper());
}

bool connectPoleDisplay(int baudRate, const QString &portName)
{
    return poleDisplay().connect(baudRate, portName);
}
QCoro::Task<bool> connectPoleDisplayInBackground(int baudRate, QString portName)
{
    return poleDisplay().connectInBackground(baudRate, std::move(portName));
}
void disconnectPoleDisplay() { poleDisplay().disconnect(); }
QStringList listSerialPorts() { return PoleDisplay::listSerialPorts(); }
void clearPoleDisplay() { poleDisplay().clear(); }
void showPoleAmount(double amount, const QString &lamp) { poleDisplay().showAmount(amount, lamp); }
void setPoleLamp(const QString &lamp) { poleDisplay().setLamp(lamp); }
void resetPoleDisplay() { poleDisplay().reset(); }
void scrollPoleText(const QString &text) { poleDisplay().scrollText(text); }
void setPoleBlink(int n) { poleDisplay().setBlink(n); }
void setPoleBrightness(bool full) { poleDisplay().setBrightness(full); }
void setPoleLeds(const std::array<bool, 4> &on) { poleDisplay().setLeds(on); }
