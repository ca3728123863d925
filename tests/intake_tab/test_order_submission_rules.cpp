// The rules of an order submission without a window: the amounts and the card deduction, the
// count-card check, the order items and body, the refusal texts, the photos of the new lines and
// what the payment page is handed.

#include "intake/card_discount_void.h"
#include "intake_tab/order_submission_body.h"
#include "server/session_models.h"
#include "testkit/json_keys.h"

#include <QTest>

namespace {

// Builds a cart line with an actualAmount of tag minus discount: line(100, 15) holds 85. The extra
// keys are merged last and replace defaults, but actualAmount is not worked out again, so an extra
// that changes tagAmount or discount must bring its own actualAmount.
Json line(double tag, double discount, Json extra = Json::object())
{
    Json l{{"id", "P1"}, {"name", "衬衫"}, {"quantity", 1}, {"tagAmount", tag}, {"discount", discount},
           {"actualAmount", tag - discount}};
    for (auto it = extra.begin(); it != extra.end(); ++it)
        l[it.key()] = it.value();
    return l;
}

// A standard card with defaults that the given fields replace or extend. It holds no funds and no
// free_times unless the row adds them, so a row shows everything its balance is made of.
Json card(Json fields)
{
    // number and card_number differ on purpose for the checks: the order body has to send "N-1",
    // while the payment page has to receive "CN-1". Making them equal would hide a mix-up.
    Json c{{"id", "c1"}, {"number", "N-1"}, {"card_number", "CN-1"}, {"type", "标准卡"}, {"discount", 0.85}};
    for (auto it = fields.begin(); it != fields.end(); ++it)
        c[it.key()] = it.value();
    return c;
}

} // namespace

// Json needs a Qt metatype so that addColumn and QFETCH can carry it through the data tables.
Q_DECLARE_METATYPE(Json)

class TestOrderSubmissionRules : public QObject {
    Q_OBJECT
private slots:
    // Every row is played against the same cart of 100 less 15 and 50 less 7.5. The tags sum to
    // 150 and the discounts to 22.5, so payable is 127.5 with the discounts and 150 without them.
    void amounts_data()
    {
        QTest::addColumn<Json>("card");
        QTest::addColumn<bool>("voidOnLowBalance");
        QTest::addColumn<double>("payable");
        QTest::addColumn<double>("balance");
        QTest::addColumn<double>("deduction");
        QTest::addColumn<double>("cash");
        // A balance of 60 + 10 = 70 covers neither 127.5 nor 150. The next two rows therefore
        // differ only in the shop setting: 150 - 70 leaves 80 in cash, 127.5 - 70 leaves 57.5.
        const Json low = card({{"funds", 60}, {"bonus_funds", 10}});
        QTest::newRow("discount void on low balance: full price") << low << true << 150.0 << 70.0 << 70.0 << 80.0;
        QTest::newRow("discount kept") << low << false << 127.5 << 70.0 << 70.0 << 57.5;
        // The deduction stops at the payable amount: of the 510 on the card only 127.5 is taken,
        // and the cash part is 0 rather than negative.
        QTest::newRow("card pays all") << card({{"funds", 500}, {"gift_funds", 10}}) << false << 127.5 << 510.0 << 127.5 << 0.0;
        // Funds written as text count as a number: "20" and 5 make 25, which leaves 102.5 in cash.
        QTest::newRow("gift funds when bonus absent") << card({{"funds", "20"}, {"gift_funds", 5}}) << false << 127.5 << 25.0 << 25.0 << 102.5;
        // A card in debt deducts its debt: the cash part pays the order and the debt.
        QTest::newRow("negative balance") << card({{"funds", -20}, {"bonus_funds", 10}}) << false << 127.5 << -10.0 << -10.0 << 137.5;
        // The two funds are added before the sign matters: -20 + 30 gives a usable 10, so this
        // card pays like any other with a small balance.
        QTest::newRow("negative funds, positive sum") << card({{"funds", -20}, {"bonus_funds", 30}}) << false << 127.5 << 10.0 << 10.0 << 117.5;
        QTest::newRow("no card") << Json() << false << 127.5 << 0.0 << 0.0 << 127.5;
    }

