// Strict reading of the catalogue records and the count-card style rules.

#include "catalogue/catalog_api.h"
#include "catalogue/catalog_models.h"
#include "catalogue/count_card_style_rules.h"
#include "testkit/json_keys.h"

#include <QTest>

namespace {

// Starts from a valid record and applies the overrides key by key. The text "<absent>" removes a
// key, while null stays in as a JSON null, so a test can tell a missing field from an empty one.
Json product(Json overrides = Json::object())
{
    Json p = {{"id", "p1"},        {"name", "衬衫"},   {"code", "C01"},      {"pccode", "CS"},
              {"style", "上衣"},   {"stuff", "衬衫类"}, {"price", 12.5},      {"adv_price", 30},
              {"cost", 3},         {"od", 2},          {"unit", "件"},       {"created_at", "2025-03-07T08:15:02.518"},
              {"updated_at", nullptr}, {"status", "active"}, {"eta_hours", 48}, {"is_virtual", false}};
    for (auto it = overrides.begin(); it != overrides.end(); ++it) {
        if (it.value().is_string() && it.value() == "<absent>")
            p.erase(it.key());
        else
            p[it.key()] = it.value();
    }
    return p;
}

} // namespace

// Feeds hand-written JSON to the catalogue readers and checks what they accept, default or refuse.
// Functions ending in `_data` fill the row table for the test of the same name, which Qt Test then
// runs once per row.
class TestCatalogModels : public QObject {
    Q_OBJECT
private slots:
    // A value of the wrong JSON type has to fail even where it could be converted, such as "12.5"
    // for a price. Null and absent values in the last three rows have to pass, since they fall
    // back to defaults.
    void productTypeErrors_data()
    {
        QTest::addColumn<QString>("overrides");
        QTest::addColumn<bool>("fails");
        QTest::newRow("numeric id") << R"({"id": 7})" << true;
        QTest::newRow("price as numeric text") << R"({"price": "12.5"})" << true;
        QTest::newRow("od as text") << R"({"od": "3"})" << true;
        QTest::newRow("virtual as number") << R"({"is_virtual": 1})" << true;
        QTest::newRow("style as number") << R"({"style": 3})" << true;
        QTest::newRow("created_at as number") << R"({"created_at": 1700000000})" << true;
        QTest::newRow("null id") << R"({"id": null})" << false;
        QTest::newRow("absent adv_price") << R"({"adv_price": "<absent>"})" << false;
        QTest::newRow("null price") << R"({"price": null})" << false;
    }
    void productTypeErrors()
    {
        QFETCH(QString, overrides);
        QFETCH(bool, fails);
        const Json p = product(Json::parse(overrides.toStdString()));
        bool threw = false;
        // Only CatalogTypeError counts as the expected refusal; another exception type escapes and
        // fails the test instead of passing for a match.
        try {
            Product::fromJson(p);
        } catch (const CatalogTypeError &) {
            threw = true;
        }
        QCOMPARE(threw, fails);
    }

    // Bad dates are handled differently by field: an unreadable created_at becomes the `now`
    // passed in, an unreadable updated_at becomes empty. Passing a fixed `now` makes the first
    // case comparable.
    void productDefaultsAndTruncation()
    {
        const QDateTime now(QDate(2026, 1, 2), QTime(3, 4, 5, 600));
        const Product p = Product::fromJson(
            product({{"id", nullptr}, {"adv_price", "<absent>"}, {"od", 3.9}, {"price", 7},
                     {"created_at", "not a date"}, {"updated_at", "also not"}}),
            now);
        QCOMPARE(p.id, QString());
        QCOMPARE(p.advPrice, 0.0);
        // The fraction is cut off, not rounded: 3.9 becomes 3, where rounding would give 4.
        QCOMPARE(p.od, 3);
        QCOMPARE(p.price, 7.0);
        QCOMPARE(p.createdAt.at, now);
        QVERIFY(!p.updatedAt);
        const Json back = p.toJson();
        // An empty updated_at is written as a null value under its key, not left out.
        QVERIFY(back["updated_at"].is_null());
        QCOMPARE(back["price"].get<double>(), 7.0);
        // The number has to be written back as an integer, because PickerProduct::fromJson refuses
        // a fractional `od`.
        QVERIFY(back["od"].is_number_integer());
        const PickerProduct picker = PickerProduct::fromProduct(p);
        QCOMPARE(picker.advPrice, 0.0);
        QCOMPARE(picker.od, 3);
    }

