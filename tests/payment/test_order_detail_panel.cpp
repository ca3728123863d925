// The order detail panel of the payment page: the attribute line, the amounts of a row with their
// highlights, the planned shelves, the garment codes and their label, the table's columns, and
// the panel on the real page over the fake server.
#include "payment_rig.h"

#include "payment/order_detail_panel.h"
#include "printing/print_service.h"
#include "receipts/garment_codes.h"
#include "server/api_client.h"
#include "server/current_shop_provider.h"
#include "server/session_models.h"
#include "ui/garment_code_label.h"
#include "ui/pos_text_field.h"

#include "tests/core/run_task.h"
#include "tests/testkit/fake_server.h"
#include "tests/testkit/print_rig.h"
#include "tests/testkit/screenshots.h"

#include <QLabel>
#include <QTest>
#include <QVBoxLayout>

#include <algorithm>

using namespace payment_test;

namespace {

// Shelf item ids whose garment codes are 255, 256 and 257.
const char *kItemA = "00000000-0000-0000-0000-0000000000ff";
const char *kItemB = "00000000-0000-0000-0000-000000000100";
const char *kItemC = "00000000-0000-0000-0000-000000000101";
// The ids' hex values written in decimal and zero-padded to 16 digits: ff is 255, 100 is 256, 101
// is 257. The step from ff to 100 shows that more than the last two hex digits count.
const QString kCodeA = QStringLiteral("0000000000000255");
const QString kCodeB = QStringLiteral("0000000000000256");
const QString kCodeC = QStringLiteral("0000000000000257");

// Builds one entry of a line's shelf_items. The quantity is what lets a single entry stand for
// several pieces.
Json item(const char *id, Json quantity = 1)
{
    return Json{{"id", id}, {"quantity", quantity}};
}

// Adds a separate allocation item for each id, so repeating an id puts several pieces of the same
// line on one position.
ShelfAllocationEntry slot(int number, QStringList lineIds)
{
    ShelfAllocationEntry e;
    e.number = number;
    for (const QString &id : lineIds)
        e.items.append(ShelfAllocationItem{id, QStringLiteral("衬衫"), 1});
    return e;
}

// A slot that belongs to a rule keeps number 0, so it can be shown only by its rule's name. The
// rule id is the same for each such slot; tests tell them apart by name alone.
ShelfAllocationEntry ruleSlot(const char *ruleName, QStringList lineIds)
{
    ShelfAllocationEntry e = slot(0, lineIds);
    e.ruleId = QStringLiteral("rule-1");
    e.ruleName = QString::fromUtf8(ruleName);
    return e;
}

// A coat: 100 list, +20 adjusted, a priced detail and a brand, two pieces on shelf items.
Json coatLine()
{
    // The expected texts in the panel and page tests are worked out from these values. With a card
    // discount of 0.8 the discounted price is (100 + 20) * 0.8 = 96.00. The detail 去球 also appears
    // among the surcharges, which gives it the ¥10 suffix in the attribute line.
    return Json{{"id", "L1"},
                {"product_name", "羊毛大衣"},
                {"quantity", 2},
                {"price", 100},
                {"adjust_price", 20},
                {"amount_paid", 206},
                {"surcharge_total", 10},
                {"surcharges", Json::array({Json{{"name", "去球"}, {"price", 10}}})},
                {"color", "黑色"},
                {"details", "领口脏、去球，袖口磨损"},
                {"remark", "加急,品牌: 巴宝莉"},
                {"shelf_items", Json::array({item(kItemA), item(kItemB)})}};
}

Json shirtLine()
{
    // The plain counterpart of the coat: without shelf items, colour, details or remark, its row
    // must show neither garment codes nor an attribute line.
    return Json{{"id", "L2"}, {"product_name", "衬衫"}, {"quantity", 1}, {"price", 15}, {"amount_paid", 15}};
}

// Returns null when no heading has this title. The page test relies on that to see whether the
// shelf column is there, so callers that use the result directly need a title that is sure to be
// shown.
QLabel *headingOf(QWidget *panel, const QString &title)
{
    for (QLabel *label : panel->findChildren<QLabel *>(QStringLiteral("detailHeading")))
        if (label->text() == title)
            return label;
    return nullptr;
}

// Keeps the order in which findChildren meets the labels, so comparing the list checks the order
// of the columns as well as their titles.
QStringList headings(QWidget *panel)
{
    QStringList out;
    for (QLabel *label : panel->findChildren<QLabel *>(QStringLiteral("detailHeading")))
        out << label->text();
    return out;
}

// A label without codes may exist but hide itself, so hidden ones are left out here. isVisibleTo
// asks whether the label would show if root did, which works even when root itself is not on
// screen.
QList<GarmentCodeLabel *> shownCodeLabels(QWidget *root)
{
    QList<GarmentCodeLabel *> out;
    for (GarmentCodeLabel *label : root->findChildren<GarmentCodeLabel *>())
        if (label->isVisibleTo(root))
            out << label;
    return out;
}

} // namespace

