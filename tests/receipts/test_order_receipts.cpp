// The order receipt, pickup confirmation and refund confirmation as documents: built from
// fixture print data by each of the four builders, read back with pdftotext (block order, the
// exact labels, masks and amounts to the cent), measured with pdfinfo, and scanned with zbarimg.
#include "pdf_tools.h"
#include "receipt_fixture.h"

#include "receipts/receipt_builders.h"
#include "receipts/receipt_layouts.h"
#include "receipts/receipt_page.h"

#include "ui/money_format.h"

#include <QRegularExpression>
#include <QTest>

using namespace receipts_test;

// Puts one sample order through the receipt builders and judges the finished PDF, not the layout
// objects in between. Each test takes arguments from argsFor, changes the JSON or the switches it
// is about, renders, and compares the extracted text, page size or barcode with literal
// expectations. Tests with a matching _data slot run once per row, and registering ReceiptBuilder
// as a metatype lets those rows carry the enum. The expected amounts rely on the currency suffix
// that initTestCase clears before the first row.
Q_DECLARE_METATYPE(ReceiptBuilder)

namespace {

// Sets only the fields that most tests vary. Refund slip, pickup time and price switches keep
// their struct defaults, so a test that needs them sets them on the result before rendering.
ReceiptBuildArgs argsFor(const Json &data, const QString &title, double paper = 80, bool store = false)
{
    ReceiptBuildArgs a;
    a.printData = data;
    a.copyTitle = title;
    a.isStoreCopy = store;
    a.paperWidthMm = paper;
    return a;
}

QString textOf(ReceiptBuilder builder, const ReceiptBuildArgs &args)
{
    // The whole path runs on each call, so two calls with different arguments share no rendered
    // state.
    return pdfText(renderReceiptPdf(receiptDocument(builder, args, receiptFamily())));
}

QString squeezed(QString text)
{
    // Static, so the pattern is compiled once although this runs for every anchor.
    static const QRegularExpression blanks(QStringLiteral("\\s+"));
    // The parameter is a copy, so removing in place leaves the caller's text with its blanks for
    // the failure message.
    return text.remove(blanks);
}

// Each anchor is found after the one before it, blanks and line breaks aside (long texts wrap);
// the message names the first one missing.
QString missingInOrder(const QString &fullText, const QStringList &anchors)
{
    // Text and anchors must be squeezed alike: "总计: 120.5元" can only be found as "总计:120.5元" once
    // the text has lost its blanks.
    const QString text = squeezed(fullText);
    qsizetype at = 0;
    for (const QString &anchor : anchors) {
        const QString a = squeezed(anchor);
        // Searching from the end of the previous hit is what checks the order; an anchor that
        // stands only earlier in the text counts as missing.
        const qsizetype found = text.indexOf(a, at);
        if (found < 0)
            return QStringLiteral("\"%1\" not found after position %2 in:\n%3").arg(a).arg(at).arg(fullText);
        // Stepping over the whole anchor keeps a repeated one from matching the same print twice.
        at = found + a.size();
    }
    // An empty result means success, which also holds for an empty anchor list.
    return QString();
}

// A macro and not a function, because QVERIFY2 returns from the function it stands in and has to
// leave the test slot itself. The do-while makes it one statement, usable in an else without
// braces. A list written inline needs its own parentheses, or the preprocessor splits it at the
// commas between the braces.
#define VERIFY_IN_ORDER(text, anchors)                                                                                 \
    do {                                                                                                               \
        const QString why = missingInOrder(text, anchors);                                                             \
        QVERIFY2(why.isEmpty(), qPrintable(why));                                                                      \
    } while (false)

// These texts become row names and parts of the PNG file names, so they have to stay distinct per
// builder.
QString builderName(ReceiptBuilder b)
{
    switch (b) {
    case ReceiptBuilder::LegacyV1:
        return QStringLiteral("legacy_v1");
    case ReceiptBuilder::LegacyV2:
        return QStringLiteral("legacy_v2");
    case ReceiptBuilder::AdaptiveV1:
        return QStringLiteral("adaptive_v1");
    case ReceiptBuilder::AdaptiveV2:
        return QStringLiteral("adaptive_v2");
    }
    // Reached only by a value outside the enum; with no default case, a compiler can still warn
    // about an enumerator that is not handled.
    return QString();
}

bool isV2(ReceiptBuilder b)
{
    return b == ReceiptBuilder::LegacyV2 || b == ReceiptBuilder::AdaptiveV2;
}

// The engine and template combinations in full; a test looping over this list branches on isV2
// where the templates print different labels.
const ReceiptBuilder kAll[] = {ReceiptBuilder::LegacyV1, ReceiptBuilder::LegacyV2, ReceiptBuilder::AdaptiveV1,
                               ReceiptBuilder::AdaptiveV2};

} // namespace

