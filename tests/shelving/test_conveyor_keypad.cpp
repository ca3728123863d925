// The conveyor keypad: its typing rules as a table, then the dialog by clicks against a real UDP
// socket on 127.0.0.1 (the frame that goes out, the texts, no second keypad, no address), and the
// floating button; its sizes in both print modes.

#include "core/display_flags.h"
#include "core/kv_store.h"
#include "core/preferences_store.h"
#include "shelving/conveyor_keypad.h"
#include "shelving/conveyor_settings.h"
#include "shelving/shelf_assign_dialog.h"
#include "testkit/screenshots.h"
#include "testkit/temp_home.h"
#include "ui/overlay.h"
#include "ui/screen_adapt.h"
#include "widget_sizes.h"

#include <QLabel>
#include <QPushButton>
#include <QTest>
#include <QToolButton>
#include <QUdpSocket>

#include <memory>

namespace {

// Receives what the keypad sends, on a free port chosen by the system. A test has to save that
// port in the settings before it opens the keypad.
struct Controller {
    QUdpSocket socket;
    Controller() { QVERIFY(socket.bind(QHostAddress::LocalHost, 0)); }
    int port() const { return socket.localPort(); }
    QByteArray next()
    {
        // Looks for a datagram that is already there before waiting up to two seconds for one; an
        // empty result means none came.
        if (!socket.hasPendingDatagrams() && !socket.waitForReadyRead(2000))
            return {};
        QByteArray datagram(int(socket.pendingDatagramSize()), '\0');
        socket.readDatagram(datagram.data(), datagram.size());
        return datagram;
    }
};

// Finds a key by its object name, "key_" plus the caption, which also covers 清空 and 关闭. An unknown
// caption gives null.
QPushButton *key(QWidget *pad, const QString &text)
{
    return pad->findChild<QPushButton *>(QStringLiteral("key_") + text);
}

// The first column picks the root widget from the list passed to sizeMismatches and the second the
// child by object name. The two numbers are the sizes in normal and in large print.
const SizeRow kKeypadSizes[] = {
    {"pad", "keypadTitle", SizeRow::font, 15, 22},
    {"pad", "keypadDisplay", SizeRow::minHeight, 56, 76},
    {"pad", "key_1", SizeRow::font, 20, 28},
    {"pad", "key_1", SizeRow::minHeight, 44, 64},
    {"pad", "key_清空", SizeRow::font, 15, 22},
    {"pad", "keypadSend", SizeRow::font, 18, 26},
};

} // namespace

class TestConveyorKeypad : public QObject {
    Q_OBJECT
private:
    std::unique_ptr<TempHome> m_home;
    std::unique_ptr<QWidget> m_window;
    Overlay *m_overlay = nullptr;

    // Opens the keypad the way a user does, through a click on a new floating button. It returns
    // null if no keypad is open afterwards, as when no address is stored, so callers check the
    // result first.
    ConveyorKeypad *openPad()
    {
        QToolButton *button = createConveyorFloatingButton(m_window.get());
        button->show();
        QTest::mouseClick(button, Qt::LeftButton);
        if (!m_overlay->isShown(QString::fromLatin1(kConveyorPadTag)))
            return nullptr;
        return qobject_cast<ConveyorKeypad *>(m_overlay->topDialog());
    }

private slots:
    void init()
    {
        m_home = std::make_unique<TempHome>();
        KVStore::installForTesting(BoxKVStore::open(m_home->documents()));
        PreferencesStore::resetShared();
        // Set again for each test because largePrintSizes changes it, and before any widget is
        // made because sizes are scaled from it.
        ScreenAdapt::instance().setScreenSize(QSizeF(1024, 768));
        m_window = std::make_unique<QWidget>();
        m_window->resize(1024, 768);
        m_overlay = Overlay::install(m_window.get());
        m_window->show();
    }

    void cleanup()
    {
        // The window and the widgets in it go first, while the store and the home they were set up
        // with still exist.
        m_window.reset();
        KVStore::resetForTesting();
        m_home.reset();
    }

    // The display shows 0 both when nothing is typed and when 0 is typed, so these rows cannot
    // tell the two apart; hangerChecks covers the difference.
    void typing_data()
    {
        QTest::addColumn<QStringList>("keys");
        QTest::addColumn<QString>("shown");
        QTest::newRow("0 twice") << QStringList{"0", "0"} << QStringLiteral("0");
        QTest::newRow("no leading zero") << QStringList{"0", "7"} << QStringLiteral("7");
        QTest::newRow("ten") << QStringList{"1", "0"} << QStringLiteral("10");
        // Four digits are the limit, which keeps the number within 9999; the 5 is dropped and does
        // not push out the 1.
        QTest::newRow("fifth digit ignored") << QStringList{"1", "2", "3", "4", "5"} << QStringLiteral("1234");
        QTest::newRow("backspace on nothing") << QStringList{"⌫"} << QStringLiteral("0");
        QTest::newRow("backspace") << QStringList{"4", "2", "⌫"} << QStringLiteral("4");
        QTest::newRow("clear") << QStringList{"4", "2", "清空"} << QStringLiteral("0");
    }

