// The content rules every receipt prints by, and the adaptive metrics: titles, amounts, masks,
// price labels, line texts, shelves, tag wrapping and the sizes that follow from the paper.
#include "receipts/receipt_content.h"
#include "receipts/receipt_metrics.h"
#include "receipts/receipt_page.h"

#include "ui/money_format.h"

#include <QTest>

namespace {

Json j(const char *text)
{
    return Json::parse(text);
}

} // namespace

// Qt Test runs each private slot as a test. A slot with a partner named with _data runs once per
// row of that partner, so the two names must stay in step. The rules are called directly with
// small JSON literals, with no rig or server.
class TestReceiptRules : public QObject {
    Q_OBJECT
private slots:
    void titles_data()
    {
        QTest::addColumn<QString>("shop");
        QTest::addColumn<QString>("title");
        QTest::newRow("receipt_title wins, untrimmed") << R"({"receipt_title": " ", "name": "QIV店"})" << " ";
        QTest::newRow("qiv in lower case") << R"({"name": "qiv 一号店"})" << "QIV国际洗衣";
        // The name holds both marks, so this row fails if the 霁禾 check is ever moved ahead of the
        // QIV one.
        QTest::newRow("QIV before 霁禾") << R"({"name": "霁禾QIV"})" << "QIV国际洗衣";
        QTest::newRow("霁禾") << R"({"name": "霁禾 滨江"})" << "霁禾洗衣";
        QTest::newRow("other name") << R"({"name": "洁净坊"})" << "洗衣小票";
        QTest::newRow("no name") << R"({})" << "洗衣小票";
    }
    void titles()
    {
        QFETCH(QString, shop);
        QFETCH(QString, title);
        QCOMPARE(receiptTitleForShop(Json::parse(shop.toStdString())), title);
    }

    void amountsAndMasks()
    {
        // Null counts as zero and numeric strings are parsed. Passing true drops trailing zeros,
        // so 100 stays "100" and 0.5 stays "0.5". The -0.001 case rounds to zero and must lose its
        // sign as well, or a receipt would show "-0.00".
        QCOMPARE(receiptAmountText(Json()), QStringLiteral("0.00"));
        QCOMPARE(receiptAmountText(Json("8.8")), QStringLiteral("8.80"));
        QCOMPARE(receiptAmountText(Json(100), true), QStringLiteral("100"));
        QCOMPARE(receiptAmountText(Json(0.5), true), QStringLiteral("0.5"));
        QCOMPARE(receiptAmountText(Json(-0.001)), QStringLiteral("0.00"));
        // Masking starts at 11 digits: the first three and last four stay and the four between
        // become stars, while ten digits print whole. A phone sent as a JSON number must be masked
        // just like the string.
        QCOMPARE(maskReceiptPhone(Json("1381234567")), QStringLiteral("1381234567"));
        QCOMPARE(maskReceiptPhone(Json("13812345678")), QStringLiteral("138****5678"));
        QCOMPARE(maskReceiptPhone(Json(13812345678LL)), QStringLiteral("138****5678"));
        QCOMPARE(maskReceiptPhone(Json()), QString());
        // Only the JSON boolean true marks the discount invalid; the string "true" does not.
        QCOMPARE(cardDiscountInvalidMark(j(R"({"card_discount_invalid": true})")), QStringLiteral(" - 已失效"));
        QCOMPARE(cardDiscountInvalidMark(j(R"({"card_discount_invalid": "true"})")), QString());
        // The suffix is process-wide state, so it is set before the first check rather than
        // assumed, and put back at the end for the slots that follow.
        MoneyDisplaySettings::current().currencySuffix = QString();
        QCOMPARE(currencyUnitText(), QStringLiteral("元"));
        MoneyDisplaySettings::current().currencySuffix = QStringLiteral("RM");
        QCOMPARE(currencyUnitText(), QStringLiteral("RM"));
        MoneyDisplaySettings::current().currencySuffix = QString();
    }

