// Pricing of cart lines: money in cents and per-mille, card rates, count-card coverage, fixed
// prices, surcharges, the brand note and the member guide price.

#include "intake/cart_line.h"
#include "intake/pricing.h"
#include "pricing_fixture.h"
#include "testkit/json_keys.h"

#include <QFloat16>
#include <QTest>

#include <QRandomGenerator>

#include <cmath>
#include <cstdio>
#include <string>

// Cards, choices and expected surcharges travel through the tables as Json cells.
Q_DECLARE_METATYPE(Json)

namespace {

Json card(const char *json)
{
    return Json::parse(json);
}

// Turns an amount into whole cents for comparison. Rounding matters because a decimal such as
// 84.99 has no exact binary form, and cutting off the fraction could lose a cent. A value that is
// not a number throws.
long long cents(const Json &amount)
{
    return std::llround(amount.get<double>() * 100.0);
}

// The discount of 85 means that 85 per cent is paid.
const char *kStandardCard = R"({"type": "标准卡", "discount": 85})";
// Each use costs 10. The style 大衣 is covered only in the stuff 羊绒, while 衬衫 is covered in any
// stuff. The rate of 0.9 applies to products the card does not cover.
const char *kCountCard = R"({"type": "计次卡", "discount": 0.9, "cost_per_free_time": 10,
    "sys_card": {"allowed_styles": ["大衣::羊绒", "衬衫"]}})";

} // namespace

// Tests the small money and text functions first, then whole cart lines that combine them, and
// last the guide price check. When a line price fails, the earlier slots show whether rounding,
// the card rate or coverage is at fault.
class TestPricing : public QObject {
    Q_OBJECT

private:
    // Read by many slots and altered by none; firstProductOfAnIdWins changes a copy of the list.
    QList<PickerProduct> m_products = pricingProducts();
    CatalogAttributes m_catalog = pricingCatalog();

private slots:
    void roundMoneyCases_data()
    {
        QTest::addColumn<double>("amount");
        QTest::addColumn<double>("expected");
        QTest::newRow("negative tiny is zero") << -0.001 << 0.0;
        // Halves round away from zero, but the stored double decides what counts as a half. 2.675
        // is stored as 2.67499999..., so it goes down to 2.67, while 0.125 is stored exactly and
        // goes up to 0.13.
        QTest::newRow("2.675 lies below the half") << 2.675 << 2.67;
        QTest::newRow("0.125 is an exact half") << 0.125 << 0.13;
        QTest::newRow("-0.125 away from zero") << -0.125 << -0.13;
        QTest::newRow("1.005 lies below the half") << 1.005 << 1.0;
        QTest::newRow("sum of tenths") << (0.1 + 0.2) << 0.3;
        QTest::newRow("large") << 123456.785 << 123456.79;
    }
    void roundMoneyCases()
    {
        QFETCH(double, amount);
        QFETCH(double, expected);
        const double rounded = roundMoney(amount);
        QCOMPARE(rounded, expected);
        // QCOMPARE takes -0.0 and 0.0 as equal, so the sign bit is checked as well. -0.001 has to
        // give a plain zero, which would otherwise print with a minus sign.
        QVERIFY(!std::signbit(rounded) || expected < 0);
    }

    // Against rounding read off the exact decimal expansion of the double, over many values
    // with ties at the third decimal and exact binary halves.
    void roundMoneyMatchesExactExpansion()
    {
        // Works on printed digits instead of arithmetic. The integer part and two decimals become
        // a count of cents, and the third decimal decides the rounding. For 0.125 the digits give
        // 12, the third decimal is 5, so the result is 13 cents. For 2.675 the print starts 2.674,
        // so it stays at 267.
        auto reference = [](double v) {
            char buf[512];
            std::snprintf(buf, sizeof buf, "%.60f", std::fabs(v));
            std::string s(buf);
            const size_t dot = s.find('.');
            std::string digits = s.substr(0, dot) + s.substr(dot + 1, 2);
            long long n = std::stoll(digits);
            if (s[dot + 3] >= '5')
                ++n;
            const double r = static_cast<double>(n) / 100.0;
            // The sign was removed before printing and is put back here, except for zero, which
            // stays without a sign.
            return v < 0 && n != 0 ? -r : r;
        };
        // A fixed seed gives the same values on every run, so a failure can be repeated.
        QRandomGenerator rng(20240501);
        for (int i = 0; i < 200000; ++i) {
            const qint64 k = rng.bounded(-50000000, 50000000);
            // Five values for each k: thousandths, which often end in a 5; eighths, which hit
            // exact binary halves such as 0.375; a value slightly above a thousandth; the same
            // thousandth by multiplication, which can differ in the last bit; and thirds, which
            // never end.
            for (const double v : {k / 1000.0, k / 8.0, k / 1000.0 + 1e-9, k * 0.001, k / 3.0}) {
                // Compared exactly, without the tolerance of QCOMPARE. The message prints 17
                // significant digits, enough to identify a double uniquely.
                if (roundMoney(v) != reference(v))
                    QFAIL(qPrintable(QStringLiteral("%1: %2 against %3")
                                         .arg(v, 0, 'g', 17)
                                         .arg(roundMoney(v), 0, 'g', 17)
                                         .arg(reference(v), 0, 'g', 17)));
            }
        }
    }

