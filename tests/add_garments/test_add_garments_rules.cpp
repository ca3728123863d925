// The rules behind the add-garments and group-order pages that need no window: the stash slots in
// the settings store, the chip labels, the editor's amounts and warning, the list's row texts,
// the bar's summary, the group-order lines and the page's cart: typed prices, the selection
// after a removal and the pole amount.
#include "add_garments/add_garments_bars.h"
#include "add_garments/add_garments_state.h"
#include "add_garments/garment_line_editor.h"
#include "add_garments/garment_line_list.h"
#include "add_garments/group_order_rules.h"
#include "core/json_fields.h"
#include "core/kv_store.h"
#include "core/preferences_store.h"
#include "intake/stash_slots.h"
#include "members/discount_format.h"
#include "testkit/temp_home.h"
#include "ui/money_format.h"

#include <QTest>
#include <QTimeZone>

#include <cmath>
#include <memory>

namespace {

// Fills only the fields these tests read; the rest of the product keeps its defaults. Text goes in
// as UTF-8 because the names are Chinese literals.
PickerProduct product(const char *id, const char *name, double price, double adv = 0)
{
    PickerProduct p;
    p.id = QString::fromUtf8(id);
    p.name = QString::fromUtf8(name);
    p.price = price;
    p.advPrice = adv;
    p.unit = QStringLiteral("件");
    return p;
}

// The fixed-price flag is a Json rather than a bool, so a test can also pass it as text or a
// number, as "0" and 1 are passed further down.
Json shopMap(bool forbid, Json allowFixed = true)
{
    return {{"id", "s1"}, {"forbid_below_guide", forbid}, {"allow_fixed_price", allowFixed}};
}

} // namespace

// Qt Test runs the private slots in the order they are declared, and a slot ending in _data
// supplies the rows of the slot with the same name before the suffix. The stash tests talk to the
// process-wide store, so the fixture swaps that store rather than passing one in.
class AddGarmentsRulesTest : public QObject {
    Q_OBJECT

    std::unique_ptr<TempHome> m_home;

private slots:
    // Runs before each test function and again before each data row, so a stash or backup written
    // by one row can't be seen by the next.
    void init()
    {
        m_home = std::make_unique<TempHome>();
        KVStore::installForTesting(BoxKVStore::open(m_home->documents()));
    }
    // The store was opened on a folder of the temporary home, so it is taken out before the home
    // goes.
    void cleanup()
    {
        KVStore::resetForTesting();
        m_home.reset();
    }

    // Pushes four slots, writes them, then checks the stored text and what the reader makes of it.
    // The saved times run from 18:31 to 18:34, and each item's quantity equals its push number, so
    // a slot can be recognised by either.
    void stashSlotsRoundTripThroughTheStore()
    {
        StashSlots stash;
        for (int i = 1; i <= 4; ++i) {
            StashSlot slot;
            slot.savedAt = QStringLiteral("2025-03-07T18:3%1:00.123456").arg(i);
            slot.items = Json::array({{{"id", "p1"}, {"quantity", i}}});
            pushStashSlot(stash, slot);
        }
        // Newest first; the fourth save dropped the oldest.
        QCOMPARE(int(stash.size()), 3);
        QCOMPARE(stash.front().savedAt, QStringLiteral("2025-03-07T18:34:00.123456"));
        // The write returns something that tests true on failure, hence the negation; the test
        // without a store relies on the same convention.
        QVERIFY(!writeStashSlots(stash));
        const QString stored = KVStore::instance().getString(QString::fromLatin1(kStashSlotsKey)).value_or(QString());
        const Json decoded = Json::parse(stored.toStdString());
        QCOMPARE(decoded.size(), size_t(3));
        // The key order is part of the stored format: a map that sorts its keys would put "items"
        // first and fail here.
        QCOMPARE(decoded[0].begin().key(), std::string("savedAt"));
        // After pushes 1 to 4 the list holds 4, 3, 2, so the last slot carries quantity 2.
        QCOMPARE(decoded[2]["items"][0]["quantity"], Json(2));
        const StashRead read = readStashSlots();
        QVERIFY(!read.error);
        QCOMPARE(int(read.entries.size()), 3);
        // This slot's one item has quantity 3, yet the count is 1: it counts items, not pieces.
        QCOMPARE(read.entries[1].itemCount(), 1);
    }

