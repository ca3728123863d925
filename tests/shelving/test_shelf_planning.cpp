// The first shelf plan of a new order: rule matching, the rule-based plan with its ranges, the
// plan without rules over the shop's occupied positions, the free-block search and the plan
// signature that tells whether the cashier changed the plan.

#include "shelf_fixture.h"

#include "shelving/shelf_allocation_plan.h"

#include <QTest>

namespace {

// A null style or stuff leaves the key out altogether. Extra fields are copied last, so they can
// add a key that was left out or replace one already set.
Json rule(const char *id, const char *style, const char *stuff, Json extra = Json::object())
{
    Json r = Json::object();
    r["id"] = id;
    if (style)
        r["style"] = style;
    if (stuff)
        r["stuff"] = stuff;
    for (auto it = extra.begin(); it != extra.end(); ++it)
        r[it.key()] = it.value();
    return r;
}

// The rules A, B, D of the usual shop: A for X/Y on 100..120, B for X with any stuff on
// 200..210, D for stuff Y of any style as a slot without numbers.
Json shopRules()
{
    // The order counts, since among equally good matches the first rule wins. The name of D is
    // padded with spaces on purpose.
    return Json::array({rule("A", "X", "Y", {{"position_start", 100}, {"position_end", 120}}),
                        rule("B", "X", nullptr, {{"position_start", 200}, {"position_end", 210}}),
                        rule("D", nullptr, "Y", {{"auto_assign", false}, {"short_name", " 干洗 "}})});
}

// Unlike the rules, a line always has both keys, and a missing style or stuff is an explicit null.
Json line(const char *id, int quantity, const char *style, const char *stuff)
{
    Json l = orderLine(id, quantity);
    l["color"] = "黑";
    l["style"] = style ? Json(style) : Json(nullptr);
    l["stuff"] = stuff ? Json(stuff) : Json(nullptr);
    return l;
}

// A null pointer stands for "no value", which lets the table rows write absent styles, stuffs and
// results as opt(nullptr).
std::optional<QString> opt(const char *text)
{
    return text ? std::optional<QString>(QString::fromUtf8(text)) : std::nullopt;
}

QSet<int> setOf(const QList<int> &numbers)
{
    return QSet<int>(numbers.cbegin(), numbers.cend());
}

// "number:line" of each position entry of a plan map list, or "R:rule:line×qty" for a slot item.
QStringList describe(const Json &plan)
{
    QStringList out;
    for (const Json &entry : plan) {
        // Each item gives one string, in plan order, so comparing the lists also checks the order
        // of entries and items. A missing key makes at() throw and fails the test.
        for (const Json &item : entry.at("items")) {
            const QString lineId = QString::fromStdString(item.at("line_id").get<std::string>());
            // Only slots without numbers carry a rule id. Entries placed in a rule's number range
            // look like any numbered shelf.
            if (entry.contains("rule_id"))
                out << QStringLiteral("R:%1:%2x%3")
                           .arg(QString::fromStdString(entry.at("rule_id").get<std::string>()), lineId)
                           .arg(item.at("quantity").get<int>());
            else
                out << QStringLiteral("%1:%2").arg(entry.at("number").get<int>()).arg(lineId);
        }
    }
    return out;
}

} // namespace

// QTest keeps column values as QVariant, so the JSON and optional types used in the tables need
// metatypes, declared outside the anonymous namespace.
Q_DECLARE_METATYPE(Json)
Q_DECLARE_METATYPE(std::optional<QString>)
Q_DECLARE_METATYPE(std::optional<int>)
Q_DECLARE_METATYPE(QList<int>)

