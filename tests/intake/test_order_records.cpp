// Reading server orders into records: the lenient readers, strict kinds, and the written form.

#include "core/lenient_json.h"
#include "intake/order.h"
#include "testkit/json_keys.h"

#include <QFloat16>
#include <QTest>

// Lets the data tables below hold whole Json values in their columns.
Q_DECLARE_METATYPE(Json)

namespace {

// A server order with kinds mixed on purpose: total_price is an integer, once_discount_amount and
// credit_amount are texts, is_cross_shop is 1. Some known keys, such as campaign_discount and
// updated_at, are absent, and one unknown key is present. Each call parses anew, so a test may
// edit its copy freely.
Json orderFixture()
{
    return Json::parse(R"({
        "id": "o1", "order_number": "N100", "operator_id": "u1", "operator_name": "小王",
        "shop_id": "s1", "shop_name": "一店", "issuer_shop_id": null, "issuer_shop_name": null,
        "client_id": "c1", "client_name": "李", "client_phone": "13800000000",
        "payment_type": "会员卡", "card_id": "k1", "card_number": "8001", "remark": null,
        "total_price": 100, "total_discount": 15, "total_amount_paid": 85.5,
        "once_discount_amount": "2", "created_at": "2024-05-01 10:00:00",
        "status": "待取", "has_password": true, "is_cross_shop": 1,
        "is_credit": "1", "credit_amount": "35.5", "tags": ["加急"],
        "extra_key_from_server": 7,
        "order_lines": [{
            "id": "l1", "order_id": "o1", "product_id": "p1", "product_name": "衬衫",
            "price": 30, "discount": 4.5, "amount_paid": 25.5, "quantity": 2,
            "color": "红色", "adjust_price": null, "unit": "件", "total_price": 60,
            "is_fixed_price": "yes", "created_at": "2024-05-01 10:00:00", "status": "清洗中",
            "order_images": [{"id": "a", "url": "u"}, 5, "x"],
            "shelves": [1, "two", {"n": 3}, null], "shelf_items": [],
            "shelf_no": "A-3"
        }]
    })");
}

Json lineFixture()
{
    // Returned by value, so the line is copied out before the temporary order it belongs to is
    // destroyed.
    return orderFixture()["order_lines"][0];
}

} // namespace

// Covers two ways of reading. Lenient fields turn odd values into a default, while strict fields
// throw JsonReadError with the name of the key. Which field is read which way is fixed by the
// tables and fixtures here.
class TestOrderRecords : public QObject {
    Q_OBJECT

private slots:
    void lenientBool_data()
    {
        QTest::addColumn<Json>("value");
        QTest::addColumn<bool>("expected");
        // Any number other than 0 is true, but a text must be one of a few words after trimming
        // and ignoring case. So the number -2 is true while the text "2" is false. Lists and
        // objects are false whatever they hold.
        const std::pair<const char *, bool> cases[] = {
            {"true", true}, {"1", true}, {"-2", true}, {"0.5", true},
            {R"("true")", true}, {R"("y")", true}, {R"("1")", true}, {R"("TRUE")", true},
            {R"("  yes ")", true},
            {"false", false}, {"0", false}, {"0.0", false}, {R"("0")", false},
            {R"("no")", false}, {R"("false")", false}, {R"("")", false}, {"null", false},
            {R"("2")", false}, {"[1]", false}, {R"({"a": true})", false},
        };
        // The JSON source doubles as the row name, so the number 1 and the quoted text "1" show up
        // as different rows.
        for (const auto &[text, expected] : cases)
            QTest::newRow(text) << Json::parse(text) << expected;
    }
    void lenientBool()
    {
        QFETCH(Json, value);
        QFETCH(bool, expected);
        QCOMPARE(parseLenientBool(value), expected);
    }

    void lenientDouble_data()
    {
        QTest::addColumn<Json>("value");
        QTest::addColumn<double>("expected");
        // The whole trimmed text must be a plain decimal number: "12.5元" gives 0, not 12.5. The
        // texts for infinity, not-a-number and hexadecimal give 0 as well, so such a value can't
        // get into a sum. The flag true is not taken as 1.
        const std::pair<const char *, double> cases[] = {
            {"3", 3.0}, {"2.5", 2.5}, {"-4", -4.0}, {R"("12.50")", 12.5},
            {R"(" 7 ")", 7.0}, {R"("-0.5")", -0.5}, {R"("1e2")", 100.0},
            {R"("abc")", 0.0}, {R"("")", 0.0}, {"null", 0.0}, {"true", 0.0},
            {R"("12.5元")", 0.0}, {R"("inf")", 0.0}, {R"("nan")", 0.0}, {R"("0x10")", 0.0},
            {"[3]", 0.0},
        };
        for (const auto &[text, expected] : cases)
            QTest::newRow(text) << Json::parse(text) << expected;
    }
    void lenientDouble()
    {
        QFETCH(Json, value);
        QFETCH(double, expected);
        QCOMPARE(parseLenientDouble(value), expected);
    }

