// The rules that read a pickup order, the display texts of the pickup screens, the settlement's
// amounts and the confirmation body, as tables over small orders.
#include "pickup/pickup_dialog_state.h"
#include "pickup/pickup_notifier.h"
#include "pickup/pickup_rules.h"
#include "pickup/pickup_settlement.h"

#include "core/credit_settlement.h"
#include "core/loose_values.h"
#include "ui/money_format.h"

#include <QTest>

namespace {

Json parse(const char *text) { return Json::parse(text); }

// The items are read as UTF-8 because many of the expected texts are Chinese. Latin-1 would garble
// them.
QStringList list(std::initializer_list<const char *> items)
{
    QStringList out;
    for (const char *item : items)
        out << QString::fromUtf8(item);
    return out;
}

// Keys come out in the iteration order of Json. The body tests expect order_id before is_paid, so
// they need an object type that keeps insertion order; a sorted one would put is_paid first.
QString keysOf(const Json &object)
{
    QStringList keys;
    for (auto it = object.begin(); it != object.end(); ++it)
        keys << QString::fromStdString(it.key());
    return keys.join(QLatin1Char(','));
}

} // namespace

// Most tests come in pairs: the function ending in _data fills a table, and its partner runs once
// for each row. The orders are JSON texts, so each case shows the exact input shape it covers.
class TestPickupRules : public QObject {
    Q_OBJECT
private slots:
    // The money settings are shared by the whole process. Resetting them once before the first
    // test makes expected amounts such as 100.00 depend on the defaults alone.
    void initTestCase() { MoneyDisplaySettings::current() = MoneyDisplaySettings{}; }

    // The rule column picks the function to call. Values are JSON texts and expected results plain
    // texts, so one table serves flags, amounts and counts.
    void flagsAndNumbers_data()
    {
        QTest::addColumn<QString>("rule");
        QTest::addColumn<QString>("value");
        QTest::addColumn<QString>("expected");
        const auto row = [](const char *name, const char *rule, const char *value, const char *expected) {
            QTest::newRow(name) << QString::fromLatin1(rule) << QString::fromUtf8(value) << QString::fromUtf8(expected);
        };
        row("credit true", "credit", "true", "1");
        row("credit 1", "credit", "1", "1");
        row("credit 1.0", "credit", "1.0", "1");
        row("credit text true", "credit", "\"true\"", "1");
        // The credit flag is stricter than the virtual flag: the text "1" is refused here but
        // accepted for a virtual line below, and the case of "true" matters.
        row("credit text 1", "credit", "\"1\"", "0");
        row("credit text TRUE", "credit", "\"TRUE\"", "0");
        row("credit 2", "credit", "2", "0");
        row("credit null", "credit", "null", "0");
        // Text flags of virtual lines are trimmed and compared without regard to case, so " YES "
        // counts.
        row("virtual text YES padded", "virtual", "\" YES \"", "1");
        row("virtual text 1", "virtual", "\"1\"", "1");
        row("virtual 2", "virtual", "2", "0");
        row("virtual 1", "virtual", "1", "1");
        row("virtual false", "virtual", "false", "0");
        row("virtual text no", "virtual", "\"no\"", "0");
        row("amount number", "amount", "12.5", "12.5");
        row("amount text", "amount", "\" 8.25 \"", "8.25");
        row("amount junk", "amount", "\"abc\"", "0");
        row("amount null", "amount", "null", "0");
        row("count text 3", "count", "\"3\"", "3");
        row("count 2.7", "count", "2.7", "2");
        // Fractions are cut towards zero. Rounding down would give -3 here.
        row("count -2.7", "count", "-2.7", "-2");
        row("count abc default 1", "count1", "\"abc\"", "1");
        row("count null default 1", "count1", "null", "1");
        row("count null default 0", "count", "null", "0");
        // Only whole-number text is read as a count. "2.0" falls back to the default of 1, while
        // the JSON number 2.7 above is cut to 2.
        row("count text 2.0", "count1", "\"2.0\"", "1");
    }