    void discountedAmountCases_data()
    {
        QTest::addColumn<double>("unit");
        QTest::addColumn<int>("quantity");
        QTest::addColumn<double>("rate");
        QTest::addColumn<double>("expected");
        // In integers: 3333 cents x 3 x 850 per mille = 8499150, divided by 1000 is 8499.15, which
        // rounds to 8499 cents.
        QTest::newRow("worked example") << 33.33 << 3 << 0.85 << 84.99;
        QTest::newRow("whole") << 30.0 << 2 << 0.85 << 51.0;
        // Half a cent rounds up to a whole one, so a discount does not make this item free.
        QTest::newRow("half cent up") << 0.01 << 1 << 0.5 << 0.01;
        QTest::newRow("below half cent") << 19.99 << 1 << 0.88 << 17.59;
        // 10.004 becomes 1000 cents before it is multiplied. Rounding only at the end would give
        // 30.012 and so 30.01.
        QTest::newRow("unit rounded to cents first") << 10.004 << 3 << 1.0 << 30.0;
        // 0.8555 becomes 856 per mille, hence 85.6. The rate is rounded before it is applied.
        QTest::newRow("rate to per-mille") << 100.0 << 1 << 0.8555 << 85.6;
        QTest::newRow("full price") << 12.34 << 5 << 1.0 << 61.7;
        QTest::newRow("zero quantity") << 12.34 << 0 << 0.85 << 0.0;
        QTest::newRow("negative exact") << -1.0 << 1 << 0.85 << -0.85;
        // The result of -0.5 cents goes away from zero, the mirror image of the positive case.
        QTest::newRow("negative half cent") << -0.01 << 1 << 0.5 << -0.01;
    }
    void discountedAmountCases()
    {
        QFETCH(double, unit);
        QFETCH(int, quantity);
        QFETCH(double, rate);
        QFETCH(double, expected);
        QCOMPARE(discountedAmount(unit, quantity, rate), expected);
    }

    void cardRates_data()
    {
        QTest::addColumn<Json>("discount");
        QTest::addColumn<double>("rate");
        // One rate may be written on three scales: 85, 8.5 and 0.85 all give 0.85. 10 and 100 both
        // mean the full price. Zero, negative numbers, values above 100, null, flags and
        // unreadable text also give 1.0, so a bad value never makes goods cheaper.
        const std::pair<const char *, double> cases[] = {
            {"85", 0.85}, {"8.5", 0.85}, {"0.85", 0.85}, {R"("85")", 0.85}, {R"("8.5")", 0.85},
            {R"(" 0.85 ")", 0.85}, {"10", 1.0}, {"100", 1.0}, {"0", 1.0}, {"-3", 1.0},
            {"null", 1.0}, {R"("八五折")", 1.0}, {"150", 1.0}, {"1", 1.0}, {"9", 0.9},
            {"95", 0.95}, {"0.8555", 0.856}, {"true", 1.0},
        };
        for (const auto &[text, rate] : cases)
            QTest::newRow(text) << Json::parse(text) << rate;
    }
    void cardRates()
    {
        QFETCH(Json, discount);
        QFETCH(double, rate);
        QCOMPARE(cardDiscountRate(Json{{"discount", discount}}), rate);
    }