    void readsOrderWithLinesAndImages()
    {
        const Order o = Order::fromJson(orderFixture());
        QCOMPARE(o.id, QStringLiteral("o1"));
        QCOMPARE(o.operatorName, QStringLiteral("小王"));
        // A null in the order becomes an empty optional, not an empty text.
        QVERIFY(!o.issuerShopId.has_value());
        QVERIFY(!o.remark.has_value());
        QCOMPARE(o.totalPrice, 100.0);
        QCOMPARE(o.totalAmountPaid, 85.5);
        QCOMPARE(o.onceDiscountAmount, 2.0);
        // These two keys are absent from the fixture; missing amounts of this sort read as 0.
        QCOMPARE(o.campaignDiscount, 0.0);
        QCOMPARE(o.pickupAdjustmentAmount, 0.0);
        QVERIFY(o.isCredit);
        QCOMPARE(o.creditAmount, 35.5);
        QVERIFY(o.isCrossShop);
        QCOMPARE(o.hasPassword, std::optional<bool>(true));
        QCOMPARE(o.tags, QStringList{QStringLiteral("加急")});
        QVERIFY(o.orderLines.has_value());
        QCOMPARE(o.orderLines->size(), size_t(1));

        const OrderLine &l = o.orderLines->front();
        QCOMPARE(l.quantity, 2);
        QCOMPARE(l.price, 30.0);
        QVERIFY(!l.adjustPrice.has_value());
        QVERIFY(l.isFixedPrice);
        QVERIFY(!l.isVirtual);
        QVERIFY(!l.orderNumber.has_value());
        QVERIFY(l.orderImages.has_value());
        // The fixture's list has three elements, but 5 and "x" are not objects and are dropped
        // without an error.
        QCOMPARE(l.orderImages->size(), size_t(1));
        QCOMPARE(l.orderImages->front().id, QStringLiteral("a"));
        // The image carries no sort_order, so it takes 0.
        QCOMPARE(l.orderImages->front().sortOrder, 0);
        // Shelves are held as raw Json, so elements of different kinds, null included, survive
        // unchanged.
        QCOMPARE(*l.shelves, Json::parse(R"([1, "two", {"n": 3}, null])"));
        // An empty list stays a list, distinct from an absent one.
        QCOMPARE(*l.shelfItems, Json::array());
    }

    void orderWithoutOptionalListsAndLenientKeys()
    {
        Json j = orderFixture();
        // Removes exactly the keys an order may lack; refusesWrongKinds shows others, such as id
        // and status, whose absence is an error.
        for (const char *key : {"order_lines", "tags", "once_discount_amount", "is_credit",
                                "credit_amount", "is_cross_shop", "has_password"})
            j.erase(key);
        const Order o = Order::fromJson(j);
        // Missing lines mean "not sent" and stay apart from an empty list. Missing tags, by
        // contrast, simply read as no tags.
        QVERIFY(!o.orderLines.has_value());
        QVERIFY(o.tags.isEmpty());
        QCOMPARE(o.onceDiscountAmount, 0.0);
        QCOMPARE(o.creditAmount, 0.0);
        QVERIFY(!o.isCredit);
        // has_password has three states: true, false and unknown. is_credit has no unknown state
        // and falls back to false.
        QVERIFY(!o.hasPassword.has_value());

        const Json out = o.toJson();
        // The same difference shows in the written form: null for lines that were not sent, an
        // empty list for tags.
        QVERIFY(out["order_lines"].is_null());
        QCOMPARE(out["tags"], Json::array());
        QCOMPARE(out["credit_amount"], Json(0.0));
        QVERIFY(out["credit_amount"].is_number_float());
        QCOMPARE(out["is_credit"], Json(false));
        QVERIFY(out["has_password"].is_null());
    }

