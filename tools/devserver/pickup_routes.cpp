// Pickup: GET "/pickup/orders" finds the demo orders still to hand back (the pickup samples and
// the paid orders of the demo order store) by the end of an order, phone or card number or a
// client's name, with the clients' cards; POST "/pickup/confirm" books the garments handed back,
// so that a search afterwards reads them "已取衣" and the orders tab lists them picked up.
#include "demo_orders.h"
#include "dev_server.h"
#include "pickup_data.h"

namespace {

// The store's orders that can be handed back, as the pickup answer sends them.
Json storeOrdersForPickup()
{
    Json orders = Json::array();
    for (const Json &order : demoOrders().all()) {
        const std::string status = order.value("status", Json()).is_string() ? order["status"].get<std::string>() : "";
        if (status == "已支付" || status == "已收货" || status == "赊账")
            orders.push_back(DemoPickupStore::answerForm(order));
    }
    return orders;
}

void registerPickupRoutes(DevServer &dev)
{
    FakeServer &server = dev.server();
    server.on("GET", QStringLiteral("/pickup/orders"), dev.authed([](const RecordedRequest &r, DemoSession &) {
                  const QString key = r.queryValue(QStringLiteral("skey")).trimmed();
                  if (key.isEmpty())
                      return FakeResponse::error(400, QStringLiteral("INVALID_PARAMS"), QStringLiteral("请输入查询内容"));
                  const bool ascending = r.queryValue(QStringLiteral("sort_order")) == QLatin1String("asc");
                  const Json orders = demoPickups().search(key, ascending, storeOrdersForPickup());
                  return FakeResponse::data(Json{{"orders", orders}, {"cards", demoPickups().cardsFor(orders)}});
              }));
    server.on("POST", QStringLiteral("/pickup/confirm"), dev.authed([](const RecordedRequest &r, DemoSession &) {
                  const Json body = r.json();
                  Json *stored = demoOrders().byId(QString::fromStdString(body.value("order_id", Json()).is_string()
                                                                              ? body["order_id"].get<std::string>()
                                                                              : std::string()));
                  const QString problem = stored ? DemoPickupStore::book(*stored, body) : demoPickups().confirm(body);
                  if (!problem.isEmpty())
                      return FakeResponse::error(400, QStringLiteral("INVALID_PARAMS"), problem);
                  return FakeResponse::data(Json{{"success", true}});
              }));
}

} // namespace

DEVSERVER_FAMILY(pickup, registerPickupRoutes)