    void typing()
    {
        QFETCH(QStringList, keys);
        QFETCH(QString, shown);
        // The rules are tried on the state object alone, without a dialog; the two special keys
        // map to their own calls and all others are digits.
        ConveyorKeypadState state;
        for (const QString &k : keys) {
            if (k == QStringLiteral("⌫"))
                state.backspace();
            else if (k == QStringLiteral("清空"))
                state.clear();
            else
                state.appendKeypadDigit(k);
        }
        QCOMPARE(state.display(), shown);
    }

    // The result holds either a hanger number or a message. std::get throws if it holds the other
    // one, so each line also checks which of the two came back. Empty text is refused, while a
    // typed 0 is a valid hanger.
    void hangerChecks()
    {
        QCOMPARE(std::get<QString>(keypadHanger(QString())), QStringLiteral("请先输入衣架号"));
        QCOMPARE(std::get<int>(keypadHanger(QStringLiteral("0"))), 0);
        QCOMPARE(std::get<int>(keypadHanger(QStringLiteral("9999"))), 9999);
        QCOMPARE(std::get<QString>(keypadHanger(QStringLiteral("x1"))), QStringLiteral("衣架号需在 0-9999 之间"));
    }

    void sendsLineAOverUdp()
    {
        Controller controller;
        // Stored before the keypad opens, because the title checked below shows this address and
        // port.
        saveConveyorSettings(ConveyorSettings{QStringLiteral("127.0.0.1"), controller.port()});
        ConveyorKeypad *pad = openPad();
        QVERIFY(pad);
        QCOMPARE(pad->findChild<QLabel *>(QStringLiteral("keypadTitle"))->text(),
                 QStringLiteral("输送线控制  (127.0.0.1:%1)").arg(controller.port()));
        // Nothing typed: a message, nothing sent.
        QTest::mouseClick(pad->findChild<QPushButton *>(QStringLiteral("keypadSend")), Qt::LeftButton);
        QCOMPARE(m_overlay->currentToastText(), QStringLiteral("请先输入衣架号"));
        QCOMPARE(controller.socket.hasPendingDatagrams(), false);
        for (const char *digit : {"1", "2", "3", "4"})
            QTest::mouseClick(key(pad, QString::fromLatin1(digit)), Qt::LeftButton);
        QCOMPARE(pad->findChild<QLabel *>(QStringLiteral("keypadDisplay"))->text(), QStringLiteral("1234"));
        QPushButton *send = pad->findChild<QPushButton *>(QStringLiteral("keypadSend"));
        QTest::mouseClick(send, Qt::LeftButton);
        // The click is handled before mouseClick returns, so the busy text is already there. It
        // has to be checked before next(), which may run long enough for the send to finish.
        QCOMPARE(send->text(), QStringLiteral("发送中..."));
        QCOMPARE(controller.next(), QByteArray::fromHex("c0fa0c2200c1")); // 12, 34, 12 & 34 = 0
        // Waits for the send to end before the button is used again below.
        QTRY_COMPARE(send->text(), QStringLiteral("滚动"));
        QCOMPARE(m_overlay->currentToastText(), QStringLiteral("指令已发送，输送线滚动到 1234 号"));
        QCOMPARE(pad->lastResult(), std::optional<QString>(QStringLiteral("已发送: 转到 1234 号  |  0xC0 0xFA 0x0C 0x22 0x00 0xC1")));
        // The number stays for another send; hanger 0 is valid.
        QTest::mouseClick(key(pad, QStringLiteral("清空")), Qt::LeftButton);
        // Works only after the clear above: with 1234 still entered, the 0 would be a fifth digit
        // and be ignored.
        QTest::mouseClick(key(pad, QStringLiteral("0")), Qt::LeftButton);
        QTest::mouseClick(send, Qt::LeftButton);
        QCOMPARE(controller.next(), QByteArray::fromHex("c0fa000000c1"));
        // The picture should show the idle keypad, not the busy button.
        QTRY_VERIFY(!pad->sending());
        saveScreenshot(m_window.get(), QStringLiteral("shelving_conveyor_keypad.png"));
        // The floating button does not open a second keypad.
        const int dialogs = m_overlay->dialogCount();
        // The first keypad is still open, so isShown would be true either way; only an unchanged
        // dialog count proves that no second one came.
        QToolButton *again = createConveyorFloatingButton(m_window.get());
        again->show();
        QTest::mouseClick(again, Qt::LeftButton);
        QCOMPARE(m_overlay->dialogCount(), dialogs);
        QTest::mouseClick(key(pad, QStringLiteral("关闭")), Qt::LeftButton);
        QTRY_VERIFY(!m_overlay->isShown(QString::fromLatin1(kConveyorPadTag)));
    }