    // The limit of three applies when pushing, not when reading: of seven entries the five usable
    // ones all come back, in stored order. The slot without items and the bare 42 are dropped
    // without an error.
    void stashLoadingSkipsBadSlotsButKeepsAnyNumber()
    {
        // Written elsewhere: five stash, one without items, one that is no map, a numeric savedAt.
        const Json list = Json::array({{{"savedAt", "a"}, {"items", Json::array()}},
                                       {{"savedAt", "b"}},
                                       42,
                                       {{"savedAt", 7}, {"items", Json::array({1})}},
                                       {{"items", Json::array()}},
                                       {{"savedAt", "e"}, {"items", Json::array()}},
                                       {{"savedAt", "f"}, {"items", Json::array()}}});
        KVStore::instance().setString(QString::fromLatin1(kStashSlotsKey), QString::fromStdString(list.dump()));
        const StashRead read = readStashSlots();
        QVERIFY(!read.error);
        QStringList saved;
        for (const StashSlot &slot : read.entries)
            saved << slot.savedAt;
        // The numeric savedAt comes back as the text "7", and the slot that has no savedAt at all
        // is kept with an empty one.
        QCOMPARE(saved, (QStringList{"a", "7", "", "e", "f"}));
    }

    // A text that is no JSON list moves to the backup key and the stash counts as empty; a value
    // the store cannot give as text stays where it is and is an error, so nothing writes over it.
    void unreadableStashIsSetAsideOrAnError_data()
    {
        // 0 leaves the key absent, 1 stores the text, 2 stores an integer under the same key.
        QTest::addColumn<int>("kind");
        QTest::addColumn<QString>("stored");
        QTest::addColumn<bool>("setAside");
        QTest::addColumn<bool>("error");
        QTest::newRow("absent") << 0 << QString() << false << false;
        // A single space counts as an empty stash, so it is neither backed up nor removed from its
        // key.
        QTest::newRow("empty text") << 1 << QStringLiteral(" ") << false << false;
        QTest::newRow("not JSON") << 1 << QStringLiteral("[{\"savedAt\":") << true << false;
        // Well-formed JSON is not enough: a lone slot object is set aside too, since the stash
        // must be a list.
        QTest::newRow("not a list") << 1 << QStringLiteral("{\"savedAt\":\"x\",\"items\":[]}") << true << false;
        QTest::newRow("stored as a number") << 2 << QString() << false << true;
    }
    void unreadableStashIsSetAsideOrAnError()
    {
        QFETCH(int, kind);
        QFETCH(QString, stored);
        QFETCH(bool, setAside);
        QFETCH(bool, error);
        KVStore &store = KVStore::instance();
        const QString key = QString::fromLatin1(kStashSlotsKey);
        const QString backup = QString::fromLatin1(kUnreadableStashKey);
        if (kind == 1)
            store.setString(key, stored);
        else if (kind == 2)
            store.setInt(key, 3);
        const StashRead read = readStashSlots();
        QCOMPARE(read.setAside.has_value(), setAside);
        QCOMPARE(read.error.has_value(), error);
        QVERIFY(read.entries.empty());
        // The backup must hold the original text character for character, and must not exist when
        // nothing was set aside.
        QCOMPARE(store.getString(backup), setAside ? std::optional<QString>(stored) : std::nullopt);
        // The key survives in all cases where something was stored, except when its text moved to
        // the backup. The number of kind 2 therefore stays put.
        QCOMPARE(store.containsKey(key), kind != 0 && !setAside);
        if (setAside) // read again: the same backup, nothing more
            QVERIFY(!readStashSlots().setAside);
    }

    // With no store installed, both reading and writing report an error instead of passing for an
    // empty stash or a successful save.
    void withoutAStoreNothingIsReadOrWritten()
    {
        KVStore::resetForTesting();
        QVERIFY(readStashSlots().error);
        QVERIFY(writeStashSlots({}));
    }