class TestOrderReceipts : public QObject {
    Q_OBJECT
private slots:
    void initTestCase() { MoneyDisplaySettings::current().currencySuffix = QString(); }

    // Both engines, both templates, both paper widths: the blocks in order with their exact
    // labels and amounts, the page as wide as the paper, and the barcode back to the number.
    void laundryReceipt_data()
    {
        QTest::addColumn<ReceiptBuilder>("builder");
        QTest::addColumn<double>("paper");
        // Four builders on two widths give eight rows, named like "legacy_v1 80mm".
        for (const ReceiptBuilder b : kAll)
            for (const double paper : {80.0, 58.0})
                QTest::newRow(qPrintable(QStringLiteral("%1 %2mm").arg(builderName(b)).arg(paper))) << b << paper;
    }
    void laundryReceipt()
    {
        QFETCH(ReceiptBuilder, builder);
        QFETCH(double, paper);
        const ReceiptBuildArgs args = argsFor(samplePrintData(), QStringLiteral("洗衣单 客户联"), paper);
        // Kept as bytes so that text, page size and barcode are all read from the same rendering.
        const QByteArray pdf = renderReceiptPdf(receiptDocument(builder, args, receiptFamily()));
        const QString png = writePng(pdf, QStringLiteral("order_%1_%2mm").arg(builderName(builder)).arg(int(paper)));
        const QString text = pdfText(pdf);

        QStringList anchors;
        if (isV2(builder)) {
            // The order number is listed twice, before and after its label; the second search
            // starts behind the first hit, so both must be printed. The balances fit the card
            // payment: 451.50 less 50.00 leaves 401.50.
            anchors = {"霁禾洗衣 滨江店", "洗衣单 客户联", "2024050112345", "订单号:", "2024050112345", "下单时间:",
                       "2024-05-01 10:20:30", "清洗列表:", "羊毛大衣 黑色", "件数:1", "格架号:A-01,A-02", "原价:70",
                       "实付:65.5", "品牌:ABC", "瑕疵:破洞¥5、起球", "配饰:腰带", "备注:袖口脱线", "衬衫 白色",
                       "件数:2", "格架号:B-07", "实付:16.5", "配饰:-", "优惠券抵扣", "备注:券码AB***123", "总件数:", "4",
                       "原价总价:", "110.00元", "增值服务费:", "5.00元", "折后总价:", "98.50元", "临时折扣:", "-10.00元",
                       "支付方式:", "会员卡", "支付状态:", "已付款", "姓名:", "王芳", "手机:", "138****5678", "卡号:",
                       "VIP0001", "卡名:", "金卡", "支付前余额:", "451.50元", "支付后余额:", "401.50元", "店铺:",
                       "操作员:", "小李", "取件签收(客户签字):", "订单备注: 加急", "霁禾洗衣 滨江店温馨提示",
                       "衣物请于30天内领取", "霁禾洗衣", "官网: jihe.example", "加盟热线: 400-800-1234", "洁净如新"};
        } else {
            // Garments are anchored by name alone here, since their prices stand in a table on 80
            // mm and in blocks on 58 mm. The paid amount is the discounted total less the
            // temporary discount, 108.5 - 10.00 = 98.50, with the 5.00 service fee not added on
            // top.
            anchors = {"霁禾洗衣", "洗衣单 客户联", "2024050112345", "门店: 霁禾洗衣 滨江店", "电话: 0571-8888666",
                       "单号: 2024050112345", "会员: 王芳 (138****5678)", "时间: 2024-05-01 10:20:30", "羊毛大衣",
                       "衬衫", "优惠券抵扣", "总计: 120.5元", "折后总计: 108.5元", "增值服务费: 5.00元",
                       "临时折扣: -10.00元", "实付: 98.50元", "总件数: 4件", "支付方式: 会员卡", "支付状态: 已支付",
                       "本次扣款: -50.00元", "卡结余: 401.50元", "请凭此单取衣，谢谢！", "订单备注: 加急",
                       "霁禾洗衣 滨江店温馨提示", "衣物请于30天内领取", "霁禾洗衣", "官网: jihe.example",
                       "加盟热线: 400-800-1234", "洁净如新"};
        }
        VERIFY_IN_ORDER(text, anchors);
        // The tags of a line: priced flaws, accessories, brand and remark, the coupon code masked.
        if (!isV2(builder)) {
            // A garment and its tags form one anchor, so nothing may be printed between them. The
            // shirt shows that tags without a value are left out, where v2 prints "配饰:-".
            VERIFY_IN_ORDER(text, (QStringList{"羊毛大衣 [黑色][品牌: ABC][瑕疵: 破洞¥5、起球][配: 腰带][备注: 袖口脱线]",
                                               "货架号: A-01,A-02", "衬衫 [白色]", "货架号: B-07",
                                               "优惠券抵扣 [备注: 券码AB***123]"}));
            QVERIFY(!text.contains(QStringLiteral("调整价")));
        }
        // The masks are checked from both sides: the anchors require AB***123 and 138****5678, and
        // these lines make sure the longer plain forms appear nowhere else on the page.
        QVERIFY(!text.contains(QStringLiteral("ABCDE")));
        QVERIFY(!text.contains(QStringLiteral("13812345678")));
        // The colon followed by a blank belongs to the store copy's signature line. The v2
        // customer copy prints "取件签收(客户签字):", where a bracket comes before the colon, and so does
        // not match.
        QVERIFY(!text.contains(QStringLiteral("客户签字: ")));
        // argsFor leaves the pickup time switch alone. The colon in the first text keeps the
        // closing line "请凭此单取衣，谢谢！" from matching.
        QVERIFY(!text.contains(QStringLiteral("取衣: ")) && !text.contains(QStringLiteral("取衣时间")));

        const QSizeF size = pdfPageSizePt(pdf);
        // The page box is in whole points, so half a point is the largest rounding error: 58 mm is
        // about 164.41 pt and comes back as 164.
        QVERIFY2(std::abs(size.width() - mmToPt(paper)) <= 0.5, qPrintable(QString::number(size.width())));
        // Comparing the whole list also fails on a second barcode, not just on a wrong number.
        QCOMPARE(decodeBarcodes(png), QStringList{QStringLiteral("CODE-128:2024050112345")});
    }

