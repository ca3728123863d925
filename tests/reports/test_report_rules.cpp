// The rules of the store report, the detail page and its tables, and the printed daily report,
// read without a window: tile values, answer reading and chips, each table's cells, and the
// daily report's readers, labels and layout. Runs with TZ=Asia/Shanghai.
#include "reports/daily_report.h"
#include "reports/report_detail_rules.h"
#include "reports/report_detail_tables.h"
#include "reports/store_report_rules.h"

#include "server/format_error.h"
#include "ui/money_format.h"

#include <QTest>


// QTest::addColumn<Json> and QFETCH carry values through QVariant, so Json must be known to Qt's
// meta type system. The macro specialises a Qt template and has to stand at global scope, outside
// the unnamed namespace below.
Q_DECLARE_METATYPE(Json)

namespace {

// Gives one string per column, so a whole table row can be compared with a QStringList. Colours,
// weights and badges are lost on the way, which is why detailCellStyles looks at the cells
// directly.
QStringList cellTexts(const DetailRow &row)
{
    QStringList out;
    for (const DetailCell &cell : row)
        out << detailCellText(cell);
    return out;
}

// "label | value" for rows, the text for texts, "---"/"===" for rules; gaps are dropped.
QString cellText(const ReceiptCell &cell)
{
    // The texts of a cell are joined with nothing between them, so a label built from several text
    // blocks reads as one. Other kinds of block inside a cell add nothing.
    QStringList parts;
    for (const ReceiptBlock &block : cell.content)
        if (const auto *text = std::get_if<ReceiptText>(&block.item))
            parts << text->text;
    return parts.join(QString());
}

// Flattens the layout in block order, so a test can pin both the wording and the sequence of a
// receipt. Each block is a variant tried against three kinds; a block of another kind leaves no
// line. Sizes and alignment are not visible in the result.
QStringList receiptLines(const ReceiptBlocks &blocks)
{
    QStringList out;
    for (const ReceiptBlock &block : blocks) {
        if (const auto *text = std::get_if<ReceiptText>(&block.item)) {
            out << text->text;
        } else if (const auto *row = std::get_if<ReceiptRow>(&block.item)) {
            QStringList cells;
            for (const ReceiptCell &cell : row->cells)
                cells << cellText(cell);
            out << cells.join(QStringLiteral(" | "));
        } else if (const auto *rule = std::get_if<ReceiptRuleLine>(&block.item)) {
            out << (rule->dashed ? QStringLiteral("---") : QStringLiteral("==="));
        }
    }
    return out;
}

// Shared by the channel and layout tests, which compare texts and not positions. It is built
// during static initialisation, before main creates the application object, so
// createReceiptMetrics must not depend on one.
const ReceiptMetrics wide = createReceiptMetrics(1.0, 0, 0, 80);

} // namespace

class TestReportRules : public QObject {
    Q_OBJECT
private slots:
    // QTest calls this before each test function and again before each data row. The display
    // settings are process-wide, and yuanAndLabels leaves the suffix at MOP, so without the reset
    // the daily report tests after it would print MOP in place of 元.
    void init() { MoneyDisplaySettings::current() = MoneyDisplaySettings{}; }

    // The values follow the order of storeReportTiles, not the order of the keys in the summary.
    // In the full row the laundry tile shows writeoff_total 88.80 although sales_total is 99, and
    // the text "7" is accepted as a count.
    void storeTilesRead_data()
    {
        QTest::addColumn<Json>("summary");
        QTest::addColumn<QStringList>("values"); // in tile order
        QTest::newRow("full") << Json{{"charge_total", 1234.5}, {"writeoff_total", 88.8}, {"sales_total", 99},
                                      {"credit_sales_total", 20}, {"collect_total", 12}, {"pickup_total", 3},
                                      {"waiting_total", "7"}, {"pending_total", 0}}
                              << QStringList{"1234.50", "88.80", "20.00", "12", "3", "7", "0"};
        // A null writeoff_total counts as absent, so the laundry tile takes 88 from sales_total.
        // The tile type is credit_sales but its value is read from credit_sales_total, so the 50
        // under credit_sales gives 0.00. Money defaults to 0.00, counts to 0.
        QTest::newRow("laundry falls back to sales_total, credit key ignored, counts absent")
            << Json{{"sales_total", 88}, {"writeoff_total", nullptr}, {"credit_sales", 50}, {"collect_total", nullptr}}
            << QStringList{"0.00", "88.00", "0.00", "0", "0", "0", "0"};
    }
    void storeTilesRead()
    {
        QFETCH(Json, summary);
        QFETCH(QStringList, values);
        QStringList shown;
        QStringList types;
        for (const StoreReportTileSpec &tile : storeReportTiles()) {
            shown << storeReportTileValue(summary, tile.reportType);
            types << tile.reportType;
        }
        QCOMPARE(shown, values);
        // The values alone would not show two tiles swapped when both read 0, so the order of the
        // types is compared as well.
        QCOMPARE(types, (QStringList{"charge_total", "sales_total", "credit_sales", "collect_total", "pickup_total",
                                     "waiting_total", "pending_total"}));
    }