    void priceLabels_data()
    {
        QTest::addColumn<bool>("system");
        QTest::addColumn<bool>("adjusted");
        QTest::addColumn<bool>("originalOnly");
        QTest::addColumn<double>("adjustedAmount");
        QTest::addColumn<QString>("labels"); // label=amount[*] joined by "|"
        // The original price is fixed at 80 in priceLabels(). Here the adjusted 70 differs from
        // it, so the single label still shows 80 but carries the changed mark.
        QTest::newRow("original only, changed") << false << false << true << 70.0 << "原价=80*";
        QTest::newRow("original only beats system") << true << false << true << 80.0 << "原价=80";
        QTest::newRow("none") << false << false << false << 70.0 << "";
        // With only the adjusted price switched on, 70 is printed under the plain label 原价, so the
        // paper does not show that an adjustment took place.
        QTest::newRow("adjusted only") << false << true << false << 70.0 << "原价=70";
        QTest::newRow("both, changed") << true << true << false << 70.0 << "原价=80|调整价=70";
        // The amounts differ by 0.004, which is below 0.005, so they count as equal and the second
        // label is left out.
        QTest::newRow("both, within half a cent") << true << true << false << 80.004 << "原价=80";
        QTest::newRow("system only") << true << false << false << 70.0 << "原价=80";
    }
    void priceLabels()
    {
        QFETCH(bool, system);
        QFETCH(bool, adjusted);
        QFETCH(bool, originalOnly);
        QFETCH(double, adjustedAmount);
        QFETCH(QString, labels);
        PriceDisplayFlags f;
        f.showSystemPrice = system;
        f.showAdjustedPrice = adjusted;
        f.originalOnly = originalOnly;
        QStringList out;
        for (const PriceLabel &l : originalPriceLabels(f, 80, adjustedAmount))
            out << l.label + QLatin1Char('=') + receiptAmountText(l.amount, true) + (l.changed ? QStringLiteral("*") : QString());
        QCOMPARE(out.join(QLatin1Char('|')), labels);
        // Count cards have a single price to show: whichever flags were set fold into
        // showSystemPrice, and the other two are cleared.
        const PriceDisplayFlags count = countCardPriceFlags(f);
        QCOMPARE(count.showSystemPrice, f.any());
        QVERIFY(!count.showAdjustedPrice && !count.originalOnly);
    }

    void linePrices()
    {
        // original_price wins over price even when it arrives as a string, so 80 is used and not
        // 99. The unit paid price is amount_paid over quantity, 130 / 2 = 65.
        const Json adjusted = j(R"({"original_price": "80", "price": 99, "adjusted_price": 70, "amount_paid": 130, "quantity": 2})");
        QCOMPARE(originalPriceOfLine(adjusted), 80.0);
        QCOMPARE(adjustedPriceOfLine(adjusted), 70.0);
        QVERIFY(lineHasAdjustedPrice(adjusted));
        QCOMPARE(unitPaidPriceOfLine(adjusted), 65.0);
        // A null original_price falls back to price, and a null adjusted_price falls back to the
        // original, so both read 25 while the line still reports no adjustment.
        const Json plain = j(R"({"original_price": null, "price": 25, "adjusted_price": null, "quantity": 0})");
        QCOMPARE(originalPriceOfLine(plain), 25.0);
        QCOMPARE(adjustedPriceOfLine(plain), 25.0);
        QVERIFY(!lineHasAdjustedPrice(plain));
        QCOMPARE(unitPaidPriceOfLine(plain), 25.0); // quantity 0: the original price
    }

    void lineTexts()
    {
        // Only the ASCII colon introduces a brand. With the full-width colon the text is an
        // ordinary remark and stays whole.
        QCOMPARE(brandFromTags(QStringLiteral("品牌：ABC")), QString());
        QCOMPARE(remarkWithoutBrand(QStringLiteral("品牌：ABC")), QStringLiteral("品牌：ABC"));
        QCOMPARE(brandFromTags(QStringLiteral("品牌:ABC，袖口脱线")), QStringLiteral("ABC"));
        QCOMPARE(remarkWithoutBrand(QStringLiteral("品牌:ABC，袖口脱线")), QStringLiteral("袖口脱线"));
        // Both ， and 、 separate pieces, and every brand piece is taken out, so two brands leave no
        // remark at all.
        QCOMPARE(remarkWithoutBrand(QStringLiteral("品牌:ABC、品牌:D")), QString());
        // The product name is trimmed before it is compared with 优惠券. Only then is the code in the
        // remark masked: ABCDE123 keeps AB and 123. The same remark on a coat prints unchanged.
        QCOMPARE(printedRemarkOfLine(j(R"({"product_name": " 优惠券 ", "remark": "券码ABCDE123"})")), QStringLiteral("券码AB***123"));
        QCOMPARE(printedRemarkOfLine(j(R"({"product_name": "大衣", "remark": "券码ABCDE123"})")), QStringLiteral("券码ABCDE123"));
        QCOMPARE(maskMiddle(QStringLiteral("ABCD")), QStringLiteral("ABCD"));
        // The stray 7 is not an object and is skipped, so one surcharge remains.
        const QList<Json> s = surchargesOfLine(j(R"({"surcharges": [{"type": "细节", "name": "破洞", "price": 5}, 7]})"));
        QCOMPARE(s.size(), 1);
        // A price is added only where both type and name match: 破洞 gets ¥5 under 细节 but nothing
        // under 配饰, and 起球 has no surcharge.
        QCOMPARE(tagTextWithPrices(s, QStringLiteral("细节"), QStringLiteral("破洞、起球")), QStringLiteral("破洞¥5、起球"));
        QCOMPARE(tagTextWithPrices(s, QStringLiteral("配饰"), QStringLiteral("破洞")), QStringLiteral("破洞"));
        const QList<Json> free = surchargesOfLine(j(R"({"surcharges": [{"type": "细节", "name": "破洞", "price": 0}]})"));
        // A zero price adds no ¥ text, yet the pieces are still joined again with 、. Text made
        // only of separators has no pieces to join and comes back as it was.
        QCOMPARE(tagTextWithPrices(free, QStringLiteral("细节"), QStringLiteral("破洞，起球")), QStringLiteral("破洞、起球"));
        QCOMPARE(tagTextWithPrices(s, QStringLiteral("细节"), QStringLiteral(" 、")), QStringLiteral(" 、"));
        QCOMPARE(surchargeTotalOfLines(j(R"([{"surcharge_total": 5}, {"surcharge_total": null}, 3, {"surcharge_total": 2.5}])")), 7.5);
    }

