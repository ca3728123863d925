// Wash tags and stickers as documents, read from the outside: the heights and font fits of the
// sizes, the texts pdftotext finds in order, the page size pdfinfo reports and the barcode that
// zbarimg reads back. Every kind is also left as a PNG under build/artifacts/receipts/.
#include "pdf_tools.h"
#include "text_order.h"

#include "receipts/label_layout.h"
#include "receipts/receipt_page.h"
#include "receipts/stickers.h"
#include "receipts/wash_tags.h"

#include <QRegularExpression>
#include <QTest>

#include <cmath>

using namespace receipts_test;

namespace {

// The name and phone are long enough to show masking: 王小明 turns into 王** and the number into
// 138****5678.
Json fixtureOrder()
{
    return Json::parse(R"({"id": "o-1", "order_number": "2024050201", "created_at": "2024-05-02T18:30:00",
                           "client_name": "王小明", "client_phone": "13812345678"})");
}

// The fields come in different shapes on purpose: details as a list, parts as plain text, effects
// as an object with a name. The quantity of 3 must not reach a sticker, which stands for one piece
// and says x 1 件.
Json fixtureLine()
{
    return Json::parse(R"({"id": "l-1", "product_name": "羊毛大衣", "color": "藏青", "quantity": 3,
                           "details": ["破洞", "起球"], "parts": "腰带", "effects": {"name": "柔顺"}, "remark": "轻洗"})");
}

// nullopt means that no garment code was given, while a blank string tests that blanks count as
// none. `mask` keeps its default, under which the customer is masked.
WashTagInput tagInput(std::optional<QString> code)
{
    WashTagInput in;
    in.fontFamily = receiptFamily();
    in.garmentCode = std::move(code);
    in.pieceLabel = QStringLiteral("2/5");
    in.line = fixtureLine();
    in.order = fixtureOrder();
    in.shelfText = QStringLiteral("3-01");
    in.shopName = QStringLiteral("演示一号店");
    return in;
}

// A macro and not a function, because QVERIFY2 returns from the function it stands in and has to
// leave the test itself. The variadic part lets a braced list with commas through, and do/while
// makes the whole a single statement.
#define VERIFY_IN_ORDER(text, ...)                                                                               \
    do {                                                                                                         \
        QString missing__;                                                                                       \
        QVERIFY2(textInOrder(text, __VA_ARGS__, &missing__), qPrintable(QStringLiteral("missing or out of order: ") \
                                                                     + missing__ + QStringLiteral("\n") + text)); \
    } while (0)

// A line with every field a garment can carry, at the lengths a busy counter types.
Json fullLine()
{
    // Longer values than fixtureLine, with several details and parts, so that the texts have to
    // wrap or shrink on the small labels.
    return Json::parse(R"({"id": "l-9", "product_name": "羊毛混纺双面呢长款大衣", "color": "藏青/米白", "quantity": 1,
                           "details": ["破洞", "起球", "袖口污渍"], "parts": ["腰带", "毛领"], "effects": {"name": "柔顺"},
                           "remark": "轻洗，勿烘干，领口重点处理"})");
}

// The text without any blank or line break, so that a text wrapped on the page still matches.
QString squeezed(QString text)
{
    // Has to be applied to both the page text and the expected text, since the latter contains
    // blanks too.
    text.remove(QRegularExpression(QStringLiteral("\\s")));
    return text;
}

// The smallest type size of any text of the blocks.
double smallestTextSize(const ReceiptBlocks &blocks)
{
    // 1e9 stands for no text found: blank texts and empty containers return it and leave the
    // minimum alone. Columns and row cells are searched recursively; blocks of another kind don't
    // count.
    double smallest = 1e9;
    for (const ReceiptBlock &block : blocks) {
        if (const auto *text = std::get_if<ReceiptText>(&block.item))
            smallest = std::min(smallest, text->text.trimmed().isEmpty() ? 1e9 : text->size);
        else if (const auto *column = std::get_if<ReceiptColumn>(&block.item))
            smallest = std::min(smallest, smallestTextSize(column->children));
        else if (const auto *row = std::get_if<ReceiptRow>(&block.item))
            for (const ReceiptCell &cell : row->cells)
                smallest = std::min(smallest, smallestTextSize(cell.content));
    }
    return smallest;
}