    // The fine-wash flag and the name suffix "-精洗" must agree after normalizing, whichever of the
    // two the item came with. Missing or null fields take defaults, and fields already set are
    // left as they are.
    void normalizedItems_data()
    {
        QTest::addColumn<QString>("item");
        QTest::addColumn<QString>("expected");
        // The name wins over the flag: a stored false turns true because the suffix is there.
        QTest::newRow("orders tab item: name says fine wash")
            << R"({"id":"p1","name":"白衬衫-精洗","is_adv_wash":false})"
            << R"({"id":"p1","name":"白衬衫-精洗","is_adv_wash":true,"quantity":1,"remark":"","is_fixed_price":false,"adjust_price":0.0})";
        QTest::newRow("flag without the suffix gains it")
            << R"({"name":"西裤","is_adv_wash":true,"quantity":3,"remark":"r","is_fixed_price":true,"adjust_price":2.5})"
            << R"({"name":"西裤-精洗","is_adv_wash":true,"quantity":3,"remark":"r","is_fixed_price":true,"adjust_price":2.5})";
        QTest::newRow("nulls take defaults")
            << R"({"name":"T恤","quantity":null,"remark":null})"
            << R"({"name":"T恤","quantity":1,"remark":"","is_adv_wash":false,"is_fixed_price":false,"adjust_price":0.0})";
        // Anything but a map yields just the defaults, with no id or name.
        QTest::newRow("not a map") << R"(5)"
                                   << R"({"is_adv_wash":false,"quantity":1,"remark":"","is_fixed_price":false,"adjust_price":0.0})";
    }
    void normalizedItems()
    {
        QFETCH(QString, item);
        QFETCH(QString, expected);
        const Json got = normalizedStashItem(Json::parse(item.toStdString()));
        // Compared as maps: the order of added keys does not matter to the pricer.
        QCOMPARE(nlohmann::json(got), nlohmann::json(Json::parse(expected.toStdString())));
    }

    // A time on the same day as "now" shows hours and minutes; another day puts month and day in
    // front. Empty or unreadable text gives an empty label.
    void savedAtLabels_data()
    {
        QTest::addColumn<QString>("savedAt");
        QTest::addColumn<QString>("label");
        QTest::newRow("today") << "2025-03-09T09:05:12.345678" << "09:05";
        QTest::newRow("earlier day") << "2025-03-07T18:30:00.000" << "03-07 18:30";
        QTest::newRow("no fraction") << "2025-03-07T18:30:00" << "03-07 18:30";
        QTest::newRow("empty") << "" << "";
        QTest::newRow("unreadable") << "yesterday" << "";
    }
    void savedAtLabels()
    {
        QFETCH(QString, savedAt);
        QFETCH(QString, label);
        // "Now" is passed in, so the rows don't depend on the day the test runs.
        const QDateTime now(QDate(2025, 3, 9), QTime(20, 0));
        QCOMPARE(formatSavedAt(savedAt, now), label);
    }

    // The expected label is worked out through Qt's own conversion, so the test holds in whatever
    // time zone the machine uses.
    void savedAtWithAUtcMarkIsShownInLocalTime()
    {
        const QDateTime utc(QDate(2025, 3, 7), QTime(10, 30), Qt::UTC);
        const QDateTime local = utc.toLocalTime();
        const QString expected = local.toString(QStringLiteral("MM-dd HH:mm"));
        // "Now" lies years later, so the label takes the form with the date even where the zone
        // shifts the time past midnight.
        QCOMPARE(formatSavedAt(QStringLiteral("2025-03-07T10:30:00.000Z"), QDateTime(QDate(2030, 1, 1), QTime(0, 0))),
                 expected);
    }

