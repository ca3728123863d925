// The conveyor: the command frame and its text form, the address checks, the stored settings,
// the UDP sender against a real socket on 127.0.0.1, and the settings page.

#include "core/kv_store.h"
#include "testkit/screenshots.h"
#include "core/preferences_store.h"
#include "shelving/conveyor_client.h"
#include "shelving/conveyor_settings.h"
#include "shelving/conveyor_settings_page.h"
#include "testkit/temp_home.h"
#include "ui/overlay.h"
#include "ui/screen_adapt.h"
#include "../core/run_task.h"

#include <QCheckBox>
#include <QDir>
#include <QLineEdit>
#include <QPushButton>
#include <QSignalSpy>
#include <QTest>
#include <QTimer>
#include <QUdpSocket>

#include <memory>

// Lets QTest::addColumn and QFETCH carry the line as a test table value. It has to stand outside
// any namespace and before the first use.
Q_DECLARE_METATYPE(ConveyorLine)

namespace {

// A controller stand-in: a UDP socket on 127.0.0.1 that collects every datagram.
struct Controller {
    QUdpSocket socket;
    // Port 0 makes the system pick a free port, so the tests cannot collide with one already in
    // use; port() tells which it was.
    Controller() { QVERIFY(socket.bind(QHostAddress::LocalHost, 0)); }
    int port() const { return socket.localPort(); }
    QByteArray next()
    {
        // A datagram that has already arrived is taken at once; otherwise the wait ends after two
        // seconds and the empty result makes the caller's comparison fail.
        if (!socket.hasPendingDatagrams() && !socket.waitForReadyRead(2000))
            return {};
        // Sized from the waiting datagram, since readDatagram discards whatever does not fit the
        // buffer.
        QByteArray datagram(int(socket.pendingDatagramSize()), '\0');
        socket.readDatagram(datagram.data(), datagram.size());
        return datagram;
    }
};

} // namespace

class TestConveyor : public QObject {
    Q_OBJECT
private:
    std::unique_ptr<TempHome> m_home;

private slots:
    // Each test starts with an empty store in its own temporary home, so settings saved by one
    // test cannot reach the next. The home comes first because the store is opened inside it.
    void init()
    {
        m_home = std::make_unique<TempHome>();
        KVStore::installForTesting(BoxKVStore::open(m_home->documents()));
        PreferencesStore::resetShared();
        ScreenAdapt::instance().setScreenSize(QSizeF(1024, 768));
    }

    // Undoes init in reverse: the store is dropped before the directory it was opened in.
    void cleanup()
    {
        KVStore::resetForTesting();
        PreferencesStore::resetShared();
        m_home.reset();
    }

    // The number is split into hundreds and the rest, each sent as a plain binary byte, followed
    // by the AND of the two. For 1234 that is 12 (0x0C) and 34 (0x22), and 12 & 34 = 0.
    void frames_data()
    {
        QTest::addColumn<ConveyorLine>("line");
        QTest::addColumn<int>("hanger");
        QTest::addColumn<QString>("hex");
        QTest::newRow("A 22") << ConveyorLine::a << 22 << QStringLiteral("0xC0 0xFA 0x00 0x16 0x00 0xC1");
        QTest::newRow("B 1234: the check is an AND") << ConveyorLine::b << 1234 << QStringLiteral("0xC0 0xFB 0x0C 0x22 0x00 0xC1");
        // 3 & 7 = 3, while an XOR would give 4 and a sum 10, so this row tells the AND from both.
        QTest::newRow("A 307") << ConveyorLine::a << 307 << QStringLiteral("0xC0 0xFA 0x03 0x07 0x03 0xC1");
        // Both halves are 99 (0x63), and 99 & 99 is 99 again; an XOR would give 0 here.
        QTest::newRow("A 9999") << ConveyorLine::a << 9999 << QStringLiteral("0xC0 0xFA 0x63 0x63 0x63 0xC1");
        QTest::newRow("A 0") << ConveyorLine::a << 0 << QStringLiteral("0xC0 0xFA 0x00 0x00 0x00 0xC1");
    }