    void writesKeysInOrderWithKindsAsHeld()
    {
        const Json out = Order::fromJson(orderFixture()).toJson();
        // The exact sequence of written keys. Keys the fixture lacks, such as campaign_discount
        // and credit_settle_at, are still written, while extra_key_from_server is dropped. A field
        // added to the order has to be added here at its place.
        const std::vector<std::string> orderKeys = {
            "id", "order_number", "operator_id", "operator_name", "shop_id", "shop_name",
            "issuer_shop_id", "issuer_shop_name", "client_id", "client_name", "client_phone",
            "payment_type", "card_id", "card_number", "remark", "total_price", "total_discount",
            "total_amount_paid", "once_discount_amount", "campaign_discount",
            "pickup_adjustment_amount", "created_at", "updated_at", "finished_at", "order_lines",
            "status", "has_password", "is_cross_shop", "is_credit", "credit_amount",
            "credit_settle_at", "tags"};
        QCOMPARE(jsonKeys(out), orderKeys);

        // Integers the server sent are held and written as reals; lenient values as read.
        QVERIFY(out["total_price"].is_number_float());
        // The fixture sends 100 without a decimal point, and the text must show 100.0. Comparing
        // values would not reveal the difference.
        QCOMPARE(out.dump().find(R"("total_price":100.0)") != std::string::npos, true);
        // The fixture had the text "1" here and the number 1 for is_cross_shop; after reading,
        // both are plain booleans.
        QCOMPARE(out["is_credit"], Json(true));
        QCOMPARE(out["is_cross_shop"], Json(true));
        QCOMPARE(out["credit_amount"], Json(35.5));
        QCOMPARE(out["once_discount_amount"], Json(2.0));

        const Json line = out["order_lines"][0];
        const std::vector<std::string> lineKeys = {
            "id", "order_number", "order_id", "product_id", "product_name", "price", "discount",
            "amount_paid", "quantity", "color", "details", "remark", "adjust_price", "unit",
            "total_price", "is_fixed_price", "is_virtual", "effects", "parts", "created_at",
            "updated_at", "picked_at", "status", "service_status", "order_images", "shelves",
            "shelf_items", "shelf_no"};
        QCOMPARE(jsonKeys(line), lineKeys);
        // Quantity is the numeric field of a line that stays an integer, whereas price 30 becomes
        // a real.
        QVERIFY(line["quantity"].is_number_integer());
        QVERIFY(line["price"].is_number_float());
        QVERIFY(line["adjust_price"].is_null());
        QCOMPARE(line["is_fixed_price"], Json(true));
        // Only the one valid image is written back, now with the sort_order it was given by
        // default.
        QCOMPARE(line["order_images"], Json::parse(R"([{"id": "a", "url": "u", "sort_order": 0}])"));
        QCOMPARE(jsonKeys(line["order_images"][0]),
                 (std::vector<std::string>{"id", "url", "sort_order"}));
        QCOMPARE(line["shelves"], Json::parse(R"([1, "two", {"n": 3}, null])"));

        // Written and read again, the order is the same.
        QCOMPARE(Order::fromJson(out).toJson(), out);
    }

    void orderImagesFromNonLists()
    {
        // Even an object that looks like a proper image is refused as a list: the reader gives no
        // value instead of wrapping it or throwing.
        QVERIFY(!orderImagesFromJson(Json::object({{"id", "a"}, {"url", "u"}})).has_value());
        QVERIFY(!orderImagesFromJson(Json("x")).has_value());
        QVERIFY(!orderImagesFromJson(Json()).has_value());
        // An empty list still gives a value, with no images in it.
        QCOMPARE(orderImagesFromJson(Json::array())->size(), size_t(0));

        Json line = lineFixture();
        // A text in place of the image list is tolerated and reads like a missing key. This
        // differs from shelves and order_lines, where a wrong kind is an error.
        line["order_images"] = "u";
        QVERIFY(!OrderLine::fromJson(line).orderImages.has_value());
        line.erase("order_images");
        QVERIFY(!OrderLine::fromJson(line).orderImages.has_value());

        const auto images = orderImagesFromJson(
            Json::parse(R"([{"id": "b", "url": "v", "sort_order": 2}, {"id": "a", "url": "u"}])"));
        QCOMPARE(images->size(), size_t(2));
        // Images keep the order in which they arrive: the one with sort_order 2 stays ahead of the
        // one that defaults to 0.
        QCOMPARE(images->at(0).sortOrder, 2);
        QCOMPARE(images->at(1).id, QStringLiteral("a"));
    }