    // The garments of template v1: a table on wide paper, one block per line on narrow paper;
    // the legacy engine switches above 58 mm, the adaptive one above 60 mm.
    void v1ItemsTableOrBlocks_data()
    {
        QTest::addColumn<ReceiptBuilder>("builder");
        QTest::addColumn<double>("paper");
        QTest::addColumn<bool>("table");
        QTest::newRow("legacy 58") << ReceiptBuilder::LegacyV1 << 58.0 << false;
        // On 60 mm the engines differ: legacy prints the table while adaptive still prints blocks,
        // so the two limits cannot be merged.
        QTest::newRow("legacy 60") << ReceiptBuilder::LegacyV1 << 60.0 << true;
        QTest::newRow("adaptive 60") << ReceiptBuilder::AdaptiveV1 << 60.0 << false;
        QTest::newRow("adaptive 61") << ReceiptBuilder::AdaptiveV1 << 61.0 << true;
    }
    void v1ItemsTableOrBlocks()
    {
        QFETCH(ReceiptBuilder, builder);
        QFETCH(double, paper);
        QFETCH(bool, table);
        const QString text = textOf(builder, argsFor(samplePrintData(), QStringLiteral("洗衣单 客户联"), paper));
        // "品名" is a table heading and "实付:65.5" a block label. Testing both against the flag rules
        // out a page with both layouts or neither.
        QCOMPARE(text.contains(QStringLiteral("品名")), table);
        QCOMPARE(text.contains(QStringLiteral("实付:65.5")), !table);
        // Checks the second garment's block. The shortened "数:2" matches with or without a
        // character before it, so it accepts "件数:2" as well.
        if (!table)
            QVERIFY2(text.contains(QStringLiteral("数:2")) && text.contains(QStringLiteral("原价:20")), qPrintable(text));
    }

