// The orders tab's rules without a window: the action bar by status, the header's chip and
// amounts, the line chips and shelf requests, the delivery note, and a line as a stash item.
#include "orders_tab/order_rules.h"

#include "core/loose_values.h"

#include "payment/order_status_options.h"
#include "ui/money_format.h"

#include <QTest>

// Feeds small Json orders and order lines through Order::fromJson and OrderLine::fromJson and
// compares what the free rule functions return with the expected texts, amounts and colours. Two
// helpers supply a baseline, and the cases replace or add keys, so parsing and rule are checked
// together. A table-driven slot gets its rows from the slot with the same name and a _data ending,
// which Qt Test calls first. The money format is process-wide and is reset before the first case.
// Declaring Json as a metatype lets it be a column in those tables.
Q_DECLARE_METATYPE(Json)

namespace {

// The sums agree, 100 less a discount of 10 gives the 90 paid. Payment type, credit keys, tags and
// lines are left out, so an unchanged order tests the rules for missing values.
Json baseOrder(const char *status)
{
    return Json{{"id", "O1"},          {"operator_id", "U1"},   {"operator_name", "小周"}, {"shop_id", "S1"},
                {"total_price", 100},  {"total_discount", 10}, {"total_amount_paid", 90}, {"created_at", "2026-12-01T10:00:00"},
                {"status", status}};
}

// Lays the given keys over the baseline one by one: a known key is replaced, a new one such as
// shelves is added. Nested values are replaced whole, so a shelves array in a case is the line's
// entire list.
Json lineJson(Json extra = Json::object())
{
    Json line{{"id", "L1"},     {"order_id", "O1"}, {"product_id", "P1"}, {"product_name", "大衣"}, {"price", 40},
              {"discount", 0},  {"amount_paid", 40}, {"quantity", 1},      {"unit", "件"},         {"total_price", 40},
              {"created_at", "2026-12-01T10:00:00"}, {"status", "待取衣"}};
    for (auto it = extra.begin(); it != extra.end(); ++it)
        line[it.key()] = it.value();
    return line;
}

QStringList labels(const std::vector<OrderAction> &actions)
{
    QStringList out;
    for (OrderAction action : actions)
        out << orderActionLabel(action);
    return out;
}

} // namespace

class TestOrderRules : public QObject {
    Q_OBJECT
private slots:
    void initTestCase() { MoneyDisplaySettings::current() = MoneyDisplaySettings{}; }

    // Each row lays its extra keys over the base order, passes allow as the second argument of
    // orderActionsFor and lists the labels in button order. Of the rows with allow set, the paid
    // and the credit ones gain 收/退款; pending, cancelled and done orders do not.
    void actionsByStatus_data()
    {
        QTest::addColumn<Json>("extra");
        QTest::addColumn<bool>("allow");
        QTest::addColumn<QString>("buttons");
        const QString prints = QStringLiteral("补打小票,打印水洗标,打印不干胶,打印取衣票,");
        QTest::newRow("cancelled") << Json{{"status", "已取消"}} << true << "恢复到暂存";
        QTest::newRow("pending cross-shop") << Json{{"status", "待支付"}, {"is_cross_shop", true}} << true
                                            << "恢复到暂存,取消订单,进行支付";
        QTest::newRow("pending") << Json{{"status", "待支付"}} << true << "恢复到暂存,换卡支付,取消订单,进行支付";
        QTest::newRow("paid, open credit, flag")
            << Json{{"status", "已支付"}, {"is_credit", true}, {"credit_amount", 30}} << true
            << "恢复到暂存," + prints + "换卡支付,结清赊账,取消订单,收/退款";
        QTest::newRow("credit of 0") << Json{{"status", "已支付"}, {"is_credit", true}, {"credit_amount", 0}} << false
                                     << "恢复到暂存," + prints + "换卡支付,取消订单";
        QTest::newRow("settled credit")
            << Json{{"status", "已支付"}, {"is_credit", true}, {"credit_amount", 30}, {"credit_settle_at", "2026-12-02 10:00"}}
            << false << "恢复到暂存," + prints + "换卡支付,取消订单";
        // An empty settle time is unsettled here as in the header chip and the collect dialog.
        QTest::newRow("empty settle time")
            << Json{{"status", "已支付"}, {"is_credit", true}, {"credit_amount", 30}, {"credit_settle_at", ""}} << false
            << "恢复到暂存," + prints + "换卡支付,结清赊账,取消订单";
        // The four-letter text null counts as no settle time, the same as an empty one.
        QTest::newRow("settle time the text null")
            << Json{{"status", "已支付"}, {"is_credit", true}, {"credit_amount", 30}, {"credit_settle_at", "null"}} << false
            << "恢复到暂存," + prints + "换卡支付,结清赊账,取消订单";
        QTest::newRow("done") << Json{{"status", "已完成"}} << true << "恢复到暂存," + prints + "取消订单";
        QTest::newRow("credit status") << Json{{"status", "赊账"}, {"is_credit", true}, {"credit_amount", 30}} << true
                                       << "恢复到暂存,结清赊账,取消订单,收/退款";
    }
    void actionsByStatus()
    {
        QFETCH(Json, extra);
        QFETCH(bool, allow);
        QFETCH(QString, buttons);
        Json map = baseOrder("x");
        for (auto it = extra.begin(); it != extra.end(); ++it)
            map[it.key()] = it.value();
        QCOMPARE(labels(orderActionsFor(Order::fromJson(map), allow)).join(QLatin1Char(',')), buttons);
    }