    // Runs the steps of a submission in order: the lines are adjusted for the card, the amounts
    // come from the adjusted lines, and the body is built from both.
    void amounts()
    {
        QFETCH(Json, card);
        QFETCH(bool, voidOnLowBalance);
        QFETCH(double, payable);
        QFETCH(double, balance);
        QFETCH(double, deduction);
        QFETCH(double, cash);
        const CartLines cart{line(100, 15), line(50, 7.5)};
        // The setting is left out, not set to false, when the row keeps the discount, so this also
        // covers a shop that never stored the key.
        const Json settings = voidOnLowBalance ? Json{{"discount_card_debt_invalid", true}} : Json::object();
        // The adjusted lines, not the cart, go into the sums and the body. Mixing the two would
        // send items that add up to 127.5 beside amounts based on 150.
        const CartLines lines = linesForCard(cart, card, settings);
        const OrderAmounts a = orderAmounts(lines, card);
        QCOMPARE(a.payable, payable);
        QCOMPARE(a.cardBalance, balance);
        QCOMPARE(a.cardDeduction, deduction);
        QCOMPARE(a.cashPart, cash);

        const Json body = orderBody(card, lines, a, false);
        // Comparing as Json is exact, unlike the fuzzy comparison QCOMPARE makes for two doubles
        // above. The rows use halves and whole numbers, which a double holds without rounding.
        QCOMPARE(body.at("card_deduction"), Json(deduction));
        QCOMPARE(body.at("total_amount_paid"), Json(cash));
        // Without a card the key stays in the body with a null value.
        QCOMPARE(body.at("card_number"), card.is_object() ? Json("N-1") : Json(nullptr));
        // The void has to show in the items too: the first line loses its discount of 15, and its
        // paid amount rises from 85 to the full 100.
        if (voidOnLowBalance) {
            QCOMPARE(body.at("items")[0].at("discount"), Json(0.0));
            QCOMPARE(body.at("items")[0].at("amount_paid"), Json(100.0));
        }
    }

    // The cart of the test needs 3 uses. An empty refusal in a row means that the card may be
    // used.
    void countCardUses_data()
    {
        QTest::addColumn<Json>("card");
        QTest::addColumn<QString>("refusal");
        QTest::newRow("too few uses") << card({{"type", "计次卡"}, {"free_times", 2}})
                                      << QStringLiteral("卡内剩余次数不足（剩余 2 次，需扣除 3 次）");
        QTest::newRow("enough uses") << card({{"type", "计次卡"}, {"free_times", 3}}) << QString();
        // The remaining uses are not rounded: 2.5 is below 3 and appears as 2.5 in the text.
        QTest::newRow("uses as the card writes them") << card({{"type", "计次卡"}, {"free_times", 2.5}})
                                                      << QStringLiteral("卡内剩余次数不足（剩余 2.5 次，需扣除 3 次）");
        QTest::newRow("no uses left") << card({{"type", "计次卡"}}) << QStringLiteral("卡内剩余次数不足（剩余 0 次，需扣除 3 次）");
        // The card keeps its default type here, so its zero free_times is not held against the
        // order.
        QTest::newRow("not a count card") << card({{"free_times", 0}}) << QString();
    }

    void countCardUses()
    {
        QFETCH(Json, card);
        QFETCH(QString, refusal);
        // Only the line marked is_free_times uses up the card. Its quantity of 3 counts, the 4
        // pieces of the ordinary line do not, so the result is 3 and not 7.
        const CartLines cart{line(0, 0, {{"is_free_times", true}, {"quantity", 3}}), line(20, 0, {{"quantity", 4}})};
        const OrderAmounts a = orderAmounts(cart, card);
        QCOMPARE(a.countUses, 3);
        QCOMPARE(countUsesRefusal(card, a).value_or(QString()), refusal);
    }

    // Each form of input ends as one text joined by the full-width comma, with entries trimmed and
    // empty ones dropped.
    void multiValues_data()
    {
        QTest::addColumn<Json>("value");
        QTest::addColumn<QString>("text");
        QTest::newRow("list") << Json::array({"领口", " 袖口 ", ""}) << QStringLiteral("领口，袖口");
        // Three different separators are accepted in one text, and the one at the end adds no
        // empty entry.
        QTest::newRow("text with three separators") << Json("去渍、熨烫,防缩，") << QStringLiteral("去渍，熨烫，防缩");
        QTest::newRow("null") << Json() << QString();
        QTest::newRow("number") << Json(5) << QStringLiteral("5");
        QTest::newRow("list of numbers") << Json::array({1, 2}) << QStringLiteral("1，2");
    }

    void multiValues()
    {
        QFETCH(Json, value);
        QFETCH(QString, text);
        QCOMPARE(normaliseMultiValue(value), text);
    }