    void flagsAndNumbers()
    {
        QFETCH(QString, rule);
        QFETCH(QString, value);
        QFETCH(QString, expected);
        const Json v = Json::parse(value.toStdString());
        QString got;
        if (rule == QLatin1String("credit"))
            got = isCreditOrder(Json{{"is_credit", v}}) ? QStringLiteral("1") : QStringLiteral("0");
        else if (rule == QLatin1String("virtual")) {
            const Json line{{"is_virtual", v}};
            got = isVirtualLine(&line) ? QStringLiteral("1") : QStringLiteral("0");
        } else if (rule == QLatin1String("amount"))
            got = QString::number(parseAmount(v));
        else if (rule == QLatin1String("count"))
            got = QString::number(parseCount(v));
        else
            got = QString::number(parseCount(v, 1));
        QCOMPARE(got, expected);
        // A null pointer stands for an entry without a line, and that is not a virtual line.
        QVERIFY(!isVirtualLine(nullptr));
    }

    void shelfListsAndLinesOfEntries()
    {
        QCOMPARE(shelfEntries(parse(R"({"shelfs":[{"name":"A1"}]})")).size(), size_t(1));
        // An empty "shelves" list still wins over "shelfs". Only a missing or null "shelves" lets
        // the other spelling be read.
        QCOMPARE(shelfEntries(parse(R"({"shelves":[],"shelfs":[{"name":"A1"}]})")).size(), size_t(0));
        QCOMPARE(shelfEntries(parse(R"({"shelves":null,"shelfs":[{"name":"A1"}]})")).size(), size_t(1));
        QVERIFY(pickupOrderLines(parse(R"({"order_lines":"x"})")).empty());

        QCOMPARE(lineOfShelfEntry(parse(R"({"order_line":{"id":"a"}})"))->value("id", ""), "a");
        // A null order_line falls through to order_lines, of which the first element is taken. If
        // that element is no object, the entry has no line.
        QCOMPARE(lineOfShelfEntry(parse(R"({"order_line":null,"order_lines":[{"id":"b"},{"id":"c"}]})"))->value("id", ""), "b");
        QVERIFY(!lineOfShelfEntry(parse(R"({"order_lines":["x"]})")));
        QVERIFY(!lineOfShelfEntry(parse(R"({"order_lines":[]})")));
        QVERIFY(!lineOfShelfEntry(parse(R"("entry")")));
    }