    // With a fixed price the adjusted price is final and the card rate is skipped; otherwise the
    // rate applies after the adjustment. The warning needs both a shop that forbids low prices and
    // a unit price below the guide, so a price equal to the guide passes.
    void editorValues_data()
    {
        QTest::addColumn<double>("base");
        QTest::addColumn<double>("adjustment");
        QTest::addColumn<bool>("fixed");
        QTest::addColumn<bool>("forbid");
        QTest::addColumn<QString>("discount");
        QTest::addColumn<double>("finalUnit");
        QTest::addColumn<bool>("warning");
        // Rate 0.8: the guide price of 30 is 24.
        QTest::newRow("fixed at the guide price") << 30.0 << -6.0 << true << true << "一口价" << 24.0 << false;
        QTest::newRow("fixed one cent below") << 30.0 << -6.01 << true << true << "一口价" << 23.99 << true;
        // 29.99 at 0.8 is 23.992, which becomes a unit price of 23.99, below the guide of 24.
        QTest::newRow("discounted one cent below") << 30.0 << -0.01 << false << true << "8折" << 23.99 << true;
        // (30 - 20) at 0.8 is 8, far below the guide, but this shop doesn't forbid it.
        QTest::newRow("shop allows low prices") << 30.0 << -20.0 << false << false << "8折" << 8.0 << false;
    }
    void editorValues()
    {
        QFETCH(double, base);
        QFETCH(double, adjustment);
        QFETCH(bool, fixed);
        QFETCH(bool, forbid);
        QFETCH(QString, discount);
        QFETCH(double, finalUnit);
        QFETCH(bool, warning);
        GarmentLineEditorInputs in;
        in.selectedLine = Json{{"id", "p1"}};
        in.selectedProduct = product("p1", "外套", base);
        in.shop = shopMap(forbid);
        in.priceAdjustment = adjustment;
        in.fixedPrice = fixed;
        in.cardRate = 0.8;
        const GarmentLineEditorValues v = garmentLineEditorValues(in, QStringLiteral("2"));
        QCOMPARE(v.discountText, discount);
        QCOMPARE(v.guidePrice, 24.0);
        QVERIFY(qFuzzyCompare(v.finalUnitPrice, finalUnit));
        QCOMPARE(v.belowGuide, warning);
        // The amount comes from the unrounded unit price: for 29.99 at 0.8, two pieces make
        // 47.984, not twice 23.99.
        QVERIFY(qFuzzyCompare(v.expectedAmount, (base + adjustment) * 2 * (fixed ? 1.0 : 0.8)));
    }

    // Follows one line through both ways of paying with a count card, then through the shop's
    // fixed-price flag.
    void editorCountCardAndSurcharges()
    {
        GarmentLineEditorInputs in;
        // The surcharges add up to 5: the nameless one still counts towards the total but is left
        // out of the label, and the bare 7 is ignored.
        in.selectedLine = Json{{"id", "p3"},
                               {"surcharges", Json::array({{{"name", "加急"}, {"price", 3}}, {{"name", ""}, {"price", 2}}, 7})}};
        in.selectedProduct = product("p3", "T恤", 10);
        in.countCard = true;
        in.paidByCountCard = true;
        in.costPerUse = 15;
        in.cardRate = 0.9;
        GarmentLineEditorValues v = garmentLineEditorValues(in, QStringLiteral("3x"));
        QCOMPARE(v.quantity, 1LL); // not a whole number: 1
        QCOMPARE(v.discountText, QStringLiteral("计次 ") + formatMoney(15));
        // One use at 15 plus surcharges of 5; neither the product's price of 10 nor the 0.9 rate
        // plays a part.
        QCOMPARE(v.expectedAmount, 15.0 + 5.0);
        QCOMPARE(v.surchargeLabel, QStringLiteral("增值服务费（加急）"));
        // Whole amounts drop their decimals, others show two.
        QCOMPARE(surchargeAmountText(v.surchargeTotal), QStringLiteral("+¥5"));
        QCOMPARE(surchargeAmountText(2.5), QStringLiteral("+¥2.50"));
        // A count card that does not pay the product prices it at the card's rate.
        in.paidByCountCard = false;
        v = garmentLineEditorValues(in, QStringLiteral("2"));
        QCOMPARE(v.discountText, QStringLiteral("9折"));
        // 10 x 2 x 0.9 + 5 = 23: surcharges are added once per line, outside both the quantity and
        // the rate.
        QVERIFY(qFuzzyCompare(v.expectedAmount, 10 * 2 * 0.9 + 5));
        // Without a shop the fixed price is offered and nothing is refused.
        QVERIFY(v.fixedPriceAllowed);
        QVERIFY(!v.forbidBelowGuide);
        // The flag is read loosely: the text "0" counts as no, and the number 1 below as yes.
        in.shop = shopMap(true, "0");
        QVERIFY(!garmentLineEditorValues(in, QStringLiteral("1")).fixedPriceAllowed);
        in.shop = shopMap(false, 1);
        QVERIFY(garmentLineEditorValues(in, QStringLiteral("1")).fixedPriceAllowed);
    }

    // The label is the rate times ten with trailing zeros dropped, so 0.85 reads 8.5 and 0.888
    // keeps both decimals. A rate above 1 is held at 1.
    void discountTexts_data()
    {
        QTest::addColumn<double>("rate");
        QTest::addColumn<QString>("text");
        QTest::newRow("0.85") << 0.85 << "8.5折";
        QTest::newRow("0.8") << 0.8 << "8折";
        QTest::newRow("1") << 1.0 << "10折";
        QTest::newRow("0.888") << 0.888 << "8.88折";
        QTest::newRow("clamped") << 1.7 << "10折";
    }
    void discountTexts()
    {
        QFETCH(double, rate);
        QFETCH(QString, text);
        QCOMPARE(formatDiscount(rate), text);
    }