// The comparison is strict, so a difference of exactly `eps` fails. Callers pass 0.5 for page
// sizes in points and 1e-9 for plain arithmetic.
bool near(double a, double b, double eps = 0.01)
{
    return std::abs(a - b) < eps;
}

} // namespace

// These tests call the builders directly, with no print service or shop behind them. The PNGs they
// leave are for looking at, apart from the 600 dpi ones, which zbarimg also reads.
class LabelDocumentsTest : public QObject {
    Q_OBJECT

private slots:
    void washTagHeights_data()
    {
        QTest::addColumn<int>("width");
        QTest::addColumn<double>("scale");
        QTest::addColumn<bool>("code");
        QTest::addColumn<QString>("detail");
        QTest::addColumn<double>("height");
        const QString threeLines(50, QChar(0x6D17)); // 100 units: 3 lines of 36, 4 of 32
        QTest::newRow("110 plain") << 110 << 1.0 << false << QString() << 25.6;
        QTest::newRow("110 code") << 110 << 1.0 << true << QString() << 28.8;
        QTest::newRow("110 code and 3 detail lines") << 110 << 1.0 << true << threeLines << 40.2;
        // A scale of 2.0 is treated as 1.7, which makes the plain tag 4 mm higher than at scale
        // 1.0.
        QTest::newRow("110 scale clamped at 1.7") << 110 << 2.0 << false << QString() << 29.6;
        // 400 ideographs are 800 units, or 23 lines of 36. The count stops at 10, so the height is
        // 28.8 + 38 = 66.8.
        QTest::newRow("110 at most 10 detail lines") << 110 << 1.0 << true << QString(400, QChar(0x6D17)) << 66.8;
        // The narrow tag has a minimum height of 28 mm, which applies here; with a code it is
        // already higher. Its lines hold 32 units, so the same 50 ideographs take four lines and
        // add 4 * 3.8 = 15.2.
        QTest::newRow("80 plain raised to 28") << 80 << 1.0 << false << QString() << 28.0;
        QTest::newRow("80 code") << 80 << 1.0 << true << QString() << 31.168;
        QTest::newRow("80 code and 4 detail lines") << 80 << 1.0 << true << threeLines << 46.368;
    }
    void washTagHeights()
    {
        QFETCH(int, width);
        QFETCH(double, scale);
        QFETCH(bool, code);
        QFETCH(QString, detail);
        QFETCH(double, height);
        const WashTagGeometry g =
            width == 110 ? washTagGeometry110(scale, code, detail) : washTagGeometry80(scale, code, detail);
        // Nothing is rendered in this test, so the heights can be compared almost exactly.
        QVERIFY2(near(g.heightMm, height, 1e-9), qPrintable(QString::number(g.heightMm, 'f', 4)));
        QCOMPARE(g.widthMm, double(width));
    }

