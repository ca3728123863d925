// Printing from dravix.exe's host code under wine, against the private CUPS scheduler that the
// Windows lane starts: wine lists its raw queues as Windows printers, and what the printing
// plug-in and the printer channel hand the Windows spooler arrives at each queue's socket
// listener. The documents are the application's own (a raw receipt, a wash tag), made here by
// the Linux build's print service; the receipt's ESC/POS raster must be the one the Linux build
// sends for the same PDF, decoded back to a picture whose barcode zbarimg reads, and the wash tag
// the PDF itself. The drawer pulse's bytes and its failures go through the printer channel.
//
// tests/windows/host/print_peer.exe plays the application's side of the channels (beside the
// install folder's DLLs and raster module). DRAVIX_WINDOWS_INSTALL and DRAVIX_WINE64 turn the
// test on (scripts/test-windows sets them, with WINEPREFIX and CUPS_SERVER).
#include "receipt_raster.h"

#include "tests/printing/printing_fixture.h"
#include "tests/receipts/pdf_tools.h"
#include "tests/receipts/receipt_fixture.h"
#include "tests/testkit/print_rig.h"
#include "testkit/wine_program.h"

#include "host/channels/printer_escpos.h"

#include "receipts/label_printing.h"
#include "receipts/receipt_printing.h"
#include "ui/money_format.h"

#include "tests/core/run_task.h"

#include <QCoreApplication>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QImage>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QTemporaryDir>
#include <QTest>

#include <memory>

using namespace printing_test;

namespace {

constexpr int kWineMs = 240000; // wine's first start in a fresh prefix, on a loaded machine

QJsonObject call(const QString &method, const QVariantMap &args = {})
{
    QJsonObject step{{QStringLiteral("call"), method}};
    if (!args.isEmpty())
        step.insert(QStringLiteral("args"), QJsonObject::fromVariantMap(args));
    return step;
}

} // namespace

class TestWindowsPrinting : public QObject {
    Q_OBJECT

    QString m_install;
    QString m_wine64;
    QString m_peer;
    std::unique_ptr<PrivateDisplay> m_ownDisplay;
    QProcessEnvironment m_env;
    std::optional<WinePrefix> m_prefix;

    QString windowsPath(const QString &unixPath) const { return m_prefix->windowsPath(unixPath); }

    // The peer's answers to `steps`, one per step; empty with a failure recorded when it did not
    // run to its end.
    QJsonArray runPeer(const QJsonArray &steps, const QString &dir)
    {
        QFile stepsFile(dir + QStringLiteral("/steps.json"));
        if (!stepsFile.open(QIODevice::WriteOnly) || stepsFile.write(QJsonDocument(steps).toJson()) <= 0)
            return {};
        stepsFile.close();
        const QString answersPath = dir + QStringLiteral("/answers.json");
        WineProcess peer(m_wine64, m_peer, {windowsPath(stepsFile.fileName()), windowsPath(answersPath)}, m_env);
        if (!QTest::qWaitFor([&] { return !peer.running(); }, kWineMs)) {
            qWarning("print_peer did not end: %s", peer.tail().constData());
            return {};
        }
        QFile answers(answersPath);
        if (peer.process().exitCode() != 0 || !answers.open(QIODevice::ReadOnly)) {
            qWarning("print_peer failed (%d): %s", peer.process().exitCode(), peer.tail().constData());
            return {};
        }
        return QJsonDocument::fromJson(answers.readAll()).array();
    }

private slots:
    void initTestCase()
    {
        m_install = qEnvironmentVariable("DRAVIX_WINDOWS_INSTALL");
        m_wine64 = qEnvironmentVariable("DRAVIX_WINE64");
        if (m_install.isEmpty() || m_wine64.isEmpty())
            QSKIP("DRAVIX_WINDOWS_INSTALL and DRAVIX_WINE64 are unset (scripts/test-windows sets them)");
        REQUIRE_CUPS_SCHEDULER();
        m_peer = QFileInfo(m_install + QStringLiteral("/../tests/windows/host/print_peer.exe")).absoluteFilePath();
        QVERIFY2(QFileInfo(m_peer).isFile(), qPrintable(m_peer + QStringLiteral(" is missing (scripts/build-windows --tests)")));
        QVERIFY2(!qEnvironmentVariableIsEmpty("WINEPREFIX"), "WINEPREFIX must name the lane's throw-away prefix");
        m_env = QProcessEnvironment::systemEnvironment();
        if (m_env.value(QStringLiteral("DISPLAY")).isEmpty()) {
            m_ownDisplay = std::make_unique<PrivateDisplay>();
            QVERIFY2(!m_ownDisplay->name().isEmpty(), "Xvfb did not start");
            m_env.insert(QStringLiteral("DISPLAY"), m_ownDisplay->name());
        }
        m_env.insert(QStringLiteral("WINEDEBUG"), QStringLiteral("-all"));
        m_env.insert(QStringLiteral("WINEDLLOVERRIDES"), QStringLiteral("mscoree,mshtml="));
        m_prefix = WinePrefix::open(m_wine64, m_env);
        QVERIFY2(m_prefix, "wine did not name the prefix's profile folders");
        // The peer runs beside its build folder: Qt's DLLs, its plug-ins and the raster module
        // come from the install folder, as dravix.exe finds them beside itself.
        const QString install = windowsPath(QFileInfo(m_install).absoluteFilePath());
        QVERIFY(!install.isEmpty());
        m_env.insert(QStringLiteral("WINEPATH"), install);
        m_env.insert(QStringLiteral("DRAVIX_MODULE_DIR"), install);
        m_env.remove(QStringLiteral("QT_QPA_PLATFORM"));
    }

