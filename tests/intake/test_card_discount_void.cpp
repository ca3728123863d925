// The card discount does not hold when the shop says so and the card cannot pay the discounted
// cart: the lines then show and post at their list amount.

#include "intake/card_discount_void.h"

#include <QFloat16>
#include <QTest>

// Makes Json known to Qt's meta-type system, through which addColumn<Json> and QFETCH(Json, ...)
// store and fetch table cells.
Q_DECLARE_METATYPE(Json)

namespace {

// The paid amount is derived from the other two: line(100, 15) pays 85.
Json line(double tag, double discount, const char *extra = "{}")
{
    Json l = Json::parse(R"({"id": "p1", "priceType": "标准价", "is_free_times": false,
                             "is_fixed_price": false, "quantity": 1})");
    l["tagAmount"] = tag;
    l["discount"] = discount;
    l["actualAmount"] = tag - discount;
    l["surcharges"] = Json::array();
    l["remark"] = "";
    // Merged last, so extra can replace any key set above, such as priceType.
    l.update(Json::parse(extra));
    return l;
}

CartLines twoLines()
{
    // Together the lines pay 85 + 42.5 = 127.5, the total that the balances in voidRule_data are
    // placed around.
    return {line(100, 15), line(50, 7.5)};
}

const Json kVoidOn = Json{{"discount_card_debt_invalid", true}};

Json card(const char *json)
{
    return Json::parse(json);
}

bool atFullPrice(const CartLines &lines)
{
    // Json compares numbers by value, so an integer 0 would equal 0.0 here. An empty cart passes,
    // which is why callers check the size first.
    for (const Json &l : lines) {
        if (l["discount"] != Json(0.0) || l["actualAmount"] != l["tagAmount"])
            return false;
    }
    return true;
}

} // namespace

// Qt Test runs each private slot. A slot named with the suffix _data fills a table, and the slot
// without the suffix then runs once for each row.
class TestCardDiscountVoid : public QObject {
    Q_OBJECT

private slots:
    void voidRule_data()
    {
        QTest::addColumn<Json>("card");
        QTest::addColumn<Json>("settings");
        QTest::addColumn<bool>("voided");
        // 60 + 10 = 70 is well short of 127.5, so in the rows that use this card only the settings
        // decide.
        const Json low = card(R"({"discount": 0.85, "funds": 60, "bonus_funds": 10})");
        QTest::newRow("low balance, setting on") << low << kVoidOn << true;
        QTest::newRow("setting absent") << low << Json::object() << false;
        QTest::newRow("no settings") << low << Json() << false;
        QTest::newRow("setting false") << low << Json{{"discount_card_debt_invalid", false}} << false;
        QTest::newRow("setting as text") << low << Json{{"discount_card_debt_invalid", "true"}} << false;
        QTest::newRow("setting as 1") << low << Json{{"discount_card_debt_invalid", 1}} << false;
        QTest::newRow("no card") << Json() << kVoidOn << false;
        // 117.5 + 10 is exactly 127.5: a balance equal to the total is enough.
        QTest::newRow("funds equal the total")
            << card(R"({"discount": 0.85, "funds": 117.5, "bonus_funds": 10})") << kVoidOn << false;
        // The shortfall is 0.004, which is less than half a cent and does not count; 0.01 in the
        // next row does.
        QTest::newRow("short by less than half a cent")
            << card(R"({"discount": 0.85, "funds": 127.496})") << kVoidOn << false;
        QTest::newRow("short by a cent")
            << card(R"({"discount": 0.85, "funds": 127.49})") << kVoidOn << true;
        QTest::newRow("gift funds of older cards")
            << card(R"({"discount": 0.85, "funds": 60, "gift_funds": 70})") << kVoidOn << false;
        // A bonus_funds key that is present wins even at 0. Were gift_funds added, 130 would cover
        // the cart and the row would not be voided.
        QTest::newRow("bonus funds before gift funds")
            << card(R"({"discount": 0.85, "funds": 60, "bonus_funds": 0, "gift_funds": 70})")
            << kVoidOn << true;
        // Added as it stands, -100 would leave 27.5 and void the discount. Counted as 0 it leaves
        // 127.5, which is enough.
        QTest::newRow("negative bonus counts 0")
            << card(R"({"discount": 0.85, "funds": 127.5, "bonus_funds": -100})") << kVoidOn << false;
        QTest::newRow("negative funds count 0")
            << card(R"({"discount": 0.85, "funds": -50, "bonus_funds": 127.5})") << kVoidOn << false;
        // Funds are 0, so only the discount value can prevent the void here. It must lie between 0
        // and 1; 85 and 8.5 are not converted to a rate by this rule.
        for (const char *discount : {"1", "0", "85", "8.5", "null", "-0.5"}) {
            QTest::addRow("discount %s never voided", discount)
                << Json{{"discount", Json::parse(discount)}, {"funds", 0}} << kVoidOn << false;
        }
        QTest::newRow("discount as numeric text")
            << card(R"({"discount": "0.85", "funds": 0})") << kVoidOn << true;
    }
    void voidRule()
    {
        QFETCH(Json, card);
        QFETCH(Json, settings);
        QFETCH(bool, voided);
        const CartLines cart = twoLines();
        const CartLines out = linesForCard(cart, card, settings);
        QCOMPARE(out.size(), cart.size());
        if (voided) {
            QVERIFY(atFullPrice(out));
            QCOMPARE(out[0]["actualAmount"], Json(100.0));
            QCOMPARE(out[1]["actualAmount"], Json(50.0));
        } else {
            // Without a void the lines come back exactly as they went in.
            QCOMPARE(out, cart);
        }
        // The yes/no rule gets the total as a number and must agree with the lines, which add up
        // to the same 127.5.
        QCOMPARE(discountVoidOnLowBalance(card, 127.5, settings), voided);

        // Read from the current shop's settings; no shop, no void.
        Shop shop;
        // Null settings are not assigned, so the shop keeps its default settings, and the outcome
        // must be the same as with null.
        if (settings.is_object())
            shop.shopSettings = settings;
        QCOMPARE(linesForCard(cart, card, &shop), out);
        QCOMPARE(linesForCard(cart, card, static_cast<const Shop *>(nullptr)), cart);
    }

