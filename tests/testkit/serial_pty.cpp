/*
 * Puts a pseudo-terminal in the place of a serial device and reads back what is written to it.
 * enterPrivateMountNamespace() has to run before open(), which refuses to mount unless the
 * environment marker says the process was restarted inside the namespace. From then on the ioctl()
 * below covers the requests a pseudo-terminal rejects, and readBytes() collects data from the
 * master end until close() undoes the mount.
 */
#include "testkit/serial_pty.h"

#include <QElapsedTimer>

#include <dlfcn.h>
#include <fcntl.h>
#include <poll.h>
#include <pty.h>
#include <sys/ioctl.h>
#include <sys/mount.h>
#include <sys/stat.h>
#include <sys/sysmacros.h>
#include <termios.h>
#include <unistd.h>

#include <cerrno>
#include <cstdarg>
#include <cstdlib>
#include <vector>

namespace {

// Unset before the first attempt, "1" in the restarted process, "failed" when the restart did not
// work. Any value stops another restart, which would otherwise repeat without end.
constexpr const char *kNamespaceMarker = "DRAVIX_POLE_NAMESPACE";

bool isPseudoTerminal(int fd)
{
    struct stat st {};
    // Unix98 pseudo-terminal slaves have the majors 136 to 143.
    return fstat(fd, &st) == 0 && S_ISCHR(st.st_mode) && major(st.st_rdev) >= 136 && major(st.st_rdev) <= 143;
}

} // namespace

// Linked into the test binary with SerialPty, so it stands in front of libc's ioctl for
// libserialport too.
extern "C" int ioctl(int fd, unsigned long request, ...) noexcept
{
    va_list list;
    va_start(list, request);
    void *argument = va_arg(list, void *);
    va_end(list);
    using RealIoctl = int (*)(int, unsigned long, ...);
    // RTLD_NEXT finds the definition after this one; calling ioctl() by name here would recurse.
    static const auto real = reinterpret_cast<RealIoctl>(dlsym(RTLD_NEXT, "ioctl"));
    const int result = real(fd, request, argument);
    const bool modemLines = request == TIOCMGET || request == TIOCMSET || request == TIOCMBIS || request == TIOCMBIC;
    // The kernel is asked first, and only its ENOTTY on a pseudo-terminal is replaced. Reading the
    // lines reports DSR, CTS and carrier as on; setting them succeeds without effect.
    if (result < 0 && errno == ENOTTY && modemLines && isPseudoTerminal(fd)) {
        if (request == TIOCMGET)
            *static_cast<int *>(argument) = TIOCM_DSR | TIOCM_CTS | TIOCM_CAR;
        errno = 0;
        return 0;
    }
    return result;
}

void SerialPty::enterPrivateMountNamespace(int argc, char **argv)
{
    if (geteuid() != 0 || !qEnvironmentVariable(kNamespaceMarker).isEmpty())
        return;
    // Set before execvp() so that the new process inherits it.
    setenv(kNamespaceMarker, "1", 1);
    std::vector<char *> args{const_cast<char *>("unshare"), const_cast<char *>("-m"),
                             const_cast<char *>("--propagation"), const_cast<char *>("private"),
                             const_cast<char *>("--")};
    for (int i = 0; i < argc; ++i)
        args.push_back(argv[i]);
    args.push_back(nullptr);
    execvp("unshare", args.data());
    // Reached only when execvp() failed, since on success it does not return.
    setenv(kNamespaceMarker, "failed", 1);
}

QString SerialPty::open()
{
    if (geteuid() != 0)
        return QStringLiteral("needs root: the pseudo-terminal is bind-mounted over /dev/ttyS0 in a private mount namespace (unshare -m)");
    if (qEnvironmentVariable(kNamespaceMarker) != QLatin1String("1"))
        return QStringLiteral("could not enter a private mount namespace (unshare -m failed)");
    char name[128] = {};
    // The slave end stays open until close(), so the master does not see a hang-up when the code
    // under test closes its port.
    if (openpty(&m_master, &m_slave, name, nullptr, nullptr) != 0)
        return QStringLiteral("could not open a pseudo-terminal");
    // Raw mode keeps the terminal layer from altering bytes, such as turning \n into \r\n.
    termios raw{};
    tcgetattr(m_slave, &raw);
    cfmakeraw(&raw);
    tcsetattr(m_slave, TCSANOW, &raw);
    m_mounted = mount(name, kPort, nullptr, MS_BIND, nullptr) == 0;
    if (!m_mounted)
        return QStringLiteral("could not bind a pseudo-terminal over /dev/ttyS0");
    return {};
}

void SerialPty::close()
{
    // A lazy unmount works even while the port is still open somewhere. The resets below make a
    // second close() harmless, as when the destructor follows an explicit call.
    if (m_mounted)
        umount2(kPort, MNT_DETACH);
    m_mounted = false;
    if (m_master >= 0)
        ::close(m_master);
    if (m_slave >= 0)
        ::close(m_slave);
    m_master = m_slave = -1;
}

QByteArray SerialPty::readBytes(int count, int ms)
{
    QByteArray out;
    if (m_master < 0)
        return out;
    QElapsedTimer timer;
    timer.start();
    // Polling in slices of 50 ms lets the time limit be checked between them. A read takes
    // whatever is pending, up to 4096 bytes, so the result can be longer than `count`; on timeout
    // it is shorter.
    while (out.size() < count && timer.elapsed() < ms) {
        pollfd p{m_master, POLLIN, 0};
        if (poll(&p, 1, 50) > 0 && (p.revents & POLLIN)) {
            char buf[4096];
            const ssize_t n = read(m_master, buf, sizeof buf);
            if (n > 0)
                out.append(buf, int(n));
        }
    }
    return out;
}