    void cardReadingsWithoutCard()
    {
        // A missing card and one without a discount both mean the full price, and using no count
        // card costs nothing.
        QCOMPARE(cardDiscountRate(Json()), 1.0);
        QCOMPARE(cardDiscountRate(Json::object()), 1.0);
        QCOMPARE(countCardUseCost(Json()), 0.0);
        QVERIFY(!isCountCard(Json()));
        QVERIFY(isCountCard(card(R"({"type": "计次卡"})")));
        QVERIFY(!isCountCard(card(R"({"type": "标准卡"})")));
    }

    void useCosts_data()
    {
        QTest::addColumn<Json>("card");
        QTest::addColumn<double>("cost");
        QTest::newRow("own key") << card(R"({"cost_per_free_time": 10})") << 10.0;
        QTest::newRow("text") << card(R"({"cost_per_free_time": "12.5"})") << 12.5;
        QTest::newRow("camel case") << card(R"({"costPerFreeTime": 8})") << 8.0;
        // A null counts as absent, so the next spelling is tried. The search runs from the card's
        // own keys to those of its sys_card.
        QTest::newRow("null falls through")
            << card(R"({"cost_per_free_time": null, "costPerFreeTime": 7})") << 7.0;
        QTest::newRow("card type")
            << card(R"({"sys_card": {"cost_per_free_time": 6.5}})") << 6.5;
        // The card's own cost wins over that of its type: 9, not 6.5.
        QTest::newRow("own key before card type")
            << card(R"({"cost_per_free_time": 9, "sys_card": {"cost_per_free_time": 6.5}})") << 9.0;
        // Negative and unreadable costs become 0, so a use can never add money to the customer's
        // side.
        QTest::newRow("negative") << card(R"({"cost_per_free_time": -4})") << 0.0;
        QTest::newRow("unreadable") << card(R"({"cost_per_free_time": "十"})") << 0.0;
        QTest::newRow("none") << card(R"({"type": "计次卡"})") << 0.0;
    }
    void useCosts()
    {
        QFETCH(Json, card);
        QFETCH(double, cost);
        QCOMPARE(countCardUseCost(card), cost);
    }

    void textsOfAttributes()
    {
        // Splits at the ASCII comma, the full-width comma and the 、 mark, trims each part and
        // drops empty ones. A repeated value keeps its first place and is not listed again.
        QCOMPARE(splitValues(QStringLiteral(" 红色、蓝色，红色,, 白色 ")),
                 (QStringList{"红色", "蓝色", "白色"}));
        QCOMPARE(splitValues(QString()), QStringList());
        QCOMPARE(splitValues(QStringLiteral("\u3000红色\u00A0、 蓝色\t，")),
                 (QStringList{"红色", "蓝色"}));
        // Values are trimmed of exactly the blanks that QString::trimmed removes.
        for (char16_t c = 1; c < 0xD800; ++c) {
            const QString padded = QString(QChar(c)) + QStringLiteral("值") + QString(QChar(c));
            // Separators are left out because they would be split away, whereas trimmed() keeps
            // them, so the two sides could not match.
            if (c == u',' || c == u'、' || c == u'，')
                continue;
            QCOMPARE(splitValues(padded), QStringList{padded.trimmed()});
        }

        // The old brand note is removed and the new one goes to the end. The other parts are
        // joined again with an ASCII comma, whatever separated them before.
        QCOMPARE(mergeBrandIntoRemark(QStringLiteral("易皱、品牌:A"), QStringLiteral("B")),
                 QStringLiteral("易皱,品牌:B"));
        // An empty brand removes the note and adds none.
        QCOMPARE(mergeBrandIntoRemark(QStringLiteral("易皱、品牌:A"), QString()),
                 QStringLiteral("易皱"));
        // Repeated remarks collapse into one, and the brand is trimmed before it is written.
        QCOMPARE(mergeBrandIntoRemark(QStringLiteral("易皱，品牌:A、易皱"), QStringLiteral(" B ")),
                 QStringLiteral("易皱,品牌:B"));
        QCOMPARE(mergeBrandIntoRemark(QString(), QStringLiteral("C")), QStringLiteral("品牌:C"));
    }

