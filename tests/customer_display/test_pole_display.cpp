// The pole display against a real serial driver name: libserialport opens /dev/ttyS0, which is
// a pseudo-terminal the test reads (tests/testkit/serial_pty.h).
#include "customer_display/display_messages.h"
#include "testkit/serial_pty.h"
#include "customer_display/pole_display.h"
#include "core/debug_console.h"
#include "tests/core/run_task.h"

#include <QElapsedTimer>
#include <QGuiApplication>
#include <QTest>

#include <unistd.h>

#include <cstdlib>
#include <functional>
#include <vector>

namespace {

// Lets the expected bytes be written in the same spaced form that lastSent() returns.
QByteArray hex(const char *text)
{
    return QByteArray::fromHex(QByteArray(text).replace(' ', ""));
}

} // namespace

// Each test gets a freshly connected display and an empty port. Bytes are read at the far end of
// the pseudo-terminal, so the checks cover what was really written and not only what the display
// recorded.
class PoleDisplayTest : public QObject {
    Q_OBJECT

    SerialPty m_port;
    // The reason why the port could not be opened, empty when it could. It is kept because init()
    // has to skip every test with it.
    QString m_skip;

    // Waits up to ms for count bytes, so a check for silence should use drain() instead and not
    // sit out the time limit.
    QByteArray readBytes(int count, int ms = 2000) { return m_port.readBytes(count, ms); }
    QByteArray drain() { return m_port.drain(); }

private slots:
    void initTestCase() { m_skip = m_port.open(); }

    void init()
    {
        if (!m_skip.isEmpty())
            QSKIP(qPrintable(m_skip));
        QVERIFY(connectPoleDisplay(2400, QString::fromLatin1(SerialPty::kPort)));
        // Discards whatever the previous test or the connecting itself left behind, so the first
        // byte read belongs to the test.
        drain();
    }

    // Needed between tests: connecting to a port that is already open keeps it with its old speed,
    // so init() would otherwise not start afresh.
    void cleanup() { disconnectPoleDisplay(); }

