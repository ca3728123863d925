// Orders: POST "/orders" creates an unpaid order of the till's shop in the demo order store.
#include "demo_orders.h"
#include "dev_server.h"

namespace {

void registerOrderRoutes(DevServer &dev)
{
    dev.server().on("POST", QStringLiteral("/orders"), dev.authed([](const RecordedRequest &request, DemoSession &session) {
                        const Json body = request.json();
                        const QString problem = demoOrderBodyProblem(body);
                        if (!problem.isEmpty())
                            return FakeResponse::data(Json{{"success", false}, {"message", problem.toStdString()}});
                        const Json &order = demoOrders().create(session.shopId, body);
                        return FakeResponse::data(Json{{"success", true}, {"order", order}});
                    }));
}

} // namespace

DEVSERVER_FAMILY(orders, registerOrderRoutes)