class TestShelfPlanning : public QObject {
    Q_OBJECT
private slots:
    // The rows fix the order of preference: a rule for both style and stuff, then one for the
    // style with any stuff, then one for the stuff with any style. An open rule serves only lines
    // that have just one of the two.
    void ruleMatching_data()
    {
        QTest::addColumn<Json>("rules");
        QTest::addColumn<std::optional<QString>>("style");
        QTest::addColumn<std::optional<QString>>("stuff");
        QTest::addColumn<std::optional<QString>>("expected");
        const Json rules = shopRules();
        QTest::newRow("style and stuff") << rules << opt("X") << opt("Y") << opt("A");
        QTest::newRow("style, other stuff") << rules << opt("X") << opt("Z") << opt("B");
        // No rule has style V, so D is reached through the stuff alone.
        QTest::newRow("stuff, other style") << rules << opt("V") << opt("Y") << opt("D");
        QTest::newRow("neither") << rules << opt("V") << opt("Z") << opt(nullptr);
        QTest::newRow("line without style or stuff") << rules << opt(nullptr) << opt(nullptr) << opt(nullptr);
        // The lower-case x does not equal X, so A and B drop out and only the stuff Y still finds
        // D.
        QTest::newRow("style compared exactly") << rules << opt("x") << opt("Y") << opt("D");

        // W names neither style nor stuff, and S needs both X and Q, which no row below offers
        // together.
        const Json open = Json::array({rule("W", nullptr, nullptr), rule("S", "X", "Q")});
        QTest::newRow("open rule for a style alone") << open << opt("X") << opt(nullptr) << opt("W");
        QTest::newRow("open rule for a stuff alone") << open << opt(nullptr) << opt("Y") << opt("W");
        // A line with both values falls through to no rule at all, although W restricts nothing.
        QTest::newRow("open rule never for both") << open << opt("V") << opt("Y") << opt(nullptr);

        Json first = Json::array({rule("one", "X", "Y"), rule("two", "X", "Y")});
        QTest::newRow("first rule of the pass") << first << opt("X") << opt("Y") << opt("one");
        // The helper leaves stuff out for the null pointer, and the extra field then puts it back
        // as an explicit null, so the rule must act like B.
        Json nullStuff = Json::array({rule("N", "X", nullptr, {{"stuff", nullptr}})});
        QTest::newRow("null stuff counts as absent") << nullStuff << opt("X") << opt("Z") << opt("N");
        // The list mixes a numeric id, a rule without an id and an entry that is no object. The
        // last must be passed over without stopping the match.
        Json numeric = Json::array(
            {Json{{"id", 7}, {"style", "X"}, {"stuff", "Y"}}, Json{{"style", "V"}, {"stuff", "Y"}}, "not a rule"});
        QTest::newRow("numeric id as text") << numeric << opt("X") << opt("Y") << opt("7");
        // A rule is found here, but without an id there is nothing to return, so the result is the
        // same as for no match.
        QTest::newRow("matching rule without id") << numeric << opt("V") << opt("Y") << opt(nullptr);
    }

    void ruleMatching()
    {
        QFETCH(Json, rules);
        QFETCH(std::optional<QString>, style);
        QFETCH(std::optional<QString>, stuff);
        QFETCH(std::optional<QString>, expected);
        QCOMPARE(matchShelfRule(rules, style, stuff), expected);
    }

    // The search returns the lowest start of a run of free positions, with both ends of the range
    // included, or no value if none is long enough.
    void freeBlock_data()
    {
        QTest::addColumn<QList<int>>("used");
        QTest::addColumn<int>("first");
        QTest::addColumn<int>("last");
        QTest::addColumn<int>("count");
        QTest::addColumn<std::optional<int>>("expected");
        // Positions 1 and 2 are a run of two, too short for three, so the block begins right after
        // the used 3.
        QTest::newRow("past a used position") << QList<int>{3} << 1 << 10 << 3 << std::optional<int>(4);
        // With no pieces the start of the range is returned even though position 1 is used,
        // because there is nothing to collide.
        QTest::newRow("no pieces") << QList<int>{1} << 1 << 10 << 0 << std::optional<int>(1);
        QTest::newRow("range too short") << QList<int>{} << 8 << 9 << 3 << std::optional<int>();
        // The free runs are 1-2, 4-5 and 7-9. The last fits exactly, which guards against stopping
        // one position early.
        QTest::newRow("exactly to the end") << QList<int>{3, 6} << 1 << 9 << 3 << std::optional<int>(7);
        // What remains is 1-2, 4-5, 7-8 and 10, and none of these holds three in a row.
        QTest::newRow("gaps too small") << QList<int>{3, 6, 9} << 1 << 10 << 3 << std::optional<int>();
    }

    void freeBlock()
    {
        QFETCH(QList<int>, used);
        QFETCH(int, first);
        QFETCH(int, last);
        QFETCH(int, count);
        QFETCH(std::optional<int>, expected);
        QCOMPARE(findFreeShelfBlock(setOf(used), first, last, count), expected);
    }