    // The end of a range is the last second of its day, so the third of May is wholly included in
    // the query. The range text drops the times.
    void rangeTexts()
    {
        const QDateTime start = startOfReportDay(QDate(2024, 5, 1));
        const QDateTime end = endOfReportDay(QDate(2024, 5, 3));
        QCOMPARE(reportQueryTime(start), QStringLiteral("2024-05-01 00:00:00"));
        QCOMPARE(reportQueryTime(end), QStringLiteral("2024-05-03 23:59:59"));
        QCOMPARE(reportRangeText(start, end), QStringLiteral("2024-05-01 至 2024-05-03"));
    }

    void detailAnswersAreRead()
    {
        // "list" in place of "lines", no "total": the count is the records of this answer.
        ReportDetailPageAnswer a = readReportDetailAnswer("pickup_total", Json{{"list", Json::array({Json::object(), Json::object()})}});
        QCOMPARE(a.records.size(), size_t(2));
        QCOMPARE(a.count, qint64(2));
        // With both keys present "lines" wins, even over an empty "list". The stated total of 35
        // also wins over the single record at hand, because an answer can be one page of a longer
        // result.
        a = readReportDetailAnswer("pickup_total", Json{{"lines", Json::array({Json::object()})}, {"list", Json::array()}, {"total", 35}});
        QCOMPARE(a.records.size(), size_t(1));
        QCOMPARE(a.count, qint64(35));
        // An answer with neither key reads as an empty array and not as null, so callers can
        // iterate over it without a check.
        QCOMPARE(readReportDetailAnswer("pickup_total", Json::object()).records, Json::array());
        // A wrong type is an error here, not a default: text in place of the list, a count sent as
        // text, and a count with a fraction each raise FormatError. Counts are stricter than the
        // money totals below, which may come as text.
        QVERIFY_THROWS_EXCEPTION(FormatError, readReportDetailAnswer("pickup_total", Json{{"lines", "x"}}));
        QVERIFY_THROWS_EXCEPTION(FormatError, readReportDetailAnswer("pickup_total", Json{{"total", "35"}}));
        QVERIFY_THROWS_EXCEPTION(FormatError, readReportDetailAnswer("pickup_total", Json{{"total", 3.5}}));
    }