    void cleanupTestCase() { m_port.close(); }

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
        // F gives each lambda the exact type of the column. A bare lambda has a type of its own,
        // which the table would not accept.
        QTest::newRow("clear") << F([] { clearPoleDisplay(); }) << hex("0C") << "0C";
        // An amount goes out as two commands, the figure and then the lamp. lastSent() holds only
        // the later one, so the third column is just the end of the second.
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
        // An unknown lamp name still sends a lamp command, with the value 30, instead of being
        // ignored.
        QTest::newRow("unknown lamp") << F([] { setPoleLamp(QStringLiteral("合计")); }) << hex("1B 73 30") << "1B 73 30";
        QTest::newRow("initialise") << F([] { resetPoleDisplay(); }) << hex("1B 40") << "1B 40";
        QTest::newRow("scroll") << F([] { scrollPoleText(QStringLiteral("欢迎光临")); })
                                << hex("1B 51 44 BB B6 D3 AD B9 E2 C1 D9 0D") << "1B 51 44 BB B6 D3 AD B9 E2 C1 D9 0D";
        QTest::newRow("blink slow") << F([] { setPoleBlink(3); }) << hex("1B 45 03") << "1B 45 03";
        QTest::newRow("blink stop") << F([] { setPoleBlink(0); }) << hex("1B 45 00") << "1B 45 00";
        // The speed is one byte, so values are clamped and not wrapped: 300 becomes FF and -1
        // becomes 00.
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
        // Compared as hex text so that a failure prints readable bytes.
        QCOMPARE(readBytes(bytes.size()).toHex(' '), bytes.toHex(' '));
        QCOMPARE(poleDisplay().lastSent(), lastSent);
        // The read above stops at the expected count. This catches surplus bytes after it.
        QVERIFY(drain().isEmpty());
    }

    void displayMessagesMirrorTheAmount_data()
    {
        QTest::addColumn<QByteArray>("message");
        QTest::addColumn<QByteArray>("bytes");
        // The discounted line gives 100 - 10 = 90, the other 28.5, together 118.5. The string "x"
        // is not a line and is skipped without spoiling the sum.
        QTest::newRow("collect 128.5 - 10") << QByteArray(R"({"type":"collect","selectedCard":{},"items":[{"tagAmount":100,"discount":10},{"tagAmount":28.5},"x"]})")
                                            << hex("1B 51 41 31 31 38 2E 35 30 0D 1B 73 33");
        QTest::newRow("collect empty") << QByteArray(R"({"type":"collect","selectedCard":{},"items":[]})") << hex("0C");
        // A total of 10 - 10 = 0 clears the display rather than showing a zero, the same as having
        // no items.
        QTest::newRow("collect all discounted") << QByteArray(R"({"type":"collect","items":[{"tagAmount":10,"discount":10}]})") << hex("0C");
        QTest::newRow("collect without items") << QByteArray(R"({"type":"collect"})") << hex("0C");
        QTest::newRow("welcome") << QByteArray(R"({"type":"welcome"})") << hex("0C");
        // Empty expected bytes mean that nothing may be sent: the amount stays on the pole while
        // the customer types the password.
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
        // Three bytes of prefix, four for 1.00, one to end it and three for the lamp make 11.
        // Reading them off leaves the port empty for the last check.
        readBytes(11);
        QVERIFY(connectPoleDisplay(9600, QString::fromLatin1(SerialPty::kPort)));
        // The second connect reports success but does not start over, so the last command is still
        // remembered and the new speed is not applied.
        QCOMPARE(poleDisplay().lastSent(), QStringLiteral("1B 73 33"));
        clearPoleDisplay();
        QCOMPARE(readBytes(1), hex("0C"));
    }

    // The start-up's connect: the port opens on a worker thread, the display takes it over on
    // this one, and an absent port leaves it disconnected without an error.
    void connectingInTheBackground()
    {
        // init() has already connected, and an open port would be kept. It must go first for the
        // background opening to happen at all.
        disconnectPoleDisplay();
        QVERIFY(runTask(connectPoleDisplayInBackground(4800, QString::fromLatin1(SerialPty::kPort))));
        QVERIFY(poleDisplay().isConnected());
        QCOMPARE(poleDisplay().baudRate(), 4800);
        resetPoleDisplay();
        QCOMPARE(readBytes(2), hex("1B 40"));
        // Already open under that name: true at once, the port kept.
        QVERIFY(runTask(connectPoleDisplayInBackground(9600, QString::fromLatin1(SerialPty::kPort))));
        QCOMPARE(poleDisplay().baudRate(), 4800);
        // Another name gives up the port that was open, so after this failure the display is
        // disconnected and not back on the old one.
        QVERIFY(!runTask(connectPoleDisplayInBackground(2400, QStringLiteral("/dev/ttyNOSUCHPORT"))));
        QVERIFY(!poleDisplay().isConnected());
    }

    void disconnectedSendsNothingAndKeepsLastSent()
    {
        // Leaves a known last command behind, so that the check at the end can tell whether the
        // amount was recorded.
        setPoleBlink(3);
        readBytes(3);
        disconnectPoleDisplay();
        QVERIFY(!poleDisplay().isConnected());
        showPoleAmount(128.5, QStringLiteral("收款"));
        QVERIFY(drain().isEmpty());
        // While disconnected a command is dropped before it is recorded, so the blink command
        // remains the last one.
        QCOMPARE(poleDisplay().lastSent(), QStringLiteral("1B 45 03"));
    }

    void aReaderThatStopsReadingBoundsEachWrite()
    {
        // Nobody reads the master: the terminal's buffer fills and the write gives up.
        const QByteArray big(1 << 20, 'x');
        QElapsedTimer timer;
        timer.start();
        poleDisplay().sendBytes(big);
        // restart() returns the time of the first write and begins timing the second, which meets
        // a buffer that is already full.
        const qint64 first = timer.restart();
        poleDisplay().sendBytes(big);
        const qint64 second = timer.elapsed();
        // Bounded, not hung: a busy machine stretches the wait well past its nominal time.
        QVERIFY2(first >= 150 && first < 5000, qPrintable(QString::number(first)));
        // The lower limit shows that the write really waited for room, the upper one that it gave
        // up. The second write must be bounded just like the first.
        QVERIFY2(second >= 150 && second < 5000, qPrintable(QString::number(second)));
        drain();
        // Empties the terminal until 300 ms pass without a byte. Otherwise leftover x bytes would
        // be read in place of the answer to the clear command.
        while (!readBytes(1 << 30, 300).isEmpty()) {
        }
        clearPoleDisplay();
        QCOMPARE(readBytes(1), hex("0C"));
    }

    void aPortThatDisappearsIsIgnored()
    {
        // The far end goes away (the display unplugged): writes fail and are dropped.
        m_port.close();
        QElapsedTimer timer;
        timer.start();
        showPoleAmount(12, QStringLiteral("收款"));
        clearPoleDisplay();
        // Writing to a port whose far end is gone must fail quickly and not wait as it does for a
        // slow reader.
        QVERIFY(timer.elapsed() < 1000);
        // The display still counts as connected here, so the command is recorded although its
        // bytes went nowhere. Without a connection it would not be.
        QCOMPARE(poleDisplay().lastSent(), QStringLiteral("0C"));
        // Connecting under the same name keeps a port that is held open, so the dead one has to be
        // released before the new one can be used.
        disconnectPoleDisplay();
        // A new display on the same name connects again.
        QCOMPARE(m_port.open(), QString());
        QVERIFY(connectPoleDisplay(2400, QString::fromLatin1(SerialPty::kPort)));
        resetPoleDisplay();
        QCOMPARE(readBytes(2), hex("1B 40"));
    }

    void anAbsentPortIsLoggedAndLeavesTheDisplayDisconnected()
    {
        // Removes the connection made by init(), so that the disconnected state below comes from
        // the failed attempt.
        disconnectPoleDisplay();
        QStringList lines;
        DebugConsoleCapture capture([&lines](const QString &line) { lines << line; });
        QVERIFY(!connectPoleDisplay(2400, QStringLiteral("/dev/ttyNOSUCHPORT")));
        QVERIFY(!poleDisplay().isConnected());
        // The log must name the port, but its wording is left open.
        QVERIFY(lines.join(u'\n').contains(QStringLiteral("/dev/ttyNOSUCHPORT")));
        clearPoleDisplay(); // a no-op, not a crash
        QVERIFY(drain().isEmpty());
    }
};

// Written out instead of QTEST_MAIN because the mount namespace has to be set up before the
// application object exists.
int main(int argc, char **argv)
{
    // Must stay the first statement, so that Qt and the tests start with the private mounts
    // already in place.
    SerialPty::enterPrivateMountNamespace(argc, argv);
    QGuiApplication app(argc, argv);
    PoleDisplayTest test;
    return QTest::qExec(&test, argc, argv);
}

#include "test_pole_display.moc"
