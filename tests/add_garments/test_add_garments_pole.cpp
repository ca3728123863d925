// The payable total of the add-garments page on the customer's pole display, read from a real
// serial driver name: a pseudo-terminal is bind-mounted over /dev/ttyS0 in a private mount
// namespace and libserialport opens /dev/ttyS0 (tests/testkit/serial_pty.h).
#include "garments_fixture.h"
#include "testkit/serial_pty.h"

#include "add_garments/add_garments_bars.h"
#include "add_garments/garment_line_editor.h"
#include "customer_display/pole_display.h"
#include "ui/form_widgets.h"

#include <QPushButton>
#include <QTest>

#include <unistd.h>

#include <cstdlib>
#include <functional>
#include <vector>

namespace {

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

    SerialPty m_port;
    QString m_skip;

    QByteArray readBytes(int count, int ms = 2000) { return m_port.readBytes(count, ms); }
    QByteArray drain() { return m_port.drain(); }

private slots:
    void initTestCase() { m_skip = m_port.open(); }

    void cleanupTestCase()
    {
        disconnectPoleDisplay();
        m_port.close();
    }

    void thePayableTotalFollowsTheCart()
    {
        if (!m_skip.isEmpty())
            QSKIP(qPrintable(m_skip));
        QVERIFY(connectPoleDisplay(2400, QString::fromLatin1(SerialPty::kPort)));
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
    SerialPty::enterPrivateMountNamespace(argc, argv);
    QApplication app(argc, argv);
    AddGarmentsPoleTest test;
    return QTest::qExec(&test, argc, argv);
}

#include "test_add_garments_pole.moc"