    void detailChips_data()
    {
        QTest::addColumn<QString>("type");
        QTest::addColumn<Json>("answer");
        QTest::addColumn<QStringList>("chips"); // label, amount, suffix and tone letter
        // Money may arrive as text with a thousands comma: "1,200.5" is read as 1200.50. The
        // second entry has no payment_type on purpose, to reach the fallback label.
        auto payments = Json::array({{{"payment_type", "微信"}, {"total", "1,200.5"}}, {{"total", -3}}});
        QTest::newRow("payment chips, then offsets; negative is red; no type is 其他")
            << "pickup_total" << Json{{"payment_totals", payments}, {"offset_payment_totals", Json::array({{{"payment_type", "退款"}, {"total", 0}}})}}
            << QStringList{"微信: 1200.50 B", "其他: -3.00 R", "退款: 0.00 B"};
        // The walk-in chip depends on the key being present, so 0 is still shown. The refund chip
        // depends on the amount, so 0 hides it. Without income_total there is nothing to split,
        // and the member chip is left out.
        QTest::newRow("charge: walk-in 0 shown, no income, zero refund hidden")
            << "charge_total" << Json{{"walkin_total", 0}, {"cancel_cash_refund_total", 0}} << QStringList{"散客充值: 0.00 O"};
        // The member part is derived: income 500 less walk-in 200 gives 300. The null refund is
        // treated like a missing one, and the unknown key x is ignored.
        QTest::newRow("charge: member part and refund")
            << "charge_total" << Json{{"walkin_total", "200"}, {"income_total", 500}, {"cancel_cash_refund_total", nullptr}, {"x", 1}}
            << QStringList{"散客充值: 200.00 O", "会员卡充值: 300.00 G"};
        QTest::newRow("charge: refund")
            << "charge_total" << Json{{"cancel_cash_refund_total", -20}} << QStringList{"取消直接提现: -20.00 R"};
        // writeoff_total decides for the whole group of sales chips, so sales_total 99 on its own
        // produces an empty list.
        QTest::newRow("sales without writeoff_total shows none of its chips")
            << "sales_total" << Json{{"sales_total", 99}} << QStringList{};
        // The adjustment of 0.004 would print as 0.00, so its chip is dropped. The other two chips
        // stay.
        QTest::newRow("sales: cross-month 0.004 hidden")
            << "sales_total" << Json{{"writeoff_total", 10}, {"sales_total", 12}, {"writeoff_adjustments", Json::array({{{"amount", 0.004}}})}}
            << QStringList{"核销合计: 10.00 G", "订单实收: 12.00 B"};
        // The adjustments are added before rounding: -0.004 and -0.002 make -0.006, shown as
        // -0.01, while each alone would round to zero. With writeoff_total present, a missing
        // sales_total shows as 0.00 instead of hiding its chip.
        QTest::newRow("sales: cross-month -0.006 shown")
            << "sales_total" << Json{{"writeoff_total", 10}, {"writeoff_adjustments", Json::array({{{"amount", "-0.004"}}, {{"amount", -0.002}}})}}
            << QStringList{"核销合计: 10.00 G", "订单实收: 0.00 B", "跨月退款冲减: -0.01 详情 O"};
        QTest::newRow("credit: unsettled") << "credit_sales" << Json{{"credit_unsettled_total", 50}} << QStringList{"其中未结清: 50.00 O"};
        QTest::newRow("totals of another type are not read")
            << "collect_total" << Json{{"walkin_total", 5}, {"credit_unsettled_total", 5}} << QStringList{};
    }
    void detailChips()
    {
        QFETCH(QString, type);
        QFETCH(Json, answer);
        QFETCH(QStringList, chips);
        QStringList shown;
        // The answer goes through readReportDetailAnswer first, as in the page's own path, so the
        // totals must survive that reading to reach the chips.
        for (const ReportDetailChip &chip : reportDetailChips(type, readReportDetailAnswer(type, answer))) {
            // A tone outside the first three is written as B, so this test can't tell a further
            // tone from blue.
            const char tone = chip.tone == ChipTone::Green ? 'G' : chip.tone == ChipTone::Red ? 'R' : chip.tone == ChipTone::Orange ? 'O' : 'B';
            shown << chip.label + formatMoney(chip.amount) + chip.suffix + QLatin1Char(' ') + QLatin1Char(tone);
        }
        QCOMPARE(shown, chips);
    }

    // The accepted scales are exact fractions: the first value is about 15/13, the next is 19/13.
    // The rounded 1.15 lies close to the first and is still refused. A section type without a
    // title of its own gets the general one.
    void fontScales()
    {
        QVERIFY(isReportDetailFontScale(1.1538461538461537));
        QVERIFY(isReportDetailFontScale(19.0 / 13.0));
        QVERIFY(!isReportDetailFontScale(1.15));
        QCOMPARE(reportDetailSectionTitle("charge_total"), QStringLiteral("收款明细 (流水)"));
        QCOMPARE(reportDetailSectionTitle("credit_sales_total"), QStringLiteral("明细列表"));
    }