    void countCardCoverage_data()
    {
        QTest::addColumn<QString>("productId");
        QTest::addColumn<Json>("allowedStyles");
        QTest::addColumn<bool>("covered");
        // A rule with :: limits a style to one stuff; a rule without it covers the style in any
        // stuff.
        const Json rules = Json::parse(R"(["大衣::羊绒", "衬衫"])");
        QTest::newRow("style with allowed stuff") << "p2" << rules << true;
        QTest::newRow("style with other stuff") << "p3" << rules << false;
        QTest::newRow("whole style") << "p1" << rules << true;
        QTest::newRow("no style") << "p4" << rules << false;
        QTest::newRow("price 0.01") << "p5" << rules << false;
        // p6 is a shirt, which the rules allow, so being virtual is what excludes it.
        QTest::newRow("virtual") << "p6" << rules << false;
        // Without rules any stuff will do: p3, refused by the rules above, is covered here. A
        // style is still needed, as p4 shows in the next row.
        QTest::newRow("empty rules, styled") << "p3" << Json::array() << true;
        QTest::newRow("empty rules, no style") << "p4" << Json() << false;
    }
    void countCardCoverage()
    {
        QFETCH(QString, productId);
        QFETCH(Json, allowedStyles);
        QFETCH(bool, covered);
        // Each row uses an id from the fixture, so the search always finds a product and its
        // result can be dereferenced below.
        const auto product = std::find_if(m_products.begin(), m_products.end(),
                                          [&](const PickerProduct &p) { return p.id == productId; });
        QCOMPARE(countCardCovers(parseCountCardStyleRules(allowedStyles), *product), covered);
    }