    void shelves_data()
    {
        QTest::addColumn<QString>("line");
        QTest::addColumn<QString>("names");
        // Empty names are dropped and repeats printed once. As the prefixed list yields names, the
        // X in shelf_names is not used.
        QTest::newRow("prefixed, repeats once")
            << R"({"shelf_names_prefixed": ["A-01", "", "A-01", "B-02"], "shelf_names": ["X"]})" << "A-01,B-02";
        QTest::newRow("empty prefixed falls to shelves")
            << R"({"shelf_names_prefixed": [], "shelves": [{"name": "A-01"}, {"name": "A-01"}]})" << "A-01";
        QTest::newRow("shelf items, shelves or shelf")
            << R"({"shelf_items": [{"shelves": {"name": "C-1"}}, {"shelf": {"name": "C-2"}}, "x"]})" << "C-1,C-2";
        QTest::newRow("shelfs") << R"({"shelfs": [{"name": "D-9"}, 4]})" << "D-9";
        // A shelf given as a bare string directly on the line is not read; the sources above hold
        // lists.
        QTest::newRow("none") << R"({"shelf": "A-01"})" << "";
    }
    void shelves()
    {
        QFETCH(QString, line);
        QFETCH(QString, names);
        QCOMPARE(shelfTextOfLine(Json::parse(line.toStdString())).join(QLatin1Char(',')), names);
    }

    void dates()
    {
        QCOMPARE(receiptDateText(Json()), QString());
        QCOMPARE(receiptDateText(Json("2024-05-01 10:20:30")), QStringLiteral("2024-05-01 10:20:30"));
        QCOMPARE(receiptDateText(Json("2024-05-01T10:20:30")), QStringLiteral("2024-05-01 10:20:30"));
        QCOMPARE(receiptDateText(Json("明天下午")), QStringLiteral("明天下午"));
        const QDateTime utc(QDate(2024, 5, 1), QTime(2, 0), Qt::UTC);
        // The expected text comes from the QDateTime overload rather than a literal, because the
        // printed local time depends on the time zone of the machine running the test.
        QCOMPARE(receiptDateText(Json("2024-05-01T02:00:00Z")), receiptDateText(utc));
    }