    void productJsonRoundTrip()
    {
        // Two date shapes go in: one with a space, microseconds and a zone mark, and one with a
        // date alone.
        const Product p = Product::fromJson(product({{"created_at", "2025-03-07 08:15:02.518394Z"},
                                                     {"updated_at", "2025-03-08"},
                                                     {"style", nullptr}}));
        const Json j = p.toJson();
        const std::vector<std::string> keys = jsonKeys(j);
        // Comparing vectors checks the order of the keys as well as their presence, so a field
        // added to `toJson` also needs its right place in this list.
        const std::vector<std::string> expected = {"id", "name", "code", "pccode", "style", "stuff",
                                                   "price", "adv_price", "cost", "od", "unit",
                                                   "created_at", "updated_at", "status", "eta_hours",
                                                   "is_virtual"};
        QCOMPARE(keys, expected);
        // The space turns into "T", while all six fractional digits and the "Z" survive. The bare
        // date below gains midnight with three fractional digits and no zone.
        QCOMPARE(QString::fromStdString(j["created_at"]), QStringLiteral("2025-03-07T08:15:02.518394Z"));
        QCOMPARE(QString::fromStdString(j["updated_at"]), QStringLiteral("2025-03-08T00:00:00.000"));
        QVERIFY(j["style"].is_null());
        // Reading the written form again gives the same record.
        const Product again = Product::fromJson(j);
        QCOMPARE(again.createdAt, p.createdAt);
        QCOMPARE(again.toJson(), j);
        const PickerProduct picker = PickerProduct::fromProduct(p);
        // The picker's record writes the same JSON as the full product, so converting between them
        // loses no field.
        QCOMPARE(picker.toJson(), j);
    }

    // The picker's reader is stricter than Product::fromJson. It works on the already written
    // form, where defaults have been filled in, so a missing required key is an error here.
    void pickerProductRequiresFields()
    {
        Json j = PickerProduct::fromProduct(Product::fromJson(product())).toJson();
        QVERIFY(!PickerProduct::fromJson(j).virtualFlag());
        for (const char *key : {"id", "unit", "created_at", "price", "od"}) {
            // A fresh copy per key makes sure that exactly one field is missing in each round.
            Json missing = j;
            missing.erase(key);
            QVERIFY_THROWS_EXCEPTION(CatalogTypeError, PickerProduct::fromJson(missing));
        }
        Json realOd = j;
        // Product::fromJson truncates a fractional `od`, but this reader throws on it.
        realOd["od"] = 2.5;
        QVERIFY_THROWS_EXCEPTION(CatalogTypeError, PickerProduct::fromJson(realOd));
        Json optional = j;
        // These three may be missing together: style and the virtual flag stay empty, and the
        // advance price becomes 0.
        optional.erase("style");
        optional.erase("is_virtual");
        optional.erase("adv_price");
        const PickerProduct p = PickerProduct::fromJson(optional);
        QVERIFY(!p.style);
        QVERIFY(!p.isVirtual);
        QCOMPARE(p.advPrice, 0.0);
    }