    void detailCells_data()
    {
        QTest::addColumn<QString>("type");
        QTest::addColumn<Json>("record");
        QTest::addColumn<QStringList>("cells");
        // Covers the defaults of a flow record: no name gives 未知 with an empty phone line, no type
        // gives 充值, no payment gives "(-)". The sign is set apart from the amount, and 00:30 UTC
        // becomes 08:30 in the Shanghai zone the test runs in.
        QTest::newRow("funds out, empty record parts")
            << "charge_total" << Json{{"funds", -12.5}, {"content", "退卡"}, {"created_at", "2024-05-01T00:30:00Z"}}
            << QStringList{"未知\n", "充值\n(-)", "- 12.50", "退卡", "2024-05-01 08:30"};
        // Zero funds count as money in, hence "+ 0.00". An empty remark shows a dash. A time that
        // can't be read is cut at the T, so "abcTdef" becomes "abc"; the intake table treats the
        // same text differently.
        QTest::newRow("funds in with badge, unreadable time")
            << "charge_total" << Json{{"client_name", "王"}, {"client_phone", "138"}, {"type", "充值"}, {"payment_type", "微信"},
                                      {"funds", 0}, {"cancel_cash_refund", true}, {"remark", ""}, {"created_at", "abcTdef"}}
            << QStringList{"王\n138", "充值\n(微信)\n取消直接提现", "+ 0.00", "-", "abc"};
        // The paid price is per piece: 50 / 2 = 25.00 is below the listed 30, so a second line
        // shows it.
        QTest::newRow("intake, paid below price")
            << "collect_total" << Json{{"order_number", 1001}, {"client_name", "李"}, {"product_name", "大衣"}, {"color", "黑"},
                                       {"price", 30}, {"quantity", 2}, {"amount_paid", 50}, {"created_at", "2024-05-01 08:00:00"}}
            << QStringList{"1001", "李", "大衣 (黑)", "2 件", "30.00\n实付 25.00", "2024-05-01 08:00"};
        // Here 60 / 2 = 30.00 equals the listed price, so there is no paid line. The unreadable
        // time becomes a dash in this table, and a given unit replaces 件.
        QTest::newRow("intake, paid above price, bad time")
            << "collect_total" << Json{{"price", "30"}, {"quantity", 2}, {"amount_paid", 60}, {"unit", "双"}, {"created_at", "abcTdef"}}
            << QStringList{"-", "-", "-", "2 双", "30.00", "-"};
        // The divisor is raised to 1 for a quantity of 0, giving 30 / 1 = 30 and so no paid line,
        // while the quantity cell still shows the real 0.
        QTest::newRow("intake, quantity 0 divides by 1")
            << "collect_total" << Json{{"price", 30}, {"quantity", 0}, {"amount_paid", 30}, {"color", ""}}
            << QStringList{"-", "-", "-", "0 件", "30.00", "-"};
        // With no nested order the record supplies the fields. A phone of blanks adds no line, a
        // missing quantity reads as x1, and a missing status as 待清洗.
        QTest::newRow("pending from the record itself")
            << "pending_total" << Json{{"order_number", "N1"}, {"client_name", "张"}, {"client_phone", "  "}, {"product_name", "衬衫"},
                                       {"color", "白"}, {"details", "污渍"}, {"created_at", "2024-05-01T08:00:00+08:00"}}
            << QStringList{"N1", "张", "衬衫(白) [污渍] x1", "待清洗", "2024-05-01 08:00"};
        // The nested order outranks the record, so ORD is shown and REC is not. The garment and
        // its quantity come from order_line.
        QTest::newRow("pending nested, order first")
            << "pending_total" << Json{{"order_number", "REC"}, {"order", {{"order_number", "ORD"}, {"client_name", "赵"}, {"service_status", "清洗中"}, {"created_at", "2024-05-02 09:00"}}},
                                       {"order_line", {{"product_name", "裤"}, {"quantity", 3}}}}
            << QStringList{"ORD", "赵", "裤 x3", "清洗中", "2024-05-02 09:00"};
        QTest::newRow("pickup, finished time first")
            << "pickup_total" << Json{{"order_number", "P1"}, {"client_name", "陈"}, {"client_phone", "139"}, {"product_name", "西装"},
                                      {"quantity", 1}, {"status", "已完成"}, {"finished_at", "2024-05-03T02:00:00Z"}, {"created_at", "2024-05-01 08:00"}}
            << QStringList{"P1", "陈\n139", "西装", "1 件", "已完成", "2024-05-03 10:00"};
        // A settle time turns the second line into 已结清 with that time, converted from 01:00 UTC to
        // 09:00. Missing role and shop labels fall back to the texts for the shop's own service
        // and orders.
        QTest::newRow("payment: settled credit")
            << "credit_sales" << Json{{"order_number", "S1"}, {"total_amount_paid", 45}, {"payment_type", "挂账"}, {"status", "已支付"},
                                      {"created_at", "2024-05-01 08:00:00"}, {"credit_settle_at", "2024-05-04T01:00:00Z"}}
            << QStringList{"S1\n本店服务", "匿名\n", "45.00", "挂账\n本店订单", "已支付", "下单 2024-05-01 08:00\n已结清 2024-05-04 09:00"};
        // The text "null" counts as no settle time, so the credit is still open. The role and shop
        // labels are trimmed for display; the payment type is trimmed to recognise 挂账 but shown
        // with its blanks.
        QTest::newRow("payment: credit settle 'null' and 挂账 open")
            << "sales_total" << Json{{"report_role_label", " 代收 "}, {"counterparty_shop_label", " 二店 "}, {"payment_type", " 挂账 "},
                                     {"created_at", "2024-05-01 08:00:00"}, {"credit_settle_at", "null"}}
            << QStringList{"-\n代收", "匿名\n", "0.00", " 挂账 \n二店", "-", "下单 2024-05-01 08:00\n挂账未结"};
        QTest::newRow("awaiting without a place")
            << "waiting_total" << Json{{"order", {{"order_number", "W1"}, {"client_name", "刘"}, {"created_at", "2024-05-01 07:00:00"}}},
                                       {"order_line", {{"product_name", "大衣"}, {"color", "灰"}, {"details", "扣子"}}}}
            << QStringList{"W1", "刘", "大衣(灰) [扣子]", "未指定", "2024-05-01 07:00"};
    }
    void detailCells()
    {
        QFETCH(QString, type);
        QFETCH(Json, record);
        QFETCH(QStringList, cells);
        const DetailRow row = detailRowCells(type, record);
        QCOMPARE(cellTexts(row), cells);
        // The number of cells must match the number of titles, or later cells would stand under
        // the wrong heading. The pointer is used unchecked because each type in the rows above has
        // a table.
        QCOMPARE(int(row.size()), detailTableFor(type)->titles.size());
    }