    // Rows are numbered from one while the index starts at zero. A quantity is shown for 2 but not
    // for 1 or when missing, and an empty attribute such as "parts" leaves no entry in the list.
    void rowTexts()
    {
        GarmentRowTexts t = garmentRowTexts(Json{{"name", "白衬衫"}, {"color", "红色"}, {"quantity", 2},
                                                 {"details", "污渍"}, {"parts", ""}, {"effects", "去渍"},
                                                 {"remark", "品牌:古驰"}, {"actualAmount", 23.5}},
                                            0);
        QCOMPARE(t.title, QStringLiteral("1. 白衬衫"));
        QCOMPARE(t.color, QStringLiteral("颜色: 红色"));
        QCOMPARE(t.quantity, QStringLiteral("x2"));
        QCOMPARE(t.amount, formatMoney(23.5));
        QCOMPARE(t.attributes, (QStringList{"细节: 污渍", "洗后效果: 去渍"}));
        QCOMPARE(t.remark, QStringLiteral("品牌:古驰"));
        t = garmentRowTexts(Json{{"name", "T恤"}, {"quantity", 1}}, 4);
        QCOMPARE(t.title, QStringLiteral("5. T恤"));
        QVERIFY(t.quantity.isEmpty() && t.color.isEmpty() && t.attributes.isEmpty() && t.remark.isEmpty());
        QCOMPARE(t.amount, formatMoney(0));
        QVERIFY(garmentRowTexts(Json{{"name", "x"}}, 0).quantity.isEmpty());
        // A line without an amount adds nothing, and an amount stored as text is still counted: 10
        // + 0 + 35.5.
        QCOMPARE(garmentLinesTotal({Json{{"actualAmount", 10}}, Json{{"name", "x"}}, Json{{"actualAmount", "35.5"}}}), 45.5);
    }

    // Added pieces are 2 + 1 + 3 = 6, and the existing line brings the total to 7. A missing
    // amount counts as zero, so the sum is 10 + 35.5.
    void bottomBarSummary()
    {
        const CartLines existing{Json{{"quantity", 1}, {"actualAmount", 10}}};
        const CartLines added{Json{{"quantity", 2}}, Json{{"actualAmount", 35.5}}, Json{{"quantity", 3}}};
        const CartSummary s = cartSummary(existing, added);
        QCOMPARE(s.pieces, 7LL); // a line without a quantity counts one piece
        QCOMPARE(s.amount, 45.5);
        QCOMPARE(s.lines, 4);
        QCOMPARE(s.addedPieces, 6LL);
        QCOMPARE(s.addedLines, 3);
    }

    // The search returns positions in the garment list, not garments, so callers must keep the
    // list they searched. It matches part of the name, code or pccode whatever the case, and a
    // blank query returns everything in order.
    void groupOrderSearch()
    {
        // The reader accepts a numeric id and a price given as text; a price it can't read becomes
        // 0 instead of dropping the garment.
        const std::vector<OrgGarmentView> garments = readOrgGarments(Json::array(
            {{{"id", "g1"}, {"name", "Work Shirt"}, {"code", "WS01"}, {"pccode", "pc-9"}, {"price", 30}},
             {{"id", 2}, {"name", "工装裤"}, {"code", "ab"}, {"price", "45.5"}},
             {{"name", "无编号"}, {"price", "免费"}}}));
        QCOMPARE(garments[1].id, QStringLiteral("2"));
        QCOMPARE(garments[1].price, 45.5);
        QCOMPARE(garments[2].price, 0.0);
        QCOMPARE(filterOrgGarments(garments, QStringLiteral("  ")), (std::vector<int>{0, 1, 2}));
        QCOMPARE(filterOrgGarments(garments, QStringLiteral("ws0")), (std::vector<int>{0}));
        QCOMPARE(filterOrgGarments(garments, QStringLiteral("AB")), (std::vector<int>{1}));
        QCOMPARE(filterOrgGarments(garments, QStringLiteral("SHIRT")), (std::vector<int>{0}));
        QCOMPARE(filterOrgGarments(garments, QStringLiteral("PC-9")), (std::vector<int>{0}));
        QVERIFY(filterOrgGarments(garments, QStringLiteral("zzz")).empty());
    }