    void washTag110Document()
    {
        const QByteArray pdf =
            renderReceiptPdf(buildWashTag110(tagInput(QStringLiteral("0000000000000255"))));
        writePng(pdf, QStringLiteral("wash_tag_110"));
        const QString text = pdfText(pdf);
        // The time loses its year and seconds, the colour goes into brackets after the product,
        // and the details, parts, effects and remark run together into one text with their own
        // labels.
        VERIFY_IN_ORDER(text, {QStringLiteral("单:2024050201  下单:05-02 18:30"), QStringLiteral("架:3-01 序:2/5"),
                               QStringLiteral("码:0000000000000255"), QStringLiteral("羊毛大衣 [藏青]"),
                               QStringLiteral("客户:王** 138****5678"),
                               QStringLiteral("瑕疵: 破洞 起球 配: 腰带 洗后: 柔顺 备注: 轻洗")});
        // The shop is looked for separately and must come after the customer; where it stands
        // relative to the detail text is left open.
        VERIFY_IN_ORDER(text, {QStringLiteral("客户:"), QStringLiteral("店:演示一号店")});
        const QSizeF size = pdfPageSizePt(pdf);
        // The geometry is worked out again from a detail text written by hand. The page height
        // matches only if the builder measured with an equivalent text.
        const WashTagGeometry g = washTagGeometry110(1.0, true, QStringLiteral("破洞 起球 配: 腰带 洗后: 柔顺 备注: 轻洗"));
        QVERIFY(near(size.width(), mmToPt(110), 0.5));
        QVERIFY(near(size.height(), mmToPt(g.heightMm), 0.5));
        // At 600 dpi the narrow bars span about three times as many pixels as at the default 203,
        // which helps the decoder. The separate name keeps the first picture.
        const QString dense = writePng(pdf, QStringLiteral("wash_tag_110_scan"), 600);
        QCOMPARE(decodeBarcodes(dense), QStringList{QStringLiteral("CODE-128:0000000000000255")});
    }

    void washTag80Document()
    {
        WashTagInput in = tagInput(std::nullopt);
        // With masking off the full name and phone number must appear, unlike on the 110 mm tag
        // above.
        in.mask = false;
        in.leftOffsetMm = 30; // clamped to 12
        // The left margin is 1 + offset + 2.8 mm, so the clamped offset gives 15.8 mm where 30
        // would give 33.8.
        QVERIFY(near(ptToMm(buildWashTag80(in).format.marginLeft), 1 + 12 + 2.8, 1e-9));
        // The document itself is built with an ordinary offset of 2 mm, within the limit.
        in.leftOffsetMm = 2;
        const ReceiptDocument doc = buildWashTag80(in);
        const QByteArray pdf = renderReceiptPdf(doc);
        writePng(pdf, QStringLiteral("wash_tag_80"));
        const QString text = pdfText(pdf);
        // pdftotext reads the left texts of the rows before the right ones.
        VERIFY_IN_ORDER(text, {QStringLiteral("单:2024050201"), QStringLiteral("羊毛大衣 [藏青]"),
                               QStringLiteral("客户:王小明 13812345678")});
        VERIFY_IN_ORDER(text, {QStringLiteral("架:3-01 序:2/5"), QStringLiteral("下单:05-02 18:30"),
                               QStringLiteral("店:演示一号店")});
        QVERIFY(text.contains(QStringLiteral("瑕疵: 破洞")));
        // With nullopt as the code, the line is left out together with its label.
        QVERIFY(!text.contains(QStringLiteral("码:")));
        QVERIFY(near(pdfPageSizePt(pdf).width(), mmToPt(80), 0.5));
        // Without a garment code the barcode is the order number.
        QCOMPARE(decodeBarcodes(writePng(pdf, QStringLiteral("wash_tag_80_scan"), 600)),
                 QStringList{QStringLiteral("CODE-128:2024050201")});
    }

    // Every source is blank or absent here, and the tag must still come out with something to read
    // in each place that needs it.
    void washTagWithoutOrderData()
    {
        WashTagInput in = tagInput(QStringLiteral("  "));
        in.order = Json::object();
        // There is no product_name, so the product has to come from `name`.
        in.line = Json::parse(R"({"name": "衬衫"})");
        in.shopName = QStringLiteral("  ");
        const QByteArray pdf = renderReceiptPdf(buildWashTag110(in));
        const QString text = pdfText(pdf);
        QVERIFY(text.contains(QStringLiteral("下单:请看取衣单")));
        QVERIFY(text.contains(QStringLiteral("衬衫")));
        QVERIFY(text.contains(QStringLiteral("客户:散客")));
        // A blank shop name and an empty detail text drop their labels too, instead of leaving a
        // bare 店: or 瑕疵.
        QVERIFY(!text.contains(QStringLiteral("店:")) && !text.contains(QStringLiteral("瑕疵")));
        QVERIFY(near(pdfPageSizePt(pdf).height(), mmToPt(25.6), 0.5)); // a blank code is no code
        // With neither a garment code nor an order number, the barcode falls back to a fixed text.
        QCOMPARE(decodeBarcodes(writePng(pdf, QStringLiteral("wash_tag_no_order_scan"), 600)),
                 QStringList{QStringLiteral("CODE-128:NO_ORDER")});
    }