    void detailCellStyles()
    {
        // The first index is the column and the second the piece within that cell, so these checks
        // depend on the order in which a cell is built as well as on its style.
        const DetailRow out = detailRowCells("charge_total", Json{{"funds", -1}, {"cancel_cash_refund", true}});
        QCOMPARE(out[2][0].color, QColor(0xF44336));
        QCOMPARE(out[2][0].weight, int(QFont::Bold));
        QVERIFY(out[1][1].badge);
        QCOMPARE(detailRowCells("charge_total", Json{{"funds", 1}})[2][0].color, QColor(0x4CAF50));
        // 50 / 2 = 25 is below 30, the case in which the list price is struck out in grey and the
        // paid price follows in bold.
        const DetailRow intake = detailRowCells("collect_total", Json{{"price", 30}, {"quantity", 2}, {"amount_paid", 50}});
        QVERIFY(intake[4][0].strike);
        QCOMPARE(intake[4][0].color, QColor(0x757575));
        QCOMPARE(intake[4][1].weight, int(QFont::Bold));
        const DetailRow pickup = detailRowCells("pickup_total", Json{{"status", "部分"}});
        QCOMPARE(pickup[4][0].color, QColor(0x2196F3));
        QCOMPARE(pickup[4][0].weight, int(QFont::Normal));
        const DetailRow awaiting = detailRowCells("waiting_total", Json::object());
        QCOMPARE(awaiting[3][0].color, QColor(0x1976D2));
        QCOMPARE(detailRowCells("sales_total", Json{{"status", "待支付"}})[4][0].color, QColor(0xFF9800));
        QCOMPARE(detailRowCells("sales_total", Json{{"status", "已支付"}})[4][0].color, QColor(0x4CAF50));
        QCOMPARE(detailRowCells("pickup_total", Json{{"status", "已完成"}})[4][0].color, QColor(0x4CAF50));
        QCOMPARE(detailRowCells("pending_total", Json{{"client_phone", "1"}})[1][1].color, QColor(0x757575));
    }

