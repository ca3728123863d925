// Payment of the demo shop's orders: the order detail the payment page loads, the pay preview,
// the payment itself and the order tags. Orders are looked up through demoPaymentOrder() only,
// so that the orders an intake creates can take the place of the samples there.
#include "demo_orders.h"
#include "dev_server.h"
#include "shelving_store.h"

#include <QHash>
#include <QSet>

namespace {

// An order as the payment page knows it. The tags live beside the detail, and the detail route
// joins them when it answers. The defaults, unpaid and not metered, are what an order taken from
// the intake starts with.
struct DemoPaymentOrder {
    Json detail;     // what GET "/orders/detail" answers
    bool metered = false;
    bool paid = false;
    Json tags = Json::array();
};

QHash<QString, DemoPaymentOrder> &demoPaymentOrders()
{
    // Built once, on the first call, and then kept for the life of the process, so a payment or a
    // tag change made by one request is seen by the next ones.
    static QHash<QString, DemoPaymentOrder> orders = [] {
        QHash<QString, DemoPaymentOrder> o;
        // The keys the detail panel reads: prices, extra services, attributes, the brand in the
        // remark and the pieces' shelf items (their ids give the garment codes).
        const Json lines = Json::array(
            {Json{{"id", "L1"}, {"product_name", "羊毛大衣"}, {"color", "黑色"}, {"quantity", 1}, {"price", 80},
                  {"adjust_price", 10}, {"amount_paid", 100}, {"is_fixed_price", false}, {"surcharge_total", 10},
                  {"surcharges", Json::array({Json{{"type", "细节"}, {"name", "去球"}, {"price", 10}}})},
                  {"details", "去球、领口脏"}, {"parts", "腰带"}, {"effects", ""}, {"remark", "加急,品牌: 巴宝莉"},
                  {"shelf_items", Json::array({Json{{"id", "5f0c6a1e-3b7d-4c2a-9e15-0a8b2c4d6e01"}, {"quantity", 1}}})}},
             Json{{"id", "L2"}, {"product_name", "衬衫"}, {"quantity", 2}, {"price", 10}, {"adjust_price", 0},
                  {"amount_paid", 20}, {"is_fixed_price", true}, {"surcharge_total", 0}, {"surcharges", Json::array()},
                  {"color", "白色"}, {"details", ""}, {"parts", ""}, {"effects", "熨烫"}, {"remark", ""},
                  {"shelf_items", Json::array({Json{{"id", "5f0c6a1e-3b7d-4c2a-9e15-0a8b2c4d6e02"}, {"quantity", 1}},
                                               Json{{"id", "5f0c6a1e-3b7d-4c2a-9e15-0a8b2c4d6e03"}, {"quantity", 1}}})}}});
        const Json occupied = Json::array({Json{{"position", 1}}, Json{{"position", 2}}, Json{{"position", 4}}});
        // The amounts add up: L1 is 80 + 10 adjustment + 10 surcharge = 100, L2 is 2 pieces at 10
        // = 20, together 120. The card number makes pay() check the password.
        o.insert(QStringLiteral("D1001"),
                 {Json{{"order_number", "20240501001"}, {"card_number", "VIP0001"}, {"client_name", "王女士"},
                       {"client_phone", "13800001234"}, {"client_id", "C1"}, {"total_amount_paid", 120},
                       {"balance", 80}, {"card_discount", 1}, {"allow_mixed_credit", false},
                       {"order_lines", lines}, {"occupied_shelves", occupied}},
                  false, false, Json::array()});
        // The metered sample: the first flag after the detail is true, so its preview answers
        // "metered".
        o.insert(QStringLiteral("D1002"),
                 {Json{{"order_number", "20240501002"}, {"card_number", "CNT0002"}, {"client_name", "李先生"},
                       {"client_phone", "13900005678"}, {"client_id", "C2"}, {"total_amount_paid", 45},
                       {"balance", 3}, {"order_lines", lines}, {"occupied_shelves", occupied}},
                  true, false, Json::array()});
        // Has no card number, so pay() skips the password check for this one.
        o.insert(QStringLiteral("D1003"),
                 {Json{{"order_number", "20240501003"}, {"total_amount_paid", 36.5}, {"order_lines", lines},
                       {"occupied_shelves", occupied}},
                  false, false, Json::array()});
        return o;
    }();
    return orders;
}

// The one lookup of an order by id.
DemoPaymentOrder *demoPaymentOrder(const QString &id)
{
    auto &orders = demoPaymentOrders();
    auto it = orders.find(id);
    if (it == orders.end()) {
        // An order the intake created on this server: paid from its own record.
        const Json *created = demoOrders().byId(id);
        if (!created)
            return nullptr;
        // The detail is a copy taken at the first lookup, and later lookups find this entry
        // instead of asking the store again. What pay() or the tags route changes on the store's
        // record therefore has to be written there separately.
        DemoPaymentOrder order;
        order.detail = *created;
        order.detail["occupied_shelves"] = Json::array();
        it = orders.insert(id, order);
    }
    // Points into the hash, so use it before another order is looked up: an insert may move the
    // entries.
    return &*it;
}

// Gives the empty text for a body that is no object, a missing key or a value that is not a
// string, so callers need no type checks of their own.
QString textAt(const Json &body, const char *key)
{
    const auto it = body.is_object() ? body.find(key) : body.end();
    if (!body.is_object() || it == body.end() || !it->is_string())
        return {};
    return QString::fromStdString(it->get<std::string>());
}

// Refusals come back as data with "success" false and a message, where the other order routes
// answer an unknown order with an error. The checks run before anything is written, so a refused
// payment can be sent again.
FakeResponse pay(const Json &body)
{
    DemoPaymentOrder *order = demoPaymentOrder(textAt(body, "order_id"));
    if (!order)
        return FakeResponse::data(Json{{"success", false}, {"message", "订单不存在"}});
    if (order->paid)
        return FakeResponse::data(Json{{"success", false}, {"message", "订单已支付"}});
    const QString type = textAt(body, "payment_type");
    if (type.isEmpty())
        return FakeResponse::data(Json{{"success", false}, {"message", "缺少支付方式"}});
    // value() needs an object, which the payment type found above has already proved.
    const std::string password = body.value("password", std::string());
    // The password "000000" is the one that gets refused; any other text passes, and so does a
    // missing password.
    if (order->detail.contains("card_number") && password == "000000")
        return FakeResponse::data(Json{{"success", false}, {"message", "支付密码错误"}});
    order->paid = true;
    // An order the till created now waits on the shelving tab, on the shelves it was given, and
    // the orders tab lists it as paid.
    if (Json *created = demoOrders().byId(textAt(body, "order_id"))) {
        // The allocation falls back to an empty list when the body has none. The amount written
        // below is price less discount: 100 with a discount of 15 gives 85, and a missing figure
        // counts as 0.
        demoShelvingPaid(*created, body.value("shelf_allocation", Json::array()));
        (*created)["payment_type"] = type.toStdString();
        (*created)["total_amount_paid"] = (*created).value("total_price", 0.0) - (*created).value("total_discount", 0.0);
    }
    return FakeResponse::data(Json{{"success", true}, {"order_id", body.value("order_id", std::string())}});
}

void registerPaymentRoutes(DevServer &dev)
{
    FakeServer &server = dev.server();
    server.on("GET", QStringLiteral("/orders/detail"), dev.authed([](const RecordedRequest &r, DemoSession &) {
                  const DemoPaymentOrder *order = demoPaymentOrder(r.queryValue(QStringLiteral("id")));
                  if (!order)
                      return FakeResponse::error(404, QStringLiteral("NOT_FOUND"), QStringLiteral("订单不存在"));
                  Json detail = order->detail;
                  detail["tags"] = order->tags;
                  return FakeResponse::data(detail);
              }));
    server.on("POST", QStringLiteral("/orders/pay/preview"), dev.authed([](const RecordedRequest &r, DemoSession &) {
                  const DemoPaymentOrder *order = demoPaymentOrder(textAt(r.json(), "order_id"));
                  if (!order)
                      return FakeResponse::error(404, QStringLiteral("NOT_FOUND"), QStringLiteral("订单不存在"));
                  Json preview{{"payment_kind", order->metered ? "metered" : "normal"},
                               {"is_final_metered_consume", false}};
                  return FakeResponse::data(Json{{"preview", preview}});
              }));
    server.on("POST", QStringLiteral("/orders/pay"),
              dev.authed([](const RecordedRequest &r, DemoSession &) { return pay(r.json()); }));
    server.on("POST", QStringLiteral("/orders/tags"), dev.authed([](const RecordedRequest &r, DemoSession &) {
                  const Json body = r.json();
                  DemoPaymentOrder *order = demoPaymentOrder(textAt(body, "order_id"));
                  if (!order)
                      return FakeResponse::error(404, QStringLiteral("NOT_FOUND"), QStringLiteral("订单不存在"));
                  // Checked before the read below, as [] on a const object needs the key to exist.
                  if (!body.contains("tags") || !body["tags"].is_array())
                      return FakeResponse::error(400, QStringLiteral("INVALID_PARAMS"), QStringLiteral("标签格式不正确"));
                  // Replaces the whole list, so an empty array clears the tags.
                  order->tags = body["tags"];
                  std::string remark;
                  if (Json *listed = demoOrders().byId(textAt(body, "order_id"))) { // as the orders tab lists it
                      (*listed)["tags"] = order->tags;
                      // A remark that is missing or not text answers as the empty text, and so
                      // does an order the store does not hold.
                      const Json &kept = (*listed)["remark"];
                      remark = kept.is_string() ? kept.get<std::string>() : std::string();
                  }
                  return FakeResponse::data(Json{{"tags", order->tags}, {"remark", remark}});
              }));
}

} // namespace

// Uses the same lookup as the routes, so asking for an intake order here also creates its payment
// entry. The tags kept beside the detail are not added to the answer, and an unknown id gives no
// value.
std::optional<Json> demoPaymentDetail(const QString &id)
{
    const DemoPaymentOrder *order = demoPaymentOrder(id);
    return order ? std::optional<Json>(order->detail) : std::nullopt;
}

DEVSERVER_FAMILY(payment, registerPaymentRoutes)