    void frames()
    {
        QFETCH(ConveyorLine, line);
        QFETCH(int, hanger);
        QFETCH(QString, hex);
        const QByteArray frame = buildHangerCommand(line, hanger);
        QCOMPARE(frame.size(), 6);
        QCOMPARE(formatCommandHex(frame), hex);
        // The builder for line A alone has to agree with the general one on every line A row.
        if (line == ConveyorLine::a)
            QCOMPARE(buildHangerFrameLineA(hanger), frame);
    }

    void framesOutOfRange()
    {
        // The nearest numbers outside the range on either side; 0 and 9999 themselves are rows of
        // the frames table.
        for (int hanger : {10000, -1}) {
            try {
                buildHangerCommand(ConveyorLine::a, hanger);
                QFAIL("no error");
            } catch (const std::invalid_argument &error) {
                // The message ends with the refused number itself, so it is checked in full and
                // not just by the exception type.
                QCOMPARE(QString::fromUtf8(error.what()), QStringLiteral("衣架号超出范围(0-9999): ") + QString::number(hanger));
            }
            QVERIFY_THROWS_EXCEPTION(std::invalid_argument, buildHangerFrameLineA(hanger));
        }
    }

    // Blanks around the address are tolerated, but there must be exactly four numeric parts, none
    // above 255.
    void addressChecks_data()
    {
        QTest::addColumn<QString>("ip");
        QTest::addColumn<bool>("valid");
        QTest::newRow("plain") << QStringLiteral("192.168.1.20") << true;
        QTest::newRow("blanks around") << QStringLiteral("  192.168.1.20 ") << true;
        QTest::newRow("three parts") << QStringLiteral("192.168.1") << false;
        QTest::newRow("five parts") << QStringLiteral("192.168.1.20.5") << false;
        QTest::newRow("part above 255") << QStringLiteral("192.168.1.256") << false;
        QTest::newRow("letters") << QStringLiteral("a.b.c.d") << false;
        QTest::newRow("empty") << QString() << false;
    }

    void addressChecks()
    {
        QFETCH(QString, ip);
        QFETCH(bool, valid);
        QCOMPARE(isValidConveyorIp(ip), valid);
    }

    void portChecks()
    {
        QCOMPARE(parseConveyorPort(QStringLiteral("1000")), std::optional<int>(1000));
        // The highest port, with blanks around it. The refused list below holds its neighbour
        // 65536 and, at the other end, 0.
        QCOMPARE(parseConveyorPort(QStringLiteral(" 65535 ")), std::optional<int>(65535));
        for (const char *bad : {"0", "65536", "", "abc", "-1"})
            QCOMPARE(parseConveyorPort(QString::fromLatin1(bad)), std::nullopt);
    }

    // The steps build on one store, so their order matters: a port alone, then an empty address,
    // then an address alone, then both saved together.
    void storedSettings()
    {
        QCOMPARE(loadConveyorSettings().has_value(), false);
        KVStore::instance().setInt(QStringLiteral("conveyor_port"), 1234);
        QVERIFY(!loadConveyorSettings());
        // An empty address counts as no address, even though the port 1234 is still stored.
        KVStore::instance().setString(QStringLiteral("conveyor_ip"), QString());
        QVERIFY(!loadConveyorSettings());
        // The port has to go before the next load, or 1234 would hide the default of 1000.
        KVStore::instance().remove(QStringLiteral("conveyor_port"));
        KVStore::instance().setString(QStringLiteral("conveyor_ip"), QStringLiteral("10.0.0.8"));
        QCOMPARE(loadConveyorSettings()->port, 1000);
        saveConveyorSettings(ConveyorSettings{QStringLiteral("10.0.0.9"), 4321});
        QCOMPARE(loadConveyorSettings()->ip, QStringLiteral("10.0.0.9"));
        QCOMPARE(loadConveyorSettings()->port, 4321);

        // Without an installed store, loading throws; it does not pass for "nothing configured".
        KVStore::resetForTesting();
        QVERIFY_THROWS_EXCEPTION(KVStoreStateError, loadConveyorSettings());
    }