// QTest runs each private slot as a test. A slot whose name ends in _data fills the table for the
// slot it is named after, and the QFETCH names there must match the column names here. The pure
// text and amount functions are tested first, then the widgets, then the panel on the page.
class TestOrderDetailPanel : public QObject {
    Q_OBJECT
private slots:
    void attributeLine_data()
    {
        QTest::addColumn<QByteArray>("line");
        QTest::addColumn<QString>("expected");
        // The brand is taken out of the remark and moved to the front, while the other remark
        // parts (加急, 易褪色) are dropped. The details split at both 、 and ，, and the price is joined
        // to 去球 by name, leaving its place in the middle unchanged.
        QTest::newRow("three details, mixed separators, middle priced, brand first")
            << QByteArray(R"({"details": "领口脏、去球，袖口磨损", "color": "黑色",
                              "surcharges": [{"name": "去球", "price": 10}],
                              "remark": "加急,品牌: 巴宝莉,易褪色"})")
            << QStringLiteral("巴宝莉 · 黑色 · 领口脏 · 去球¥10 · 袖口磨损");
        QTest::newRow("12.5 keeps its decimal, 15 none, 0 adds nothing")
            << QByteArray(R"({"effects": "柔顺,熨烫,去味",
                              "surcharges": [{"name": "柔顺", "price": 12.5}, {"name": "熨烫", "price": 15},
                                             {"name": "去味", "price": 0}]})")
            << QStringLiteral("柔顺¥12.5 · 熨烫¥15 · 去味");
        // The JSON has the fields in another order than the expected text, so the order must come
        // from the function. " 腰带 ,, " is trimmed and its empty parts vanish, as do the details
        // made of spaces.
        QTest::newRow("colour, details, parts, effects in that order; blanks dropped")
            << QByteArray(R"({"effects": "熨烫", "parts": " 腰带 ,, ", "details": "  ", "color": "白色"})")
            << QStringLiteral("白色 · 腰带 · 熨烫");
        // 去球 is priced 5 first and "8" last, so ¥8 is shown. The second price also shows that a
        // number sent as text is accepted.
        QTest::newRow("a later price of the same name wins; nameless and non-map entries skipped")
            << QByteArray(R"({"details": "去球", "surcharges": [{"name": "去球", "price": 5}, {"price": 9}, "x",
                                                                {"name": "去球", "price": "8"}]})")
            << QStringLiteral("去球¥8");
        QTest::newRow("no attributes and no brand: no line")
            << QByteArray(R"({"color": null, "remark": "加急"})") << QString();
        // Here no space follows the colon, unlike in the first case; both forms must give the
        // brand.
        QTest::newRow("only a brand") << QByteArray(R"({"remark": "品牌:爱马仕"})") << QStringLiteral("爱马仕");
    }
    void attributeLine()
    {
        QFETCH(QByteArray, line);
        QFETCH(QString, expected);
        QCOMPARE(lineAttributeText(Json::parse(line.toStdString())), expected);
    }

    void rowAmounts_data()
    {
        QTest::addColumn<QByteArray>("line");
        QTest::addColumn<double>("cardDiscount");
        QTest::addColumn<bool>("metered");
        // 原价, 调整价, 折后价, 增值服务, 金额; "!" marks a highlighted cell, "*" a bold one.
        QTest::addColumn<QStringList>("cells");
        // 100 + 20 = 120 differs from the list price, so it is highlighted; 120 * 0.8 = 96 differs
        // from 120, so it is highlighted and bold. Adding the surcharge of 10 gives the 106 of the
        // last cell.
        QTest::newRow("adjusted and card-discounted")
            << QByteArray(R"({"price": 100, "adjust_price": 20, "surcharge_total": 10, "amount_paid": 106})") << 0.8
            << false << QStringList{"100.00", "!120.00", "!*96.00", "!*10.00", "*106.00"};
        // The adjustment still counts, 50 + 10 = 60, but the 0.8 is ignored. The discounted cell
        // then equals the adjusted one and loses both marks.
        QTest::newRow("fixed price: no card discount")
            << QByteArray(R"({"price": 50, "adjust_price": 10, "is_fixed_price": true, "amount_paid": 60})") << 0.8
            << false << QStringList{"50.00", "!60.00", "60.00", "-", "*60.00"};
        // The text "true" leaves the line an ordinary one, so the discount applies: 50 * 0.8 = 40.
        QTest::newRow("a fixed-price flag that is not JSON true does not count")
            << QByteArray(R"({"price": 50, "is_fixed_price": "true", "amount_paid": 40})") << 0.8 << false
            << QStringList{"50.00", "50.00", "!*40.00", "-", "*40.00"};
        QTest::newRow("metered: no card discount")
            << QByteArray(R"({"price": 50, "amount_paid": 50})") << 0.8 << true
            << QStringList{"50.00", "50.00", "50.00", "-", "*50.00"};
        // 30 + 0.004 is shown as 30.00, the same as the list price, so a highlight would point at
        // a change nobody can see. A surcharge of 0 becomes "-" rather than 0.00.
        QTest::newRow("adjust 0.004 and surcharge 0 show no change")
            << QByteArray(R"({"price": 30, "adjust_price": 0.004, "surcharge_total": 0, "amount_paid": 30})") << 1.0
            << false << QStringList{"30.00", "30.00", "30.00", "-", "*30.00"};
        // 80 - 5 = 75 is highlighted although it is a reduction: the mark stands for a difference
        // in either direction. With a card discount of 1.0 the discounted cell stays plain.
        QTest::newRow("amounts sent as text, a negative correction")
            << QByteArray(R"({"price": "80", "adjust_price": "-5", "surcharge_total": "3.5", "amount_paid": "78.5"})")
            << 1.0 << false << QStringList{"80.00", "!75.00", "75.00", "!*3.50", "*78.50"};
        // Missing fields count as zero instead of failing, and the amount stays bold even then.
        QTest::newRow("nothing priced") << QByteArray("{}") << 1.0 << false
                                        << QStringList{"0.00", "0.00", "0.00", "-", "*0.00"};
    }
    void rowAmounts()
    {
        QFETCH(QByteArray, line);
        QFETCH(double, cardDiscount);
        QFETCH(bool, metered);
        QFETCH(QStringList, cells);
        OrderDetailContext context;
        context.cardDiscount = cardDiscount;
        context.metered = metered;
        const OrderDetailRowData row = orderDetailRowData(Json::parse(line.toStdString()), context);
        QStringList shown;
        // The highlight mark is put before the bold mark, so a cell with both reads "!*", as the
        // table above writes it.
        for (const OrderDetailCell &c : {row.price, row.adjusted, row.discounted, row.surcharges, row.amount})
            shown << QString(c.highlighted ? "!" : "") + (c.bold ? "*" : "") + c.text;
        QCOMPARE(shown, cells);
        QVERIFY(!row.shelves); // no plan, no shelf cell
    }

    void allocatedShelves_data()
    {
        QTest::addColumn<QList<ShelfAllocationEntry>>("plan");
        QTest::addColumn<QString>("expected");
        QTest::newRow("no plan") << QList<ShelfAllocationEntry>{} << QString();
        // The second entry holds only L2 and is passed over. The result is "7, 3" and not "3, 7",
        // because positions are not sorted.
        QTest::newRow("two entries, in plan order")
            << QList<ShelfAllocationEntry>{slot(7, {"L1"}), slot(2, {"L2"}), slot(3, {"L2", "L1"})}
            << QStringLiteral("7, 3");
        // Repeats are dropped both within one entry and between two entries with the same number.
        QTest::newRow("several pieces on one position once")
            << QList<ShelfAllocationEntry>{slot(4, {"L1", "L1", "L1"}), slot(4, {"L1"})} << QStringLiteral("4");
        // The two rule slots share a name and are listed once, after the numbered position that
        // precedes them in the plan.
        QTest::newRow("a rule's slot is named by its rule")
            << QList<ShelfAllocationEntry>{slot(5, {"L1"}), ruleSlot("皮衣区", {"L1"}), ruleSlot("皮衣区", {"L1"})}
            << QStringLiteral("5, 皮衣区");
        QTest::newRow("a nameless rule") << QList<ShelfAllocationEntry>{ruleSlot("", {"L1"})}
                                         << QStringLiteral("规则挂架");
        // Slot 0 does hold L1, but with neither a number nor a rule there is nothing to name it
        // by, so the text is empty.
        QTest::newRow("the line on no position; an unnumbered plain slot")
            << QList<ShelfAllocationEntry>{slot(2, {"L2"}), slot(0, {"L1"})} << QString();
    }
    void allocatedShelves()
    {
        QFETCH(QList<ShelfAllocationEntry>, plan);
        QFETCH(QString, expected);
        QCOMPARE(lineAllocatedShelves(plan, QStringLiteral("L1")), expected);
        // The row shows the positions highlighted, "-" when the plan holds none of the line.
        OrderDetailContext context;
        context.shelfPlan = plan;
        const OrderDetailRowData row = orderDetailRowData(Json{{"id", "L1"}}, context);
        // Whether the cell exists depends on the plan and not on this line. A line that the plan
        // leaves out still gets a cell with a plain "-", so its row has the same columns as the
        // others.
        QCOMPARE(row.shelves.has_value(), !plan.isEmpty());
        if (row.shelves) {
            QCOMPARE(row.shelves->text, expected.isEmpty() ? QStringLiteral("-") : expected);
            QCOMPARE(row.shelves->highlighted, !expected.isEmpty());
        }
    }

    void garmentCodes_data()
    {
        QTest::addColumn<QByteArray>("items");
        QTest::addColumn<bool>("enabled");
        QTest::addColumn<int>("pieces");
        QTest::addColumn<QStringList>("expected");
        // Dumps the items to JSON text, which the test parses back. That lets "null" and "[]" go
        // into the same column as the real lists.
        const auto list = [](std::initializer_list<Json> items) {
            return QByteArray::fromStdString(Json(items).dump());
        };
        QTest::newRow("one item per piece") << list({item(kItemA), item(kItemB)}) << true << 2
                                            << QStringList{kCodeA, kCodeB};
        QTest::newRow("switch off") << list({item(kItemA)}) << false << 1 << QStringList{};
        QTest::newRow("no list") << QByteArray("null") << true << 1 << QStringList{};
        QTest::newRow("empty list") << QByteArray("[]") << true << 1 << QStringList{};
        // Piece by piece the ids are A, A, B, and then B again for pieces 4 and 5, which have no
        // item of their own. Equal neighbours are listed once, which leaves A, B.
        QTest::newRow("an item for two pieces is listed once; the tail takes the last id")
            << list({item(kItemA, 2), item(kItemB)}) << true << 5 << QStringList{kCodeA, kCodeB};
        // Only neighbouring repeats merge, so A, B, A stays three codes; removing duplicates
        // across the whole list would break this.
        QTest::newRow("the same id again after another is listed again")
            << list({item(kItemA), item(kItemB), item(kItemA)}) << true << 3 << QStringList{kCodeA, kCodeB, kCodeA};
        // Neither a malformed nor an empty id stops the list: the valid third item still gives its
        // code, 0x101 = 257.
        QTest::newRow("ids that give no code are skipped")
            << list({item("zz-not-hex"), item(""), item(kItemC)}) << true << 3 << QStringList{kCodeC};
        // A quantity of 0 is raised to 1, so the first item's code is shown and the second is not
        // reached.
        QTest::newRow("no pieces count as one") << list({item(kItemA), item(kItemB)}) << true << 0
                                                << QStringList{kCodeA};
        // The piece count also limits the list: two pieces use A and B, and C is left out.
        QTest::newRow("more items than pieces") << list({item(kItemA), item(kItemB), item(kItemC)}) << true << 2
                                                << QStringList{kCodeA, kCodeB};
    }
    void garmentCodes()
    {
        QFETCH(QByteArray, items);
        QFETCH(bool, enabled);
        QFETCH(int, pieces);
        QFETCH(QStringList, expected);
        const Json list = Json::parse(items.toStdString());
        // The same input goes through both entry points, on the bare list and on a line that
        // contains it, and the results must agree.
        QCOMPARE(shelfItemGarmentCodes(list, enabled, pieces), expected);
        QCOMPARE(lineGarmentCodes(Json{{"shelf_items", list}}, enabled, pieces), expected);
    }

    void lineGarmentCodesNeedALineMap()
    {
        const Json items = Json::array({item(kItemA)});
        // An array is passed where the line object belongs; the answer must be an empty list and
        // not an error.
        QCOMPARE(lineGarmentCodes(items, true, 1), QStringList{});
        QCOMPARE(lineGarmentCodes(Json{{"id", kItemA}}, true, 1), QStringList{}); // not the line's own id
        // A wild quantity from the server is bounded, not allocated piece by piece.
        QCOMPARE(lineGarmentCodes(Json{{"shelf_items", items}}, true, std::numeric_limits<int>::max()),
                 QStringList{kCodeA});
    }

    void garmentCodeLabel()
    {
        QWidget host;
        auto *column = new QVBoxLayout(&host);
        // No colour is given here, so the label must fall back to its own grey, checked below as
        // 0x757575.
        auto *two = new GarmentCodeLabel({kCodeA, kCodeB}, {.pixelSize = 12, .color = std::nullopt, .spacing = {}});
        auto *none = new GarmentCodeLabel({}, {.pixelSize = 12, .color = QColor(Qt::red), .spacing = {}});
        column->addWidget(two);
        column->addWidget(none);
        host.show();
        QCOMPARE(two->text(), QStringLiteral("衣物码 0000000000000255 / 0000000000000256"));
        QCOMPARE(two->color(), QColor(0x75, 0x75, 0x75));
        // isVisible is true only when the parents are shown too, so these checks need the
        // host.show() above. The label without codes must stay hidden even then, with an empty
        // size hint, so that it takes no room in a layout.
        QVERIFY(two->isVisible());
        QVERIFY(!none->isVisible());
        QCOMPARE(none->sizeHint(), QSize(0, 0));
        QCOMPARE(GarmentCodeLabel::textFor({}), QString());

        // Narrow: two lines at most, the rest cut with an ellipsis.
        GarmentCodeLabel many({kCodeA, kCodeB, kCodeC, kCodeA, kCodeB, kCodeC}, {});
        // Wide enough for the prefix, one whole code and the first digit of the next, so six codes
        // cannot fit on two lines. Measuring with the label's own font keeps the test independent
        // of the fonts installed.
        const int width = QFontMetrics(many.font()).horizontalAdvance(QStringLiteral("衣物码 0000000000000255 / 0"));
        const QStringList lines = many.linesAt(width);
        QCOMPARE(lines.size(), 2);
        QVERIFY2(lines[0].startsWith(QStringLiteral("衣物码 0000000000000255")), qPrintable(lines[0]));
        QVERIFY2(lines[1].endsWith(QStringLiteral("…")), qPrintable(lines[1]));
        // At 10000 pixels the text takes one line, so that height serves as the unit: the cut text
        // must be exactly two lines high.
        QCOMPARE(many.heightForWidth(width), 2 * many.heightForWidth(10000));
        QCOMPARE(many.linesAt(10000), QStringList{many.text()});
    }

    void panelColumnsAndRows()
    {
        const Json lines = Json::array({coatLine(), shirtLine()});
        // A missing list and an empty one both give no panel, so callers have to check the result
        // for null.
        QVERIFY(!buildOrderDetailPanel(std::nullopt, {}));
        QVERIFY(!buildOrderDetailPanel(Json::array(), {}));

        for (const bool withPlan : {false, true}) {
            OrderDetailContext context;
            context.garmentBarcodes = true;
            if (withPlan)
                context.shelfPlan = {slot(3, {"L1"}), slot(9, {"L1"})};
            QWidget host;
            host.resize(840, 400);
            auto *column = new QVBoxLayout(&host);
            QWidget *panel = buildOrderDetailPanel(lines, context, &host);
            QVERIFY(panel);
            column->addWidget(panel);
            column->addStretch(1);
            host.show();
            // Layouts are applied through posted events, so the widths and positions read below
            // are valid only after these have been handled.
            flushWidgetEvents();
            QStringList expected{"项目", "数量", "原价", "调整价", "折后价", "增值服务", "金额"};
            // The shelf column goes after the item and the quantity, at index 2, and moves the
            // price columns one place right.
            if (withPlan)
                expected.insert(2, QStringLiteral("挂架号"));
            QCOMPARE(headings(panel), expected);
            QCOMPARE(panel->findChild<QLabel *>(QStringLiteral("orderDetailTitle"))->text(), QStringLiteral("订单详情"));
            // The item column takes 3 shares (2 with a plan) to the quantity's 1.
            const double ratio = double(headingOf(panel, QStringLiteral("项目"))->width()) /
                                 headingOf(panel, QStringLiteral("数量"))->width();
            // Widths are whole pixels, so the ratio can miss 3 or 2 by a little; 0.15 allows for
            // that and still tells the two layouts apart.
            QVERIFY2(std::abs(ratio - (withPlan ? 2.0 : 3.0)) < 0.15, qPrintable(QString::number(ratio)));
            // Rows keep the header's columns.
            const auto amounts = panel->findChildren<QLabel *>(QStringLiteral("detailAmount"));
            QCOMPARE(amounts.size(), 2);
            // Geometry is relative to the parent widget, so this comparison also depends on the
            // header and the rows starting at the same left edge.
            QCOMPARE(amounts[0]->geometry().left(), headingOf(panel, QStringLiteral("金额"))->geometry().left());
            const auto shelves = panel->findChildren<QLabel *>(QStringLiteral("detailShelves"));
            // With a plan both rows have the cell, including the shirt's, which is on no position
            // and shows "-".
            QCOMPARE(shelves.size(), withPlan ? 2 : 0);
            if (withPlan) {
                QCOMPARE(shelves[0]->text(), QStringLiteral("3, 9"));
                QCOMPARE(shelves[0]->property("highlighted").toBool(), true);
                QCOMPARE(shelves[1]->text(), QStringLiteral("-"));
            }
            const QStringList names{"羊毛大衣", "衬衫"};
            QStringList shownNames;
            for (QLabel *l : panel->findChildren<QLabel *>(QStringLiteral("detailName")))
                shownNames << l->text();
            QCOMPARE(shownNames, names);
            const auto codes = shownCodeLabels(panel);
            QCOMPARE(codes.size(), 1); // the shirt has no shelf items
            QCOMPARE(codes[0]->codes(), (QStringList{kCodeA, kCodeB}));
            const auto attributes = panel->findChildren<QLabel *>(QStringLiteral("detailAttributes"));
            // Hidden labels would be counted here as well, so a line without attributes must not
            // create the label at all.
            QCOMPARE(attributes.size(), 1);
            QCOMPARE(attributes[0]->text(), QStringLiteral("巴宝莉 · 黑色 · 领口脏 · 去球¥10 · 袖口磨损"));
        }
    }

    // Beside the promotions the panel gets about half of a 1024 window; the garment codes take their
    // room from the number columns, but no heading is cut, and the rows keep the header's columns.
    void headingsStayWholeInANarrowPanel()
    {
        const Json lines = Json::array({coatLine(), shirtLine()});
        for (const bool large : {false, true}) {
            OrderDetailContext context;
            context.garmentBarcodes = true;
            context.largePrint = large;
            // The plan adds the eighth column, which makes this the tightest layout, and it is
            // tried in both print sizes.
            context.shelfPlan = {slot(12, {"L1"}), slot(13, {"L1"})};
            QWidget host;
            host.resize(490, 400);
            auto *column = new QVBoxLayout(&host);
            QWidget *panel = buildOrderDetailPanel(lines, context, &host);
            QVERIFY(panel);
            column->addWidget(panel);
            host.show();
            flushWidgetEvents();
            for (QLabel *heading : panel->findChildren<QLabel *>(QStringLiteral("detailHeading")))
                QVERIFY2(heading->width() >= heading->fontMetrics().horizontalAdvance(heading->text()),
                         qPrintable(heading->text() + QString::number(heading->width())));
            const auto amounts = panel->findChildren<QLabel *>(QStringLiteral("detailAmount"));
            // The second row is the shirt's, which has no codes. Its amount must still line up
            // with the heading although the coat's row above needs more room for its codes.
            QCOMPARE(amounts[1]->geometry().left(), headingOf(panel, QStringLiteral("金额"))->geometry().left());
        }
    }

    void barcodeSwitchOffShowsNoCodes()
    {
        OrderDetailContext context;
        context.garmentBarcodes = false;
        // The row is built without a parent, so the test owns it and has to delete it. The coat
        // has two shelf items, so the missing codes can only come from the switch.
        std::unique_ptr<QWidget> row(buildOrderDetailRow(coatLine(), context));
        row->show();
        QVERIFY(shownCodeLabels(row.get()).isEmpty());
        QVERIFY(orderDetailRowData(coatLine(), context).garmentCodes.isEmpty());
    }

    // The panel on the page: built once the detail arrives, with the codes of the printer
    // settings' switch, redrawn when the plan changes; no lines leave the promotions their half.
    void panelOnThePage()
    {
        PaymentRig rig;
        Shop shop = *rig.shop().value();
        // The shop is given the setting before the print rig is built on it; the check below
        // confirms that the print service starts with the switch on.
        shop.shopSettings = Json{{"garment_code", true}};
        rig.shop().set(shop);
        PrintRigOptions noPrinter;
        noPrinter.plugin = PrintRigOptions::Plugin::Own;
        noPrinter.ownHome = false;
        // The print rig is handed pointers into the payment rig. Declared later, it is destroyed
        // first, so these stay valid for its whole life.
        noPrinter.currentShop = &rig.shop();
        noPrinter.api = &rig.api();
        PrintRig print(noPrinter);
        PrintService &printing = print.service();
        QVERIFY(printing.settings().garmentBarcodeEnabled);

        // The total equals the two lines' paid amounts, 206 + 15 = 221, and matches the amount the
        // page is opened with.
        rig.serveOrder(Json{{"total_amount_paid", 221},
                            {"balance", 500},
                            {"card_number", "VIP0001"},
                            {"client_name", "王女士"},
                            {"card_discount", 0.8},
                            {"order_lines", Json::array({coatLine(), shirtLine()})}});
        OrderPaymentDialog *page = rig.open(PaymentRig::inputs(221, 500), &printing);
        QVERIFY(page);
        QCOMPARE(rig.server().requestsTo(QStringLiteral("/orders/detail")).last().queryValue(QStringLiteral("id")),
                 QStringLiteral("O1"));
        // The slot stays in place while the panel inside it is replaced on a redraw. That is why
        // the panel is looked up again from here after each change instead of keeping the old
        // pointer.
        auto *slotHolder = childNamed<QWidget>(page, "detailsSlot");
        QTRY_VERIFY(slotHolder->findChild<QWidget *>(QStringLiteral("orderDetailPanel")));
        QWidget *panel = slotHolder->findChild<QWidget *>(QStringLiteral("orderDetailPanel"));
        QTRY_VERIFY(panel->isVisible());
        QCOMPARE(panel->findChildren<QWidget *>(QStringLiteral("orderDetailRow")).size(), 2);
        // The discount of 0.8 has to travel from the served order to the rows: 120 * 0.8 = 96.00
        // for the coat and 15 * 0.8 = 12.00 for the shirt.
        QCOMPARE(panel->findChildren<QLabel *>(QStringLiteral("detailDiscounted"))[0]->text(), QStringLiteral("96.00"));
        QCOMPARE(panel->findChildren<QLabel *>(QStringLiteral("detailDiscounted"))[1]->text(), QStringLiteral("12.00"));
        QCOMPARE(shownCodeLabels(panel).size(), 1);
        QVERIFY(!headingOf(panel, QStringLiteral("挂架号")));

        page->state().setShelfPlan(QList<ShelfAllocationEntry>{slot(12, {"L1"}), slot(13, {"L2", "L1"})});
        // Waiting for a panel alone would succeed at once with the old one, so the condition also
        // asks for the shelf heading. The first half guards headingOf against a null panel while
        // the redraw is under way.
        QTRY_VERIFY(slotHolder->findChild<QWidget *>(QStringLiteral("orderDetailPanel")) &&
                    headingOf(slotHolder->findChild<QWidget *>(QStringLiteral("orderDetailPanel")),
                              QStringLiteral("挂架号")));
        panel = slotHolder->findChild<QWidget *>(QStringLiteral("orderDetailPanel"));
        const auto shelves = panel->findChildren<QLabel *>(QStringLiteral("detailShelves"));
        QCOMPARE(shelves.size(), 2);
        QCOMPARE(shelves[0]->text(), QStringLiteral("12, 13"));
        QCOMPARE(shelves[1]->text(), QStringLiteral("13"));
        // The narrow item column still shows a garment code whole.
        flushWidgetEvents();
        for (GarmentCodeLabel *codes : shownCodeLabels(panel)) {
            const QStringList lines = codes->linesAt(codes->width());
            // It is enough that one line holds the first code unbroken; the remaining codes may
            // wrap or be cut.
            QVERIFY2(std::ranges::any_of(lines, [&](const QString &l) { return l.contains(codes->codes().first()); }),
                     qPrintable(lines.join(u'|')));
        }
        saveScreenshot(page, QStringLiteral("payment_page_detail_panel.png"), 16);

        // Typing elsewhere on the page leaves the table as it was built.
        page->state().supplementField()->setText(QStringLiteral("3"));
        // The same pointer means that the panel was not rebuilt; a rebuild would lose nothing
        // visible here, so comparing texts would not show it.
        QCOMPARE(slotHolder->findChild<QWidget *>(QStringLiteral("orderDetailPanel")), panel);

        // Turning the switch off redraws the panel without codes.
        rig.server().on("POST", QStringLiteral("/user/shop/garment-code"), FakeResponse::data(Json::object()));
        runTask(printing.setGarmentBarcodeEnabled(false));
        QTRY_VERIFY(shownCodeLabels(slotHolder).isEmpty());
        // The wait above would also end if the whole panel had disappeared, so this makes sure
        // that only the codes are gone.
        QVERIFY(slotHolder->findChild<QWidget *>(QStringLiteral("orderDetailPanel")));
        page->closePage();
    }

    void noLinesLeaveThePromotionsTheirHalf()
    {
        PaymentRig rig;
        rig.serveOrder(Json{{"total_amount_paid", 30}, {"order_lines", Json::array()}});
        OrderPaymentDialog *page = rig.open(PaymentRig::inputs(30, 50));
        QVERIFY(page);
        // Gives the promotions slot some content, so that the widths are compared with both the
        // section and its neighbour in a realistic state.
        auto *promotion = new QLabel(QStringLiteral("优惠码"));
        page->addSection(PaymentSlot::promotions, promotion);
        flushWidgetEvents();
        auto *details = childNamed<QWidget>(page, "detailsSlot");
        auto *promotions = childNamed<QWidget>(page, "promotionsSlot");
        QVERIFY(!details->findChild<QWidget *>(QStringLiteral("orderDetailPanel")));
        // Without lines no panel is built and its section is hidden, yet the details slot must
        // keep its half of the width.
        QVERIFY(!childNamed<QWidget>(page, "orderDetailSection")->isVisible());
        // Two collapsed slots would have equal widths too, so a minimum is checked before the
        // comparison. The difference of 1 allowed below covers an odd total that cannot be halved.
        QVERIFY(promotions->width() > 100);
        QVERIFY2(std::abs(details->width() - promotions->width()) <= 1,
                 qPrintable(QStringLiteral("%1 vs %2").arg(details->width()).arg(promotions->width())));
        page->closePage();
    }
};

// Supplies main with the application object that widgets need. Q_OBJECT is used in a .cpp file, so
// the generated .moc has to be included after the class.
QTEST_MAIN(TestOrderDetailPanel)
#include "test_order_detail_panel.moc"
