// The payment page's options in the demo: the shop's own payment types (its "payment_types"
// setting, so the split panel shows) and the tags the server offers per order status.
#include "dev_server.h"

namespace {

void registerPaymentTypeRoutes(DevServer &dev)
{
    Json &shops = dev.shop().shops;
    if (shops.is_array())
        for (Json &shop : shops)
            shop["shop_settings"]["payment_types"] = Json::array({"饭卡", "美团券", "抖音券"});

    dev.server().on("GET", QStringLiteral("/orders/status-options"), dev.authed([](const RecordedRequest &, DemoSession &) {
        Json tags = Json::array();
        tags.push_back(Json{{"value", "加急"}, {"only_status", "待支付"}});
        tags.push_back(Json{{"value", "VIP"}});
        tags.push_back(Json{{"value", "需熨烫"}});
        tags.push_back(Json{{"value", "已配送"}, {"only_status", "已完成"}});
        return FakeResponse::data(Json{{"statuses", Json::array({"待支付", "已支付", "赊账", "已完成", "已取消"})},
                                       {"tags", tags}});
    }));
}

} // namespace

DEVSERVER_FAMILY(payment_types, registerPaymentTypeRoutes)