    void headerFacts()
    {
        Json credit = baseOrder("已支付");
        credit["is_credit"] = true;
        credit["credit_amount"] = 30;
        credit["credit_settle_at"] = "";
        credit["payment_type"] = "余额支付(含挂账)";
        credit["total_amount_paid"] = 100;
        credit["pickup_adjustment_amount"] = -5;
        const Order o = Order::fromJson(credit);
        // The stored status is 已支付, but 30 is owed with an empty settle time, so the chip says 赊账
        // and the colour follows the chip's text.
        QCOMPARE(statusChipText(o), QStringLiteral("赊账"));
        QCOMPARE(orderStatusColors(statusChipText(o)).text, QColor(0xB7, 0x4C, 0x4C));
        // 100 paid plus the pickup adjustment of -5 gives 95.
        QCOMPARE(orderMainAmount(o), 95.0);
        // 100 paid less 30 on credit leaves 70; the adjustment does not enter here, and the
        // bracketed end of the payment type is cut off.
        QCOMPARE(orderPaymentLabel(o), QStringLiteral("余额支付: 70.00"));
        Json cancelled = credit;
        cancelled["status"] = "已取消";
        QCOMPARE(statusChipText(Order::fromJson(cancelled)), QStringLiteral("已取消"));
        Json pending = baseOrder("待支付");
        QCOMPARE(orderMainAmount(Order::fromJson(pending)), 90.0);
        QCOMPARE(orderPaymentLabel(Order::fromJson(pending)), QStringLiteral("实收: 90.00"));

        Json cross = baseOrder("已支付");
        cross["is_cross_shop"] = true;
        cross["issuer_shop_id"] = " S9 ";
        cross["shop_id"] = "S2";
        cross["shop_name"] = "二号店";
        const Order mirror = Order::fromJson(cross);
        QVERIFY(isIssuerMirror(mirror, QStringLiteral("S9")));
        QVERIFY(!isIssuerMirror(mirror, QString()));
        QVERIFY(!isIssuerMirror(mirror, QStringLiteral("S2")));
        // Each side reads about the other: the issuer sees the shop that sold, the seller sees the
        // issuer. The order carries no issuer name, so the second text is the general 其他门店.
        QCOMPARE(buildCrossShopNote(mirror, true), QStringLiteral("跨店消费 · 消费店: 二号店"));
        QCOMPARE(buildCrossShopNote(mirror, false), QStringLiteral("跨店消费 · 发卡店: 其他门店"));

        QVERIFY(isCardOnlyPayment(Order::fromJson(baseOrder("已支付"))));
        Json cash = baseOrder("已支付");
        cash["payment_type"] = "现金";
        QVERIFY(!isCardOnlyPayment(Order::fromJson(cash)));
    }

    void deliveryNoteAndTags()
    {
        // The note comes from the line that starts with 配送 and a full-width colon, after trimming:
        // the 加急 line is passed over and the outer blanks go. The same word with an ASCII colon
        // gives nothing, as does a missing remark.
        QCOMPARE(deliveryNoteFromRemark(QStringLiteral("加急\n 配送：顺丰 SF123 \n")), QStringLiteral("顺丰 SF123"));
        QCOMPARE(deliveryNoteFromRemark(QStringLiteral("配送: 顺丰")), QString());
        QCOMPARE(deliveryNoteFromRemark(std::nullopt), QString());
        // The second text is the status in which the tag is offered. A paid order is not there
        // yet, so the tag is refused; once the order already carries the tag, it is offered
        // despite the status.
        const OrderTagOption delivered{QStringLiteral("已配送"), QStringLiteral("已完成")};
        Json paid = baseOrder("已支付");
        QVERIFY(!isTagOffered(delivered, Order::fromJson(paid)));
        paid["tags"] = Json::array({"已配送"});
        QVERIFY(isTagOffered(delivered, Order::fromJson(paid)));
    }

