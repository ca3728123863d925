#pragma once
// The serial LED pole display facing the customer: one process-wide port, 8N1, no flow
// control, short byte commands. Writes block the UI thread for at most 200 ms; every failure
// after the connection is dropped silently so that a broken display never stops the counter.

#include <QCoro/QCoroTask>

#include <QByteArray>
#include <QString>
#include <QStringList>

#include <array>
#include <optional>

struct sp_port;
struct sp_port_config;

class PoleDisplay {
public:
    static PoleDisplay &instance();
    ~PoleDisplay();
    PoleDisplay(const PoleDisplay &) = delete;
    PoleDisplay &operator=(const PoleDisplay &) = delete;

    // True at once when `portName` is already open (whatever the rate); otherwise closes any
    // open port and opens this one read-write at `baudRate`. False when it does not open or
    // cannot be configured. Never throws.
    bool connect(int baudRate, const QString &portName);
    // The same, with the opening and configuring of the port on a worker thread (a port can
    // take seconds to open), so that the UI thread never waits for it.
    QCoro::Task<bool> connectInBackground(int baudRate, QString portName);
    void disconnect();
    bool isConnected() const { return m_connected; }
    // Empty while disconnected.
    const QString &portName() const { return m_portName; }
    // The rate of the last successful connect (kept after a disconnect); 0 before the first.
    int baudRate() const { return m_baudRate; }
    // The last bytes handed to the port as "1B 73 33"; empty before the first.
    const QString &lastSent() const { return m_lastSent; }

    // One blocking write of at most 200 ms; nothing while disconnected; failures ignored.
    void sendBytes(const QByteArray &bytes);

    void clear();
    void showAmount(double amount, const QString &lamp);
    void setLamp(const QString &lamp);
    void reset();
    void scrollText(const QString &text);
    void setBlink(int n);
    void setBrightness(bool full);
    void setLeds(const std::array<bool, 4> &on);

    // The machine's serial port names in the library's order; empty when listing fails.
    static QStringList listSerialPorts();

    static constexpr int kWriteTimeoutMs = 200;

private:
    struct OpenedPort {
        sp_port *port = nullptr;
        sp_port_config *config = nullptr;
    };
    // Touches no member, so it may run on any thread. Nothing on failure.
    static std::optional<OpenedPort> openPort(int baudRate, const QString &portName);
    bool adopt(std::optional<OpenedPort> opened, int baudRate, const QString &portName);

    PoleDisplay() = default;
    sp_port *m_port = nullptr;
    sp_port_config *m_config = nullptr;
    QString m_portName;
    QString m_lastSent;
    int m_baudRate = 0;
    bool m_connected = false;
};

// poleDisplayProvider: the one instance of the process.
inline PoleDisplay &poleDisplay() { return PoleDisplay::instance(); }

bool connectPoleDisplay(int baudRate, const QString &portName);
QCoro::Task<bool> connectPoleDisplayInBackground(int baudRate, QString portName);
void disconnectPoleDisplay();
QStringList listSerialPorts();
void clearPoleDisplay();
void showPoleAmount(double amount, const QString &lamp);
void setPoleLamp(const QString &lamp);
void resetPoleDisplay();
void scrollPoleText(const QString &text);
void setPoleBlink(int n);
void setPoleBrightness(bool full);
void setPoleLeds(const std::array<bool, 4> &on);

// The code character of a lamp: "单价" 1, "总计" 2, "收款" 3, "找零" 4, anything else 0.
char poleLampCode(const QString &lamp);
// The bytes of one amount: 1B 51 41, the amount with two decimals, 0D.
QByteArray poleAmountBytes(double amount);
// Bytes as upper-case hexadecimal pairs separated by one space.
QString poleHexText(const QByteArray &bytes);