    void labelTimes()
    {
        // Null and an empty string both give the hint to look at the pickup slip. A text that is
        // not a time is shown as it stands, and a real time is cut to month, day, hour and minute.
        QCOMPARE(formatWashTagTime(Json()), QStringLiteral("请看取衣单"));
        QCOMPARE(formatWashTagTime(Json("")), QStringLiteral("请看取衣单"));
        QCOMPARE(formatWashTagTime(Json("昨天")), QStringLiteral("昨天"));
        QCOMPARE(formatWashTagTime(Json("2024-05-02 08:05:00")), QStringLiteral("05-02 08:05"));
        // The input ends in Z and the sticker shows local time. The expected value is converted in
        // the same way, so the test holds in whatever time zone it runs.
        const QDateTime utc(QDate(2024, 5, 2), QTime(10, 0), Qt::UTC);
        QCOMPARE(formatStickerTime(Json("2024-05-02T10:00:00Z")),
                 utc.toLocalTime().toString(QStringLiteral("yyyy-MM-dd HH:mm:ss")));
        // A sticker leaves a missing time empty, where a wash tag shows the hint.
        QCOMPARE(formatStickerTime(Json()), QString());
    }

    // No line of a full order line is lost, on any label size: the type shrinks to fit instead.
    void everyLineOfAFullLineIsOnTheLabel_data()
    {
        QTest::addColumn<QString>("kind");
        QTest::addColumn<QStringList>("texts");
        // A wash tag joins flaws, parts, effects and remark into one text, so they are expected as
        // a single string.
        const QStringList washTag{QStringLiteral("单:2024050201"), QStringLiteral("架:3-01"), QStringLiteral("序:2/5"),
                                  QStringLiteral("羊毛混纺双面呢长款大衣 [藏青/米白]"), QStringLiteral("客户:王** 138****5678"),
                                  QStringLiteral("店:演示一号店"),
                                  QStringLiteral("瑕疵: 破洞 起球 袖口污渍 配: 腰带 毛领 洗后: 柔顺 备注: 轻洗，勿烘干，领口重点处理")};
        // A sticker gives each of these its own line and label, so they are expected one by one.
        const QStringList sticker{QStringLiteral("演示一号店"), QStringLiteral("客户:王** 手机号:138****5678"),
                                  QStringLiteral("下单: 2024-05-02 18:30:00"),
                                  QStringLiteral("羊毛混纺双面呢长款大衣 [藏青/米白] x 1 件"), QStringLiteral("细节:破洞 起球 袖口污渍"),
                                  QStringLiteral("配件:腰带 毛领"), QStringLiteral("后效:柔顺"),
                                  QStringLiteral("备注:轻洗，勿烘干，领口重点处理"), QStringLiteral("格架号:3-01  序:2/5")};
        QTest::newRow("wash tag 110") << "wash110" << washTag;
        QTest::newRow("wash tag 80") << "wash80" << washTag;
        // The size doubles as the row's `kind`, which the test passes on as the sticker's sizeKey.
        for (const char *size : {"70x50", "60x50", "50x40"})
            QTest::newRow(qPrintable(QStringLiteral("sticker ") + QLatin1String(size))) << QString::fromLatin1(size) << sticker;
    }
    void everyLineOfAFullLineIsOnTheLabel()
    {
        QFETCH(QString, kind);
        QFETCH(QStringList, texts);
        ReceiptDocument doc;
        // Kinds beginning with "wash" go to the tag builders; the rest are sticker sizes.
        if (kind.startsWith(QLatin1String("wash"))) {
            WashTagInput in = tagInput(std::nullopt);
            in.line = fullLine();
            in.shelfText = QStringLiteral("3-01");
            doc = kind == QLatin1String("wash110") ? buildWashTag110(in) : buildWashTag80(in);
        } else {
            StickerInput in;
            in.fontFamily = receiptFamily();
            in.garmentCode = QStringLiteral("0000000000000255");
            in.pieceLabel = QStringLiteral("2/5");
            in.line = fullLine();
            in.order = fixtureOrder();
            in.sizeKey = kind;
            in.shelfText = QStringLiteral("3-01");
            in.shopName = QStringLiteral("演示一号店");
            doc = buildStickerDocument(in);
        }
        const QByteArray pdf = renderReceiptPdf(doc);
        writePng(pdf, QStringLiteral("full_line_") + kind);
        // Long texts wrap at different places on each size, so blanks and line breaks are removed
        // before comparing. This checks that the texts are present, not their order.
        const QString text = squeezed(pdfText(pdf));
        for (const QString &expected : texts)
            QVERIFY2(text.contains(squeezed(expected)), qPrintable(QStringLiteral("missing: ") + expected + QStringLiteral("\n") + pdfText(pdf)));
        // Nothing runs off the label, and no text is set below the legible floor.
        const ReceiptPageLayout page = layoutReceipt(doc);
        // pdftotext can report text that lies outside the page, so the height is checked as well:
        // the content must fit between the top and bottom margins, with half a point of slack.
        QVERIFY2(page.contentHeight <= doc.format.height - doc.format.marginTop - doc.format.marginBottom + 0.5,
                 qPrintable(QString::number(page.contentHeight)));
        // The small allowance keeps a size that is exactly at the floor from failing through
        // rounding.
        QVERIFY(smallestTextSize(doc.body) >= kLegibleLabelPt - 1e-9);
    }

