/*
 * Builds the pole display's command bytes and sends them over a serial port. The PoleBytes
 * functions only compose bytes and touch no hardware. The device behind PoleTestDevice::serial()
 * takes its connection state, port name and rate from the PoleDisplay singleton, and send() opens
 * that same port by name for each command, writes and closes it again, so nothing is sent unless
 * PoleDisplay is connected first.
 */
#include "printing/pole_test_device.h"

#include "customer_display/pole_display.h"

#include <libserialport.h>

#include <QStringDecoder>
#include <QStringEncoder>

#include <algorithm>
#include <cmath>

namespace PoleBytes {

QByteArray clear()
{
    return QByteArray("\x0C", 1);
}

// Two decimals with a trailing carriage return: 128.5 gives 1B 51 41, the text "128.50", then 0D.
QByteArray amount(double amount)
{
    return QByteArray("\x1B\x51\x41", 3) + QByteArray::number(amount, 'f', 2) + QByteArray("\x0D", 1);
}

// A name outside the four keeps code '0'; 收款 gives 1B 73 33.
QByteArray lamp(const QString &lampName)
{
    char code = '0';
    if (lampName == QStringLiteral("单价"))
        code = '1';
    else if (lampName == QStringLiteral("总计"))
        code = '2';
    else if (lampName == QStringLiteral("收款"))
        code = '3';
    else if (lampName == QStringLiteral("找零"))
        code = '4';
    return QByteArray("\x1B\x73", 2) + code;
}

QByteArray reset()
{
    return QByteArray("\x1B\x40", 2);
}

QByteArray scroll(const QString &text)
{
    // Pole displays of the counter read GB 18030 for Chinese text.
    QStringEncoder encoder("GB18030");
    // A Qt build without this codec yields an invalid encoder, and the text goes out as UTF-8
    // instead.
    const QByteArray bytes = encoder.isValid() ? QByteArray(encoder(text)) : text.toUtf8();
    return QByteArray("\x1B\x51\x44", 3) + bytes + QByteArray("\x0D", 1);
}

QByteArray blink(int n)
{
    // Clamped because the argument travels as one byte: 300 is sent as 255.
    return QByteArray("\x1B\x45", 2) + char(std::clamp(n, 0, 255));
}

QByteArray brightness(bool full)
{
    return QByteArray("\x02\x43", 2) + (full ? '0' : '1');
}

QByteArray leds(bool a, bool b, bool c, bool d)
{
    QByteArray out("\x02\x4C", 2);
    for (bool on : {a, b, c, d})
        out.append(on ? '1' : '0');
    return out;
}

QString hex(const QByteArray &bytes)
{
    QStringList parts;
    // The cast to uchar keeps bytes from 0x80 up from turning negative; width 2 pads 0x0D to "0D".
    for (char c : bytes)
        parts << QStringLiteral("%1").arg(uchar(c), 2, 16, QLatin1Char('0')).toUpper();
    return parts.join(QLatin1Char(' '));
}

} // namespace PoleBytes

namespace {

// Over the process's PoleDisplay; the bytes go out on a handle of the same port, as the display
// object offers no writer of its own.
class SerialPoleTestDevice : public PoleTestDevice {
public:
    QStringList listSerialPorts() override
    {
        QStringList names;
        sp_port **ports = nullptr;
        if (sp_list_ports(&ports) != SP_OK)
            return names;
        // libserialport ends the list with a null entry; the names are copied before the list is
        // freed.
        for (int i = 0; ports[i]; ++i)
            names << QString::fromUtf8(sp_get_port_name(ports[i]));
        sp_free_port_list(ports);
        return names;
    }
    bool connect(int baudRate, const QString &portName) override
    {
        return PoleDisplay::instance().connect(baudRate, portName);
    }
    void disconnect() override { PoleDisplay::instance().disconnect(); }
    bool isConnected() const override { return PoleDisplay::instance().isConnected(); }
    QString portName() const override { return PoleDisplay::instance().portName(); }
    int baudRate() const override { return PoleDisplay::instance().baudRate(); }
    std::optional<QString> lastSent() const override { return m_lastSent; }
    void send(const QByteArray &bytes) override
    {
        if (!isConnected())
            return;
        // Recorded ahead of opening, so it names the latest command tried, whether or not the port
        // opens.
        m_lastSent = PoleBytes::hex(bytes);
        const QByteArray name = portName().toUtf8();
        sp_port *port = nullptr;
        if (sp_get_port_by_name(name.constData(), &port) != SP_OK)
            return;
        if (sp_open(port, SP_MODE_WRITE) == SP_OK) {
            sp_set_baudrate(port, baudRate() > 0 ? baudRate() : kDefaultPoleBaudRate);
            sp_set_bits(port, 8);
            sp_set_parity(port, SP_PARITY_NONE);
            sp_set_stopbits(port, 1);
            sp_set_flowcontrol(port, SP_FLOWCONTROL_NONE);
            // Blocks the calling thread for at most 200 ms.
            sp_blocking_write(port, bytes.constData(), size_t(bytes.size()), 200);
            sp_close(port);
        }
        sp_free_port(port);
    }

private:
    std::optional<QString> m_lastSent;
};

} // namespace

PoleTestDevice &PoleTestDevice::serial()
{
    static SerialPoleTestDevice device;
    return device;
}