    // Which price columns the v1 table shows, by the switches.
    void v1TableColumns_data()
    {
        QTest::addColumn<ReceiptBuilder>("builder");
        QTest::addColumn<bool>("system");
        QTest::addColumn<bool>("adjusted");
        QTest::addColumn<bool>("originalOnly");
        QTest::addColumn<QStringList>("shown");
        QTest::addColumn<QStringList>("absent");
        // Four switch settings for each v1 engine, eight rows; both engines must choose the same
        // columns.
        for (const ReceiptBuilder b : {ReceiptBuilder::LegacyV1, ReceiptBuilder::AdaptiveV1}) {
            const QString n = builderName(b);
            QTest::newRow(qPrintable(n + " none")) << b << false << false << false << QStringList{"品名", "数", "实收"}
                                                  << QStringList{"原价", "调整价"};
            // With the original price alone, the amount gets a star and the column of amounts
            // received disappears.
            QTest::newRow(qPrintable(n + " original only")) << b << false << false << true
                                                           << QStringList{"原价", "80*"} << QStringList{"实收", "调整价"};
            // originalOnly wins over the other two switches: their columns stay, but the received
            // column is still dropped and the star still printed.
            QTest::newRow(qPrintable(n + " all three")) << b << true << true << true
                                                       << QStringList{"原价", "调整价", "80*"} << QStringList{"实收"};
            // "80" would also be found inside "80*", so the absent list is what proves that the
            // star is gone.
            QTest::newRow(qPrintable(n + " system and adjusted")) << b << true << true << false
                                                                 << QStringList{"原价", "调整价", "实收", "80"}
                                                                 << QStringList{"80*"};
        }
    }
    void v1TableColumns()
    {
        QFETCH(ReceiptBuilder, builder);
        QFETCH(bool, system);
        QFETCH(bool, adjusted);
        QFETCH(bool, originalOnly);
        QFETCH(QStringList, shown);
        QFETCH(QStringList, absent);
        // The default 80 mm is above both engines' limits, so the garments come out as a table.
        ReceiptBuildArgs args = argsFor(samplePrintData(), QStringLiteral("洗衣单 客户联"));
        args.priceFlags.showSystemPrice = system;
        args.priceFlags.showAdjustedPrice = adjusted;
        args.priceFlags.originalOnly = originalOnly;
        // Narrow columns wrap their headers.
        const QString text = squeezed(textOf(builder, args));
        for (const QString &s : shown)
            QVERIFY2(text.contains(s), qPrintable(s + QStringLiteral(" missing in\n") + text));
        for (const QString &s : absent)
            QVERIFY2(!text.contains(s), qPrintable(s + QStringLiteral(" present in\n") + text));
    }