    // Lines are grouped by their matching rule. A rule with a range gives one numbered entry for
    // each piece, and a rule with auto_assign false gives one slot holding whole lines.
    void ruleBasedPlans_data()
    {
        QTest::addColumn<Json>("rules");
        QTest::addColumn<Json>("lines");
        QTest::addColumn<QStringList>("plan");
        const Json rules = shopRules();
        QTest::newRow("lines of one rule share its block")
            << rules << Json::array({line("k", 2, "X", "Y"), line("m", 1, "X", "Y")})
            << QStringList{"100:k", "101:k", "102:m"};
        // Line a opens the group of rule B, and d joins it, so d gets 201 ahead of b and c. Line e
        // matches no rule and is left out of the plan.
        QTest::newRow("groups in order of their first lines, slot lines whole")
            << rules
            << Json::array({line("a", 1, "X", "Z"), line("b", 2, "V", "Y"), line("c", 1, "X", "Y"), line("d", 1, "X", "Z"),
                            line("e", 1, "V", "Z")})
            << QStringList{"200:a", "201:d", "R:D:bx2", "100:c"};
        // Three pieces meet two places. The first two are placed and the third is simply missing
        // from the plan, without an error.
        QTest::newRow("a short range places what fits")
            << Json::array({rule("R", "X", "Y", {{"position_start", 5}, {"position_end", 6}})})
            << Json::array({line("k", 3, "X", "Y")}) << QStringList{"5:k", "6:k"};
        // Numbers given out for R1 count as used when R2 is planned, so m starts at 3 and not at
        // 1.
        QTest::newRow("rules sharing a range follow each other")
            << Json::array({rule("R1", "X", "Y", {{"position_start", 1}, {"position_end", 10}}),
                            rule("R2", "X", "Z", {{"position_start", 1}, {"position_end", 10}})})
            << Json::array({line("k", 2, "X", "Y"), line("m", 2, "X", "Z")})
            << QStringList{"1:k", "2:k", "3:m", "4:m"};
        // R1 uses 1 and 2, which leaves 3, 4 and 5 of the range of R2. Four pieces find no block
        // there, so three take the free places singly and the fourth is left out.
        QTest::newRow("no block: the free places of the range, in turn")
            << Json::array({rule("R1", "X", "Y", {{"position_start", 1}, {"position_end", 4}}),
                            rule("R2", "X", "Z", {{"position_start", 2}, {"position_end", 5}})})
            << Json::array({line("k", 1, "X", "Y"), line("j", 1, "X", "Y"), line("m", 4, "X", "Z")})
            << QStringList{"1:k", "2:j", "3:m", "4:m", "5:m"};
        QTest::newRow("a range without bounds starts at 1")
            << Json::array({rule("R", "X", nullptr)}) << Json::array({line("k", 2, "X", "Z")})
            << QStringList{"1:k", "2:k"};
        // Line z belongs to D but has no pieces, so no slot is made for D. Line k takes no number,
        // and m gets the first of the range.
        QTest::newRow("empty lines take no place, an empty slot is not made")
            << rules << Json::array({line("z", 0, "V", "Y"), line("k", 0, "X", "Y"), line("m", 1, "X", "Y")})
            << QStringList{"100:m"};
        QTest::newRow("no line finds a rule") << rules << Json::array({line("k", 1, "V", "Z")}) << QStringList{};
        QTest::newRow("no rules") << Json::array() << Json::array({line("k", 1, "X", "Y")}) << QStringList{};
    }

    void ruleBasedPlans()
    {
        QFETCH(Json, rules);
        QFETCH(Json, lines);
        QFETCH(QStringList, plan);
        QCOMPARE(describe(planShelfAllocation(rules, lines)), plan);
    }

    // The slot name is the trimmed short name, then the name if that is blank, then an empty text
    // if the rule has neither.
    void ruleSlotNamesAndItemFields()
    {
        Json rules = Json::array({rule("S1", "X", nullptr, {{"auto_assign", false}, {"short_name", "  "}, {"name", "羽绒"}}),
                                  rule("S2", nullptr, "Y", {{"auto_assign", false}})});
        Json lines = Json::array({line("k", 2, "X", "Z"), line("m", 1, "V", "Y")});
        // Without a product name the item gets the placeholder text 未知, meaning unknown.
        lines[0].erase("product_name");
        const Json plan = planShelfAllocation(rules, lines);
        QCOMPARE(plan.size(), 2u);
        QCOMPARE(plan[0].at("rule_name"), Json("羽绒"));
        QCOMPARE(plan[1].at("rule_name"), Json(""));
        // The whole object is compared, so style and stuff must not leak from the line into the
        // item.
        QCOMPARE(plan[0].at("items")[0],
                 (Json{{"line_id", "k"}, {"product_name", "未知"}, {"color", "黑"}, {"quantity", 2}}));

        // The entries reach the dialog as slots with their names and whole quantities.
        const QList<ShelfAllocationEntry> entries = planFromMaps(plan);
        QCOMPARE(entries[0].ruleId, std::optional<QString>(QStringLiteral("S1")));
        // A rule slot has no shelf number and reads as 0, so callers must tell it apart by its
        // rule id.
        QCOMPARE(entries[0].number, 0);
        QCOMPARE(entries[0].pieces(), 2);
        QCOMPARE(entries[0].items[0].productName, QStringLiteral("未知"));
    }