    // Whichever button opens it, the keypad takes the sizes of the mode set at that moment.
    void largePrintSizes()
    {
        ScreenAdapt::instance().setScreenSize(QSizeF(1280, 800)); // scaled sizes differ from the design
        saveConveyorSettings(ConveyorSettings{QStringLiteral("127.0.0.1"), 9000});
        ElderModeNotifier elder;
        // The keypads read the mode through this shared pointer to a local notifier, so it is set
        // back to null at the end of the test.
        setConveyorKeypadElderMode(&elder);
        for (const bool large : {false, true}) {
            elder.setValue(large);
            ConveyorKeypad *pad = openPad();
            QVERIFY(pad);
            QCOMPARE(sizeMismatches(kKeypadSizes, {{"pad", pad}}, large), QStringList());
            // Checked apart from the table because the large size is a fixed 56 pixels, while the
            // normal one is 40 scaled to the screen.
            QCOMPARE(pad->findChild<QLabel *>(QStringLiteral("keypadDisplay"))->font().pixelSize(), large ? 56 : sppx(40));
            if (large)
                saveScreenshot(m_window.get(), QStringLiteral("shelving_conveyor_keypad_large.png"), 8);
            // The keypad has to be gone before the next round, or the button would not open a new
            // one in the other mode.
            QTest::mouseClick(key(pad, QStringLiteral("关闭")), Qt::LeftButton);
            QTRY_VERIFY(!m_overlay->isShown(QString::fromLatin1(kConveyorPadTag)));
        }
        setConveyorKeypadElderMode(nullptr);
    }

    // The keypad opens with any stored address text, so a bad one shows up only on sending. The
    // failure must end the sending state and must not be recorded as a result.
    void sendFailureKeepsTheLastResult()
    {
        // A stored text that is no IPv4 literal fails at the sender.
        saveConveyorSettings(ConveyorSettings{QStringLiteral("not-an-ip"), 1000});
        ConveyorKeypad *pad = openPad();
        QVERIFY(pad);
        QTest::mouseClick(key(pad, QStringLiteral("5")), Qt::LeftButton);
        QTest::mouseClick(pad->findChild<QPushButton *>(QStringLiteral("keypadSend")), Qt::LeftButton);
        QTRY_VERIFY(m_overlay->currentToastText().startsWith(QStringLiteral("发送失败: ")));
        QVERIFY(!pad->sending());
        QVERIFY(!pad->lastResult());
    }

    // The button comes and goes with the flag while the dialog exists, even though the dialog is
    // never shown.
    void buttonOverTheShelfAssignDialog()
    {
        ConveyorFloatEnabledNotifier flag;
        ShelfAssignDialog::setConveyorFloat(&flag);
        ShelfAssignInputs inputs;
        inputs.orderLines = Json::array({Json{{"id", "l1"}, {"quantity", 1}, {"product_name", "大衣"}}});
        ShelfAssignDialog dialog(inputs, nullptr);
        // The notifier starts at false, so the dialog begins without the button.
        QVERIFY(!dialog.conveyorButton());
        flag.setConveyorFloatEnabled(true);
        QVERIFY(dialog.conveyorButton());
        QCOMPARE(dialog.conveyorButton()->objectName(), QStringLiteral("conveyor_float_btn"));
        flag.setConveyorFloatEnabled(false);
        QVERIFY(!dialog.conveyorButton());
        // The dialog class holds a pointer to the local flag; it is cleared before the flag goes
        // out of scope.
        ShelfAssignDialog::setConveyorFloat(nullptr);
    }

    // The fresh store has no address, so the click leaves no dialog behind, only a toast that says
    // where to enter it.
    void noAddressClosesAtOnce()
    {
        QVERIFY(!openPad());
        QCOMPARE(m_overlay->currentToastText(), QStringLiteral("请先在 管理 → 打印机配置 → 输送线 中填写设备 IP"));
        QCOMPARE(m_overlay->dialogCount(), 0);
    }
};

QTEST_MAIN(TestConveyorKeypad)
#include "test_conveyor_keypad.moc"