    void stickerFits_data()
    {
        QTest::addColumn<QString>("key");
        QTest::addColumn<int>("lines");
        QTest::addColumn<int>("units");
        QTest::addColumn<double>("title");
        QTest::addColumn<double>("second");
        QTest::addColumn<double>("body");
        // Title, second line and body grow by one common factor. Against the four-line row, 14.89
        // / 11.7, 11.45 / 9.0 and 10.88 / 8.55 all come to about 1.27.
        QTest::newRow("70x50 one line") << "70x50" << 1 << 17 << 14.89 << 11.45 << 10.88;
        // From four lines on, the type stays at its lowest size, so more lines no longer make it
        // smaller.
        QTest::newRow("70x50 floor from 4 lines") << "70x50" << 4 << 17 << 11.7 << 9.0 << 8.55;
        QTest::newRow("60x50 without body lines") << "60x50" << 0 << 15 << 16.77 << 12.58 << 12.58;
        QTest::newRow("50x40 three lines") << "50x40" << 3 << 14 << 9.45 << 7.2 << 7.2;
        // An unknown key must give the same five numbers as the first row.
        QTest::newRow("unknown size is 70x50") << "A4" << 1 << 17 << 14.89 << 11.45 << 10.88;
    }
    void stickerFits()
    {
        QFETCH(QString, key);
        QFETCH(int, lines);
        QFETCH(int, units);
        QFETCH(double, title);
        QFETCH(double, second);
        QFETCH(double, body);
        const StickerSize size = stickerSizeOf(key);
        QCOMPARE(stickerUnitsPerLine(size), units);
        const StickerSize fit = fittedStickerSize(size, lines);
        // The table holds values rounded to two decimals, so the tolerance is wider than the
        // rounding error.
        QVERIFY2(near(fit.title, title, 0.02) && near(fit.second, second, 0.02) && near(fit.body, body, 0.02),
                 qPrintable(QStringLiteral("%1 %2 %3").arg(fit.title).arg(fit.second).arg(fit.body)));
    }