    void defaultPlans_data()
    {
        QTest::addColumn<QList<int>>("occupied");
        QTest::addColumn<QList<int>>("quantities");
        QTest::addColumn<QList<int>>("numbers");
        // Leaves only 3, 4 and 6 free up to 9999, with no run of four pieces anywhere.
        QList<int> nearlyFull{1, 2, 5};
        for (int n = 7; n <= 9999; ++n)
            nearlyFull << n;
        // The gap 3-4 is too small for four pieces, so the block starts at 6, the first number
        // with enough room after it.
        QTest::newRow("lowest block past small gaps") << QList<int>{1, 2, 5} << QList<int>{4} << QList<int>{6, 7, 8, 9};
        // Without a block the pieces take 3, 4 and 6 singly, and the last goes on to 10000. This
        // plan does not stop at 9999, unlike the dialog's automatic plans.
        QTest::newRow("no block: next free, beyond 9999") << nearlyFull << QList<int>{4} << QList<int>{3, 4, 6, 10000};
        // The line with quantity 0 takes no number, so the third line follows the first directly.
        QTest::newRow("nothing occupied, across lines") << QList<int>{} << QList<int>{2, 0, 1} << QList<int>{1, 2, 3};
    }

    void defaultPlans()
    {
        QFETCH(QList<int>, occupied);
        QFETCH(QList<int>, quantities);
        QFETCH(QList<int>, numbers);
        Json lines = Json::array();
        for (int i = 0; i < quantities.size(); ++i)
            lines.push_back(orderLine(QByteArray::number(i + 1).constData(), quantities[i]));
        const QList<ShelfAllocationEntry> plan = planDefaultShelfAllocation(setOf(occupied), lines);
        QCOMPARE(numbersOf(plan), numbers);
        for (const ShelfAllocationEntry &entry : plan) {
            QVERIFY(!entry.isRuleSlot());
            QCOMPARE(entry.pieces(), 1);
        }
    }

    // One bound for every plan: more pieces than shelf numbers is refused before any piece is
    // laid out (a quantity of 2e9 used to expand piece by piece), with or without a rule.
    void ordersPastTheLastNumberCannotBePlanned_data()
    {
        // Quantities are doubles so that the rows can hold values beyond an int, as JSON numbers
        // may.
        QTest::addColumn<QList<double>>("quantities");
        QTest::addColumn<bool>("plannable");
        QTest::newRow("9999 pieces") << QList<double>{9000, 999} << true;
        QTest::newRow("10000 pieces") << QList<double>{9000, 1000} << false;
        QTest::newRow("12000 in one line") << QList<double>{12000} << false;
        QTest::newRow("2e9 in one line") << QList<double>{2e9} << false;
        // The three add up to 4294967296, which is 2 to the power of 32. Summed in 32 bits this
        // would wrap to 0 and look like an empty order, so the total must be kept in a wider type.
        QTest::newRow("int sum overflows") << QList<double>{2147483647, 2147483647, 2} << false;
    }

    void ordersPastTheLastNumberCannotBePlanned()
    {
        QFETCH(QList<double>, quantities);
        QFETCH(bool, plannable);
        Json lines = Json::array();
        for (int i = 0; i < quantities.size(); ++i) {
            // Style and stuff match the wide rule below, so the same lines go through both
            // planners. The quantity is replaced afterwards because the helper takes an int.
            Json l = line(QByteArray::number(i + 1).constData(), 1, "X", "Y");
            l["quantity"] = quantities[i];
            lines.push_back(l);
        }
        // The range covers all 9999 numbers, so a refusal comes from the size of the order and not
        // from a short range.
        const Json wideRule = Json::array({rule("W", "X", "Y", {{"position_start", 1}, {"position_end", 9999}})});
        // 9000 + 999 fills the numbers exactly, so the bound itself is still allowed. The branch
        // returns early because the rest expects a refusal.
        if (plannable) {
            const QList<ShelfAllocationEntry> plan = planDefaultShelfAllocation({}, lines);
            QCOMPARE(plan.size(), 9999);
            QCOMPARE(plan.constLast().number, 9999);
            QCOMPARE(planShelfAllocation(wideRule, lines).size(), size_t(9999));
            return;
        }
        // A plain try block is used here because the text of the exception is checked too; the
        // macro further down tests only its type.
        try {
            planDefaultShelfAllocation({}, lines);
            QFAIL("an order past the last shelf number was planned");
        } catch (const OrderTooLargeError &e) {
            QCOMPARE(QString::fromUtf8(e.what()), QString::fromUtf8(kOrderTooLargeText));
        }
        QVERIFY_THROWS_EXCEPTION(OrderTooLargeError, planShelfAllocation(wideRule, lines));
    }