    void refusesWrongKinds_data()
    {
        QTest::addColumn<Json>("order");
        QTest::addColumn<QString>("key");
        // Sets the value at a JSON pointer in a fresh order. An index one past the end appends, so
        // /order_lines/1 leaves the good line in place and adds a bad second element.
        auto with = [](const char *path, Json value) {
            Json j = orderFixture();
            j[Json::json_pointer(path)] = std::move(value);
            return j;
        };
        auto without = [](const char *key) {
            Json j = orderFixture();
            j.erase(key);
            return j;
        };
        // Removes a key from the first line, leaving the order around it valid, so the error can
        // only come from the line.
        auto lineWithout = [](const char *key) {
            Json j = orderFixture();
            j["order_lines"][0].erase(key);
            return j;
        };
        QTest::newRow("id missing") << without("id") << "id";
        QTest::newRow("id null") << with("/id", nullptr) << "id";
        QTest::newRow("id number") << with("/id", 5) << "id";
        QTest::newRow("status missing") << without("status") << "status";
        QTest::newRow("shop_name number") << with("/shop_name", 3) << "shop_name";
        // The main totals are strict about numbers, unlike once_discount_amount, which accepts the
        // text "2" in the fixture.
        QTest::newRow("total_price text") << with("/total_price", "100") << "total_price";
        QTest::newRow("total_discount flag") << with("/total_discount", true) << "total_discount";
        QTest::newRow("created_at missing") << without("created_at") << "created_at";
        // has_password takes only a boolean or null, although is_cross_shop accepts 1 and
        // is_credit accepts "1".
        QTest::newRow("has_password text") << with("/has_password", "true") << "has_password";
        QTest::newRow("has_password 1") << with("/has_password", 1) << "has_password";
        QTest::newRow("order_lines map") << with("/order_lines", Json::object()) << "order_lines";
        // For an element of the wrong kind the error names the list, since the element has no key
        // of its own.
        QTest::newRow("order_lines element") << with("/order_lines/1", 5) << "order_lines";
        QTest::newRow("tags number element") << with("/tags/1", 3) << "tags";
        QTest::newRow("tags text") << with("/tags", "加急") << "tags";
        // 2.0 is a whole number but held as a real, and that is enough to refuse it.
        QTest::newRow("quantity real") << with("/order_lines/0/quantity", 2.0) << "quantity";
        QTest::newRow("quantity text") << with("/order_lines/0/quantity", "2") << "quantity";
        QTest::newRow("line unit missing") << lineWithout("unit") << "unit";
        QTest::newRow("line price text") << with("/order_lines/0/price", "30") << "price";
        QTest::newRow("adjust_price text") << with("/order_lines/0/adjust_price", "1") << "adjust_price";
        QTest::newRow("shelves map") << with("/order_lines/0/shelves", Json::object()) << "shelves";
        // An image that is an object must be complete. Leaving out url is an error, whereas an
        // element that is no object at all is skipped.
        QTest::newRow("image url missing")
            << with("/order_lines/0/order_images/0", Json::object({{"id", "a"}})) << "url";
        QTest::newRow("image sort_order real")
            << with("/order_lines/0/order_images/0/sort_order", 1.5) << "sort_order";
    }
    void refusesWrongKinds()
    {
        QFETCH(Json, order);
        QFETCH(QString, key);
        // Written out as try and catch because the key inside the exception has to be compared.
        // QFAIL marks the row as failed if reading gets through.
        try {
            Order::fromJson(order);
            QFAIL("the order was read");
        } catch (const JsonReadError &e) {
            // Only the innermost key is reported: a bad price in a line gives "price", without the
            // path that leads to it.
            QCOMPARE(QString::fromStdString(e.key()), key);
        }
    }

    void refusesNonObjects()
    {
        // The same error type is raised at all three levels, order, line and image, when the value
        // is not an object.
        QVERIFY_THROWS_EXCEPTION(JsonReadError, Order::fromJson(Json::array()));
        QVERIFY_THROWS_EXCEPTION(JsonReadError, OrderLine::fromJson(Json("x")));
        QVERIFY_THROWS_EXCEPTION(JsonReadError, OrderImage::fromJson(Json()));
    }
};

QTEST_GUILESS_MAIN(TestOrderRecords)
#include "test_order_records.moc"
