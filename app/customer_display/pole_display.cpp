#include "customer_display/pole_display.h"

#include "core/debug_console.h"

#include <libserialport.h>

PoleDisplay &PoleDisplay::instance()
{
    static PoleDisplay display;
    return display;
}

PoleDisplay::~PoleDisplay()
{
    disconnect();
}

void PoleDisplay::disconnect()
{
    if (m_port) {
        sp_close(m_port);
        sp_free_port(m_port);
        m_port = nullptr;
    }
    m_connected = false;
}

bool PoleDisplay::connect(int baudRate, const QString &portName)
{
    if (m_connected && m_port && portName == m_portName)
        return true;
    disconnect();
    m_portName = portName;
    m_baudRate = baudRate;
    const QByteArray name = portName.toUtf8();
    if (sp_get_port_by_name(name.constData(), &m_port) != SP_OK) {
        m_port = nullptr;
        debugConsole(QStringLiteral("[PoleDisplay] port not found: ") + portName);
        return false;
    }
    if (sp_open(m_port, SP_MODE_READ_WRITE) != SP_OK) {
        debugConsole(QStringLiteral("[PoleDisplay] cannot open ") + portName);
        sp_free_port(m_port);
        m_port = nullptr;
        return false;
    }
    const bool ok = sp_set_baudrate(m_port, baudRate) == SP_OK && sp_set_bits(m_port, 8) == SP_OK
        && sp_set_parity(m_port, SP_PARITY_NONE) == SP_OK && sp_set_stopbits(m_port, 1) == SP_OK
        && sp_set_flowcontrol(m_port, SP_FLOWCONTROL_NONE) == SP_OK;
    if (!ok) {
        debugConsole(QStringLiteral("[PoleDisplay] cannot configure ") + portName);
        disconnect();
        return false;
    }
    m_connected = true;
    debugConsole(QStringLiteral("[PoleDisplay] connected %1 @ %2").arg(portName).arg(baudRate));
    return true;
}

bool connectPoleDisplay(int baudRate, const QString &portName)
{
    return PoleDisplay::instance().connect(baudRate, portName);
}