    // Selected garments merge by id. Tapping the first, the second and the first again gives two
    // entries and three pieces: 30 x 2 + 45.5 = 105.5.
    void groupOrderSelectionAndLines()
    {
        const std::vector<OrgGarmentView> g = readOrgGarments(Json::array(
            {{{"id", "g1"}, {"name", "衬衫"}, {"price", 30}, {"unit", "件"}},
             {{"id", "g2"}, {"name", "大衣"}, {"price", "45.5"}},
             {{"name", "无编号"}}}));
        GroupSelection s;
        s.tap(g[0]);
        s.tap(g[1]);
        s.tap(g[0]);
        QCOMPARE(int(s.entries().size()), 2);
        QCOMPARE(s.totalQuantity(), 3);
        QCOMPARE(s.totalAmount(), 105.5);
        QCOMPARE(groupGarmentStatus(g[0], s, {}), QStringLiteral("已在清单"));
        // An empty id among those already in the cart must not match a garment that has no id, or
        // all such garments would be marked as present.
        QCOMPARE(groupGarmentStatus(g[2], s, {QString()}), QStringLiteral("团单价"));
        GroupSelection empty;
        QCOMPARE(groupGarmentStatus(g[1], empty, {QStringLiteral("g2")}), QStringLiteral("清单中已有 点此再加"));
        // A garment without an id never merges.
        s.tap(g[2]);
        s.tap(g[2]);
        QCOMPARE(int(s.entries().size()), 4);
        // That entry has a quantity of one, so taking one away removes it. The higher index goes
        // first, which leaves index 2 pointing at the other entry without an id.
        s.minus(3);
        s.remove(2);
        QCOMPARE(int(s.entries().size()), 2);
        const CartLines lines = s.cartLines();
        const Json expected = Json::parse(R"({"id":"g1","name":"衬衫","is_adv_wash":false,"base_price":30.0,
            "adjust_price":0.0,"price":30.0,"unit":"件","priceType":"团单价","is_free_times":false,
            "is_fixed_price":true,"quantity":2,"color":"","details":"","parts":"","effects":"","tagAmount":60.0,
            "discount":0.0,"actualAmount":60.0,"surcharges":[],"remark":""})");
        // Compared as text, so the order of the keys and the form of the numbers (30.0, not 30)
        // count as well. The group price is carried as a fixed price with a discount of 0.
        QCOMPARE(QString::fromStdString(lines[0].dump()), QString::fromStdString(expected.dump()));
        QCOMPARE(lines[1]["actualAmount"], Json(45.5));
        // A garment without a unit still gets the key, with empty text.
        QCOMPARE(lines[1]["unit"], Json(""));
    }

    // The adjustment is measured from the product's own price and replaces the old one: typing 18
    // over an adjustment of 3 asks for -2, not -5. Zero is a valid price, a negative one is
    // refused.
    void typedPriceAsksForTheRightChange_data()
    {
        QTest::addColumn<QString>("text");
        QTest::addColumn<double>("adjustment");
        QTest::addColumn<int>("kind");
        // Checked only for rows of kind adjust; elsewhere the 0.0 is a filler.
        QTest::addColumn<double>("wanted");
        // The product costs 20 in every row.
        QTest::newRow("empty, no adjustment") << "" << 0.0 << int(TypedPrice::restore) << 0.0;
        QTest::newRow("empty takes the adjustment off") << "  " << 3.0 << int(TypedPrice::adjust) << 0.0;
        QTest::newRow("unreadable") << "12元" << 0.0 << int(TypedPrice::restore) << 0.0;
        QTest::newRow("negative") << "-1" << 0.0 << int(TypedPrice::refuse) << 0.0;
        // The typed price is compared with the current one, 20 + 3, so nothing changes.
        QTest::newRow("same price") << "23" << 3.0 << int(TypedPrice::keep) << 0.0;
        // The difference of 0.004 is under half a cent, so it counts as the same price.
        QTest::newRow("within half a cent") << "20.004" << 0.0 << int(TypedPrice::keep) << 0.0;
        QTest::newRow("higher, trimmed") << " 25.5 " << 0.0 << int(TypedPrice::adjust) << 5.5;
        QTest::newRow("lower") << "18" << 3.0 << int(TypedPrice::adjust) << -2.0;
        QTest::newRow("free") << "0" << 0.0 << int(TypedPrice::adjust) << -20.0;
        // 20.456 is rounded to 20.46 before the product's 20 is taken off.
        QTest::newRow("cents rounded") << "20.456" << 0.0 << int(TypedPrice::adjust) << 0.46;
    }
    void typedPriceAsksForTheRightChange()
    {
        QFETCH(QString, text);
        QFETCH(double, adjustment);
        QFETCH(int, kind);
        QFETCH(double, wanted);
        const TypedPrice typed = readTypedPrice(text, 20, adjustment);
        QCOMPARE(int(typed.kind), kind);
        // An absolute tolerance is used because a wanted value can be 0, where qFuzzyCompare's
        // relative check is of no use, and because 20.46 - 20 is not exactly 0.46 in binary.
        if (typed.kind == TypedPrice::adjust)
            QVERIFY2(std::fabs(typed.adjustment - wanted) < 1e-9, qPrintable(QString::number(typed.adjustment)));
    }

    // The selection is an index, so removing a line above it must move it down by one, or it would
    // point at the next garment. Removing the selected line clears it rather than passing it to a
    // neighbour.
    void selectionFollowsItsLineAfterARemoval_data()
    {
        QTest::addColumn<int>("selected"); // -1: none
        QTest::addColumn<int>("removed");
        QTest::addColumn<int>("after");
        QTest::newRow("none stays none") << -1 << 2 << -1;
        QTest::newRow("the selected line itself") << 2 << 2 << -1;
        QTest::newRow("a line above") << 3 << 1 << 2;
        QTest::newRow("a line below") << 1 << 3 << 1;
    }
    void selectionFollowsItsLineAfterARemoval()
    {
        QFETCH(int, selected);
        QFETCH(int, removed);
        QFETCH(int, after);
        const auto result = selectionAfterRemoval(selected < 0 ? std::nullopt : std::optional<int>(selected), removed);
        QCOMPARE(result.value_or(-1), after);
    }

    void cartRemovesAcrossTheTabsAndTheAddedLines()
    {
        // Two lines from the intake tab, one added here; no catalogue: nothing is priced again.
        AddGarmentsState state(Json::object(), {{{"id", "a"}}, {{"id", "b"}}}, nullptr, nullptr);
        state.restoreStash(Json::array({{{"id", "c"}, {"quantity", 1}}}));
        QCOMPARE(state.lineCount(), 1); // a stash replaces the whole cart
        QCOMPARE(textAt(state.added().front(), "id"), QStringLiteral("c"));

        // A fresh cart, since the restore above replaced the two intake lines.
        AddGarmentsState cart(Json::object(), {{{"id", "a"}}, {{"id", "b"}}}, nullptr, nullptr);
        QVERIFY(!cart.addChoice({{"id", "c"}})); // an unknown product is not added
        QCOMPARE(cart.lineCount(), 2);
        cart.removeLine(5); // past the end: nothing
        // Index 0 is the first intake line: "a" goes and "b" moves up to the front.
        cart.removeLine(0);
        QCOMPARE(int(cart.existing().size()), 1);
        QCOMPARE(textAt(cart.existing().front(), "id"), QStringLiteral("b"));
        QVERIFY(!cart.select(0)); // its product is not in the (empty) product list
        QVERIFY(!cart.selected());
    }

    // Sums tag minus discount over both lists: (30 - 4.5) + 12.34 - 0.3 = 37.54. Amounts given as
    // text are read as numbers, the bare 7 is skipped, and a line with just a discount still
    // lowers the total.
    void poleAmountIsTagsLessDiscounts()
    {
        const CartLines existing{{{"tagAmount", 30}, {"discount", "4.5"}}};
        const CartLines added{{{"tagAmount", "12.34"}}, Json(7), {{"discount", 0.3}}};
        QCOMPARE(poleAmount(existing, added), 37.54);
        QCOMPARE(poleAmount({}, {}), 0.0);
    }
};

// Supplies main() for this test program. The .moc include below is needed because the Q_OBJECT
// class is defined in a source file, not a header.
QTEST_MAIN(AddGarmentsRulesTest)
#include "test_add_garments_rules.moc"
