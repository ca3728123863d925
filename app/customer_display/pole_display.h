#pragma once
// The serial LED pole display facing the customer: one process-wide port, 8N1, no flow control.

#include <QString>

struct sp_port;

class PoleDisplay {
public:
    static PoleDisplay &instance();
    ~PoleDisplay();

    // True at once when `portName` is already open; otherwise closes any open port, opens this
    // one read-write at `baudRate`. False when it does not open. Never throws.
    bool connect(int baudRate, const QString &portName);
    void disconnect();
    bool isConnected() const { return m_connected; }
    const QString &portName() const { return m_portName; }
    int baudRate() const { return m_baudRate; }

private:
    PoleDisplay() = default;
    sp_port *m_port = nullptr;
    QString m_portName;
    int m_baudRate = 0;
    bool m_connected = false;
};

bool connectPoleDisplay(int baudRate, const QString &portName);
