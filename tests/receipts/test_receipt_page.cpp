// The pieces every printed document shares: the roll-paper page format, the Code 128 symbol from
// zint (its module count and whole-dot width), and the PDF page that the layout writes:
// its size, its embedded CJK text and a barcode that scans back.
#include "pdf_tools.h"

#include "receipts/code128.h"
#include "receipts/receipt_document.h"
#include "receipts/receipt_page.h"

#include <QTest>

#include <cmath>

using namespace receipts_test;

class TestReceiptPage : public QObject {
    Q_OBJECT
private slots:
    void rollPaperFormat_data()
    {
        QTest::addColumn<double>("left");
        QTest::addColumn<double>("paper");
        QTest::addColumn<double>("right");
        QTest::addColumn<double>("widthMm");
        QTest::addColumn<double>("leftMm");
        QTest::addColumn<double>("rightMm");
        // The right margin keeps the content half a mm inside the head's 72 mm (48 mm on 58 mm paper).
        QTest::newRow("80 mm as set") << 0.0 << 80.0 << 0.0 << 80.0 << 3.0 << 8.5;
        QTest::newRow("clamped wide, offsets out of range") << -2.0 << 90.0 << 15.0 << 80.0 << 3.0 << 18.5;
        QTest::newRow("narrow paper widened") << 4.0 << 50.0 << 1.5 << 58.0 << 7.0 << 12.0;
    }
    void rollPaperFormat()
    {
        QFETCH(double, left);
        QFETCH(double, paper);
        QFETCH(double, right);
        QFETCH(double, widthMm);
        QFETCH(double, leftMm);
        QFETCH(double, rightMm);
        const PageFormat f = rollPaperPageFormat(left, paper, right);
        QCOMPARE(ptToMm(f.width), widthMm);
        QVERIFY(std::isinf(f.height));
        QCOMPARE(f.marginTop, 0.0);
        QCOMPARE(f.marginBottom, 14.173228346456694);
        QVERIFY(std::abs(ptToMm(f.marginLeft) - leftMm) < 1e-9);
        QVERIFY(std::abs(ptToMm(f.marginRight) - rightMm) < 1e-9);
    }

    // The module counts are the encoder's: an odd number of digits needs a code set change that
    // a count by formula misses.
    void code128ModulesFromTheEncoder_data()
    {
        QTest::addColumn<QString>("text");
        QTest::addColumn<int>("modules");
        QTest::newRow("empty") << QString() << 0;
        QTest::newRow("14 digits, code set C") << QStringLiteral("20240501123456") << 112;
        QTest::newRow("13 digits, C then B") << QStringLiteral("2024050112345") << 123;
        QTest::newRow("letters, code set B") << QStringLiteral("ABC") << 68;
    }
    void code128ModulesFromTheEncoder()
    {
        QFETCH(QString, text);
        QFETCH(int, modules);
        const Code128Symbol s = encodeCode128(text);
        QCOMPARE(s.modules, modules);
        QCOMPARE(code128ModuleCount(text), s.modules);
        if (s.modules > 0) {
            // The bars stay inside the symbol and the last module is the stop's final bar.
            QVERIFY(!s.bars.isEmpty());
            QCOMPARE(s.bars.first().start, 0);
            QCOMPARE(s.bars.last().start + s.bars.last().modules, s.modules);
        }
    }

