// The pole display against a real serial driver name: a pseudo-terminal is bind-mounted over
// /dev/ttyS0 in a private mount namespace, libserialport opens /dev/ttyS0 and the test reads
// every byte from the pseudo-terminal's master side. A pseudo-terminal has no modem lines, so
// the modem-line requests that libserialport makes when it opens a port are answered here for a
// pseudo-terminal (and only for one); every other request goes to the real ioctl.
#include "customer_display/display_messages.h"
#include "customer_display/pole_display.h"
#include "core/debug_console.h"

#include <QElapsedTimer>
#include <QGuiApplication>
#include <QTest>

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

} // namespace

class PoleDisplayTest : public QObject {
    Q_OBJECT

    int m_master = -1;
    int m_slave = -1;
    QString m_skip;

    // Everything the display wrote, waiting up to `ms` for `count` bytes.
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
    // Whatever is pending now (nothing expected).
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

    void closePty()
    {
        umount2(kPort, MNT_DETACH);
        if (m_master >= 0)
            close(m_master);
        if (m_slave >= 0)
            close(m_slave);
        m_master = m_slave = -1;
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

    void init()
    {
        if (!m_skip.isEmpty())
            QSKIP(qPrintable(m_skip));
        QVERIFY(connectPoleDisplay(2400, QString::fromLatin1(kPort)));
        drain();
    }

    void cleanup() { disconnectPoleDisplay(); }

    void cleanupTestCase() { closePty(); }

    void listsDeviceNames()
    {
        // The library lists only ports whose driver answers as a serial port (the
        // pseudo-terminal does not), so only the form of the names is certain here.
        for (const QString &name : listSerialPorts())
            QVERIFY2(name.startsWith(QStringLiteral("/dev/")), qPrintable(name));
    }

    void everyCommandByteForByte_data()
    {
        QTest::addColumn<std::function<void()>>("command");
        QTest::addColumn<QByteArray>("bytes");
        QTest::addColumn<QString>("lastSent");
        using F = std::function<void()>;
        QTest::newRow("clear") << F([] { clearPoleDisplay(); }) << hex("0C") << "0C";
        QTest::newRow("128.5 收款") << F([] { showPoleAmount(128.5, QStringLiteral("收款")); })
                                   << hex("1B 51 41 31 32 38 2E 35 30 0D 1B 73 33") << "1B 73 33";
        QTest::newRow("0 总计") << F([] { showPoleAmount(0, QStringLiteral("总计")); })
                               << hex("1B 51 41 30 2E 30 30 0D 1B 73 32") << "1B 73 32";
        QTest::newRow("50 单价") << F([] { showPoleAmount(50, QStringLiteral("单价")); })
                                << hex("1B 51 41 35 30 2E 30 30 0D 1B 73 31") << "1B 73 31";
        QTest::newRow("9999.99 找零") << F([] { showPoleAmount(9999.99, QStringLiteral("找零")); })
                                     << hex("1B 51 41 39 39 39 39 2E 39 39 0D 1B 73 34") << "1B 73 34";
        QTest::newRow("negative") << F([] { showPoleAmount(-3.456, QStringLiteral("收款")); })
                                  << hex("1B 51 41 2D 33 2E 34 36 0D 1B 73 33") << "1B 73 33";
        QTest::newRow("unknown lamp") << F([] { setPoleLamp(QStringLiteral("合计")); }) << hex("1B 73 30") << "1B 73 30";
        QTest::newRow("initialise") << F([] { resetPoleDisplay(); }) << hex("1B 40") << "1B 40";
        QTest::newRow("scroll") << F([] { scrollPoleText(QStringLiteral("欢迎光临")); })
                                << hex("1B 51 44 BB B6 D3 AD B9 E2 C1 D9 0D") << "1B 51 44 BB B6 D3 AD B9 E2 C1 D9 0D";
        QTest::newRow("blink slow") << F([] { setPoleBlink(3); }) << hex("1B 45 03") << "1B 45 03";
        QTest::newRow("blink stop") << F([] { setPoleBlink(0); }) << hex("1B 45 00") << "1B 45 00";
        QTest::newRow("blink above") << F([] { setPoleBlink(300); }) << hex("1B 45 FF") << "1B 45 FF";
        QTest::newRow("blink below") << F([] { setPoleBlink(-1); }) << hex("1B 45 00") << "1B 45 00";
        QTest::newRow("brightness full") << F([] { setPoleBrightness(true); }) << hex("02 43 30") << "02 43 30";
        QTest::newRow("brightness 75") << F([] { setPoleBrightness(false); }) << hex("02 43 31") << "02 43 31";
        QTest::newRow("lamps on") << F([] { setPoleLeds({true, true, true, true}); }) << hex("02 4C 31 31 31 31") << "02 4C 31 31 31 31";
        QTest::newRow("lamps off") << F([] { setPoleLeds({false, false, false, false}); }) << hex("02 4C 30 30 30 30") << "02 4C 30 30 30 30";
    }

    void everyCommandByteForByte()
    {
        QFETCH(std::function<void()>, command);
        QFETCH(QByteArray, bytes);
        QFETCH(QString, lastSent);
        command();
        QCOMPARE(readBytes(bytes.size()).toHex(' '), bytes.toHex(' '));
        QCOMPARE(poleDisplay().lastSent(), lastSent);
        QVERIFY(drain().isEmpty());
    }

    void displayMessagesMirrorTheAmount_data()
    {
        QTest::addColumn<QByteArray>("message");
        QTest::addColumn<QByteArray>("bytes");
        QTest::newRow("collect 128.5 - 10") << QByteArray(R"({"type":"collect","selectedCard":{},"items":[{"tagAmount":100,"discount":10},{"tagAmount":28.5},"x"]})")
                                            << hex("1B 51 41 31 31 38 2E 35 30 0D 1B 73 33");
        QTest::newRow("collect empty") << QByteArray(R"({"type":"collect","selectedCard":{},"items":[]})") << hex("0C");
        QTest::newRow("collect all discounted") << QByteArray(R"({"type":"collect","items":[{"tagAmount":10,"discount":10}]})") << hex("0C");
        QTest::newRow("collect without items") << QByteArray(R"({"type":"collect"})") << hex("0C");
        QTest::newRow("welcome") << QByteArray(R"({"type":"welcome"})") << hex("0C");
        QTest::newRow("password") << QByteArray(R"({"type":"password","card":"金卡"})") << QByteArray();
    }

    void displayMessagesMirrorTheAmount()
    {
        QFETCH(QByteArray, message);
        QFETCH(QByteArray, bytes);
        mirrorToPoleDisplay(Json::parse(message.toStdString()), poleDisplay());
        if (bytes.isEmpty())
            QVERIFY(drain().isEmpty());
        else
            QCOMPARE(readBytes(bytes.size()).toHex(' '), bytes.toHex(' '));
    }

    void connectingAgainKeepsThePort()
    {
        showPoleAmount(1, QStringLiteral("收款"));
        readBytes(11);
        QVERIFY(connectPoleDisplay(9600, QString::fromLatin1(kPort)));
        QCOMPARE(poleDisplay().lastSent(), QStringLiteral("1B 73 33"));
        clearPoleDisplay();
        QCOMPARE(readBytes(1), hex("0C"));
    }

    void disconnectedSendsNothingAndKeepsLastSent()
    {
        setPoleBlink(3);
        readBytes(3);
        disconnectPoleDisplay();
        QVERIFY(!poleDisplay().isConnected());
        showPoleAmount(128.5, QStringLiteral("收款"));
        QVERIFY(drain().isEmpty());
        QCOMPARE(poleDisplay().lastSent(), QStringLiteral("1B 45 03"));
    }

    void aReaderThatStopsReadingBoundsEachWrite()
    {
        // Nobody reads the master: the terminal's buffer fills and the write gives up.
        const QByteArray big(1 << 20, 'x');
        QElapsedTimer timer;
        timer.start();
        poleDisplay().sendBytes(big);
        const qint64 first = timer.restart();
        poleDisplay().sendBytes(big);
        const qint64 second = timer.elapsed();
        QVERIFY2(first >= 150 && first < 700, qPrintable(QString::number(first)));
        QVERIFY2(second >= 150 && second < 700, qPrintable(QString::number(second)));
        drain();
        while (!readBytes(1 << 30, 300).isEmpty()) {
        }
        clearPoleDisplay();
        QCOMPARE(readBytes(1), hex("0C"));
    }

    void aPortThatDisappearsIsIgnored()
    {
        // The far end goes away (the display unplugged): writes fail and are dropped.
        closePty();
        QElapsedTimer timer;
        timer.start();
        showPoleAmount(12, QStringLiteral("收款"));
        clearPoleDisplay();
        QVERIFY(timer.elapsed() < 1000);
        QCOMPARE(poleDisplay().lastSent(), QStringLiteral("0C"));
        disconnectPoleDisplay();
        // A new display on the same name connects again.
        QVERIFY(openPty());
        QVERIFY(connectPoleDisplay(2400, QString::fromLatin1(kPort)));
        resetPoleDisplay();
        QCOMPARE(readBytes(2), hex("1B 40"));
    }

    void anAbsentPortIsLoggedAndLeavesTheDisplayDisconnected()
    {
        disconnectPoleDisplay();
        QStringList lines;
        DebugConsoleCapture capture([&lines](const QString &line) { lines << line; });
        QVERIFY(!connectPoleDisplay(2400, QStringLiteral("/dev/ttyNOSUCHPORT")));
        QVERIFY(!poleDisplay().isConnected());
        QVERIFY(lines.join(u'\n').contains(QStringLiteral("/dev/ttyNOSUCHPORT")));
        clearPoleDisplay(); // a no-op, not a crash
        QVERIFY(drain().isEmpty());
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
    QGuiApplication app(argc, argv);
    PoleDisplayTest test;
    return QTest::qExec(&test, argc, argv);
}

#include "test_pole_display.moc"