    void floatFlag()
    {
        KVStore::instance().setBool(QStringLiteral("conveyor_float_enabled"), true);
        ConveyorFloatEnabledNotifier notifier;
        // The notifier starts at false and takes up the stored true only later, so the next line
        // keeps the event loop running until it arrives. Only then is the change to false made and
        // looked up in the store.
        QCOMPARE(notifier.state(), false);
        QTRY_COMPARE(notifier.state(), true);
        notifier.setConveyorFloatEnabled(false);
        QCOMPARE(KVStore::instance().getBool(QStringLiteral("conveyor_float_enabled")), std::optional<bool>(false));
    }

    void senderSendsOneDatagram()
    {
        Controller controller;
        QElapsedTimer clock;
        clock.start();
        runTask(sendHangerCommand(QStringLiteral("127.0.0.1"), ConveyorLine::b, controller.port(), 1234));
        QVERIFY(clock.elapsed() >= 140); // the pause after each command
        // The datagram was sent to a bound socket, so it waits there although nobody read it
        // during the pause.
        QCOMPARE(controller.next(), buildHangerCommand(ConveyorLine::b, 1234));
        // The pickup call takes no line: the expected frame is the one for line A, with 22 as 0x00
        // and 0x16.
        runTask(sendPickupHangerCommand(QStringLiteral("127.0.0.1"), controller.port(), 22));
        QCOMPARE(controller.next(), QByteArray::fromHex("C0FA001600C1"));
    }

    // Each call has one wrong argument. The first fails on the hanger 10000, the second on a host
    // name, which is refused and not looked up.
    void senderRefuses()
    {
        QVERIFY_THROWS_EXCEPTION(std::invalid_argument,
                                 runTask(sendHangerCommand(QStringLiteral("127.0.0.1"), ConveyorLine::a, 1000, 10000)));
        QVERIFY_THROWS_EXCEPTION(std::invalid_argument,
                                 runTask(sendHangerCommand(QStringLiteral("conveyor.local"), ConveyorLine::a, 1000, 5)));
    }

    void savedWithoutAWindowOverlay()
    {
        // A page shown outside any window with an overlay saves, and its late toast has nowhere
        // to go: nothing is shown and nothing fails.
        ConveyorFloatEnabledNotifier floatFlag;
        ConveyorSettingsPage page(&floatFlag);
        page.ipField()->setText(QStringLiteral("127.0.0.1"));
        page.portField()->setText(QStringLiteral("1000"));
        page.saveConveyorSettingsPressed();
        QCOMPARE(loadConveyorSettings()->ip, QStringLiteral("127.0.0.1"));
        // A timer of the test's own, due after the page's, has fired: so has the page's.
        QTimer later;
        later.setSingleShot(true);
        QSignalSpy fired(&later, &QTimer::timeout);
        later.start(150);
        QVERIFY(fired.wait());
    }