    // Pickup and refund confirmations and the store copies: barcode, piece count, card lines and
    // the signature lines by document and copy.
    void documentsAndCopies_data()
    {
        QTest::addColumn<ReceiptBuilder>("builder");
        QTest::addColumn<QString>("title");
        QTest::addColumn<bool>("store");
        QTest::addColumn<bool>("refund");
        // Three documents for each of the four builders, twelve rows.
        for (const ReceiptBuilder b : kAll) {
            const QString n = builderName(b);
            QTest::newRow(qPrintable(n + " order store")) << b << "洗衣单 存根联" << true << false;
            QTest::newRow(qPrintable(n + " pickup customer")) << b << "取衣确认单 客户联" << false << false;
            QTest::newRow(qPrintable(n + " refund store")) << b << "退款确认单 存根联" << true << true;
        }
    }
    void documentsAndCopies()
    {
        QFETCH(ReceiptBuilder, builder);
        QFETCH(QString, title);
        QFETCH(bool, store);
        QFETCH(bool, refund);
        ReceiptBuildArgs args = argsFor(samplePrintData(), title, 80, store);
        // The slip flag is separate from the title, so a refund row has to set both to describe
        // the same document.
        args.isRefundSlip = refund;
        const QByteArray pdf = renderReceiptPdf(receiptDocument(builder, args, receiptFamily()));
        const QString text = pdfText(pdf);
        const bool laundry = title.contains(QStringLiteral("洗衣单"));
        // Only used for the PNG name; with builder and copy it gives each of the twelve rows its
        // own file.
        const QString kind = title.startsWith(QStringLiteral("洗衣单")) ? QStringLiteral("order")
                             : title.startsWith(QStringLiteral("取衣")) ? QStringLiteral("pickup")
                                                                        : QStringLiteral("refund");
        const QString png = writePng(pdf, QStringLiteral("%1_%2_%3").arg(kind, builderName(builder),
                                                                         store ? QStringLiteral("store") : QStringLiteral("customer")));
        // Only the laundry order carries a barcode. The pickup row differs from an ordinary
        // customer order just in its title, so the builder has to decide this by the title.
        QCOMPARE(decodeBarcodes(png).size(), laundry ? 1 : 0);
        QVERIFY(text.contains(title));
        QCOMPARE(text.contains(QStringLiteral("客户签字: _______________")), store);
        // The handler signs only where both conditions hold; a store copy of an order has the
        // customer's line alone.
        QCOMPARE(text.contains(QStringLiteral("经手人签字: _______________")), store && refund);
        if (!isV2(builder)) {
            // Pickup slips count pieces and show the card deduction just like orders; only the
            // refund leaves them out.
            const bool counted = !refund;
            QCOMPARE(text.contains(QStringLiteral("总件数: 4件")), counted);
            QCOMPARE(text.contains(QStringLiteral("本次扣款: -50.00元")), counted);
            QCOMPARE(text.contains(QStringLiteral("请凭此单取衣，谢谢！")), !store);
        } else {
            // The reverse of the signature line above: v2 puts this pickup signature on customer
            // copies and leaves it off store copies.
            QCOMPARE(text.contains(QStringLiteral("取件签收(客户签字):")), !store);
        }
    }

    // A count-card order prints the system price only; v2 prints the uses per garment and the
    // card's remaining uses instead of the discounted total and the balances.
    void countCardOrder()
    {
        Json data = samplePrintData();
        data["order"]["card_type"] = "计次卡(10次)";
        // Replaces the whole object, so no balance from the fixture is left that could print by
        // accident.
        data["card_balance_info"] = Json{{"after", 0}, {"free_times_balance", 7}};
        for (const ReceiptBuilder b : kAll) {
            const QString text = textOf(b, argsFor(data, QStringLiteral("洗衣单 客户联")));
            if (isV2(b)) {
                // The original price is 80 here, against 70 in the ordinary v2 order. The uses
                // follow the piece counts: one for the coat, two for the two shirts.
                VERIFY_IN_ORDER(text, (QStringList{"原价:80", "扣次:1次", "扣次:2次", "剩余次数:", "7次"}));
                // The list holds plain UTF-8 literals, converted for the search and passed as they
                // are for the failure message.
                for (const char *gone : {"折后总价", "增值服务费", "临时折扣", "支付前余额", "实付:"})
                    QVERIFY2(!text.contains(QString::fromUtf8(gone)), gone);
            } else {
                // The original column holds the system price 80, not the adjusted 70.
                QVERIFY2(text.contains(QStringLiteral("80")) && !text.contains(QStringLiteral("调整价")), qPrintable(text));
            }
        }
    }

    // Credit: v1 owes the credit amount; v2 splits a part-paid credit order.
    void creditOrders()
    {
        Json data = samplePrintData();
        data["order"]["is_credit"] = true;
        data["order"]["credit_amount"] = 30;
        data["order"]["total_amount_paid"] = 100;
        data["order"]["payment_type"] = "挂账";
        for (const ReceiptBuilder b : kAll) {
            const QString text = textOf(b, argsFor(data, QStringLiteral("洗衣单 客户联")));
            if (isV2(b)) {
                // Of the 100 paid, 30 is credit, so 100 - 30 = 70.00 came from the balance and
                // 30.00 is still due.
                VERIFY_IN_ORDER(text, (QStringList{"支付方式:", "后付费", "余额支付:", "70.00元", "待支付:", "30.00元",
                                                   "支付状态:", "未支付/后付费"}));
                // The stored payment type must not reach the customer; v2 prints "后付费" in its
                // place.
                QVERIFY(!text.contains(QStringLiteral("挂账")));
            } else {
                VERIFY_IN_ORDER(text, (QStringList{"支付状态: 未支付/赊账", "本单欠费: 30.00元"}));
                QVERIFY(!text.contains(QStringLiteral("支付方式")) && !text.contains(QStringLiteral("临时折扣")));
            }
        }
        // Now the credit covers the full 100, nothing came from the balance, and both split rows
        // have to go.
        data["order"]["credit_amount"] = 100;
        const QString whole = textOf(ReceiptBuilder::AdaptiveV2, argsFor(data, QStringLiteral("洗衣单 客户联")));
        QVERIFY(!whole.contains(QStringLiteral("余额支付")) && !whole.contains(QStringLiteral("待支付")));
    }