    // Every price path, amounts to the cent.
    void cartLinePrices_data()
    {
        QTest::addColumn<Json>("card");
        QTest::addColumn<Json>("choice");
        QTest::addColumn<Json>("previous");
        QTest::addColumn<QString>("priceType");
        QTest::addColumn<double>("price");
        QTest::addColumn<double>("tagAmount");
        QTest::addColumn<double>("actualAmount");
        QTest::addColumn<double>("discount");
        QTest::addColumn<Json>("surcharges");

        // A null Json serves both as "no card" and as "no previous line".
        const Json none;
        auto choice = [](const char *json) { return Json::parse(json); };
        const Json red = Json::parse(R"([{"type": "颜色", "name": "红色", "price": 5}])");
        const Json empty = Json::array();

        // Two shirts cost 60, and 85 per cent of that is 51. The colour adds 5 once for the line,
        // not per piece and not discounted: the tag is 65, the customer pays 56, and the discount
        // is 9.
        QTest::newRow("standard, card 85, priced colour")
            << card(kStandardCard) << choice(R"({"id": "p1", "color": "红色"})")
            << Json{{"quantity", 2}} << "标准价" << 30.0 << 65.0 << 56.0 << 9.0 << red;
        for (const char *rate : {"8.5", "0.85", "\"85\""}) {
            QTest::addRow("standard, card rate %s", rate)
                << Json{{"type", "标准卡"}, {"discount", Json::parse(rate)}}
                << choice(R"({"id": "p1", "color": "红色"})") << Json{{"quantity", 2}}
                << "标准价" << 30.0 << 65.0 << 56.0 << 9.0 << red;
        }
        QTest::newRow("no card: full price")
            << none << choice(R"({"id": "p1"})") << none << "标准价" << 30.0 << 30.0 << 30.0
            << 0.0 << empty;
        // The surcharges are 5 + 2 + 3 + 4.5 = 14.5, so the tag is 44.5 and 25.5 + 14.5 = 40 is
        // paid. The second 红色 is not charged again, and values with no price or a price of 0 are
        // not listed.
        QTest::newRow("standard, all four attribute kinds")
            << card(kStandardCard)
            << choice(R"({"id": "p1", "color": "红色、蓝色，白色,红色", "details": "起球、破洞",
                          "parts": "腰带", "effects": "柔顺"})")
            << none << "标准价" << 30.0 << 44.5 << 40.0 << 4.5
            << Json::parse(R"([{"type": "颜色", "name": "红色", "price": 5},
                               {"type": "细节", "name": "起球", "price": 2},
                               {"type": "配饰", "name": "腰带", "price": 3},
                               {"type": "洗后效果", "name": "柔顺", "price": 4.5}])");
        // 红色 is given as a part here and costs 1, not the colour's 5. 金色 has a price of 9 but is
        // only a child of 花色, so it adds nothing.
        QTest::newRow("labels keep kinds apart; children not priced")
            << card(kStandardCard) << choice(R"({"id": "p1", "color": "金色", "parts": "红色"})")
            << none << "标准价" << 30.0 << 31.0 << 26.5 << 4.5
            << Json::parse(R"([{"type": "配饰", "name": "红色", "price": 1}])");
        // The id is the number 7 while the product's id is text, and they still match. The tag is
        // 99.99 and 84.99 is paid.
        QTest::newRow("worked example in cents")
            << card(kStandardCard) << choice(R"({"id": 7})") << Json{{"quantity", 3}}
            << "标准价" << 33.33 << 99.99 << 84.99 << 15.0 << empty;
        // The unit price is 29.996. The tag multiplies first, giving 89.988 and so 89.99, while
        // the paid amount rounds the unit to 30.00 first and gives 90.00. The discount can
        // therefore be slightly negative.
        QTest::newRow("unit rounded for the discount, not for the tag")
            << card(R"({"discount": 1})") << choice(R"({"id": "p1"})")
            << Json{{"quantity", 3}, {"adjust_price", -0.004}} << "标准价" << 30.0 << 89.99
            << 90.0 << -0.01 << empty;
        // The adjustment is added to the unit price before the card rate: 32.5 x 0.8 = 26.
        QTest::newRow("standard, positive adjustment")
            << card(R"({"discount": 0.8})") << choice(R"({"id": "p1"})")
            << Json{{"adjust_price", 2.5}} << "标准价" << 32.5 << 32.5 << 26.0 << 6.5 << empty;
        QTest::newRow("fine wash uses adv_price")
            << card(kStandardCard) << choice(R"({"id": "p1"})")
            << Json{{"is_adv_wash", true}} << "标准价" << 45.0 << 45.0 << 38.25 << 6.75 << empty;
        QTest::newRow("fine wash flag must be boolean")
            << card(kStandardCard) << choice(R"({"id": "p1"})")
            << Json{{"is_adv_wash", "true"}} << "标准价" << 30.0 << 30.0 << 25.5 << 4.5 << empty;
        // Two uses at 10 make 20. The priced colour is waived, so the tag stays at 60 and the list
        // of surcharges is empty.
        QTest::newRow("count card, covered")
            << card(kCountCard) << choice(R"({"id": "p1", "color": "红色"})")
            << Json{{"quantity", 2}} << "计次抵扣" << 30.0 << 60.0 << 20.0 << 40.0 << empty;
        QTest::newRow("count card, covered stuff")
            << card(kCountCard) << choice(R"({"id": "p2"})") << none << "计次抵扣" << 80.0
            << 80.0 << 10.0 << 70.0 << empty;
        // The tag follows the fine wash price of 120, but the customer still pays one use.
        QTest::newRow("count card, fine wash still covered by standard price")
            << card(kCountCard) << choice(R"({"id": "p2"})") << Json{{"is_adv_wash", true}}
            << "计次抵扣" << 120.0 << 120.0 << 10.0 << 110.0 << empty;
        // p3 has the right style in the wrong stuff, so the count card acts as a plain discount
        // card: 60 x 0.9 = 54, plus 5 for the colour, is 59.
        QTest::newRow("count card, style not allowed: card rate")
            << card(kCountCard) << choice(R"({"id": "p3", "color": "红色"})") << none
            << "标准价" << 60.0 << 65.0 << 59.0 << 6.0 << red;
        QTest::newRow("count card, price 0.01: card rate")
            << card(kCountCard) << choice(R"({"id": "p5"})") << none << "标准价" << 0.01
            << 0.01 << 0.01 << 0.0 << empty;
        QTest::newRow("count card, virtual: card rate")
            << card(kCountCard) << choice(R"({"id": "p6"})") << none << "标准价" << 30.0
            << 30.0 << 27.0 << 3.0 << empty;
        // The cost comes as text from the card type: 7.5 x 3 = 22.5. This card has no style rules,
        // so a product with a style is covered.
        QTest::newRow("count card cost from card type")
            << card(R"({"type": "计次卡", "sys_card": {"cost_per_free_time": "7.5"}})")
            << choice(R"({"id": "p1"})") << Json{{"quantity", 3}} << "计次抵扣" << 30.0 << 90.0
            << 22.5 << 67.5 << empty;
        // The card's type decides, not the presence of a cost per use.
        QTest::newRow("stored-value card never counts uses")
            << card(R"({"type": "标准卡", "discount": 1, "cost_per_free_time": 10})")
            << choice(R"({"id": "p1"})") << none << "标准价" << 30.0 << 30.0 << 30.0 << 0.0
            << empty;
        // 30 - 5 = 25 per piece, three pieces 75. Neither the rate of 0.85 nor the colour's 5 is
        // applied.
        QTest::newRow("fixed price: no rate, no surcharges")
            << card(kStandardCard) << choice(R"({"id": "p1", "color": "红色"})")
            << Json{{"quantity", 3}, {"adjust_price", -5}, {"is_fixed_price", true}}
            << "一口价" << 25.0 << 75.0 << 75.0 << 0.0 << empty;
        // The count card would cover this shirt for 10, but the fixed price is looked at first and
        // 30 is paid.
        QTest::newRow("fixed price wins over a count card")
            << card(kCountCard) << choice(R"({"id": "p1"})")
            << Json{{"is_fixed_price", true}} << "一口价" << 30.0 << 30.0 << 30.0 << 0.0 << empty;
    }
    void cartLinePrices()
    {
        QFETCH(Json, card);
        QFETCH(Json, choice);
        QFETCH(Json, previous);
        const CartPricer pricer(card, m_products, &m_catalog);
        const auto line = pricer.buildCartLine(choice, previous);
        // Ends the row if no line was built; reading through an empty optional would be undefined.
        QVERIFY(line.has_value());
        const Json &l = *line;
        QTEST(QString::fromStdString(l["priceType"].get<std::string>()), "priceType");
        QFETCH(double, price);
        QFETCH(double, tagAmount);
        QFETCH(double, actualAmount);
        QFETCH(double, discount);
        // Both sides are rounded to whole cents, so tiny binary differences don't fail a row but a
        // difference of one cent does.
        QCOMPARE(cents(l["price"]), std::llround(price * 100));
        QCOMPARE(cents(l["tagAmount"]), std::llround(tagAmount * 100));
        QCOMPARE(cents(l["actualAmount"]), std::llround(actualAmount * 100));
        QCOMPARE(cents(l["discount"]), std::llround(discount * 100));
        QFETCH(Json, surcharges);
        QCOMPARE(l["surcharges"], surcharges);
        const QString type = QString::fromStdString(l["priceType"].get<std::string>());
        // Both flags must agree with the price type, and at most one of them is true.
        QCOMPARE(l["is_fixed_price"].get<bool>(), type == QStringLiteral("一口价"));
        QCOMPARE(l["is_free_times"].get<bool>(), type == QStringLiteral("计次抵扣"));
        // Whole amounts such as 30 must still be held as reals so that they are written as 30.0.
        // Only the quantity is an integer.
        for (const char *amount : {"base_price", "adjust_price", "price", "tagAmount", "discount",
                                   "actualAmount"})
            QVERIFY2(l[amount].is_number_float(), amount);
        QVERIFY(l["quantity"].is_number_integer());
    }

    void cartLineKeysAndTexts()
    {
        const CartPricer pricer(card(kStandardCard), m_products, &m_catalog);
        const Json choice = Json::parse(
            R"({"id": "p1", "color": "红色", "details": "起球", "photo_local_path": "/w/1.jpg"})");
        const Json line = *pricer.buildCartLine(choice, Json{{"is_adv_wash", true}, {"remark", "易皱"}});
        // The order of the keys is part of the result, so a new key must be entered here at its
        // place.
        QCOMPARE(jsonKeys(line),
                 (std::vector<std::string>{"id", "name", "photo_local_path", "is_adv_wash",
                                           "base_price", "adjust_price", "price", "unit",
                                           "priceType", "is_free_times", "is_fixed_price",
                                           "quantity", "color", "details", "parts", "effects",
                                           "tagAmount", "discount", "actualAmount", "surcharges",
                                           "remark"}));
        // A fine wash is marked by a suffix on the product name.
        QCOMPARE(line["name"], Json("衬衫-精洗"));
        QCOMPARE(line["unit"], Json("件"));
        QCOMPARE(line["parts"], Json(""));
        QCOMPARE(line["remark"], Json("易皱"));
        QCOMPARE(line["quantity"], Json(1));

        // Without a photo the key is left out; a photo of the previous line is kept.
        const Json bare = *pricer.buildCartLine(Json{{"id", "p1"}});
        QVERIFY(!bare.contains("photo_local_path"));
        // The full line above has 21 keys; only the photo is missing here.
        QCOMPARE(bare.size(), size_t(20));
        const Json kept = *pricer.buildCartLine(Json{{"id", "p1"}}, Json{{"photo_local_path", "/w/2.jpg"}});
        QCOMPARE(kept["photo_local_path"], Json("/w/2.jpg"));
        // An empty photo path in the choice clears the earlier photo, while leaving the key out
        // keeps it.
        const Json empty = *pricer.buildCartLine(Json{{"id", "p1"}, {"photo_local_path", ""}},
                                                 Json{{"photo_local_path", "/w/2.jpg"}});
        QVERIFY(!empty.contains("photo_local_path"));
    }

    void fineWashWithoutAdvPrice()
    {
        const CartPricer pricer(card(kStandardCard), m_products, &m_catalog);
        const Json line = *pricer.buildCartLine(Json{{"id", "p3"}}, Json{{"is_adv_wash", true}});
        // p3 has a fine wash price of 0, and that 0 is used as it is; the standard price of 60
        // does not step in.
        QCOMPARE(line["base_price"], Json(0.0));
        QCOMPARE(line["name"], Json("棉大衣-精洗"));
        QCOMPARE(line["actualAmount"], Json(0.0));
    }

    void quantityFromPrevious_data()
    {
        QTest::addColumn<Json>("quantity");
        QTest::addColumn<long long>("expected");
        QTest::newRow("integer") << Json(3) << 3LL;
        QTest::newRow("text") << Json("4") << 4LL;
        // A real is refused even if it is whole, while the text "4" is read. What can't be read
        // becomes 1, so a line never ends up without a quantity.
        QTest::newRow("real refused") << Json(2.0) << 1LL;
        QTest::newRow("junk") << Json("两件") << 1LL;
        QTest::newRow("null") << Json() << 1LL;
    }
    void quantityFromPrevious()
    {
        QFETCH(Json, quantity);
        QFETCH(long long, expected);
        const CartPricer pricer(Json(), m_products, &m_catalog);
        const Json line = *pricer.buildCartLine(Json{{"id", "p1"}}, Json{{"quantity", quantity}});
        QCOMPARE(line["quantity"].get<long long>(), expected);
        // p1 costs 30.00, or 3000 cents, and there is no card, so the amount is a plain multiple.
        QCOMPARE(cents(line["actualAmount"]), 3000 * expected);
    }

    void brandNoteInRemark()
    {
        const CartPricer pricer(Json(), m_products, &m_catalog);
        // Mixed separators and a repeated entry show whether the remark was rebuilt or left alone.
        const Json previous{{"remark", "易皱，品牌:A、易皱"}};
        QCOMPARE((*pricer.buildCartLine(Json{{"id", "p1"}, {"brand", "B"}}, previous))["remark"],
                 Json("易皱,品牌:B"));
        // A brand that is present but empty, or null, removes the old note and tidies the rest of
        // the remark. That differs from a choice without the key.
        QCOMPARE((*pricer.buildCartLine(Json{{"id", "p1"}, {"brand", ""}}, previous))["remark"],
                 Json("易皱"));
        QCOMPARE((*pricer.buildCartLine(Json{{"id", "p1"}, {"brand", nullptr}}, previous))["remark"],
                 Json("易皱"));
        // Without the key the remark stays as it was written.
        QCOMPARE((*pricer.buildCartLine(Json{{"id", "p1"}}, previous))["remark"],
                 Json("易皱，品牌:A、易皱"));
    }

    void productOrCatalogueMissing()
    {
        const QList<PickerProduct> noProducts;
        QVERIFY(!CartPricer(card(kStandardCard), noProducts, &m_catalog)
                     .buildCartLine(Json{{"id", "p1"}})
                     .has_value());
        const CartPricer pricer(card(kStandardCard), m_products, &m_catalog);
        // An id that isn't in the list gives no line, and so does a choice with no id; neither
        // throws.
        QVERIFY(!pricer.buildCartLine(Json{{"id", "nope"}}).has_value());
        QVERIFY(!pricer.buildCartLine(Json{{"color", "红色"}}).has_value());

        // With no catalogue the colour costs nothing, but the card rate still applies: 30 x 0.85 =
        // 25.5.
        const CartPricer noCatalog(card(kStandardCard), m_products, nullptr);
        const Json line = *noCatalog.buildCartLine(Json{{"id", "p1"}, {"color", "红色"}});
        QCOMPARE(line["surcharges"], Json::array());
        QCOMPARE(line["actualAmount"], Json(25.5));
        QCOMPARE(noCatalog.attributeSurcharges(Json{{"color", "红色"}}), Json::array());
    }

    void firstProductOfAnIdWins()
    {
        QList<PickerProduct> products = m_products;
        // A second p1 with another name and price goes to the end, so the name shows which of the
        // two was found. The product put in front moves all the others by one place.
        products.append(pricingProduct("p1", "衬衫（新）", 99, 0, QStringLiteral("衬衫")));
        products.prepend(pricingProduct("p9", "领带", 12, 0, QStringLiteral("配件")));
        const CartPricer pricer(Json(), products, &m_catalog);
        QCOMPARE((*pricer.buildCartLine(Json{{"id", "p1"}}))["name"], Json("衬衫"));
        QCOMPARE((*pricer.buildCartLine(Json{{"id", "p9"}}))["price"], Json(12.0));
    }

    void guidePrice_data()
    {
        QTest::addColumn<bool>("forbid");
        QTest::addColumn<bool>("fixed");
        QTest::addColumn<double>("final");
        QTest::addColumn<bool>("freeTimes");
        QTest::addColumn<QString>("refusal");
        const QString none;
        // The guide price is 30 x 0.8 = 24.00. A standard price is discounted before it is
        // compared: 29.99 x 0.8 gives 23.99, which is a cent too low.
        QTest::newRow("standard below guide") << true << false << 29.99 << false
            << "价格过低！「衬衫」 最终单价 23.99 低于会员指导价 24.00";
        QTest::newRow("standard at base") << true << false << 30.0 << false << none;
        QTest::newRow("standard above base") << true << false << 35.0 << false << none;
        // A fixed price is compared as it stands, since no discount follows. Exactly 24.00 passes
        // and 23.99 does not.
        QTest::newRow("fixed at guide") << true << true << 24.0 << false << none;
        QTest::newRow("fixed below guide") << true << true << 23.99 << false
            << "价格过低！「衬衫」 最终单价 23.99 低于会员指导价 24.00";
        // A line paid by a counted use passes at any price.
        QTest::newRow("free times pass") << true << false << 1.0 << true << none;
        QTest::newRow("flag off") << false << false << 1.0 << false << none;
        QTest::newRow("flag off, fixed") << false << true << 1.0 << false << none;
    }
    void guidePrice()
    {
        QFETCH(bool, forbid);
        QFETCH(bool, fixed);
        QFETCH(double, final);
        QFETCH(bool, freeTimes);
        QFETCH(QString, refusal);
        const Json rate80 = card(R"({"discount": 0.8})");
        const QString label = QStringLiteral("「衬衫」");
        QStringList toasts;
        const bool refused = checkGuidePrice(rate80, forbid, 30, fixed, label, final, freeTimes,
                                             [&](const QString &t) { toasts.append(t); });
        // True means refused, and a refusal shows its message exactly once; a price that passes
        // shows none.
        QCOMPARE(refused, !refusal.isEmpty());
        QCOMPARE(toasts, refusal.isEmpty() ? QStringList() : QStringList{refusal});
        QCOMPARE(guidePriceRefusal(rate80, forbid, 30, fixed, label, final, freeTimes)
                     .value_or(QString()),
                 refusal);

        Shop shop;
        shop.forbidBelowGuide = forbid;
        // The shop supplies the flag here. No toast receiver is given, and the answer must be the
        // same without one.
        QCOMPARE(checkGuidePrice(rate80, &shop, 30, fixed, label, final, freeTimes, {}),
                 !refusal.isEmpty());
        // Without a shop there is no rule to apply, so nothing is refused, whatever the price.
        QVERIFY(!checkGuidePrice(rate80, nullptr, 30, fixed, label, final, freeTimes, {}));
    }
};

QTEST_GUILESS_MAIN(TestPricing)
#include "test_pricing.moc"