    void lineChips_data()
    {
        QTest::addColumn<Json>("line");
        QTest::addColumn<QString>("pickup");
        QTest::addColumn<QString>("shelving");
        QTest::addColumn<QString>("service"); // empty: no chip
        QTest::newRow("fresh") << lineJson() << "未取走" << "未上架" << "";
        QTest::newRow("picked up") << lineJson({{"status", "已完成"}, {"service_status", " 已完成 "}}) << "已取走" << "未上架" << "";
        QTest::newRow("cancelled, washing") << lineJson({{"status", "已取消"}, {"service_status", "待清洗"}}) << "已取消"
                                            << "未上架" << "清洗: 待清洗";
        // 已打包 stands second yet beats 已上架, so the first entry does not simply win.
        QTest::newRow("packed wins")
            << lineJson({{"shelves", Json::array({Json{{"status", "已上架"}}, Json{{"status", "已打包"}}})}, {"service_status", "熨烫中"}})
            << "未取走" << "已打包" << "清洗: 熨烫中";
        QTest::newRow("other status") << lineJson({{"shelves", Json::array({Json{{"status", ""}}, Json{{"status", "需协商"}}})}})
                                      << "未取走" << "需协商" << "";
    }
    void lineChips()
    {
        QFETCH(Json, line);
        QFETCH(QString, pickup);
        QFETCH(QString, shelving);
        QFETCH(QString, service);
        const OrderLine l = OrderLine::fromJson(line);
        QCOMPARE(linePickupChip(l).text, pickup);
        QCOMPARE(lineShelvingChip(l).text, shelving);
        QCOMPARE(lineServiceStatusChip(l).value_or(LineChip{}).text, service);
    }

    void shelfRequests()
    {
        // Position 12 comes once as a number and once as text, and the title below names that
        // shelf just once. Position 0 is the 规则挂架, written without a number.
        const Json entries = Json::array({Json{{"position", 12}, {"name", "A"}, {"status", "已上架"}},
                                          Json{{"position", "12"}, {"status", "待上架"}},
                                          Json{{"position", 0}, {"status", "已打包"}}});
        const auto move = buildLineShelfRequest(QStringLiteral("L1"), QStringLiteral("O1"), QStringLiteral("大衣"), 0, entries);
        QVERIFY(move);
        QCOMPARE(move->mode, ShelfAssignMode::move);
        QCOMPARE(move->title, QStringLiteral("大衣 ×1 · 现在挂在 12 号架 / 规则挂架"));
        // The sole entry is already 已取走, so nothing hangs there any more: the mode is assign, not
        // move, and position 3 stays out of the title.
        const auto assign = buildLineShelfRequest(QStringLiteral("L1"), QStringLiteral("O1"), QStringLiteral("衬衫"), 2,
                                                  Json::array({Json{{"position", 3}, {"status", "已取走"}}}));
        QCOMPARE(assign->mode, ShelfAssignMode::assign);
        QCOMPARE(assign->title, QStringLiteral("衬衫 ×2 · 还没分货位，挂到一个位号上"));
        QVERIFY(!buildLineShelfRequest(QString(), QStringLiteral("O1"), QStringLiteral("x"), 1, entries));

        Json paid = baseOrder("已支付");
        const OrderLine done = OrderLine::fromJson(lineJson({{"status", "已完成"}, {"shelf_no", " B3 "}}));
        QVERIFY(!lineShelfRequestFor(Order::fromJson(paid), done));
        QCOMPARE(lineShelfChipLook(done, false).text, QStringLiteral("格架: B3 已取"));
        QVERIFY(!lineShelfRequestFor(Order::fromJson(baseOrder("待支付")), OrderLine::fromJson(lineJson())));
        // Position 0 given as text still means a rule shelf, and it decides the chip although a
        // numbered shelf follows. Its name stands alone, without the 格架 prefix.
        const OrderLine rules = OrderLine::fromJson(lineJson(
            {{"shelves", Json::array({Json{{"position", "0"}, {"name", "规则甲"}}, Json{{"position", 5}, {"name", "五号"}}})}}));
        QCOMPARE(lineShelfChipLook(rules, true).kind, ShelfChipLook::rule);
        QCOMPARE(lineShelfChipLook(rules, true).text, QStringLiteral("规则甲"));
        const ShelfChoice choice{QStringLiteral("S5"), QStringLiteral("五号"), 5, QStringLiteral("已上架"), 1, std::nullopt};
        // Comparing the dump also fixes the key order, status before quantity, and shows that the
        // empty optional at the end adds no key.
        QCOMPARE(choice.toMap().dump(), std::string(R"({"id":"S5","name":"五号","position":5,"status":"已上架","quantity":1})"));
    }