    // "支付前余额" is the card's balance before this payment, not the balance after plus
    // everything paid (cash included).
    void balanceBeforePayment_data()
    {
        QTest::addColumn<QString>("info");
        QTest::addColumn<QString>("before"); // empty: no row
        // A given balance is used as it stands, whatever the sign of use_funds.
        QTest::newRow("before given") << R"({"before": 451.5, "after": 401.5, "use_funds": -50})" << "451.50元";
        // Without it the balance is worked back: 401.50 + 50 = 451.50.
        QTest::newRow("after and funds") << R"({"after": 401.5, "use_funds": 50})" << "451.50元";
        // The balance after payment alone does not tell what was there before, so the row is
        // dropped, not guessed.
        QTest::newRow("after alone") << R"({"after": 401.5})" << "";
    }
    void balanceBeforePayment()
    {
        QFETCH(QString, info);
        QFETCH(QString, before);
        Json data = samplePrintData();
        data["card_balance_info"] = Json::parse(info.toStdString());
        for (const ReceiptBuilder b : {ReceiptBuilder::LegacyV2, ReceiptBuilder::AdaptiveV2}) {
            const QString text = textOf(b, argsFor(data, QStringLiteral("洗衣单 客户联")));
            // 500.00 would be 401.50 + 98.50, the balance after plus the order's full paid amount,
            // though only 50 came off the card.
            QVERIFY(!text.contains(QStringLiteral("500.00")));
            if (before.isEmpty())
                QVERIFY(!text.contains(QStringLiteral("支付前余额")));
            else
                VERIFY_IN_ORDER(text, (QStringList{"支付前余额:", before, "支付后余额:", "401.50元"}));
        }
    }

    // The pickup time prints only with its switch: est_clean_at, else the latest line eta.
    void pickupTime()
    {
        Json data = samplePrintData();
        ReceiptBuildArgs args = argsFor(data, QStringLiteral("洗衣单 客户联"));
        args.estCleanAtPrintEnabled = true;
        QVERIFY(textOf(ReceiptBuilder::LegacyV1, args).contains(QStringLiteral("取衣: 2024-05-03 18:00:00")));
        // This text is not a time, so it has to be passed over in favour of the line times.
        data["order"]["est_clean_at"] = "尽快";
        data["order"]["order_line"][1]["eta"] = "2024-05-03 10:00:00";
        args.printData = data;
        const QString v2 = textOf(ReceiptBuilder::AdaptiveV2, args);
        VERIFY_IN_ORDER(v2, (QStringList{"取衣时间:", "2024-05-03 10:00:00"}));
        // The data still holds a usable time, so only the switch can keep it off the page.
        args.estCleanAtPrintEnabled = false;
        QVERIFY(!textOf(ReceiptBuilder::AdaptiveV1, args).contains(QStringLiteral("取衣: ")));
    }

