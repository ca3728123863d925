// Paying an order again with another card of its client: the candidate cards with the order's
// facts, the price preview of a card, and the transfer itself. Orders are the ones the till
// created on this server (the demo order store); the client owns the order's own card, a second
// card of the order's shop and one of the other demo shop.
#include "demo_orders.h"
#include "dev_server.h"

#include <QHash>

#include <cmath>

namespace {

// Strings come back without quotes, other values as their JSON text: 12 gives "12" and true gives
// "true". A missing key, a null and a map that is no object give an empty string.
QString textAt(const Json &map, const char *key)
{
    const auto it = map.is_object() ? map.find(key) : map.end();
    if (!map.is_object() || it == map.end() || it->is_null())
        return {};
    if (it->is_string())
        return QString::fromStdString(it->get<std::string>());
    return QString::fromStdString(it->dump());
}

// Takes numbers and numeric strings alike, such as the "0.9" of card-2010. Whatever cannot be read
// gives 0, which the callers treat as "no usable value".
double numberAt(const Json &map, const char *key)
{
    const auto it = map.is_object() ? map.find(key) : map.end();
    if (!map.is_object() || it == map.end())
        return 0;
    if (it->is_number())
        return it->get<double>();
    bool ok = false;
    const double parsed = textAt(map, key).toDouble(&ok);
    return ok ? parsed : 0;
}

// Rounds to two decimals: 12.346 becomes 12.35.
double cents(double amount)
{
    return std::round(amount * 100) / 100;
}

// The client's cards for an order: its own card first, as the server lists them.
Json clientCards(const Json &order)
{
    // The same fallback number stands in orderFacts; change both together, or the order's card no
    // longer matches the first card of the list.
    const QString own = textAt(order, "card_number").isEmpty() ? QStringLiteral("1001") : textAt(order, "card_number");
    const std::string shop = textAt(order, "shop_id").toStdString();
    // The first two cards take the order's shop. The third goes to the other one: an order of s-02
    // gets a card of s-01, an order of any other shop a card of s-02.
    return Json::array({
        {{"id", "card-own"}, {"number", own.toStdString()}, {"discount", 0.85}, {"funds", 860.5}, {"bonus_funds", 40},
         {"shop_id", shop}, {"shop_name", "演示一店"}},
        {{"id", "card-1008"}, {"number", "1008"}, {"discount", 0.8}, {"funds", 300}, {"bonus_funds", 20},
         {"shop_id", shop}, {"shop_name", "演示一店"}},
        {{"id", "card-2010"}, {"number", "2010"}, {"discount", "0.9"}, {"funds", 500}, {"bonus_funds", 0},
         {"shop_id", shop == "s-02" ? "s-01" : "s-02"}, {"shop_name", shop == "s-02" ? "演示一店" : "演示二店"}},
    });
}

// What the order cost before any card discount, and what was paid for it.
double listPrice(const Json &order)
{
    // A missing or zero total falls back to the amount paid, so that the preview still has a price
    // to apply the discount to.
    const double total = numberAt(order, "total_price");
    return total > 0 ? total : numberAt(order, "total_amount_paid");
}

// Without a recorded payment the amount is worked out: a total of 200 less a discount of 30 gives
// 170.
double paidAmount(const Json &order)
{
    const double paid = numberAt(order, "total_amount_paid");
    return paid > 0 ? paid : cents(numberAt(order, "total_price") - numberAt(order, "total_discount"));
}

// The order's facts with fixed client data. The card discount repeats the 0.85 of "card-own" in
// clientCards, and the auto-recharge flag depends on the status text alone.
Json orderFacts(const Json &order)
{
    return {{"id", textAt(order, "id").toStdString()},
            {"order_number", textAt(order, "order_number").toStdString()},
            {"card_number", textAt(order, "card_number").isEmpty() ? "1001" : textAt(order, "card_number").toStdString()},
            {"shop_id", textAt(order, "shop_id").toStdString()},
            {"status", textAt(order, "status").toStdString()},
            {"is_credit", false},
            {"credit_amount", 0},
            {"has_auto_recharge", textAt(order, "status") == QStringLiteral("已支付")},
            {"client_name", "王女士"},
            {"client_phone", "13800000001"},
            {"card_discount", 0.85},
            {"total_amount_paid", paidAmount(order)}};
}

// Points into the array passed in, so the caller must keep that array in a variable while it uses
// the card; the result of clientCards passed directly would be gone after the statement. An
// unknown or empty id gives nullptr.
const Json *cardById(const Json &cards, const QString &id)
{
    for (const Json &card : cards)
        if (textAt(card, "id") == id)
            return &card;
    return nullptr;
}

// New order numbers of the transfers done while the server runs, by original order id.
QHash<QString, QString> &transfers()
{
    // Built on the first call and returned by reference, so that an insert by one transfer request
    // is seen by the next one.
    static QHash<QString, QString> done;
    return done;
}

void registerTransferRoutes(DevServer &dev)
{
    FakeServer &server = dev.server();
    server.on("GET", QStringLiteral("/orders/transfer/cards"), dev.authed([](const RecordedRequest &r, DemoSession &) {
                  const Json *order = demoOrders().byId(r.queryValue(QStringLiteral("order_id")));
                  if (!order)
                      return FakeResponse::error(404, QStringLiteral("NOT_FOUND"), QStringLiteral("订单不存在"));
                  return FakeResponse::data(Json{{"order", orderFacts(*order)}, {"cards", clientCards(*order)}});
              }));
    server.on("POST", QStringLiteral("/orders/transfer/preview"), dev.authed([](const RecordedRequest &r, DemoSession &) {
                  const Json body = r.json();
                  const Json *order = demoOrders().byId(textAt(body, "order_id"));
                  if (!order)
                      return FakeResponse::error(404, QStringLiteral("NOT_FOUND"), QStringLiteral("订单不存在"));
                  const Json cards = clientCards(*order);
                  const Json *card = cardById(cards, textAt(body, "new_card_id"));
                  if (!card)
                      return FakeResponse::error(400, QStringLiteral("INVALID_PARAMS"), QStringLiteral("新卡不存在"));
                  // The discount is the share still to pay: 0.8 means 80 % of the list price. A
                  // card without a usable discount pays the full price.
                  const double discount = numberAt(*card, "discount") > 0 ? numberAt(*card, "discount") : 1;
                  const double oldPaid = paidAmount(*order);
                  const double newPaid = cents(listPrice(*order) * discount);
                  // For a list price of 200 with 170 paid, card-1008 (0.8) gives a new amount of
                  // 160 and a diff of 10; card-2010 (0.9) gives 180 and -10. A positive diff means
                  // that the new card pays less.
                  const Json summary{{"old_total_amount_paid", oldPaid},
                                     {"new_total_amount_paid", newPaid},
                                     {"diff", cents(oldPaid - newPaid)}};
                  return FakeResponse::data(Json{{"summary", summary},
                                                 {"card", {{"number", (*card)["number"]}, {"discount", (*card)["discount"]}}}});
              }));
    // An unknown order, a repeated transfer and an unknown card are reported as data with
    // "success" false and a message, unlike the error replies of the two routes above. Only a
    // missing parameter gives an error status here.
    server.on("POST", QStringLiteral("/orders/transfer"), dev.authed([](const RecordedRequest &r, DemoSession &) {
                  const Json body = r.json();
                  const QString orderId = textAt(body, "order_id");
                  const Json *order = demoOrders().byId(orderId);
                  if (!order)
                      return FakeResponse::data(Json{{"success", false}, {"message", "订单不存在"}});
                  // An order can be transferred once per server run. The entry is made after all
                  // checks, so a refused attempt does not block a later one.
                  if (transfers().contains(orderId))
                      return FakeResponse::data(Json{{"success", false}, {"message", "订单已换卡支付"}});
                  const Json cards = clientCards(*order);
                  if (!cardById(cards, textAt(body, "new_card_id")))
                      return FakeResponse::data(Json{{"success", false}, {"message", "新卡不存在"}});
                  // Only the presence of the keys is checked, and the reply names the first one
                  // missing.
                  for (const char *key : {"keep_original", "refund_method", "shelf_mode"})
                      if (!body.contains(key))
                          return FakeResponse::error(400, QStringLiteral("INVALID_PARAMS"),
                                                     QStringLiteral("缺少参数 ") + QString::fromLatin1(key));
                  // Order 202405011001 becomes 202405011001-T1. The fixed suffix is enough because
                  // a second transfer of the same order is refused above.
                  const QString number = textAt(*order, "order_number") + QStringLiteral("-T1");
                  transfers().insert(orderId, number);
                  return FakeResponse::data(Json{{"success", true}, {"order_number", number.toStdString()}});
              }));
}

} // namespace

DEVSERVER_FAMILY(transfer, registerTransferRoutes)