    void stashItems()
    {
        // 45.005 becomes 45.01, half a cent going up; taking off the adjustment of 5 gives a base
        // price of 40.01.
        const OrderLine fine = OrderLine::fromJson(
            lineJson({{"product_name", "大衣-精洗"}, {"price", 45.005}, {"adjust_price", 5}, {"is_fixed_price", true}}));
        const Json item = orderLineToStashItem(fine);
        QVERIFY(item["is_adv_wash"] == Json(true));
        QVERIFY(item["priceType"] == Json("一口价"));
        QCOMPARE(item["price"].get<double>(), 45.01);
        QCOMPARE(item["base_price"].get<double>(), 40.01);
        QCOMPARE(item["adjust_price"].get<double>(), 5.0);
        QVERIFY(item["remark"] == Json(""));
        QVERIFY(!item.contains("photo_local_path"));
        // 精洗 as the entire name does not set is_adv_wash; in the first item it followed 大衣 and a
        // hyphen. With no adjustment the base price equals the price of 40.
        const Json plain = orderLineToStashItem(OrderLine::fromJson(lineJson({{"product_name", "精洗"}})));
        QVERIFY(plain["is_adv_wash"] == Json(false));
        QVERIFY(plain["priceType"] == Json("标准价"));
        QCOMPARE(plain["adjust_price"].get<double>(), 0.0);
        QCOMPARE(plain["base_price"].get<double>(), 40.0);
    }

    // The chip reads "picked_at" by the pickup dialog's rule: a readable local time is kept.
    void pickedAtInTheChip_data()
    {
        QTest::addColumn<QString>("pickedAt");
        QTest::addColumn<QString>("chip");
        // Depends on the machine's time zone, so it is worked out at run time: 02:00 UTC is 10:00
        // in a zone eight hours ahead.
        const QString utc = QDateTime(QDate(2026, 12, 1), QTime(2, 0), Qt::UTC).toLocalTime().toString(QStringLiteral("yyyy-MM-dd HH:mm"));
        QTest::newRow("local, blank") << "2026-12-01 10:00" << "2026-12-01 10:00 已取走";
        QTest::newRow("local, seconds") << "2026-12-01 10:00:30" << "2026-12-01 10:00 已取走";
        QTest::newRow("local, T") << "2026-12-01T10:00:00" << "2026-12-01 10:00 已取走";
        QTest::newRow("UTC") << "2026-12-01T02:00:00Z" << utc + QStringLiteral(" 已取走");
        QTest::newRow("unreadable") << "不是时间" << "已取走";
        QTest::newRow("blank") << "  " << "已取走";
    }
    void pickedAtInTheChip()
    {
        QFETCH(QString, pickedAt);
        QFETCH(QString, chip);
        // The line must be 已完成, or the chip would not be the picked-up one that shows the time.
        const OrderLine line = OrderLine::fromJson(lineJson({{"status", "已完成"}, {"picked_at", pickedAt.toStdString()}}));
        QCOMPARE(linePickupChip(line).text, chip);
    }

    void times()
    {
        QCOMPARE(formatOrderTime(std::nullopt), QStringLiteral("-"));
        QCOMPARE(formatOrderTime(QStringLiteral("不是时间")), QStringLiteral("不是时间"));
        const QString utc = QStringLiteral("2026-12-01T02:00:00Z");
        QCOMPARE(formatOrderTime(utc), QDateTime::fromString(utc, Qt::ISODate).toLocalTime().toString(QStringLiteral("yyyy-MM-dd HH:mm")));
    }
};

QTEST_MAIN(TestOrderRules)
#include "test_order_rules.moc"
