// The laundry receipt end to end: fetched from the fake server, built, queued, and sent by the
// host's printing plug-in over the private CUPS scheduler to a raw queue whose socket listener
// receives what the printer would: the PDF of each copy, or ESC/POS raster lines in raw mode.
#include "pdf_tools.h"
#include "receipt_fixture.h"

#include "tests/printing/printing_fixture.h"
#include "tests/testkit/print_rig.h"

#include "receipts/receipt_printing.h"

#include "ui/money_format.h"

#include "tests/core/run_task.h"

#include <QCoreApplication>
#include <QTest>

using namespace printing_test;
using namespace receipts_test;

namespace {

struct RasterExtent {
    int widthDots = 0;     // of the widest band
    int rows = 0;
    int rightmostInk = -1; // the rightmost black dot of any row
};

// The bands of GS v 0 raster lines in an ESC/POS job.
RasterExtent rasterExtent(const QByteArray &job)
{
    RasterExtent extent;
    const QByteArray band("\x1D\x76\x30\x00", 4);
    for (qsizetype at = job.indexOf(band); at >= 0 && at + 8 <= job.size(); at = job.indexOf(band, at)) {
        const int bytesPerRow = uchar(job[at + 4]) | (uchar(job[at + 5]) << 8);
        const int rows = uchar(job[at + 6]) | (uchar(job[at + 7]) << 8);
        const qsizetype data = at + 8;
        if (data + qsizetype(bytesPerRow) * rows > job.size())
            break;
        extent.widthDots = std::max(extent.widthDots, bytesPerRow * 8);
        extent.rows += rows;
        for (int y = 0; y < rows; ++y)
            for (int b = bytesPerRow - 1; b >= 0; --b) {
                const uchar byte = uchar(job[data + qsizetype(y) * bytesPerRow + b]);
                if (!byte)
                    continue;
                // Bit 7 is the leftmost dot of the byte: the rightmost inked one is the lowest set bit.
                int lowest = 0;
                while (!(byte & (1 << lowest)))
                    ++lowest;
                extent.rightmostInk = std::max(extent.rightmostInk, b * 8 + (7 - lowest));
                break;
            }
        at = data + qsizetype(bytesPerRow) * rows;
    }
    return extent;
}

} // namespace

class TestReceiptCups : public QObject {
    Q_OBJECT

    std::unique_ptr<PrintRig> rig;

private slots:
    void initTestCase()
    {
        REQUIRE_CUPS_SCHEDULER();
        MoneyDisplaySettings::current().currencySuffix = QString();
        PrintRigOptions cups;
        cups.plugin = PrintRigOptions::Plugin::Cups;
        cups.sessionToken = QStringLiteral("tok");
        rig = std::make_unique<PrintRig>(cups);
        rig->servePrintData(QStringLiteral("o-7"), samplePrintData());
    }

    void cleanupTestCase() { rig.reset(); }

    void bothCopiesArriveAtThePrinter()
    {
        CupsQueue queue(QStringLiteral("receipt"));
        QVERIFY2(queue.problem().isEmpty(), qPrintable(queue.problem()));
        ByteListener &listener = queue.listener();
        runTask(rig->service().setReceiptPrinterName(queue.name()));
        const ReceiptOrderRef order = receiptOrderRefById(Json("o-7"), QStringLiteral("2024050112345"), QStringLiteral("s-1"));

        // Through the driver: each copy is its own PDF, customer copy first, barcode readable.
        runTask(rig->service().setReceiptRawEnabled(false));
        runTask(printOrderReceipt(&rig->service(), rig->reporter(), order, true));
        QTRY_COMPARE_WITH_TIMEOUT(listener.jobs().size(), 2, 30000);
        const QByteArray customer = listener.jobs().at(0);
        QVERIFY(customer.startsWith("%PDF"));
        QVERIFY(pdfText(customer).contains(QStringLiteral("洗衣单 客户联")));
        QVERIFY(pdfText(listener.jobs().at(1)).contains(QStringLiteral("洗衣单 存根联")));
        QCOMPARE(decodeBarcodes(writePng(customer, QStringLiteral("cups_order_customer"))),
                 QStringList{QStringLiteral("CODE-128:2024050112345")});

        // Raw: ESC/POS raster of the page, then the feed lines of the settings and the cut.
        listener.clear();
        runTask(rig->service().setReceiptRawEnabled(true));
        runTask(rig->service().setReceiptStoreCopyEnabled(false));
        runTask(rig->service().setReceiptFeedLines(3));
        runTask(printOrderReceipt(&rig->service(), rig->reporter(), order, true));
        QTRY_COMPARE_WITH_TIMEOUT(listener.jobs().size(), 1, 30000);
        QVERIFY(listener.jobs().at(0).startsWith(QByteArray("\x1B\x40\x1D\x76\x30\x00", 6)));
        QVERIFY(listener.jobs().at(0).endsWith(QByteArray("\x1B\x64\x03\x1D\x56\x01", 6)));
    }

    // In raw mode the printer gets ESC/POS raster lines as wide as its head reaches (576 dots on
    // 80 mm paper, 384 on 58 mm), and the receipt's content, dashed rules included, stays clear
    // of the head's end, in both engines.
    void rawRasterKeepsTheContentInsideThePrintableWidth_data()
    {
        QTest::addColumn<double>("paper");
        QTest::addColumn<QString>("engine");
        QTest::addColumn<int>("dots");
        QTest::newRow("80 mm legacy") << 80.0 << "legacy" << 576;
        QTest::newRow("80 mm adaptive") << 80.0 << "adaptive" << 576;
        QTest::newRow("58 mm legacy") << 58.0 << "legacy" << 384;
        QTest::newRow("58 mm adaptive") << 58.0 << "adaptive" << 384;
    }
    void rawRasterKeepsTheContentInsideThePrintableWidth()
    {
        QFETCH(double, paper);
        QFETCH(QString, engine);
        QFETCH(int, dots);
        CupsQueue queue(QStringLiteral("raster"));
        QVERIFY2(queue.problem().isEmpty(), qPrintable(queue.problem()));
        ByteListener &listener = queue.listener();
        runTask(rig->service().setReceiptPrinterName(queue.name()));
        runTask(rig->service().setReceiptRawEnabled(true));
        runTask(rig->service().setReceiptStoreCopyEnabled(false));
        runTask(rig->service().setReceiptPaperWidthMm(paper));
        runTask(rig->service().setReceiptEngine(engine));
        const ReceiptOrderRef order = receiptOrderRefById(Json("o-7"), QStringLiteral("2024050112345"), QStringLiteral("s-1"));
        runTask(printOrderReceipt(&rig->service(), rig->reporter(), order, true));
        QTRY_COMPARE_WITH_TIMEOUT(listener.jobs().size(), 1, 30000);
        const RasterExtent extent = rasterExtent(listener.jobs().at(0));
        QVERIFY(extent.rows > 0);
        QCOMPARE(extent.widthDots, dots);
        QVERIFY2(extent.rightmostInk >= 0 && extent.rightmostInk < dots - 3,
                 qPrintable(QStringLiteral("ink up to dot %1 of %2").arg(extent.rightmostInk).arg(dots)));
    }
};

QTEST_MAIN(TestReceiptCups)
#include "test_receipt_cups.moc"