    void metrics_data()
    {
        QTest::addColumn<double>("paper");
        QTest::addColumn<double>("left");
        QTest::addColumn<double>("right");
        QTest::addColumn<double>("scale");
        // The counts agree with the printable width divided by half of a scaled 10 pt font,
        // rounded down. On 58 mm the font is 9 pt, or 3.175 mm, so a half-width character takes
        // 1.5875 mm and 42.5 / 1.5875 = 26.8 gives 26.
        QTest::addColumn<int>("chars");
        // Within the printable width: 42.5 mm of 58 mm, 68.5 mm of 80 mm.
        QTest::newRow("58") << 58.0 << 0.0 << 0.0 << 1.0 << 26;
        // 60 and 61 mm sit on either side of the narrow limit and reach 28 by different routes:
        // 44.5 mm at 9 pt, and 49.5 mm at 10 pt.
        QTest::newRow("60 narrow") << 60.0 << 0.0 << 0.0 << 1.0 << 28;
        QTest::newRow("61 wide") << 61.0 << 0.0 << 0.0 << 1.0 << 28;
        QTest::newRow("80") << 80.0 << 0.0 << 0.0 << 1.0 << 38;
        QTest::newRow("80 at 1.6") << 80.0 << 0.0 << 0.0 << 1.6 << 24;
        // The two offsets take 20 of the 42.5 mm. At 14.4 pt a half-width character is 2.54 mm, so
        // 22.5 / 2.54 = 8.9 leaves 8.
        QTest::newRow("58 squeezed") << 58.0 << 10.0 << 10.0 << 1.6 << 8;
    }
    void metrics()
    {
        QFETCH(double, paper);
        QFETCH(double, left);
        QFETCH(double, right);
        QFETCH(double, scale);
        QFETCH(int, chars);
        QCOMPARE(charsPerLine(createReceiptMetrics(scale, left, right, paper)), chars);
    }

    void metricsClampAndMargins()
    {
        // The arguments are scale, left offset, right offset and paper width. Each lies outside
        // its range here and is pulled to the nearest limit instead of being rejected.
        const ReceiptMetrics m = createReceiptMetrics(2, -1, 12, 50);
        QCOMPARE(m.paperWidthMm, 58.0);
        QCOMPARE(m.leftOffsetMm, 0.0);
        QCOMPARE(m.rightOffsetMm, 10.0);
        QCOMPARE(m.fontScale, 1.6);
        const ReceiptMetrics narrow = createReceiptMetrics(1, 0, 0, 60);
        QCOMPARE(narrow.leftMarginMm(), 5.0);
        QCOMPARE(narrow.rightMarginMm(), 10.5); // the head reaches 50 of the 60 mm
        QCOMPARE(scaledFontSize(narrow, 10), 9.0);
        const ReceiptMetrics wide = createReceiptMetrics(1, 0, 0, 61);
        QCOMPARE(wide.leftMarginMm(), 3.0);
        QCOMPARE(wide.rightMarginMm(), 8.5);
        QCOMPARE(scaledFontSize(wide, 10), 10.0);
        // PageFormat holds points, hence the conversion back to millimetres and the small
        // tolerance. The height is infinite because a roll has no fixed page length.
        const PageFormat f = pageFormatOf(createReceiptMetrics(1, 0, 0, 58));
        QVERIFY(std::abs(ptToMm(f.width) - 58) < 1e-9);
        QVERIFY(std::abs(ptToMm(f.marginLeft) - 5) < 1e-9 && std::abs(ptToMm(f.marginRight) - 10.5) < 1e-9);
        QCOMPARE(f.marginTop, 0.0);
        QVERIFY(std::abs(ptToMm(f.marginBottom) - 5) < 1e-9);
        QVERIFY(std::isinf(f.height));
    }

    void tagWrapping()
    {
        // 4 + 2 + 7 = 13 half-width characters: two lines within 11, one line within 13.
        const ReceiptMetrics eleven = createReceiptMetrics(1.6, 6, 6.5, 58);
        QCOMPARE(charsPerLine(eleven), 11);
        // The empty piece is dropped before joining, so it adds neither a line nor a gap.
        QCOMPARE(wrapTagPieces(eleven, {QStringLiteral("数:1"), QStringLiteral("原价:25"), QString()}),
                 (QStringList{QStringLiteral("数:1"), QStringLiteral("原价:25")}));
        const ReceiptMetrics thirteen = createReceiptMetrics(1.35, 6, 6.5, 58);
        QCOMPARE(charsPerLine(thirteen), 13);
        QCOMPARE(wrapTagPieces(thirteen, {QStringLiteral("数:1"), QStringLiteral("原价:25")}),
                 QStringList{QStringLiteral("数:1  原价:25")});
        const QString wide(25, QChar(0x6D17)); // width 50
        // At width 50 the middle piece exceeds the 26 characters of this paper. It is neither
        // split nor dropped but gets a line of its own, and b starts a new one after it.
        QCOMPARE(wrapTagPieces(createReceiptMetrics(1, 0, 0, 58), {QStringLiteral("a"), wide, QStringLiteral("b")}),
                 (QStringList{QStringLiteral("a"), wide, QStringLiteral("b")}));
    }
};

// The class with Q_OBJECT lives in a .cpp file, so its generated moc code has to be included after
// the class.
QTEST_MAIN(TestReceiptRules)
#include "test_receipt_rules.moc"
