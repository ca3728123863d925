// Printing: an order's print data, the shop's garment-code switch and the print-failure
// reports, so that the printer page and the print path can be tried against the demo shop.
#include "dev_server.h"

#include <QRegularExpression>

namespace {

void registerPrintRoutes(DevServer &dev)
{
    FakeServer &server = dev.server();
    // A shared pointer, because the handler runs long after this function has returned: the lambda
    // keeps its own copy of the pointer, and requests from different sessions write to the same
    // hash, one entry per shop id.
    auto garmentCode = std::make_shared<QHash<QString, bool>>();
    server.onPattern("GET", QRegularExpression(QStringLiteral("^/orders/([^/]+)/print-data$")),
                     dev.authed([](const RecordedRequest &request, DemoSession &) {
                         // Splitting "/orders/17/print-data" on '/' gives an empty section 0,
                         // "orders" as section 1 and the id "17" as section 2.
                         const QString id = request.route.section(QLatin1Char('/'), 2, 2);
                         // One piece at 35.0; the order total, the quantity total and the original
                         // total below repeat these numbers and have to change with them.
                         Json line{{"product_name", "西装上衣"}, {"color", "藏青"}, {"quantity", 1},
                                   {"price", 35.0},            {"paid", 35.0}};
                         // No id is refused: the order is built from whatever the route holds, so
                         // id 17 answers with order number DEMO17.
                         Json order{{"id", id.toStdString()}, {"order_number", ("DEMO" + id).toStdString()},
                                    {"client_name", "王女士"},   {"client_phone", "13800001234"},
                                    {"total_price", 35.0},      {"lines", Json::array({line})}};
                         Json data{{"shop", {{"name", "演示一号店"}, {"contact_phone", "021-55550000"},
                                             {"receipt_title", ""}, {"print_brand_info", true}}},
                                   {"order", order},
                                   {"total_quantity", 1},
                                   {"total_original_price", 35.0},
                                   {"current_brand", {{"name", "演示洗衣"}, {"domain", "example.com"}, {"tel", "400-000"}}}};
                         return FakeResponse::data(data);
                     }));
    server.on("POST", QStringLiteral("/user/shop/garment-code"),
              dev.authed([garmentCode](const RecordedRequest &request, DemoSession &session) {
                  const Json body = request.json();
                  // The order of the tests matters: operator[] on a const Json needs the key to
                  // exist, so contains() must pass first, and is_boolean() keeps get<bool>() from
                  // throwing. A 1 or "true" is answered with 400.
                  if (!body.is_object() || !body.contains("enabled") || !body["enabled"].is_boolean())
                      return FakeResponse::error(400, QStringLiteral("INVALID_PARAMS"), QStringLiteral("enabled 必须为布尔值"));
                  garmentCode->insert(session.shopId, body["enabled"].get<bool>());
                  return FakeResponse::data(Json{{"enabled", body["enabled"]}});
              }));
    // Claimed shop and device ids are only recorded, never trusted.
    server.on("POST", QStringLiteral("/diagnostics/report"), [](const RecordedRequest &request) {
        const Json body = request.json();
        // value() throws on anything but an object, hence the is_object() test before it. A
        // missing event_type becomes an empty string and gets the same 400 as an unknown event.
        if (!body.is_object() || body.value("event_type", "") != "print_failed")
            return FakeResponse::error(400, QStringLiteral("INVALID_PARAMS"), QStringLiteral("未知的诊断事件"));
        return FakeResponse::data(Json{{"accepted", true}});
    });
}

} // namespace

DEVSERVER_FAMILY(printing, registerPrintRoutes)