    void fullPriceKeepsOtherKeysAndSpecialLines()
    {
        CartLines cart = twoLines();
        // This line has tag 30, discount 30 and pays 0. Setting it to its list amount would charge
        // for a wash already covered by a counted use, so it must stay as it is.
        cart.push_back(line(30, 30, R"({"priceType": "计次抵扣", "is_free_times": true})"));
        cart.push_back(line(25, 0, R"({"priceType": "一口价", "is_fixed_price": true})"));
        const Json poor = card(R"({"discount": 0.85, "funds": 0})");
        const CartLines out = linesForCard(cart, poor, kVoidOn);
        QCOMPARE(out.size(), size_t(4));
        QCOMPARE(out[2], cart[2]);
        QCOMPARE(out[3], cart[3]);

        // Only the two amounts change; the key order and the unit price stay.
        Json expected = cart[0];
        expected["discount"] = 0.0;
        expected["actualAmount"] = 100.0;
        QCOMPARE(out[0], expected);
        // Equality takes 100 and 100.0 as the same number; the written text tells them apart.
        QCOMPARE(out[0].dump(), expected.dump());

        // An integer list amount comes out as a real.
        Json integral = line(0, 0);
        integral["tagAmount"] = 40;
        const Json full = fullPriceLine(integral);
        // The value check alone would also pass for an integer 40, so the kind is checked
        // separately.
        QVERIFY(full["actualAmount"].is_number_float());
        QCOMPARE(full["actualAmount"], Json(40.0));
        // A line without a list amount counts as 0 instead of failing.
        Json noTag = line(0, 0);
        noTag.erase("tagAmount");
        QCOMPARE(fullPriceLine(noTag)["actualAmount"], Json(0.0));
    }

    void emptyCart()
    {
        QVERIFY(linesForCard({}, card(R"({"discount": 0.85, "funds": 0})"), kVoidOn).empty());
    }

    void funds_data()
    {
        QTest::addColumn<Json>("card");
        QTest::addColumn<double>("funds");
        QTest::newRow("both") << card(R"({"funds": 60, "bonus_funds": 10.25})") << 70.25;
        // 1.1 + 2.2 is not exactly 3.3 in binary; QCOMPARE allows doubles a tiny relative
        // difference. Rows that expect 0 get no such margin, because the margin scales with the
        // values.
        QTest::newRow("gift") << card(R"({"funds": 1.1, "gift_funds": 2.2})") << 3.3;
        QTest::newRow("none") << Json::object() << 0.0;
        QTest::newRow("negatives") << card(R"({"funds": -1, "bonus_funds": -2})") << 0.0;
        QTest::newRow("numeric texts") << card(R"({"funds": "12.5", "bonus_funds": "x"})") << 12.5;
    }
    void funds()
    {
        QFETCH(Json, card);
        QFETCH(double, funds);
        QCOMPARE(cardFunds(card), funds);
    }
};

// Runs under QCoreApplication, so no display is needed. The .moc include that follows supplies the
// meta-object code for a Q_OBJECT class declared in a .cpp file.
QTEST_GUILESS_MAIN(TestCardDiscountVoid)
#include "test_card_discount_void.moc"
