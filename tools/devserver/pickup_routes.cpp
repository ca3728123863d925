// Pickup: GET "/pickup/orders" finds the demo orders still to hand back by the end of an order,
// phone or card number or a client's name, with the clients' cards; POST "/pickup/confirm" books
// the garments handed back, so that a search afterwards reads them "已取衣".
#include "dev_server.h"
#include "pickup_data.h"

namespace {

void registerPickupRoutes(DevServer &dev)
{
    FakeServer &server = dev.server();
    server.on("GET", QStringLiteral("/pickup/orders"), dev.authed([](const RecordedRequest &r, DemoSession &) {
                  const QString key = r.queryValue(QStringLiteral("skey")).trimmed();
                  if (key.isEmpty())
                      return FakeResponse::error(400, QStringLiteral("INVALID_PARAMS"), QStringLiteral("请输入查询内容"));
                  const bool ascending = r.queryValue(QStringLiteral("sort_order")) == QLatin1String("asc");
                  const Json orders = demoPickups().search(key, ascending);
                  return FakeResponse::data(Json{{"orders", orders}, {"cards", demoPickups().cardsFor(orders)}});
              }));
    server.on("POST", QStringLiteral("/pickup/confirm"), dev.authed([](const RecordedRequest &r, DemoSession &) {
                  const QString problem = demoPickups().confirm(r.json());
                  if (!problem.isEmpty())
                      return FakeResponse::error(400, QStringLiteral("INVALID_PARAMS"), problem);
                  return FakeResponse::data(Json{{"success", true}});
              }));
}

} // namespace

DEVSERVER_FAMILY(pickup, registerPickupRoutes)