    void barcodeWidthInWholeDots_data()
    {
        QTest::addColumn<QString>("text");
        QTest::addColumn<double>("paper");
        QTest::addColumn<double>("availableMm");
        QTest::addColumn<int>("dotsPerModule"); // 0: the whole space
        const QString n14 = QStringLiteral("20240501123456");
        const QString n13 = QStringLiteral("2024050112345");
        QTest::newRow("14 digits on 80 mm: 4 dots") << n14 << 80.0 << 66.74 << 4;
        QTest::newRow("14 digits on 58 mm: 3 dots") << n14 << 58.0 << 46.06 << 3;
        QTest::newRow("13 digits on 58 mm: 2 dots") << n13 << 58.0 << 46.06 << 2;
        QTest::newRow("13 digits on 80 mm: 4 dots") << n13 << 80.0 << 66.74 << 4;
        QTest::newRow("too long for one dot") << QString(40, QLatin1Char('A')) << 58.0 << 46.06 << 0;
    }
    void barcodeWidthInWholeDots()
    {
        QFETCH(QString, text);
        QFETCH(double, availableMm);
        QFETCH(int, dotsPerModule);
        QFETCH(double, paper);
        const double space = legacyBarcodeWidth(paper, 0, 0);
        QVERIFY(std::abs(space - availableMm) < 0.005);
        const double width = fitBarcodeWidth(text, space);
        QVERIFY(width <= space + 1e-9);
        if (dotsPerModule == 0) {
            QCOMPARE(width, space);
        } else {
            const double modulesDots = width / kPrinterDotMm / code128ModuleCount(text);
            QVERIFY2(std::abs(modulesDots - dotsPerModule) < 1e-9, qPrintable(QString::number(modulesDots)));
        }
        // Offsets narrow the space; nothing wider than 80 mm paper counts.
        QCOMPARE(legacyBarcodeWidth(95, -1, 12), (80 - 9 - 0 - 10) * 0.94);
        QCOMPARE(fitBarcodeWidth(text, 0), 0.0);
    }

    // One page as wide as the paper and as long as its content, with the Chinese text readable
    // and the barcode decoding back to the number on both widths.
    void pageWritesTextAndScannableBarcode_data()
    {
        QTest::addColumn<double>("paper");
        QTest::addColumn<QString>("number");
        QTest::newRow("58 mm, 13 digits") << 58.0 << QStringLiteral("2024050112345");
        QTest::newRow("80 mm, 14 digits") << 80.0 << QStringLiteral("20240501123456");
        QTest::newRow("58 mm, letters") << 58.0 << QStringLiteral("QIV-0042");
    }
    void pageWritesTextAndScannableBarcode()
    {
        QFETCH(double, paper);
        QFETCH(QString, number);
        ReceiptDocument doc;
        doc.format = rollPaperPageFormat(0, paper, 0);
        doc.fontFamily = receiptFamily();
        const double space = legacyBarcodeWidth(paper, 0, 0);
        doc.body.push_back(receiptText(QStringLiteral("洗衣单 客户联"), 14, TextAlign::Center));
        doc.body.push_back(receiptBarcode(number, mmToPt(fitBarcodeWidth(number, space)), mmToPt(10)));
        doc.body.push_back(receiptText(QStringLiteral("门店: 霁禾洗衣 一号店\n第二行"), 10));
        doc.body.push_back(receiptRuleLine(3, 3, true));
        std::vector<ReceiptCell> cells(2);
        cells[0].content.push_back(receiptText(QStringLiteral("总件数:"), 10));
        cells[0].intrinsic = true;
        cells[1].content.push_back(receiptText(QStringLiteral("12"), 10, TextAlign::Right));
        cells[1].insetRight = 6;
        doc.body.push_back(receiptRow(std::move(cells), 4));

        const ReceiptPageLayout page = layoutReceipt(doc);
        QVERIFY(page.contentHeight > mmToPt(10) + 30);
        QCOMPARE(page.height, page.contentHeight + doc.format.marginBottom);
        const QByteArray pdf = writeReceiptPdf(page);
        // Qt's PDF writer gives the page box in whole points.
        const QSizeF size = pdfPageSizePt(pdf);
        QVERIFY2(std::abs(size.width() - mmToPt(paper)) <= 0.5, qPrintable(QString::number(size.width())));
        QVERIFY2(std::abs(size.height() - page.height) <= 0.5, qPrintable(QString::number(size.height())));

        const QString text = pdfText(pdf);
        for (const char *expected : {"洗衣单 客户联", "门店: 霁禾洗衣 一号店", "第二行", "总件数:", "12"})
            QVERIFY2(text.contains(QString::fromUtf8(expected)), qPrintable(text));
        QVERIFY(text.indexOf(QStringLiteral("洗衣单")) < text.indexOf(QStringLiteral("门店")));

        const QString png = writePng(pdf, QStringLiteral("page_%1mm_%2").arg(int(paper)).arg(number));
        QCOMPARE(decodeBarcodes(png), QStringList{QStringLiteral("CODE-128:") + number});
    }
};

QTEST_MAIN(TestReceiptPage)
#include "test_receipt_page.moc"
