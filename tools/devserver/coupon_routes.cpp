// Promo codes and coupons of the payment page: the check of a code against an order, its
// reservation, and the automatic selection of a client's coupons. Priced against the order
// total that the payment routes serve.
//   "SAVE10"   10 off, quota 1 of 10 left 9, for coats and shirts
//   "VIP20"    20 % off, no quota
//   "EXPIRED1" refused: expired; any other code refused as unknown
#include "card_promos.h"
#include "demo_orders.h"
#include "dev_server.h"

#include <QRegularExpression>

#include <algorithm>
#include <cmath>

namespace {

// Gives the empty text for a body that is no object, a missing key or a value of another type, so
// a numeric order_id counts as no id at all.
QString textAt(const Json &body, const char *key)
{
    const auto it = body.is_object() ? body.find(key) : body.end();
    if (!body.is_object() || it == body.end() || !it->is_string())
        return {};
    return QString::fromStdString(it->get<std::string>());
}

// Rounds to two decimals: 20 % of 39.98 is 7.996 and becomes 8.
double cents(double amount)
{
    return std::round(amount * 100) / 100;
}

// A total that is missing or not a number counts as 0; both codes then give a discount of 0.
double orderTotal(const Json &detail)
{
    const auto it = detail.find("total_amount_paid");
    return it != detail.end() && it->is_number() ? it->get<double>() : 0.0;
}

// The discount a known code gives on the total, none for a code the shop does not have.
std::optional<double> discountOf(const QString &code, double total)
{
    // The discount is capped at the total: an order of 6 gets 6 off and is payable at 0.
    if (code == QLatin1String("SAVE10"))
        return std::min(10.0, total);
    if (code == QLatin1String("VIP20"))
        return cents(total * 0.2);
    return std::nullopt;
}

Json refused(const char *reason)
{
    return Json{{"valid", false}, {"reason", reason}};
}

Json check(const Json &body)
{
    // Card codes are handed over before the order lookup, so they need no order_id here.
    if (textAt(body, "scene") == QLatin1String("card"))
        return checkCardPromo(body);
    const QString code = textAt(body, "code");
    const std::optional<Json> detail = demoPaymentDetail(textAt(body, "order_id"));
    if (!detail)
        return refused("订单不存在");
    // Tested before the discount, since discountOf() does not know this code and would have it
    // refused as unknown.
    if (code == QLatin1String("EXPIRED1"))
        return refused("优惠码已过期");
    const double total = orderTotal(*detail);
    const std::optional<double> discount = discountOf(code, total);
    if (!discount)
        return refused("优惠码不存在");
    // With VIP20 on a total of 39.98 the discount is 8 and 31.98 stays payable.
    Json answer{{"valid", true}, {"code", code.toStdString()}, {"discount_amount", *discount},
                {"payable_amount", cents(std::max(0.0, total - *discount))}};
    if (code == QLatin1String("SAVE10")) {
        answer["required_units"] = 1;
        answer["remaining_units"] = 9;
        answer["total_units"] = 10;
        answer["eligible_category_names"] = Json::array({"大衣", "衬衫"});
    }
    return answer;
}

Json autoSelect(const Json &body)
{
    const std::optional<Json> detail = demoPaymentDetail(textAt(body, "order_id"));
    // Without a known order, or with neither a card nor a client named, the answer keeps its
    // shape: an empty list and a null best.
    if (!detail || (textAt(body, "card_id").isEmpty() && textAt(body, "client_id").isEmpty()))
        return Json{{"options", Json::array()}, {"best", nullptr}};
    const double total = orderTotal(*detail);
    // The optionals are read unchecked because discountOf() knows both codes; a code dropped there
    // must go here too.
    const double save = *discountOf(QStringLiteral("SAVE10"), total);
    const double vip = *discountOf(QStringLiteral("VIP20"), total);
    Json options = Json::array({Json{{"code", "SAVE10"}, {"name", "满减券10元"}, {"summary", "全场通用"}, {"discount_amount", save}},
                                Json{{"code", "VIP20"}, {"name", "会员八折券"}, {"summary", "限衣物类"}, {"discount_amount", vip}}});
    // Only a strictly larger VIP20 wins: a total of 80 gives 16 against 10, while at 50 both give
    // 10 and SAVE10 is named.
    return Json{{"options", options}, {"best", Json{{"code", vip > save ? "VIP20" : "SAVE10"}}}};
}

void registerCouponRoutes(DevServer &dev)
{
    FakeServer &server = dev.server();
    server.on("POST", QStringLiteral("/coupons/check"),
              dev.authed([](const RecordedRequest &r, DemoSession &) { return FakeResponse::data(check(r.json())); }));
    server.on("POST", QStringLiteral("/coupons/auto-select"),
              dev.authed([](const RecordedRequest &r, DemoSession &) { return FakeResponse::data(autoSelect(r.json())); }));
    // Static because the handler runs after this function has returned, and it reads the pattern
    // without capturing it.
    static const QRegularExpression reservePath(QStringLiteral("^/coupons/([A-Za-z0-9]+)/reserve$"));
    server.onPattern("POST", reservePath, dev.authed([](const RecordedRequest &r, DemoSession &) {
                         const QString code = reservePath.match(r.route).captured(1);
                         if (textAt(r.json(), "scene") == QLatin1String("card"))
                             return FakeResponse::data(reserveCardPromo(code, r.json()));
                         const std::optional<Json> detail = demoPaymentDetail(textAt(r.json(), "order_id"));
                         if (!detail)
                             return FakeResponse::data(refused("订单不存在"));
                         // EXPIRED1 ends here as well, as it has no discount. A granted order
                         // reservation is not recorded, so asking again gives the same answer and
                         // check() still reports 9 left.
                         if (!discountOf(code, orderTotal(*detail)))
                             return FakeResponse::data(refused("优惠码不可用"));
                         return FakeResponse::data(Json{{"valid", true}, {"code", code.toStdString()}, {"expires_in", 120}});
                     }));
}

} // namespace

DEVSERVER_FAMILY(coupons, registerCouponRoutes)