    void orderItemKeyByKey()
    {
        // The tag amount of 36 is the price of 30 plus the adjustment of 6. photo_local_path and
        // brand are there to prove that they stay out of the order item.
        const Json full = line(36, 5.4, {{"price", 30}, {"base_price", 30}, {"adjust_price", 6}, {"color", "白"},
                                         {"details", "纽扣缺失"}, {"parts", Json::array({"领口", "袖口"})},
                                         {"effects", "去渍、熨烫"}, {"remark", "品牌:Qiv"}, {"unit", "件"},
                                         {"is_free_times", false}, {"is_fixed_price", true}, {"is_adv_wash", true},
                                         {"surcharges", Json::array({{{"type", "color"}, {"name", "白"}, {"price", 6}}})},
                                         {"photo_local_path", "/tmp/p.jpg"}, {"brand", "Qiv"}});
        const Json item = orderItemJson(full);
        // Compared as a vector, so the order of the keys counts as well as their presence.
        QCOMPARE(jsonKeys(item), (std::vector<std::string>{"product_id", "product_name", "price", "base_price",
                                                           "adjust_price", "discount", "amount_paid", "quantity", "color",
                                                           "details", "parts", "effects", "remark", "unit",
                                                           "total_price", "is_free_times", "is_fixed_price",
                                                           "is_adv_wash", "surcharges", "status"}));
        // The line's id, name, tagAmount and actualAmount arrive as product_id, product_name,
        // total_price and amount_paid; status is added. The paid amount is written as 36 - 5.4,
        // the same subtraction as in line(), because a literal could differ in the last bit.
        QCOMPARE(item, (Json{{"product_id", "P1"}, {"product_name", "衬衫"}, {"price", 30}, {"base_price", 30},
                             {"adjust_price", 6}, {"discount", 5.4}, {"amount_paid", 36 - 5.4}, {"quantity", 1},
                             {"color", "白"}, {"details", "纽扣缺失"}, {"parts", "领口，袖口"}, {"effects", "去渍，熨烫"},
                             {"remark", "品牌:Qiv"}, {"unit", "件"}, {"total_price", 36}, {"is_free_times", false},
                             {"is_fixed_price", true}, {"is_adv_wash", true},
                             {"surcharges", Json::array({{{"type", "color"}, {"name", "白"}, {"price", 6}}})},
                             {"status", "完成"}}));

        // What the line does not have: null, false, an empty list and empty texts.
        const Json bare = orderItemJson(Json{{"id", "P2"}});
        // A missing price stays null and does not become 0. Absent parts turn into an empty text
        // because they pass through the joining of multiple values, while absent details stay
        // null.
        QCOMPARE(bare.at("price"), Json());
        QCOMPARE(bare.at("details"), Json());
        QCOMPARE(bare.at("parts"), Json(""));
        QCOMPARE(bare.at("is_free_times"), Json(false));
        QCOMPARE(bare.at("is_adv_wash"), Json(false));
        QCOMPARE(bare.at("surcharges"), Json::array());
    }

    void bodyHasExactlySixKeys()
    {
        const Json body = orderBody(card({}), {line(10, 0)}, orderAmounts({line(10, 0)}, Json()), true);
        QCOMPARE(jsonKeys(body), (std::vector<std::string>{"card_number", "items", "total_amount_paid", "card_deduction",
                                                           "remark", "is_san"}));
        QCOMPARE(body.at("remark"), Json());
        QCOMPARE(body.at("is_san"), Json(true));

        // orderBodyOf reduces any object to the six keys: password is dropped, the four missing
        // keys are filled with null, and the given items and is_san pass unchanged.
        const Json sent = orderBodyOf(Json{{"items", Json::array()}, {"password", "x"}, {"is_san", false}});
        QCOMPARE(sent, (Json{{"card_number", nullptr}, {"items", Json::array()}, {"total_amount_paid", nullptr},
                             {"card_deduction", nullptr}, {"remark", nullptr}, {"is_san", false}}));
    }

    void refusalTexts()
    {
        QCOMPARE(orderRefusalText(Json{{"success", false}, {"message", "库存不足"}}), QStringLiteral("库存不足"));
        // When both texts are present, error wins over message.
        QCOMPARE(orderRefusalText(Json{{"success", false}, {"error", "卡已冻结"}, {"message", "失败"}}),
                 QStringLiteral("卡已冻结"));
        QCOMPARE(orderRefusalText(Json{{"success", false}}), QStringLiteral("提交失败"));
    }