    void occupiedEntries()
    {
        // A damaged entry is skipped (and counted), so it cannot stop the shelf step.
        const Json list = Json::array({Json{{"position", 3}, {"item_count", 2}}, Json{{"position", "4"}},
                                       Json{{"position", 5.7}}, Json{{"item_count", 1}}, Json{{"position", "A3"}},
                                       Json{{"position", nullptr}}, Json{{"position", Json::array()}}});
        // Starts at -1 so that a function that never wrote the count could not pass by chance.
        int skipped = -1;
        const QSet<int> positions = occupiedPositionSet(list, &skipped);
        // Text "4" is read as 4 and 5.7 is cut to 5. The four skipped entries are the one without
        // a position, "A3", the null and the array.
        QCOMPARE(positions, (QSet<int>{3, 4, 5}));
        QCOMPARE(skipped, 4);

        QCOMPARE(occupiedPositionMap(list[0]), (Json{{"position", 3}, {"item_count", 2}}));
        // A missing count becomes 0, but the position keeps its form: the text "4" is passed on
        // unchanged and is not turned into a number here.
        QCOMPARE(occupiedPositionMap(list[1]), (Json{{"position", "4"}, {"item_count", 0}}));
    }

    // Only the six fields needed for planning are kept, so the price disappears. The entry that is
    // no object is dropped, which leaves two lines.
    void planningLines()
    {
        const Json reply = Json::array(
            {Json{{"id", 41}, {"product_name", "西装"}, {"color", "灰"}, {"quantity", 2}, {"style", "上衣"},
                  {"stuff", "毛料"}, {"price", 30}},
             Json{{"id", "42"}}, "junk"});
        const Json lines = planningLinesOf(reply);
        QCOMPARE(lines.size(), 2u);
        QCOMPARE(lines[0], (Json{{"id", 41}, {"product_name", "西装"}, {"color", "灰"}, {"quantity", 2}, {"style", "上衣"},
                                 {"stuff", "毛料"}}));
        // Missing fields get defaults: the unknown name, quantity 1, and null for colour, style
        // and stuff. The id stays text, as it came.
        QCOMPARE(lines[1], (Json{{"id", "42"}, {"product_name", "未知"}, {"color", nullptr}, {"quantity", 1},
                                 {"style", nullptr}, {"stuff", nullptr}}));
    }

    // The signature is a text that is equal for equal plans, so the order in which slots or items
    // are stored must not influence it.
    void signature()
    {
        ShelfAllocationEntry rule1;
        rule1.ruleId = QStringLiteral("r1");
        rule1.items = {piece("m", 1), piece("k", 2)};
        const QList<ShelfAllocationEntry> plan{numberSlot(12, {piece("k")}), rule1, numberSlot(3, {piece("k")}),
                                               numberSlot(40)};
        // Shelves are sorted as numbers, since as text 12 would stand before 3. Rule slots follow,
        // items are sorted by line id, and the empty shelf 40 is left out.
        QCOMPARE(allocationSignature(plan), QStringLiteral("3[k:1]|12[k:1]|R:r1[k:2,m:1]"));

        QList<ShelfAllocationEntry> reordered{numberSlot(3, {piece("k")}), rule1, numberSlot(12, {piece("k")})};
        QCOMPARE(allocationSignature(reordered), allocationSignature(plan));

        // The same piece on 13 instead of 12 is a real change, so the text must differ.
        QList<ShelfAllocationEntry> moved{numberSlot(3, {piece("k")}), rule1, numberSlot(13, {piece("k")})};
        QVERIFY(allocationSignature(moved) != allocationSignature(plan));

        // Shelves without pieces do not count, so merely adding empty ones leaves the signature
        // equal to that of an empty plan.
        QCOMPARE(allocationSignature({numberSlot(5), numberSlot(6)}), QString());
        QCOMPARE(allocationSignature({}), QString());
    }
};

// Only a QCoreApplication is started, as the planning functions need no window. The moc include
// has to follow because the test class is defined in this source file.
QTEST_GUILESS_MAIN(TestShelfPlanning)
#include "test_shelf_planning.moc"