    void tableChoice()
    {
        const QList<QPair<QString, QString>> table{{"sales_total", "PaymentLinesTable"}, {"credit_sales", "PaymentLinesTable"},
                                                   {"charge_total", "FundsFlowTable"},   {"collect_total", "IntakeLinesTable"},
                                                   {"pickup_total", "PickupLinesTable"}, {"waiting_total", "AwaitingPickupTable"},
                                                   {"pending_total", "ServiceStatusTable"}};
        for (const auto &[type, name] : table)
            QCOMPARE(detailTableFor(type)->name, name);
        // credit_sales_total is a key of the summary and not a detail type. It has no table, and
        // asking for its cells gives an empty row instead of failing.
        QVERIFY(!detailTableFor("credit_sales_total"));
        QVERIFY(detailRowCells("credit_sales_total", Json::object()).empty());
    }

    void yuanAndLabels()
    {
        // Whole amounts print without decimals, others with two, and the minus sign stays in front
        // of the number.
        QCOMPARE(formatYuan(128), QStringLiteral("128元"));
        QCOMPARE(formatYuan(128.5), QStringLiteral("128.50元"));
        QCOMPARE(formatYuan(-20), QStringLiteral("-20元"));
        QCOMPARE(formatYuan(-0.01), QStringLiteral("-0.01元"));
        MoneyDisplaySettings::current().currencySuffix = QStringLiteral("MOP");
        QCOMPARE(formatYuan(3), QStringLiteral("3MOP"));
        // The type is trimmed, then matched by the words in it. 微信余额 contains both 微信 and 余额 and
        // must get the 微信 label, so the order of the matches matters. A blank type falls to 其他收款.
        const QList<QPair<QString, QString>> labels{{"微信支付", "微信扫码收款"}, {" 现金 ", "现金收款"}, {"余额", "账户余额扣款"},
                                                    {"支付宝", "支付宝收款"},     {"银行转账", "银行卡收款"}, {"刷卡", "银行卡收款"},
                                                    {"挂账", "挂账未收"},         {"储值卡", "储值卡收款"},   {"  ", "其他收款"},
                                                    {"微信余额", "微信扫码收款"}};
        for (const auto &[type, label] : labels)
            QCOMPARE(dailyReportChannelLabel(type), label);
    }

    // A time marked Z is moved to local time, 01:02:03 to 09:02:03, while one without a zone is
    // taken as local already. Text that isn't a time is printed as it came.
    void dailyTimes()
    {
        QCOMPARE(formatDailyReportTime("2024-05-01T01:02:03Z"), QStringLiteral("2024-05-01 09:02:03"));
        QCOMPARE(formatDailyReportTime(" 2024-05-01 09:02:03 "), QStringLiteral("2024-05-01 09:02:03"));
        QCOMPARE(formatDailyReportTime("昨天"), QStringLiteral("昨天"));
        QCOMPARE(formatDailyReportTime(""), QString());
    }

    void channelRows()
    {
        // Four cases in one list: 0.004 rounds to nothing and is dropped, -0.01 is kept, the bare
        // 5 is not an object and is skipped, and "12" without a type gets the general label. The
        // indent passed in goes before each label.
        const Json byPayment = Json::array({{{"payment_type", "现金"}, {"total", 0.004}}, {{"payment_type", "微信"}, {"total", -0.01}}, 5,
                                            {{"total", "12"}}});
        QCOMPARE(receiptLines(dailyReportChannelRows(wide, byPayment, QStringLiteral("  "))),
                 (QStringList{"  微信扫码收款 | -0.01元", "  其他收款 | 12元"}));
        QVERIFY(dailyReportChannelRows(wide, Json("x"), QString()).empty());
    }