    void photosOfNewLines()
    {
        const CartLines cart{line(1, 0), line(1, 0, {{"photo_local_path", "/w/b.jpg"}}), line(1, 0)};
        // The list keeps an empty entry for a line without a photo. Photos are matched to order
        // lines by position, so dropping the empties would move the photo of line two to line one.
        const QStringList photos = cartPhotoPaths(cart);
        QCOMPARE(photos, (QStringList{QString(), QStringLiteral("/w/b.jpg"), QString()}));

        // The middle id is a number and has to come out as the text "42". The outer two lines have
        // ids but no photo, so they give no pair.
        const Json three = Json::array({{{"id", "L1"}}, {{"id", 42}}, {{"id", "L3"}}});
        QCOMPARE(photosByOrderLine(three, photos),
                 (std::vector<std::pair<QString, QString>>{{QStringLiteral("42"), QStringLiteral("/w/b.jpg")}}));
        // Fewer order lines than cart lines: only up to the shorter list; no id, no photo.
        QVERIFY(photosByOrderLine(Json::array({{{"id", "L1"}}}), photos).empty());
        // The photo belongs to the second position, so the unusable id has to stand there: an
        // empty one here, an entry that is not an object in the next check.
        QVERIFY(photosByOrderLine(Json::array({{{"id", "L1"}}, {{"id", ""}}}), photos).empty());
        QVERIFY(photosByOrderLine(Json::array({{{"id", "L1"}}, "L2"}), photos).empty());
    }

    void paymentInputs()
    {
        Shop shop;
        shop.id = QStringLiteral("s1");
        shop.allowOnceDiscount = true;
        const Json selected = card({{"funds", 60}, {"bonus_funds", 10}, {"has_password", true}});
        const CartLines cart{line(100, 15), line(50, 7.5)};
        const OrderAmounts a = orderAmounts(cart, selected);
        // The order contradicts the card in card_id, card_number and has_password, which shows
        // that the selected card takes precedence. Its total of 150 also differs from the local
        // payable of 127.5.
        const Json order{{"id", 9001}, {"order_number", "XD0001"}, {"client_phone", "13800000001"}, {"card_id", "other"},
                         {"card_number", "other"}, {"has_password", false}, {"total_price", 150}, {"total_discount", 0}};
        const PaymentHandOff h = paymentHandOffFor(order, selected, a, &shop, true);
        QCOMPARE(h.shopId, QStringLiteral("s1"));
        QCOMPARE(h.orderId, QStringLiteral("9001"));
        QCOMPARE(h.orderNumber, QStringLiteral("XD0001"));
        QCOMPARE(h.clientPhone, std::optional<QString>(QStringLiteral("13800000001")));
        QCOMPARE(h.cardId, std::optional<QString>(QStringLiteral("c1")));
        QCOMPARE(h.cardNumber, std::optional<QString>(QStringLiteral("CN-1")));
        QVERIFY(h.hasPassword);
        QCOMPARE(h.cardType, std::optional<QString>(QStringLiteral("标准卡")));
        QCOMPARE(h.amountDue, 150.0); // the server's totals over the local ones
        QCOMPARE(h.knownBalance, 70.0);
        QVERIFY(h.allowOnceDiscount);
        QVERIFY(h.largePrint);
        QVERIFY(h.orderTags.isEmpty());
        QCOMPARE(h.orderStatus, QStringLiteral("待支付"));
        QVERIFY(!h.presetShelfAllocation);

        // Without an order and a card: the local payable, "未知单号", the order's card data absent.
        const PaymentHandOff bare = paymentHandOffFor(Json(), Json(), a, nullptr, false);
        QCOMPARE(bare.orderId, QString());
        QCOMPARE(bare.orderNumber, QStringLiteral("未知单号"));
        QCOMPARE(bare.amountDue, 127.5);
        QVERIFY(!bare.cardId && !bare.cardNumber && !bare.cardType && !bare.clientPhone);
        QVERIFY(!bare.hasPassword && !bare.allowOnceDiscount);

        // The card's own fields fall back to the order's.
        const PaymentHandOff fromOrder = paymentHandOffFor(Json{{"card_id", 7}, {"card_number", "N-7"}, {"has_password", true}},
                                                           Json{{"type", "计次卡"}, {"password", ""}}, a, &shop, false);
        // A numeric id is turned into text, as with the order id above.
        QCOMPARE(fromOrder.cardId, std::optional<QString>(QStringLiteral("7")));
        QCOMPARE(fromOrder.cardNumber, std::optional<QString>(QStringLiteral("N-7")));
        QVERIFY(fromOrder.hasPassword);
        // A non-empty password on the card sets the flag by itself, with neither an order nor a
        // has_password field.
        QVERIFY(paymentHandOffFor(Json(), Json{{"password", "4711"}}, a, &shop, false).hasPassword);
    }
};

// Starts without a GUI application, so nothing tested here may create a widget.
QTEST_GUILESS_MAIN(TestOrderSubmissionRules)
#include "test_order_submission_rules.moc"