    // One long session on a single page: the later steps rely on the field texts and stored
    // settings left by the earlier ones, so they cannot be reordered freely.
    void settingsPage()
    {
        Controller controller;
        QWidget window;
        window.resize(1024, 768);
        Overlay *overlay = Overlay::install(&window);
        ConveyorFloatEnabledNotifier floatFlag;
        auto *page = new ConveyorSettingsPage(&floatFlag, &window);
        page->setGeometry(window.rect());
        window.show();

        // Start texts without stored settings.
        QCOMPARE(page->ipField()->text(), QString());
        QCOMPARE(page->portField()->text(), QStringLiteral("1000"));
        QCOMPARE(page->hangerField()->text(), QStringLiteral("22"));
        QCOMPARE(page->selectedLine(), ConveyorLine::a);
        // The port 1000 is valid but the address is still empty, and that is enough to refuse the
        // save and leave the store untouched.
        page->saveConveyorSettingsPressed();
        QCOMPARE(overlay->currentToastText(), QStringLiteral("IP 或端口格式不正确"));
        QVERIFY(!loadConveyorSettings());

        // The error appears from typing alone, before any save; the last part, 300, is above 255.
        QTest::keyClicks(page->ipField(), QStringLiteral("127.0.0.300"));
        QCOMPARE(page->ipError(), QStringLiteral("IP 格式不正确"));
        page->ipField()->setText(QStringLiteral(" 127.0.0.1 "));
        QCOMPARE(page->ipError(), QString());
        page->portField()->setText(QString::number(controller.port()));
        page->saveConveyorSettingsPressed();
        // The field holds blanks around the address, but what is stored is trimmed.
        QCOMPARE(loadConveyorSettings()->ip, QStringLiteral("127.0.0.1"));
        // The success toast comes with a delay, hence the retrying comparison; the refusals show
        // theirs at once.
        QTRY_COMPARE(overlay->currentToastText(), QStringLiteral("输送线配置已保存"));

        // A hanger out of range, then a cancelled confirmation: nothing is sent.
        page->hangerField()->setText(QStringLiteral("10000"));
        runTask(page->sendConveyorTestCommand());
        QCOMPARE(overlay->currentToastText(), QStringLiteral("衣架号需在 0-9999 之间"));
        page->hangerField()->setText(QStringLiteral(" 15 "));
        // Answers the confirmation with no in advance, since the send asks for it while the task
        // runs. The blanks around 15 are accepted, so it is the answer alone that stops the send.
        overlay->presetAnswer(false);
        runTask(page->sendConveyorTestCommand());
        QVERIFY(!page->lastSent());
        // Waits 200 ms because a look at the socket right away could miss a datagram still on its
        // way.
        QVERIFY(!controller.socket.waitForReadyRead(200));

        page->selectLine(ConveyorLine::b);
        overlay->presetAnswer(true);
        runTask(page->sendConveyorTestCommand());
        QCOMPARE(controller.next(), buildHangerCommand(ConveyorLine::b, 15));
        // 15 has no hundreds, so the bytes are 0, 0x0F and 0 & 15 = 0; line B shows in the second
        // byte.
        QCOMPARE(page->lastSent(), std::optional<QString>(QStringLiteral("输送线 B → 15 号  |  0xC0 0xFB 0x00 0x0F 0x00 0xC1")));
        QCOMPARE(overlay->currentToastText(), QStringLiteral("指令已发送，请观察输送线动作"));
        // The page has left its sending state and the button can be pressed again.
        QVERIFY(!page->isSending());
        QVERIFY(page->sendButton()->isEnabled());

        // The floating button switch writes the flag.
        page->floatSwitch()->click();
        QVERIFY(floatFlag.state());
        QCOMPARE(KVStore::instance().getBool(QStringLiteral("conveyor_float_enabled")), std::optional<bool>(true));
        // Lets pending layout and paint events run, so that the picture shows the switch in its
        // new position.
        QCoreApplication::processEvents();
        saveScreenshot(&window, QStringLiteral("conveyor_settings.png"));

        // An invalid address typed after saving refuses the test before the hanger is looked at.
        page->ipField()->setText(QStringLiteral("127.0.1"));
        page->hangerField()->setText(QStringLiteral("abc"));
        runTask(page->sendConveyorTestCommand());
        QCOMPARE(overlay->currentToastText(), QStringLiteral("请先填写正确的 IP 和端口"));

        // A reopened page shows the stored settings.
        ConveyorSettingsPage reopened(&floatFlag);
        QCOMPARE(reopened.ipField()->text(), QStringLiteral("127.0.0.1"));
        QCOMPARE(reopened.portField()->text(), QString::number(controller.port()));
    }
};

QTEST_MAIN(TestConveyor)
#include "test_conveyor.moc"
