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
#include <QtTest>

using namespace printing_test;
using namespace receipts_test;

class TestReceiptCups : public QObject {
    Q_OBJECT

    std::unique_ptr<PrintRig> rig;
    QString queueName;

private slots:
    void initTestCase()
    {
        const QString problem = cupsProblem();
        if (!problem.isEmpty())
            QFAIL(qPrintable(problem));
        MoneyDisplaySettings::current().currencySuffix = QString();
        PrintRigOptions cups;
        cups.plugin = PrintRigOptions::Plugin::Cups;
        cups.sessionToken = QStringLiteral("tok");
        rig = std::make_unique<PrintRig>(cups);
        rig->servePrintData(QStringLiteral("o-7"), samplePrintData());
    }

    void cleanupTestCase()
    {
        if (!queueName.isEmpty())
            removeQueue(queueName);
        rig.reset();
    }

    void bothCopiesArriveAtThePrinter()
    {
        ByteListener listener;
        queueName = QStringLiteral("dravix_r%1_receipt").arg(QCoreApplication::applicationPid());
        const QString problem = addRawQueue(queueName, listener.port());
        QVERIFY2(problem.isEmpty(), qPrintable(problem));
        runTask(rig->service().setReceiptPrinterName(queueName));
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
};

QTEST_MAIN(TestReceiptCups)
#include "test_receipt_cups.moc"
