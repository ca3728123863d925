// A serial port the tests can read: a pseudo-terminal bind-mounted over a real serial driver name
// (/dev/ttyS0) in a private mount namespace, so the code under test opens /dev/ttyS0 with
// libserialport and every byte it writes arrives at the pseudo-terminal's master side. A
// pseudo-terminal has no modem lines; the modem-line requests libserialport makes when it opens a
// port are answered for a pseudo-terminal (and only for one) by serial_pty.cpp.
#pragma once

#include <QByteArray>
#include <QString>

class SerialPty {
public:
    static constexpr const char *kPort = "/dev/ttyS0";

    // Runs the test binary again under `unshare -m` when it is root and not yet inside; call it
    // first in main(). Returns only when that did not happen (not root, inside, or it failed).
    static void enterPrivateMountNamespace(int argc, char **argv);

    SerialPty() = default;
    SerialPty(const SerialPty &) = delete;
    SerialPty &operator=(const SerialPty &) = delete;
    ~SerialPty() { close(); }

    // Binds a fresh pseudo-terminal over kPort; empty when it worked, else why the test skips.
    QString open();
    void close();

    // Everything written to the port, waiting up to `ms` for `count` bytes.
    QByteArray readBytes(int count, int ms = 2000);
    // Whatever is pending now.
    QByteArray drain() { return readBytes(1 << 30, 150); }

private:
    int m_master = -1;
    int m_slave = -1;
    bool m_mounted = false;
};
