// The payable total of the add-garments page on the customer's pole display, read from a real
// serial driver name: a pseudo-terminal is bind-mounted over /dev/ttyS0 in a private mount
// namespace and libserialport opens /dev/ttyS0 (see tests/customer_display/test_pole_display.cpp).
#include "garments_fixture.h"

#include "add_garments/add_garments_bars.h"
#include "add_garments/garment_line_editor.h"
#include "customer_display/pole_display.h"
#include "ui/form_widgets.h"

#include <QElapsedTimer>
#include <QPushButton>
#include <QtTest>

#include <dlfcn.h>
#include <fcntl.h>
#include <sys/ioctl.h>
#include <sys/stat.h>
#include <sys/sysmacros.h>
#include <poll.h>
#include <pty.h>
#include <sys/mount.h>
#include <termios.h>
#include <unistd.h>

#include <cerrno>
#include <cstdarg>
#include <cstdlib>
#include <functional>
#include <vector>

namespace {

bool isPseudoTerminal(int fd)
{
    struct stat st {};
    // Unix98 pseudo-terminal slaves have the majors 136 to 143.
    return fstat(fd, &st) == 0 && S_ISCHR(st.st_mode) && major(st.st_rdev) >= 136 && major(st.st_rdev) <= 143;
}

} // namespace

extern "C" int ioctl(int fd, unsigned long request, ...) noexcept
{
    va_list list;
    va_start(list, request);
    void *argument = va_arg(list, void *);
    va_end(list);
    using RealIoctl = int (*)(int, unsigned long, ...);
    static const auto real = reinterpret_cast<RealIoctl>(dlsym(RTLD_NEXT, "ioctl"));
    const int result = real(fd, request, argument);
    const bool modemLines = request == TIOCMGET || request == TIOCMSET || request == TIOCMBIS || request == TIOCMBIC;
    if (result < 0 && errno == ENOTTY && modemLines && isPseudoTerminal(fd)) {
        if (request == TIOCMGET)
            *static_cast<int *>(argument) = TIOCM_DSR | TIOCM_CTS | TIOCM_CAR;
        errno = 0;
        return 0;
    }
    return result;
}

namespace {

constexpr const char *kPort = "/dev/ttyS0";
constexpr const char *kNamespaceMarker = "DRAVIX_POLE_NAMESPACE";

QByteArray hex(const char *text)
{
    return QByteArray::fromHex(QByteArray(text).replace(' ', ""));
}

// The bytes of one amount with the collect lamp.
QByteArray collect(const char *amount)
{
    return QByteArray("\x1B\x51\x41") + amount + QByteArray("\x0D\x1B\x73\x33");
}

} // namespace

class AddGarmentsPoleTest : public QObject {
    Q_OBJECT

    int m_master = -1;
    int m_slave = -1;
    QString m_skip;

    QByteArray readBytes(int count, int ms = 2000)
    {
        QByteArray out;
        QElapsedTimer timer;
        timer.start();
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
    QByteArray drain() { return readBytes(1 << 30, 150); }

    bool openPty()
    {
        char name[128] = {};
        if (openpty(&m_master, &m_slave, name, nullptr, nullptr) != 0)
            return false;
        termios raw{};
        tcgetattr(m_slave, &raw);
        cfmakeraw(&raw);
        tcsetattr(m_slave, TCSANOW, &raw);
        return mount(name, kPort, nullptr, MS_BIND, nullptr) == 0;
    }

private slots:
    void initTestCase()
    {
        if (geteuid() != 0)
            m_skip = QStringLiteral("needs root: the pseudo-terminal is bind-mounted over /dev/ttyS0 in a private mount namespace (unshare -m)");
        else if (qEnvironmentVariable(kNamespaceMarker) != QLatin1String("1"))
            m_skip = QStringLiteral("could not enter a private mount namespace (unshare -m failed)");
        else if (!openPty())
            m_skip = QStringLiteral("could not bind a pseudo-terminal over /dev/ttyS0");
    }

    void cleanupTestCase()
    {
        disconnectPoleDisplay();
        umount2(kPort, MNT_DETACH);
        if (m_master >= 0)
            close(m_master);
        if (m_slave >= 0)
            close(m_slave);
    }

    void thePayableTotalFollowsTheCart()
    {
        if (!m_skip.isEmpty())
            QSKIP(qPrintable(m_skip));
        QVERIFY(connectPoleDisplay(2400, QString::fromLatin1(kPort)));
        drain();
        GarmentsRig f;
        AddGarmentsPage *page = f.open();
        // Opening the page leaves the display alone.
        QVERIFY(drain().isEmpty());
        // 20 at 8折 plus 5 for the red colour: tag 25 minus discount 4.
        f.addGarment(QStringLiteral("SH01"), QStringLiteral("白衬衫"), QStringLiteral("红色"));
        QCOMPARE(readBytes(collect("21.00").size()), collect("21.00"));
        // Two of them: 40 at 8折 plus 5.
        f.click(page->editor()->addOneByOneBox());
        f.click(page->editor()->plusButton());
        QCOMPARE(readBytes(collect("37.00").size()), collect("37.00"));
        f.click(page->bottomBar()->clearButton());
        f.answerConfirm(true);
        QCOMPARE(readBytes(1), hex("0C"));
    }
};

int main(int argc, char **argv)
{
    if (geteuid() == 0 && qEnvironmentVariable(kNamespaceMarker).isEmpty()) {
        setenv(kNamespaceMarker, "1", 1);
        std::vector<char *> args{const_cast<char *>("unshare"), const_cast<char *>("-m"),
                                 const_cast<char *>("--propagation"), const_cast<char *>("private"),
                                 const_cast<char *>("--")};
        for (int i = 0; i < argc; ++i)
            args.push_back(argv[i]);
        args.push_back(nullptr);
        execvp("unshare", args.data());
        setenv(kNamespaceMarker, "failed", 1);
    }
    QApplication app(argc, argv);
    AddGarmentsPoleTest test;
    return QTest::qExec(&test, argc, argv);
}

#include "test_add_garments_pole.moc"