    void stickerDocument()
    {
        StickerInput in;
        in.fontFamily = receiptFamily();
        in.garmentCode = QStringLiteral("0000000000000255");
        in.pieceLabel = QStringLiteral("3/5");
        in.line = fixtureLine();
        in.order = fixtureOrder();
        in.sizeKey = QStringLiteral("60x50");
        // The text for a missing shelf is passed in ready-made and printed like any other shelf
        // name.
        in.shelfText = QStringLiteral("未分配");
        in.shopName = QStringLiteral("演示一号店");
        const QByteArray pdf = renderReceiptPdf(buildStickerDocument(in));
        writePng(pdf, QStringLiteral("sticker_60x50"));
        const QString text = pdfText(pdf);
        VERIFY_IN_ORDER(text, {QStringLiteral("演示一号店"), QStringLiteral("0000000000000255"),
                               QStringLiteral("客户:王** 手机号:138****5678"), QStringLiteral("下单: 2024-05-02 18:30:00"),
                               QStringLiteral("羊毛大衣 [藏青] x 1 件"), QStringLiteral("细节:破洞 起球"),
                               QStringLiteral("格架号:未分配  序:3/5")});
        // The remark is checked on its own, so its place among the other body lines stays open.
        QVERIFY(text.contains(QStringLiteral("备注:轻洗")));
        // Without a colour the brackets must go as well, and with no details, parts or effects the
        // remark comes between the product and the shelf line.
        in.line = Json::parse(R"({"product_name": "大衣", "remark": "轻洗"})");
        VERIFY_IN_ORDER(pdfText(renderReceiptPdf(buildStickerDocument(in))),
                        {QStringLiteral("大衣 x 1 件"), QStringLiteral("备注:轻洗"), QStringLiteral("格架号:未分配  序:3/5")});
        // `pdf` was rendered before the line was replaced, so the size and barcode checks concern
        // the first sticker.
        const QSizeF size = pdfPageSizePt(pdf);
        QVERIFY(near(size.width(), mmToPt(60), 0.5) && near(size.height(), mmToPt(50), 0.5));
        QCOMPARE(decodeBarcodes(writePng(pdf, QStringLiteral("sticker_60x50_scan"), 600)),
                 QStringList{QStringLiteral("CODE-128:0000000000000255")});
    }

    // The order, garment code and shop name are left unset. The customer becomes 散客, while the
    // labels for phone and time stay with nothing after them.
    void stickerWithoutCodeOrNumber()
    {
        StickerInput in;
        in.fontFamily = receiptFamily();
        in.pieceLabel = QStringLiteral("1/1");
        in.line = Json::parse(R"({"product_name": "大衣"})");
        in.sizeKey = QStringLiteral("50x40");
        in.shelfText = QStringLiteral("B-2");
        const QByteArray pdf = renderReceiptPdf(buildStickerDocument(in));
        writePng(pdf, QStringLiteral("sticker_50x40"));
        const QString text = pdfText(pdf);
        VERIFY_IN_ORDER(text, {QStringLiteral("客户:散客 手机号:"), QStringLiteral("下单: "),
                               QStringLiteral("大衣 x 1 件"), QStringLiteral("格架号:B-2  序:1/1")});
        // The fallback text is meant for the bars alone; printed in the clear it would look like a
        // number.
        QVERIFY(!text.contains(QStringLiteral("NO_ORDER")));
        const QSizeF size = pdfPageSizePt(pdf);
        QVERIFY(near(size.width(), mmToPt(50), 0.5) && near(size.height(), mmToPt(40), 0.5));
        QCOMPARE(decodeBarcodes(writePng(pdf, QStringLiteral("sticker_50x40_scan"), 600)),
                 QStringList{QStringLiteral("CODE-128:NO_ORDER")});
        // The same sparse input on the largest size, drawn for the picture only and not checked.
        in.sizeKey = QStringLiteral("70x50");
        writePng(renderReceiptPdf(buildStickerDocument(in)), QStringLiteral("sticker_70x50"));
    }
};

// Laying out text with fonts needs a GUI application object, which QTEST_MAIN creates before the
// tests run.
QTEST_MAIN(LabelDocumentsTest)
#include "test_label_documents.moc"