    // Tolerance depends on the field: an `extra` that is not an object is dropped without an
    // error, whereas a child that is not an object or an id given as text throws.
    void categoryReading()
    {
        const Json tree = Json::parse(R"({"id": 1, "name": "上衣", "od": 2.7, "extra": [1],
            "children": [{"id": 2, "name": "衬衫", "parent_id": 1, "extra": {"price": 5}}]})");
        const Category c = Category::fromJson(tree);
        // Truncated like a product's `od`: 2.7 becomes 2.
        QCOMPARE(c.od, 2);
        QVERIFY(!c.extra);
        QCOMPARE(c.children.size(), 1);
        QCOMPARE(c.children[0].parentId, std::optional<qint64>(1));
        // The surcharge is read from `extra.price` of the child; the root's `extra` is an array,
        // so it ends up with none.
        QCOMPARE(c.children[0].surcharge(), std::optional<double>(5));
        const Json out = c.toJson();
        QVERIFY(out.contains("children"));
        // A leaf is written without a `children` key rather than with an empty list.
        QVERIFY(!out["children"][0].contains("children"));
        QVERIFY(!out.contains("extra"));
        QVERIFY(Category::fromJson(Json{{"name", "x"}, {"extra", "text"}}).extra == std::nullopt);
        QVERIFY_THROWS_EXCEPTION(CatalogTypeError,
                                 Category::fromJson(Json{{"name", "x"}, {"children", Json::array({1})}}));
        QVERIFY_THROWS_EXCEPTION(CatalogTypeError, Category::fromJson(Json{{"id", "1"}}));
    }

    // The readers take the payload either under `data` or at the top level. A null list reads as
    // empty, but a list or payload of the wrong type throws.
    void answers()
    {
        // A number id anywhere fails the whole product list.
        Json bad = {{"data", {{"products", Json::array({product(), product({{"id", 9}})})}}}};
        QVERIFY_THROWS_EXCEPTION(CatalogTypeError, readProductsAnswer(bad));
        QVERIFY_THROWS_EXCEPTION(CatalogTypeError, readProductsAnswer(Json{{"data", Json::array()}}));
        QVERIFY_THROWS_EXCEPTION(CatalogTypeError,
                                 readProductsAnswer(Json{{"data", {{"products", "x"}}}}));
        QCOMPARE(readProductsAnswer(Json{{"data", {{"products", nullptr}}}}).size(), 0);
        QCOMPARE(readProductsAnswer(Json{{"products", Json::array({product()})}}).size(), 1);

        // Sections missing from the answer come back as empty lists, so a shop that has only
        // colours still loads.
        const CatalogAttributes only = readCatalogAnswer(
            Json{{"data", {{"colors", Json::array({{{"id", 1}, {"name", "红"}}})}}}});
        QCOMPARE(only.colors.size(), 1);
        QVERIFY(only.categories.isEmpty() && only.details.isEmpty() && only.effects.isEmpty()
                && only.parts.isEmpty());

        const QList<Brand> brands = readBrandsAnswer(Json::parse(R"({"data": {"brands": [
            {"name": ""}, {"logo": "x"}, {"name": "古驰"},
            {"name": "爱马仕", "logo": "data:image/png;base64,AAAA", "price_min": 1000, "price_max": 5000.5}]}})"));
        // Four entries go in and two come out: those with an empty or missing name are skipped,
        // and the rest keep their order.
        QCOMPARE(brands.size(), 2);
        QCOMPARE(brands[0].name, QStringLiteral("古驰"));
        QVERIFY(!brands[0].logo && !brands[0].priceMin);
        QCOMPARE(brands[1].priceMax, std::optional<double>(5000.5));
        // A missing name is skipped, but a price given as text throws for the whole answer.
        QVERIFY_THROWS_EXCEPTION(CatalogTypeError,
                                 readBrandsAnswer(Json{{"data", {{"brands", {{{"name", "a"}, {"price_min", "10"}}}}}}}));
    }

    // Each key is the section's label plus the entry's name, so "红" can have one price as a colour
    // and another as a part. Entries without a positive numeric price get no key.
    void priceMap()
    {
        auto entry = [](const char *name, Json price) {
            Json e = {{"id", 1}, {"name", name}};
            // A null price leaves `extra` out, while other values, the text "4" included, go in
            // unchanged to test the reader.
            if (!price.is_null())
                e["extra"] = {{"price", price}};
            return e;
        };
        const CatalogAttributes a = CatalogAttributes::fromJson(Json{
            {"colors", {entry("红", 5), entry("白", 0), entry("红", 8)}},
            {"details", {entry("破洞", 2.5), entry("污渍", nullptr)}},
            {"parts", {entry("腰带", -3), entry("红", 1)}},
            {"effects", {entry("去渍", "4")}}});
        const AttributePriceMap map = a.priceMap();
        // "红" is listed twice among the colours, with 5 and then 8; the later price wins.
        QCOMPARE(map.value(QStringLiteral("颜色:红")), std::optional<double>(8));
        QCOMPARE(map.value(QStringLiteral("细节:破洞")), std::optional<double>(2.5));
        QCOMPARE(map.value(QStringLiteral("配饰:红")), std::optional<double>(1));
        QVERIFY(!map.contains(QStringLiteral("颜色:白")));
        QVERIFY(!map.contains(QStringLiteral("配饰:腰带")));
        QVERIFY(!map.contains(QStringLiteral("洗后效果:去渍")));
        // Three keys remain: the red colour at 8, the hole at 2.5 and the red part at 1. Colours
        // come first in the entry order.
        QCOMPARE(map.entries().size(), size_t(3));
        QCOMPARE(map.entries()[0].first, QStringLiteral("颜色:红"));
    }

    void countCardRules_data()
    {
        QTest::addColumn<QString>("allowed");
        QTest::addColumn<bool>("isVirtual");
        QTest::addColumn<double>("price");
        QTest::addColumn<QString>("stuff");
        QTest::addColumn<QString>("style");
        QTest::addColumn<bool>("permitted");
        // Covers the parsing cases in one list: blanks around names are trimmed, a bare name
        // allows the whole style, and "style::stuff" allows one stuff. "鞋::a::b" splits at the
        // first separator, leaving the stuff "a::b", and the number 7 is read as the text "7".
        const QString rules = QStringLiteral(R"([" 上衣 ", "裤装 :: 西裤 ", "::孤立", "  ", "鞋::a::b", 7])");
        // Being virtual outweighs the rest: the style is on the list and the price is 0, yet the
        // answer is no.
        QTest::newRow("virtual never") << rules << true << 0.0 << "" << "上衣" << false;
        // A price of 0.01 is permitted even with no style at all, so this check comes before the
        // one that refuses empty styles.
        QTest::newRow("token price always") << rules << false << 0.01 << "" << "" << true;
        QTest::newRow("whole style") << rules << false << 20.0 << "任意" << " 上衣" << true;
        QTest::newRow("style::stuff") << rules << false << 20.0 << " 西裤" << "裤装" << true;
        QTest::newRow("other stuff of style") << rules << false << 20.0 << "短裤" << "裤装" << false;
        QTest::newRow("stuff with separator") << rules << false << 20.0 << "a::b" << "鞋" << true;
        QTest::newRow("empty style refused") << rules << false << 20.0 << "西裤" << "  " << false;
        QTest::newRow("numeric entry") << rules << false << 20.0 << "" << "7" << true;
        QTest::newRow("unknown style") << rules << false << 20.0 << "" << "外套" << false;
        // An empty or null list means no restriction for a named style, not that nothing is
        // allowed.
        QTest::newRow("empty rules allow named") << "[]" << false << 20.0 << "" << "外套" << true;
        QTest::newRow("null rules allow named") << "null" << false << 20.0 << "" << "外套" << true;
    }
    void countCardRules()
    {
        QFETCH(QString, allowed);
        QFETCH(bool, isVirtual);
        QFETCH(double, price);
        QFETCH(QString, stuff);
        QFETCH(QString, style);
        QFETCH(bool, permitted);
        const CountCardStyleRules rules = parseCountCardStyleRules(Json::parse(allowed.toStdString()));
        QCOMPARE(rules.permits(isVirtual, price, stuff, style), permitted);
        // Covering needs a price above 0.01 on top of the permission. The token price row shows
        // the difference: it is permitted but not covered.
        QCOMPARE(countCardCovers(rules, isVirtual, price, stuff, style), permitted && price > 0.01);
    }

    // The rules sit under `sys_card.allowed_styles`. Whole styles and style-and-stuff pairs land
    // in separate containers, so "裤装" appears only as a key of `stuffs`.
    void countCardRulesOfCard()
    {
        const Json card = {{"type", "计次卡"}, {"sys_card", {{"allowed_styles", {"上衣", "裤装::西裤"}}}}};
        const CountCardStyleRules rules = countCardRulesOf(card);
        QCOMPARE(rules.styles, QSet<QString>{QStringLiteral("上衣")});
        QCOMPARE(rules.stuffs.value(QStringLiteral("裤装")), QSet<QString>{QStringLiteral("西裤")});
        // A malformed `sys_card` or a null card gives empty rules instead of an exception, and
        // empty rules permit any named style of a real garment.
        QVERIFY(countCardRulesOf(Json{{"sys_card", "x"}}).isEmpty());
        QVERIFY(countCardRulesOf(nullptr).isEmpty());
    }
};

QTEST_GUILESS_MAIN(TestCatalogModels)
#include "test_catalog_models.moc"