    // Missing maps and keys print empty values, never fail; v2 prints the shop name in place
    // of the title; a shop that does not print brand info has neither title nor brand block.
    void sparseData()
    {
        Json data = Json::object();
        // No shop, brand, customer or lines at all; each builder has to fill in its own fallbacks.
        data["order"] = Json{{"total_price", 120}};
        for (const ReceiptBuilder b : kAll) {
            const QString text = textOf(b, argsFor(data, QStringLiteral("洗衣单 客户联")));
            if (isV2(b)) {
                QVERIFY2(text.contains(QStringLiteral("已付款")), qPrintable(text));
            } else {
                // The fallbacks: a generic title, a walk-in customer with empty phone brackets,
                // and paid as the status. The total prints as 120, with no decimals added.
                VERIFY_IN_ORDER(text, (QStringList{"洗衣小票", "会员: 散客 ()", "总计: 120元", "支付状态: 已支付"}));
            }
        }
        Json plain = samplePrintData();
        plain["shop"]["print_brand_info"] = false;
        const QString v1 = textOf(ReceiptBuilder::LegacyV1, argsFor(plain, QStringLiteral("洗衣单 客户联")));
        // The line break matters: the shop name "霁禾洗衣 滨江店" starts with the brand name and would
        // match without it.
        QVERIFY(!v1.contains(QStringLiteral("官网")) && !v1.contains(QStringLiteral("霁禾洗衣\n")));
        const QString v2 = textOf(ReceiptBuilder::LegacyV2, argsFor(plain, QStringLiteral("洗衣单 客户联")));
        QVERIFY(v2.startsWith(QStringLiteral("霁禾洗衣 滨江店")) && !v2.contains(QStringLiteral("官网")));
        // A brand with a name only: the legacy block keeps its empty lines, the adaptive one not.
        plain["shop"]["print_brand_info"] = true;
        plain["current_brand"] = Json{{"name", "霁禾"}};
        QVERIFY(textOf(ReceiptBuilder::LegacyV1, argsFor(plain, QStringLiteral("洗衣单 客户联"))).contains(QStringLiteral("官网:")));
        QVERIFY(!textOf(ReceiptBuilder::AdaptiveV1, argsFor(plain, QStringLiteral("洗衣单 客户联"))).contains(QStringLiteral("官网")));
    }

    // The engine and template texts select exactly; the defaults are legacy v1 on 80 mm at 1.0.
    void builderChoice()
    {
        QCOMPARE(receiptBuilderFor(QStringLiteral("adaptive"), QStringLiteral("v2")), ReceiptBuilder::AdaptiveV2);
        // Each text is judged on its own: "V2" falls back to v1 while the engine stays adaptive,
        // and "Adaptive" below falls back to legacy while v2 is kept.
        QCOMPARE(receiptBuilderFor(QStringLiteral("adaptive"), QStringLiteral("V2")), ReceiptBuilder::AdaptiveV1);
        QCOMPARE(receiptBuilderFor(QStringLiteral("legacy"), QStringLiteral("v3")), ReceiptBuilder::LegacyV1);
        QCOMPARE(receiptBuilderFor(QStringLiteral("Adaptive"), QStringLiteral("v2")), ReceiptBuilder::LegacyV2);
        const PrinterSettings defaults;
        QCOMPARE(receiptBuilderFor(defaults.receiptEngine, defaults.receiptTemplate), ReceiptBuilder::LegacyV1);
        const ReceiptBuildArgs a = receiptBuildArgs(defaults, samplePrintData(), QStringLiteral("洗衣单 客户联"), false, false);
        QCOMPARE(a.paperWidthMm, 80.0);
        QCOMPARE(a.fontScale, 1.0);
        // Settings turn the adjusted price on by default, so a receipt built from them starts with
        // that column.
        QVERIFY(a.priceFlags.showAdjustedPrice && !a.priceFlags.showSystemPrice && !a.priceFlags.originalOnly);
        // Out-of-range values reach the engines unclamped and are clamped there.
        PrinterSettings odd;
        odd.receiptPaperWidthMm = 50;
        odd.receiptLeftOffsetMm = 15;
        const ReceiptBuildArgs b = receiptBuildArgs(odd, samplePrintData(), QStringLiteral("洗衣单 客户联"), false, false);
        QCOMPARE(b.paperWidthMm, 50.0);
        const ReceiptDocument doc = receiptDocument(ReceiptBuilder::LegacyV1, b, receiptFamily());
        // The 50 mm paper is widened to 58 mm, the narrowest format.
        QVERIFY(std::abs(ptToMm(doc.format.width) - 58) < 1e-9);
        // The offset of 15 is cut to 10 and added to the fixed 3 mm margin, giving 13. The
        // tolerance absorbs rounding in the conversion between mm and points.
        QVERIFY(std::abs(ptToMm(doc.format.marginLeft) - 13) < 1e-9);
    }
};

// Supplies main and the application object. As the Q_OBJECT class lives in a .cpp file, its
// generated moc code has to be included after it.
QTEST_MAIN(TestOrderReceipts)
#include "test_order_receipts.moc"