    void dailyLayoutFull()
    {
        // The amounts sit on the edges of the rules: an offset of 0.006 is printed as 0.01, while
        // a gap of 0.005 gets no row. The blanks around " recharge " must be trimmed for the bonus
        // and new-member rows to appear, and they appear even at 0. A credit_total of 0 hides the
        // unsettled 50, and the text "skip" is passed over.
        const Json data{
            {"shop_name", "一号店"}, {"operator_name", "店长"}, {"date", "2024-05-01"}, {"generated_at", "2024-05-01T12:00:00Z"},
            {"order_count", 3}, {"collect_total", "12"},
            {"charge", {{"total", 300}, {"offset_total", 0.006}, {"by_payment", Json::array({{{"payment_type", "微信支付"}, {"total", 300}}})},
                        {"categories", Json::array({{{"key", " recharge "}, {"label", "充值"}, {"total", 200}, {"bonus_total", 0},
                                                     {"by_payment", Json::array({{{"payment_type", "现金"}, {"total", 200}}})}},
                                                    {{"key", "order"}, {"label", "洗衣"}, {"total", 0}}, "skip"})}}},
            {"sales", {{"total", 128.5}, {"gap", 0.005}, {"credit_total", 0}, {"credit_unsettled_total", 50}}},
            {"collect_items", Json::array({{{"product_name", "大衣"}, {"quantity", 2}}, {{"product_name", " "}, {"quantity", "10"}}})}};
        const QStringList lines = receiptLines(layoutDailyReport(wide, data, QString()));
        // The whole receipt is compared, so an added, missing or moved row fails. The quantities 2
        // and "10" add up to the same 12 as collect_total, and with an empty brand the counts are
        // the last line.
        const QStringList expected{"一号店", "门店日报", "===", "打印时间 | 2024-05-01 20:00:00", "对账日期 | 2024-05-01", "员工姓名 | 店长",
                                   "订单数量 | 3单", "收衣数量 | 12件", "---", "收款总额合计 | 300元", "微信扫码收款 | 300元",
                                   "其中 充值 | 200元", "  现金收款 | 200元", "  赠送金额（不计入收款） | 0元", "  新会员充值 | 0笔",
                                   "其中 洗衣 | 0元", "冲减（提现/退款，未计入） | 0.01元", "---", "洗衣营收总额 | 128.50元",
                                   "※洗衣营收为财务核销口径（含余额扣款，退款按退款日冲减；赊账单不计入）", "---", "收衣明细：",
                                   "衣物名称 | 件数", "大衣 | 2", "（未命名） | 10", "合计 | 12", "===", "共 3 单 / 12 件"};
        QCOMPARE(lines, expected);
    }

    void dailyLayoutEdges()
    {
        // Nothing but a brand: no shop line, empty intake, the brand in the footer.
        QStringList lines = receiptLines(layoutDailyReport(wide, Json::object(), QStringLiteral("洁衣坊")));
        QCOMPARE(lines.first(), QStringLiteral("门店日报"));
        QVERIFY(lines.contains(QStringLiteral("（当天无收衣）")));
        QVERIFY(lines.contains(QStringLiteral("合计 | 0")));
        QCOMPARE(lines.last(), QStringLiteral("洁衣坊"));
        QVERIFY(!lines.contains(QStringLiteral("冲减（提现/退款，未计入） | 0元")));

        // Credit rows only with a credit total; the unsettled row only under it.
        const Json credit{{"sales", {{"credit_total", 90}, {"credit_unsettled_total", 45}, {"gap", -3}}}};
        // A negative gap is shown too. The growing indent in front of the two credit rows is part
        // of their text and marks the unsettled part as a share of the credit.
        lines = receiptLines(layoutDailyReport(wide, credit, QString()));
        QVERIFY(lines.contains(QStringLiteral("未分摊差额 | -3元")));
        QVERIFY(lines.contains(QStringLiteral("  其中赊账（未计入） | 90元")));
        QVERIFY(lines.contains(QStringLiteral("    未结清 | 45元")));

        // Here a wrong type for a list raises FormatError, while dailyReportChannelRows above
        // answers a wrong type with no rows.
        QVERIFY_THROWS_EXCEPTION(FormatError, layoutDailyReport(wide, Json{{"collect_items", Json::object()}}, QString()));
        QVERIFY_THROWS_EXCEPTION(FormatError, layoutDailyReport(wide, Json{{"charge", {{"categories", "x"}}}}, QString()));
        // The brand is the trimmed name inside an object; a plain string under the same key is not
        // taken as the name.
        QCOMPARE(dailyReportBrand(Json{{"current_brand", {{"name", " 品牌 "}}}}), QStringLiteral("品牌"));
        QCOMPARE(dailyReportBrand(Json{{"current_brand", "品牌"}}), QString());
    }
};

// The guiless main creates a QCoreApplication, so the tests need no display. The moc file included
// after it holds the meta object of a Q_OBJECT class defined in a .cpp file; without it the test
// would not link.
QTEST_GUILESS_MAIN(TestReportRules)
#include "test_report_rules.moc"
