// Campaigns offered at payment: GET "/campaigns/eligible" for any demo order. A threshold
// reduction that applies from 100 yuan, a member-day discount that the plain card discount beats,
// and a new-client offer the demo clients never qualify for. With a valid promo code held for the
// order ("coupon_selected" "1") the server picks no campaign.
#include "demo_orders.h"
#include "dev_server.h"

#include <QHash>

#include <cmath>

namespace {

double cents(double v) { return std::round(v * 100.0) / 100.0; }

// The amount an order is paid on: the sample orders' totals, else the created order's own.
double demoOrderTotal(const QString &orderId)
{
    static const QHash<QString, double> samples{
        {QStringLiteral("D1001"), 120}, {QStringLiteral("D1002"), 45}, {QStringLiteral("D1003"), 36.5}};
    if (samples.contains(orderId))
        return samples.value(orderId);
    if (const Json *order = demoOrders().byId(orderId)) {
        for (const char *key : {"total_amount_paid", "total_price"}) {
            const auto it = order->find(key);
            if (it != order->end() && it->is_number() && it->get<double>() > 0)
                return it->get<double>();
        }
    }
    return 100;
}

Json eligibleCampaigns(const QString &orderId, bool couponSelected)
{
    const double total = demoOrderTotal(orderId);
    Json list = Json::array();

    const bool overThreshold = total >= 100;
    Json threshold{{"campaign_id", "CMP-FULL100"}, {"name", "满100减20"}, {"eligible", overThreshold},
                   {"reason", overThreshold ? "" : "THRESHOLD_NOT_MET"},
                   {"reason_text", overThreshold ? "" : "订单金额未满100元"}, {"rule_label", "满100减20"},
                   {"explanation", "订单金额满100元立减20元，不与优惠码同享"},
                   {"discount", overThreshold ? 20 : 0}, {"payable_delta", overThreshold ? -20 : 0},
                   {"card_path_better", false}, {"card_path_discount", 0}, {"selected", overThreshold && !couponSelected}};
    list.push_back(threshold);

    const double memberDay = cents(total * 0.1);
    const double cardPath = cents(total * 0.15);
    Json member{{"campaign_id", "CMP-MEMBERDAY"}, {"name", "会员日9折"}, {"eligible", true}, {"reason", ""},
                {"reason_text", ""}, {"rule_label", "全单9折"}, {"explanation", "每周三会员日全单9折；会员卡85折更划算"},
                {"discount", memberDay}, {"payable_delta", -memberDay}, {"card_path_better", true},
                {"card_path_discount", cardPath}, {"selected", !overThreshold && !couponSelected}};
    list.push_back(member);

    Json newcomer{{"campaign_id", "CMP-NEW10"}, {"name", "新客立减10元"}, {"eligible", false},
                  {"reason", "NOT_NEW_CLIENT"}, {"reason_text", "仅限新客首单"}, {"rule_label", "立减10元"},
                  {"explanation", "新客户首单立减10元"}, {"discount", 0}, {"payable_delta", 0},
                  {"card_path_better", false}, {"card_path_discount", 0}, {"selected", false}};
    list.push_back(newcomer);
    return list;
}

void registerCampaignRoutes(DevServer &dev)
{
    dev.server().on("GET", QStringLiteral("/campaigns/eligible"), dev.authed([](const RecordedRequest &r, DemoSession &) {
        const QString orderId = r.queryValue(QStringLiteral("order_id"));
        if (orderId.isEmpty())
            return FakeResponse::error(400, QStringLiteral("INVALID_PARAMS"), QStringLiteral("缺少订单号"));
        const bool couponSelected = r.queryValue(QStringLiteral("coupon_selected")) == QLatin1String("1");
        return FakeResponse::data(eligibleCampaigns(orderId, couponSelected));
    }));
}

} // namespace

DEVSERVER_FAMILY(campaigns, registerCampaignRoutes)