    void groupsOfShelfEntries()
    {
        const Json entries = parse(R"([
            {"name":"1","order_line":{"id":"a"}},
            {"name":"2","order_line":{"uuid":"u"}},
            {"name":"3","order_line":{"id":"v","is_virtual":true}},
            {"name":"4"},
            "not an entry",
            {"name":"5","order_line":{"id":"a"}},
            {"name":"6","order_line":{"product_name":"no id"}}
        ])");
        QStringList keys;
        QList<int> sizes;
        // Entries 1 and 5 share line a, and entry 2 is keyed by its uuid. Entry 4, the bare string
        // and entry 6 end up together as unassigned, which makes three. The virtual entry 3 is
        // left out. Groups appear in the order in which their first entry was met.
        for (const ShelfEntryGroup &group : groupShelfEntriesByLine(entries)) {
            keys << group.key;
            sizes << int(group.entries.size());
        }
        // The line without id or uuid holds no line that could be handed out.
        QCOMPARE(keys, list({"a", "u", "unassigned"}));
        QCOMPARE(sizes, (QList<int>{2, 1, 3}));
    }

    void pickableLines_data()
    {
        QTest::addColumn<QString>("order");
        QTest::addColumn<QStringList>("pickable");
        // Lines b, c and d are closed, by either of the two status fields. The object without an
        // id and the string cannot be named in a confirmation. Being virtual does not rule out
        // line e.
        QTest::newRow("no shelves: open lines with ids") << R"({"order_lines":[
            {"id":"a"},{"id":"b","service_status":"已取衣"},{"id":"c","status":"已完成"},
            {"id":"d","service_status":"已完成"},{"quantity":1},"x",{"id":"e","is_virtual":true}]})"
                                                         << list({"a", "e"});
        // Lying on a shelf is enough here: the entry's status 已上架 makes the line pickable although
        // its own status is still 清洗中.
        QTest::newRow("shelved line in work is pickable") << R"({"order_lines":[{"id":"a","service_status":"清洗中"}],
            "shelves":[{"status":"已上架","order_line":{"id":"a","service_status":"清洗中"}}]})" << list({"a"});
        QTest::newRow("entries with other statuses are not") << R"({"order_lines":[{"id":"a","service_status":"清洗中"}],
            "shelves":[{"status":"空闲","order_line":{"id":"a","service_status":"清洗中"}}]})" << QStringList();
        // The line's own status 待取衣 outweighs an entry status that would not do. The line is also
        // found through the entry alone, as order_lines is empty.
        QTest::newRow("waiting line without pickable entry") << R"({"order_lines":[],
            "shelves":[{"status":"空闲","order_line":{"id":"a","service_status":"待取衣"}}]})" << list({"a"});
        QTest::newRow("packed, negotiation and unshelved count") << R"({"shelves":[
            {"status":"已打包","order_line":{"id":"p"}},{"status":"需协商","order_line":{"id":"n"}},
            {"status":"待上架","order_line":{"id":"u"}}]})" << list({"p", "n", "u"});
        // The line appears twice with different states. The copy inside the shelf entry decides,
        // so the open copy in order_lines does not bring it back.
        QTest::newRow("closed group line is not pickable") << R"({"shelves":[
            {"status":"已上架","order_line":{"id":"a","service_status":"已取衣"}}],"order_lines":[{"id":"a"}]})"
                                                           << QStringList();
        // Line a is judged by its entry. Lines b and c have none and fall under the rule for
        // orders without shelves: b is open, c is already picked up.
        QTest::newRow("line without entry judged as without shelves") << R"({"shelves":[
            {"status":"已上架","order_line":{"id":"a"}}],"order_lines":[{"id":"a"},{"id":"b"},{"id":"c","service_status":"已取衣"}]})"
                                                                      << list({"a", "b"});
        QTest::newRow("unassigned entries never make a line pickable") << R"({"shelves":[{"status":"已上架"}],
            "order_lines":[{"id":"a","service_status":"已取衣"}]})" << QStringList();
        QTest::newRow("a line without id or uuid is no phantom") << R"({"shelves":[
            {"status":"已上架","order_line":{"product_name":"x"}},{"status":"已上架","order_line":{"id":"a"}}]})"
                                                                 << list({"a"});
        QTest::newRow("virtual entries left out, the virtual line stays pickable") << R"({"shelves":[
            {"status":"空闲","order_line":{"id":"v","is_virtual":1}}],"order_lines":[{"id":"v","is_virtual":1}]})"
                                                                                   << list({"v"});
        // An entry's uuid and a line's id share one key space, so two entries and one line with
        // the value u give a single result.
        QTest::newRow("uuid key and repeats") << R"({"shelves":[
            {"status":"已上架","order_line":{"uuid":"u"}},{"status":"已上架","order_line":{"uuid":"u"}}],
            "order_lines":[{"id":"u"}]})" << list({"u"});
    }

    void pickableLines()
    {
        QFETCH(QString, order);
        QFETCH(QStringList, pickable);
        // The comparison includes the order of the ids, not just which ones are present.
        QCOMPARE(pickableLineIds(Json::parse(order.toStdString())), pickable);
    }

    void phantomLineCountsNoPiece()
    {
        // "全选" over this order ticks the one real line: the id-less entry adds neither an id nor pieces.
        PickupOrderDialogState state(parse(R"({"status":"已支付","order_lines":[{"id":"a","quantity":2}],"shelves":[
            {"status":"已上架","order_line":{"product_name":"无编号"}},{"status":"已上架","order_line":{"id":"a"}}]})"));
        state.toggleAll();
        QCOMPARE(state.ticked(), list({"a"}));
        // Both pieces come from line a's quantity. An id-less line counted with the fallback
        // quantity of 1 would make it 3.
        QCOMPARE(state.pieces(), 2LL);
        QCOMPARE(state.confirmation(false).lineIds, list({"a"}));
    }

    // The two results are separate questions about one order: whether something may be handed out,
    // and whether something is still not ready on a shelf. Either can be true without the other.
    void orderConditions_data()
    {
        QTest::addColumn<QString>("order");
        QTest::addColumn<bool>("pickable");
        QTest::addColumn<bool>("notFullyShelved");
        QTest::newRow("paid, waiting lines") << R"({"status":"已支付","order_lines":[{"service_status":"待取衣"}]})" << true << false;
        QTest::newRow("received, line in work") << R"({"status":"已收货","order_lines":[{"service_status":"清洗中"}]})" << true << true;
        // An unpaid order without credit answers false to both questions, whatever its lines say.
        // The next row has the same payment status, and the credit flag alone opens it.
        QTest::newRow("unpaid is never pickable") << R"({"status":"待支付","order_lines":[{"id":"a","service_status":"待取衣"}]})"
                                                  << false << false;
        QTest::newRow("credit opens it") << R"({"status":"待支付","is_credit":1,"order_lines":[{"id":"a"}]})" << true << true;
        // Nothing is left to hand out, and yet the order counts as not fully shelved. A caller
        // must not read the second result as "there is still work to collect".
        QTest::newRow("all closed") << R"({"status":"已支付","order_lines":[{"service_status":"已取衣"},{"status":"已完成"}]})"
                                    << false << true;
        QTest::newRow("unassigned entry opens it") << R"({"status":"已支付","shelves":[{"status":"已上架"}]})" << true << false;
        // Virtual entries are ignored on both sides: 待上架 would otherwise make both results true,
        // as it does in the next row.
        QTest::newRow("only virtual entries") << R"({"status":"已支付","shelves":[{"status":"待上架","order_line":{"is_virtual":"yes"}}]})"
                                              << false << false;
        QTest::newRow("entry not yet shelved") << R"({"status":"已支付","shelves":[{"status":"待上架"}]})" << true << true;
        // The shelf status alone does not make an order fully shelved. The line is still in work,
        // so the order can be picked up but is reported as incomplete.
        QTest::newRow("shelved line in work") << R"({"status":"已支付","shelves":[{"status":"已上架","order_line":{"id":"a","service_status":"清洗中"}}]})"
                                              << true << true;
        QTest::newRow("shelved waiting and completed lines") << R"({"status":"已支付","shelves":[
            {"status":"已上架","order_line":{"id":"a","service_status":"待取衣"}},
            {"status":"已上架","order_line":{"id":"b","status":"已完成"}}]})" << true << false;
        // Of the two closing statuses only 已完成 passes as shelved, as in the row above. 已取衣 does
        // not, although an unshelved entry is not what caused it.
        QTest::newRow("picked up but not completed counts unshelved") << R"({"status":"已支付","shelves":[
            {"status":"已上架","order_line":{"id":"a","service_status":"已取衣"}}]})" << true << true;
    }

    void orderConditions()
    {
        QFETCH(QString, order);
        QFETCH(bool, pickable);
        QFETCH(bool, notFullyShelved);
        const Json o = Json::parse(order.toStdString());
        QCOMPARE(isOrderPickable(o), pickable);
        QCOMPARE(isOrderNotFullyShelved(o), notFullyShelved);
    }

    void negotiationAndQuantity()
    {
        QVERIFY(isNegotiationEntry(parse(R"({"status":"需协商"})")));
        QVERIFY(isNegotiationEntry(parse(R"({"status":"已上架","order_line":{"service_status":"需协商"}})")));
        // A virtual line cancels the negotiation mark even when the entry itself carries that
        // status.
        QVERIFY(!isNegotiationEntry(parse(R"({"status":"需协商","order_line":{"is_virtual":true}})")));
        QVERIFY(!isNegotiationEntry(parse(R"({"status":"已上架","order_line":{"service_status":"清洗中"}})")));

        const Json order = parse(R"({"order_lines":["x",{"id":"a"},{"id":"b","quantity":"4"},{"id":"c","quantity":0}]})");
        QCOMPARE(lineQuantity(order, QStringLiteral("a")), 1LL);
        QCOMPARE(lineQuantity(order, QStringLiteral("b")), 4LL);
        // A stored zero is kept. Only a missing quantity or an unknown id gives 1. The tab count
        // below differs: there a quantity of 0 counts as 1.
        QCOMPARE(lineQuantity(order, QStringLiteral("c")), 0LL);
        QCOMPARE(lineQuantity(order, QStringLiteral("zz")), 1LL);
    }

    void shelfNumbers()
    {
        QCOMPARE(firstNumberIn(QStringLiteral("A12-3")), std::optional<long long>(12));
        QVERIFY(!(firstNumberIn(QStringLiteral("架０８")))); // full-width digits do not count
        QVERIFY(!(firstNumberIn(std::nullopt)));
        // The digits exceed the range of long long. The result is no number rather than a wrapped
        // or clipped one.
        QVERIFY(!(firstNumberIn(QStringLiteral("x99999999999999999999"))));
        // A12-3 and 12 both give 12, which is kept once. 10000 is too large for a hanger and is
        // dropped, while 0 is accepted. The first appearance sets the order.
        QCOMPARE(hangerNumbers(list({"A12-3", "12", "B10000", "0"})), (QList<int>{12, 0}));

        // Numbers are compared by value: as text, 架10 would come before 架2. Names with a number
        // precede those without, and equal numbers are settled by the rest of the name.
        QVERIFY(compareShelfNames(QStringLiteral("架2"), QStringLiteral("架10")) < 0);
        QVERIFY(compareShelfNames(QStringLiteral("架10"), QStringLiteral("临时")) < 0);
        QVERIFY(compareShelfNames(QStringLiteral("临时"), QStringLiteral("架10")) > 0);
        QVERIFY(compareShelfNames(QStringLiteral("A5"), QStringLiteral("B5")) < 0);
        QCOMPARE(compareShelfNames(QStringLiteral("A5"), QStringLiteral("A5")), 0);

        const Json entries = parse(R"([
            {"name":"临时","order_line":{"id":"a"}},{"name":"架15","order_line":[{"id":"a"}]},
            {"name":"架15","order_line":{"id":"a"}},{"name":"","order_line":{"id":"a"}},
            {"name":"架3","order_line":{"uuid":"a"}},{"name":"X","order_line":{"product_name":"none"}}])");
        // The entry matched by uuid counts as well, the empty name is dropped and 架15 is listed
        // once. The result follows compareShelfNames: 3, 15, then the name without a number.
        QCOMPARE(lineShelfNames(QStringLiteral("a"), entries), list({"架3", "架15", "临时"}));
        // A line without id reads the entries whose line has none.
        QCOMPARE(lineShelfNames(QString(), entries), list({"X"}));

        const Json order{{"shelves", parse(R"([{"name":"临时","order_line":{"id":"a"}},{"name":"架15","order_line":{"id":"a"}}])")}};
        // 临时 comes first in the data but has no number, so the answer is 15 from the other entry.
        QCOMPARE(lineShelfNumber(order, parse(R"({"id":"a"})")), std::optional<long long>(15));
        // With no entry for the line, its own shelf_no is used. The leading zero does not matter:
        // "088" is read as decimal 88.
        QCOMPARE(lineShelfNumber(order, parse(R"({"id":"b","shelf_no":"088"})")), std::optional<long long>(88));
        QVERIFY(!(lineShelfNumber(order, parse(R"({"id":"b"})"))));
    }

    void linesInHangerOrder()
    {
        const Json order = parse(R"({"shelves":[
            {"name":"40","order_line":{"id":"c"}},{"name":"3","order_line":{"id":"b"}},{"name":"12","order_line":{"id":"a"}}],
            "order_lines":[{"id":"a"},{"id":"n1"},{"id":"b"},"x",{"id":"c"},{"id":"t","shelf_no":12}]})");
        QStringList ids;
        for (const Json &line : sortLinesByHanger(order, pickupOrderLines(order)))
            ids << pickupValueText(line.value("id", Json()));
        // The hangers are b 3, a 12, t 12 and c 40. The tie between a and t keeps the order of
        // order_lines, and so do the two lines without a number at the end. The string "x" comes
        // through as an object without an id, which is why value() can be called on it.
        QCOMPARE(ids, list({"b", "a", "t", "c", "n1", ""}));
    }

    void tabCounts_data()
    {
        QTest::addColumn<QString>("order");
        QTest::addColumn<long long>("pieces");
        QTest::newRow("not a map") << R"("x")" << 0LL;
        // Both entries carry the full quantity of the same line, so adding them up would give 6
        // instead of 3.
        QTest::newRow("line on several shelves counts once") << R"({"shelves":[
            {"status":"已上架","order_line":{"id":"a","quantity":3}},{"status":"已上架","order_line":{"id":"a","quantity":3}}]})" << 3LL;
        // The shelved entry and the empty object count one each, and the entry with status 空闲
        // counts nothing.
        QTest::newRow("entries without a line count one unless free") << R"({"shelves":[
            {"status":"已上架"},{"status":"空闲"},{}]})" << 2LL;
        // The number 7 and the text "7" are the same line. That gives 2 for it and 3 for the uuid
        // line, 5 in all.
        QTest::newRow("numeric ids and uuids count once each") << R"({"shelves":[
            {"order_line":{"id":7,"quantity":2}},{"order_line":{"id":"7","quantity":2}},
            {"order_line":{"uuid":"u","quantity":3}},{"order_line":{"uuid":"u","quantity":3}}]})" << 5LL;
        QTest::newRow("picked-up lines count nothing") << R"({"shelves":[
            {"status":"已上架","order_line":{"id":"a","status":"已取衣","quantity":2}}]})" << 0LL;
        // Zero, unreadable and missing quantities count 1 each, and 20000 is held to 9999. The
        // picked-up and the completed line add nothing: 1 + 1 + 1 + 9999 = 10002.
        QTest::newRow("quantities are held to 1..9999") << R"({"order_lines":[
            {"quantity":0},{"quantity":"abc"},{},{"quantity":20000},{"quantity":2,"service_status":"已取衣"},{"quantity":2,"status":"已完成"}]})"
                                                       << 10002LL;
    }

    void tabCounts()
    {
        QFETCH(QString, order);
        QFETCH(long long, pieces);
        QCOMPARE(countPiecesToPickUp(Json::parse(order.toStdString())), pieces);
    }

    void creditAndBadges_data()
    {
        QTest::addColumn<QString>("order");
        QTest::addColumn<QString>("badge");
        QTest::addColumn<bool>("settled");
        QTest::newRow("cancelled credit") << R"({"status":"已取消","is_credit":true})" << "已取消" << false;
        // The text "null" as settlement time means not settled. An open credit is shown ahead of
        // the order's status, even when that says 已支付.
        QTest::newRow("credit owed") << R"({"status":"已支付","is_credit":true,"credit_settle_at":"null"})" << "赊账" << false;
        // Once a settlement time is present the badge changes from the credit mark to the way the
        // customer paid.
        QTest::newRow("credit settled") << R"({"is_credit":true,"credit_settle_at":"2024-05-01 10:00:00","payment_type":"现金"})"
                                        << "现金" << true;
        QTest::newRow("payment status") << R"({"payment_status":"已支付"})" << "已支付" << false;
        QTest::newRow("nothing") << R"({})" << "未支付" << false;
    }

    void creditAndBadges()
    {
        QFETCH(QString, order);
        QFETCH(QString, badge);
        QFETCH(bool, settled);
        const Json o = Json::parse(order.toStdString());
        QCOMPARE(paymentBadgeText(o), badge);
        QCOMPARE(isCreditSettled(o), settled);
    }

    void displayTexts()
    {
        QCOMPARE(lineValueText(nullptr), QString());
        QCOMPARE(lineValueText(Json(" [红色] ")), QStringLiteral("红色"));
        QCOMPARE(lineValueText(Json("[null]")), QString());
        // Nested lists are flattened, empty and null items are skipped, and a number is written as
        // text. The parts are joined by the full-width comma.
        QCOMPARE(lineValueText(parse(R"(["红", "", null, ["蓝"], 3])")), QStringLiteral("红，蓝，3"));
        QCOMPARE(lineValueText(Json(2.5)), QStringLiteral("2.5"));

        QCOMPARE(cardNumberText(nullptr), QString());
        // Different separators are brought to one form: the 、 inside the brackets comes out as a
        // full-width comma.
        QCOMPARE(cardNumberText(Json(" [A1、A2] ")), QStringLiteral("A1，A2"));
        QCOMPARE(cardNumberText(parse(R"(["A1", "null", "B2"])")), QStringLiteral("A1，B2"));
        QCOMPARE(cardNumberText(Json(12345)), QStringLiteral("12345"));

        QCOMPARE(cardMoneyText(Json(100.0)), QStringLiteral("100"));
        QCOMPARE(cardMoneyText(Json(" 100.00 ")), QStringLiteral("100"));
        QCOMPARE(cardMoneyText(Json(12.5)), QStringLiteral("12.5"));
        // Text that is no amount is shown as it stands, whereas null, the text "null" and a
        // boolean all become 0.
        QCOMPARE(cardMoneyText(Json("待定")), QStringLiteral("待定"));
        QCOMPARE(cardMoneyText(Json("null")), QStringLiteral("0"));
        QCOMPARE(cardMoneyText(nullptr), QStringLiteral("0"));
        QCOMPARE(cardMoneyText(Json(true)), QStringLiteral("0"));

        QCOMPARE(pickupOrderNumber(parse(R"({"order_number":" A01 "})")), QStringLiteral("A01"));
        QCOMPARE(pickupOrderNumber(parse(R"({"order_number":null})")), QStringLiteral("-"));
    }

    void timeTexts()
    {
        // The expected text is converted with the time zone of the machine running the test, so
        // the comparison holds in every zone.
        const QString utc = QDateTime(QDate(2024, 5, 1), QTime(2, 5), Qt::UTC).toLocalTime().toString(QStringLiteral("yyyy-MM-dd HH:mm"));
        QCOMPARE(formatPickedAt(Json("2024-05-01T02:05:09Z")), utc);
        // A time without a zone mark is taken as local and not shifted. Only the trailing Z above
        // causes a conversion.
        QCOMPARE(formatPickedAt(Json("2024-05-01 10:20:30")), QStringLiteral("2024-05-01 10:20"));
        QCOMPARE(formatPickedAt(Json("昨天")), QString());
        QCOMPARE(formatPickedAt(Json("")), QString());
        QCOMPARE(formatPickedAt(nullptr), QString());

        QCOMPARE(formatPickupTime(nullptr), QStringLiteral("-"));
        QCOMPARE(formatPickupTime(Json("2024-05-01T10:20:30")), QStringLiteral("24-05-01 10:20"));
        // mid(2) cuts the century, turning 2024-05-01 into the 24-05-01 form of this function.
        QCOMPARE(formatPickupTime(Json("2024-05-01T02:05:00Z")), utc.mid(2));
        // Unreadable text is handed back unchanged here, while formatPickedAt() answers such input
        // with an empty text.
        QCOMPARE(formatPickupTime(Json("下午三点")), QStringLiteral("下午三点"));
    }

    void settlementTexts_data()
    {
        QTest::addColumn<double>("credit");
        QTest::addColumn<double>("adjustment");
        QTest::addColumn<QString>("summary");
        // With an adjustment of 0 the sentence leaves the sum out and asks for the payment method.
        QTest::newRow("no adjustment") << 100.0 << 0.0 << "订单 N1 挂账 100.00 元，请选择客户的结算方式";
        QTest::newRow("collection") << 100.0 << 20.0 << "订单 N1 挂账 100.00 元 + 本次收款 20.00 元 = 应付 120.00 元（一次结清）";
        // The sign of the adjustment selects the wording and the operator, and the amount itself
        // is printed without a sign.
        QTest::newRow("refund") << 100.0 << -30.0 << "订单 N1 挂账 100.00 元 - 本次退款 30.00 元 = 应付 70.00 元（一次结清）";
        QTest::newRow("refund above the credit") << 20.0 << -30.0 << "订单 N1 挂账 20.00 元 - 本次退款 30.00 元 = 应付 0.00 元（一次结清）";
    }

    void settlementTexts()
    {
        QFETCH(double, credit);
        QFETCH(double, adjustment);
        QFETCH(QString, summary);
        PickupSettlementInput input;
        input.orderNumber = QStringLiteral("N1");
        input.credit = credit;
        input.adjustment = adjustment;
        // The payable is worked out here and passed in alongside the two amounts. For a credit of
        // 20 and a refund of 30 the difference is -10, so the input carries 0.
        input.payable = std::max(0.0, credit + adjustment);
        QCOMPARE(settlementSummaryText(input), summary);
    }

    void confirmationBody()
    {
        PickupConfirmation plain;
        plain.orderId = QStringLiteral("7");
        // Optional fields that were not set leave no key behind, not even one holding null.
        QCOMPARE(keysOf(pickupConfirmBody(plain)), QStringLiteral("order_id,is_paid"));

        PickupConfirmation full;
        full.orderId = QStringLiteral("7");
        full.isPaid = false;
        full.lineIds = list({"a", "b"});
        full.confirmUnwashedPickup = true;
        full.creditPaymentType = QStringLiteral("现金");
        full.onceDiscountAmount = 5;
        full.onceDiscountRemark = QStringLiteral("抹零");
        full.adjustmentType = QStringLiteral("collect");
        full.adjustmentAmount = 20;
        full.adjustmentPaymentType = QStringLiteral("微信");
        full.adjustmentRemark = QStringLiteral("加急");
        const Json body = pickupConfirmBody(full);
        // This also fixes the order of the keys, since keysOf() joins them in iteration order.
        QCOMPARE(keysOf(body), QStringLiteral("order_id,is_paid,line_ids,confirm_unwashed_pickup,credit_payment_type,"
                                              "once_discount_amount,once_discount_remark,adjustment_type,adjustment_amount,"
                                              "adjustment_payment_type,adjustment_remark"));
        QCOMPARE(body["line_ids"], parse(R"(["a","b"])"));

        // No amount: neither type nor amount, while method and remark still go out.
        full.adjustmentAmount = 0;
        full.onceDiscountAmount = 0;
        // A payment method that is set but holds an empty text is treated like one that is not
        // set, and its key disappears.
        full.creditPaymentType = QString();
        QCOMPARE(keysOf(pickupConfirmBody(full)),
                 QStringLiteral("order_id,is_paid,line_ids,confirm_unwashed_pickup,once_discount_remark,"
                                "adjustment_payment_type,adjustment_remark"));
    }

    void discountAgainstThePayableOfTheMoment()
    {
        // The id is a number and the credit a text, so this order also checks that both are
        // converted: the id becomes "9" and the payable starts from 50.
        PickupOrderDialogState state(parse(R"({"id":9,"status":"已支付","is_credit":true,"credit_amount":"50",
            "order_lines":[{"id":"a"}]})"));
        state.applySettlement({QStringLiteral("现金"), 10, QStringLiteral("熟客")});
        state.toggleLine(QStringLiteral("a"));
        PickupConfirmation c = state.confirmation(false);
        QCOMPARE(c.orderId, QStringLiteral("9"));
        QVERIFY(c.isPaid);
        // At this point 50 is payable, so the discount of 10 is below it and goes out with its
        // remark.
        QCOMPARE(c.onceDiscountAmount, std::optional<double>(10));
        QCOMPARE(c.onceDiscountRemark, std::optional<QString>(QStringLiteral("熟客")));
        // A refund recorded afterwards leaves 10 payable: a discount of 10 is not taken off it.
        state.setAdjustment(OrderAdjustment{QStringLiteral("refund"), 40, std::nullopt, std::nullopt});
        // The credit of 50 less the refund of 40 leaves 10, exactly the discount. Equality is the
        // boundary case: the discount has to be smaller than the payable to be sent.
        QCOMPARE(pickupPayable(state.order(), state.adjustment), 10.0);
        c = state.confirmation(false);
        QVERIFY(!(c.onceDiscountAmount));
        // The remark is tied to the amount and drops out with it, unlike in pickupConfirmBody(),
        // which sends a remark on its own if it is given one.
        QVERIFY(!(c.onceDiscountRemark));
        QCOMPARE(c.adjustmentType, std::optional<QString>(QStringLiteral("refund")));

        PickupOrderDialogState paid(parse(R"({"id":"p","status":"已支付","order_lines":[{"id":"a"}]})"));
        // The discount is set directly on the state, bypassing applySettlement(). As the order has
        // no credit, confirmation() leaves both the discount and the payment method out.
        paid.onceDiscountAmount = 3;
        c = paid.confirmation(true);
        QVERIFY(c.isPaid);
        // The argument of confirmation() is passed through as the consent to hand out unwashed
        // items.
        QVERIFY(c.confirmUnwashedPickup);
        QVERIFY(!(c.creditPaymentType));
        QVERIFY(!(c.onceDiscountAmount));
    }
};

// Only values and texts are checked here, so an application without a GUI is enough and the tests
// need no display.
QTEST_GUILESS_MAIN(TestPickupRules)
#include "test_pickup_rules.moc"