    void receiptTagAndDrawerReachThePrinters()
    {
        // The application's documents and requests, as the Linux build's print service makes them.
        MoneyDisplaySettings::current().currencySuffix = QString();
        PrintRig rig(printRigShop(QStringLiteral("7"), QStringLiteral("演示一号店")));
        rig.servePrintData(QStringLiteral("o-7"), receipts_test::samplePrintData());
        rig.servePrintData(QStringLiteral("o-5"), Json::parse(R"({
            "shop": {"name": "演示一号店"},
            "order": {"id": "o-5", "order_number": "50001", "client_name": "王小明", "client_phone": "13812345678",
                      "order_line": [{"id": "l1", "product_name": "大衣", "quantity": 1, "shelf_names": ["7-01"]}]}})"));
        runTask(rig.service().setReceiptPrinterName(QStringLiteral("RCPT-1")));
        runTask(rig.service().setReceiptRawEnabled(true));
        runTask(rig.service().setReceiptStoreCopyEnabled(false));
        runTask(rig.service().setReceiptFeedLines(3));
        rig.setText("wash_tag_printer_name", QStringLiteral("TAG-1"));
        runTask(printOrderReceipt(&rig.service(), rig.reporter(),
                                  receiptOrderRefById(Json("o-7"), QStringLiteral("2024050112345"), QStringLiteral("s-1")), true));
        QTRY_COMPARE(rig.pdfs.size(), 1);
        runTask(printWashTags(rig.service(), rig.reporter(), {QStringLiteral("o-5"), QStringLiteral("50001"), QStringLiteral("7")}));
        QTRY_VERIFY(rig.pdfs.size() >= 2);
        const QByteArray receipt = rig.pdfs.at(0);
        const QByteArray tag = rig.pdfs.at(1);
        QVariantMap receiptArgs = rig.jobArgs.at(0);
        QVariantMap tagArgs = rig.jobArgs.at(1);
        QCOMPARE(receiptArgs.value(QStringLiteral("raw")), QVariant(true));
        QVERIFY(!tagArgs.contains(QStringLiteral("raw")));
        // What the Linux plug-in sends for the receipt.
        const QByteArray linuxRaster = EscPosFromDocument(receipt, receiptArgs.value(QStringLiteral("rawFeedLines")).toInt());

        CupsQueue receiptPrinter(QStringLiteral("w_receipt"));
        CupsQueue tagPrinter(QStringLiteral("w_tag"));
        QVERIFY2(receiptPrinter.problem().isEmpty() && tagPrinter.problem().isEmpty(),
                 qPrintable(receiptPrinter.problem() + tagPrinter.problem()));
        const QString receiptQueue = receiptPrinter.name();
        const QString unknown = CupsQueue::nameFor(QStringLiteral("w_nope"));
        receiptArgs.insert(QStringLiteral("printer"), receiptQueue);
        tagArgs.insert(QStringLiteral("printer"), tagPrinter.name());
        QVariantMap lostArgs = tagArgs;
        lostArgs.insert(QStringLiteral("printer"), unknown);
        lostArgs.insert(QStringLiteral("job"), tagArgs.value(QStringLiteral("job")).toLongLong() + 100);

        QTemporaryDir dir;
        QVERIFY(dir.isValid());
        auto document = [&](const QString &name, const QByteArray &bytes) {
            QFile f(dir.filePath(name));
            f.open(QIODevice::WriteOnly);
            f.write(bytes);
            return windowsPath(f.fileName());
        };
        QJsonObject printReceipt = call(QStringLiteral("printPdf"), receiptArgs);
        printReceipt.insert(QStringLiteral("document"), document(QStringLiteral("receipt.pdf"), receipt));
        QJsonObject printTag = call(QStringLiteral("printPdf"), tagArgs);
        printTag.insert(QStringLiteral("document"), document(QStringLiteral("tag.pdf"), tag));
        QJsonObject printLost = call(QStringLiteral("printPdf"), lostArgs);
        printLost.insert(QStringLiteral("document"), document(QStringLiteral("lost.pdf"), tag));
        const QJsonArray steps{
            call(QStringLiteral("listPrinters")),
            printReceipt,
            printTag,
            call(QStringLiteral("openCashDrawer"), {{QStringLiteral("printer"), receiptQueue}}),
            call(QStringLiteral("openCashDrawer"), {{QStringLiteral("printer"), receiptQueue}, {QStringLiteral("pin"), 1},
                                                    {QStringLiteral("on_ms"), 3}, {QStringLiteral("off_ms"), 100000}}),
            call(QStringLiteral("openCashDrawer"), {{QStringLiteral("printer"), unknown}}),
            call(QStringLiteral("openCashDrawer"), {{QStringLiteral("printer"), QString()}}),
            call(QStringLiteral("openCashDrawer"), {{QStringLiteral("printer"), receiptQueue}, {QStringLiteral("on_ms"), QStringLiteral("100")},
                                                    {QStringLiteral("off_ms"), 20.5}}),
            call(QStringLiteral("cancelPrintJob"), {{QStringLiteral("printer"), receiptQueue}, {QStringLiteral("name"), QStringLiteral("Order_none_0")}}),
            printLost,
        };
        const QJsonArray answers = runPeer(steps, dir.path());
        QCOMPARE(answers.size(), steps.size());

        // Wine's printers are the scheduler's queues, with their location.
        const QJsonArray printers = answers.at(0).toObject().value(QStringLiteral("value")).toArray();
        QJsonObject listedReceipt;
        for (const QJsonValue &p : printers)
            if (p.toObject().value(QStringLiteral("name")).toString() == receiptQueue)
                listedReceipt = p.toObject();
        QVERIFY2(!listedReceipt.isEmpty(), QJsonDocument(printers).toJson().constData());
        QCOMPARE(listedReceipt.value(QStringLiteral("url")).toString(), receiptQueue);
        QCOMPARE(listedReceipt.value(QStringLiteral("location")).toString(), QStringLiteral("前台"));
        QCOMPARE(listedReceipt.value(QStringLiteral("available")).toBool(), true);

        // Both jobs asked for their documents at the request's page format and completed.
        for (int i : {1, 2}) {
            const QJsonObject answer = answers.at(i).toObject();
            QVERIFY2(answer.value(QStringLiteral("completed")).toObject().value(QStringLiteral("completed")).toBool(),
                     QJsonDocument(answer).toJson().constData());
            QCOMPARE(answer.value(QStringLiteral("layout")).toObject().value(QStringLiteral("width")).toDouble(),
                     receiptArgs.value(QStringLiteral("width")).toDouble());
        }

        // The receipt: the Linux build's raster, byte for byte, then two drawer pulses.
        QTRY_COMPARE_WITH_TIMEOUT(receiptPrinter.jobs().size(), 4, 30000);
        const QByteArray raster = receiptPrinter.jobs().at(0);
        QVERIFY(raster.startsWith(QByteArray("\x1B\x40\x1D\x76\x30\x00", 6)));
        QVERIFY(raster.endsWith(QByteArray("\x1B\x64\x03\x1D\x56\x01", 6)));
        QCOMPARE(raster.size(), linuxRaster.size());
        QVERIFY(raster == linuxRaster);
        const QImage picture = rasterPicture(raster);
        QCOMPARE(picture.width(), 576);
        QCOMPARE(zbar(picture, QStringLiteral("windows_receipt_raster")), QStringLiteral("CODE-128:2024050112345"));
        QCOMPARE(receiptPrinter.jobs().at(1), QByteArray("\x1B\x70\x00\x32\x32", 5));
        QCOMPARE(receiptPrinter.jobs().at(2), QByteArray("\x1B\x70\x01\x01\xFF", 5));
        // A text and a real number count as missing: the defaults.
        QCOMPARE(receiptPrinter.jobs().at(3), QByteArray("\x1B\x70\x00\x32\x32", 5));
        for (int i : {3, 4, 7})
            QVERIFY2(answers.at(i).toObject().contains(QStringLiteral("value")), QJsonDocument(answers.at(i).toObject()).toJson().constData());

        // The wash tag: the PDF itself.
        QTRY_COMPARE_WITH_TIMEOUT(tagPrinter.jobs().size(), 1, 30000);
        QVERIFY(tagPrinter.jobs().at(0) == tag);
        QVERIFY(receipts_test::pdfText(tagPrinter.jobs().at(0)).contains(QStringLiteral("7-01")));

        // The drawer's failures: the spooler's own text for a printer it does not know.
        const QJsonObject missing = answers.at(5).toObject().value(QStringLiteral("error")).toObject();
        QCOMPARE(missing.value(QStringLiteral("code")).toString(), QStringLiteral("open_drawer_failed"));
        const QString message = missing.value(QStringLiteral("message")).toString();
        const QString start = QStringLiteral("找不到打印机「") + unknown + QStringLiteral("」（");
        QVERIFY2(message.startsWith(start) && message.endsWith(QStringLiteral("）")) && message.size() > start.size() + 2,
                 qPrintable(message));
        QVERIFY(!message.contains(u'\n'));
        const QJsonObject empty = answers.at(6).toObject().value(QStringLiteral("error")).toObject();
        QCOMPARE(empty.value(QStringLiteral("code")).toString(), QStringLiteral("bad_args"));
        QCOMPARE(empty.value(QStringLiteral("message")).toString(), QStringLiteral("缺少打印机名称"));

        // Nothing of that name to cancel; a job for a printer the spooler does not know fails.
        QCOMPARE(answers.at(8).toObject().value(QStringLiteral("value")).toInt(-1), 0);
        const QJsonObject lost = answers.at(9).toObject().value(QStringLiteral("completed")).toObject();
        QCOMPARE(lost.value(QStringLiteral("completed")).toBool(true), false);
        QVERIFY2(lost.value(QStringLiteral("error")).toString().startsWith(QStringLiteral("打印队列拒绝了任务（")),
                 QJsonDocument(lost).toJson().constData());
        QCOMPARE(receiptPrinter.jobs().size(), 4);
        QCOMPARE(tagPrinter.jobs().size(), 1);
    }
};

QTEST_MAIN(TestWindowsPrinting)
#include "test_windows_printing.moc"
