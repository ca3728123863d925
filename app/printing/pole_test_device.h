#pragma once
// What the pole display test page drives: the process's pole display (connect, disconnect, its
// state) and the command bytes it sends. Tests put a recording device in its place.

#include <QByteArray>
#include <QString>
#include <QStringList>

#include <optional>

class PoleTestDevice {
public:
    virtual ~PoleTestDevice() = default;
    virtual QStringList listSerialPorts() = 0;
    virtual bool connect(int baudRate, const QString &portName) = 0;
    virtual void disconnect() = 0;
    virtual bool isConnected() const = 0;
    virtual QString portName() const = 0;
    // The rate the display was last opened with (the start-up's configured one); 0 when never.
    virtual int baudRate() const = 0;
    virtual std::optional<QString> lastSent() const = 0;
    virtual void send(const QByteArray &bytes) = 0;

    // The process's pole display.
    static PoleTestDevice &serial();
};

// The command bytes of the pole display.
namespace PoleBytes {
QByteArray clear();
QByteArray amount(double amount);
QByteArray lamp(const QString &lampName);
QByteArray reset();
QByteArray scroll(const QString &text);
QByteArray blink(int n);
QByteArray brightness(bool full);
QByteArray leds(bool a, bool b, bool c, bool d);
QString hex(const QByteArray &bytes);
} // namespace PoleBytes

inline constexpr int kDefaultPoleBaudRate = 2400;
