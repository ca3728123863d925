#include "campaigns/campaign_service.h"

#include "server/api_client.h"
#include "server/api_error.h"
#include "server/format_error.h"

QCoro::Task<std::vector<CampaignEligibility>> CampaignService::requestEligibleCampaigns(QString orderId,
                                                                                        bool couponSelected) const
{
    if (!m_client)
        throw NetworkError();
    ApiRequest request;
    request.path = QStringLiteral("/campaigns/eligible");
    request.query = Json{{"order_id", orderId.toStdString()}, {"coupon_selected", couponSelected ? "1" : "0"}};
    auto sent = m_client->request(request);
    const Json answer = co_await sent;
    const Json payload = unwrapArray(answer);
    std::vector<CampaignEligibility> out;
    out.reserve(payload.size());
    for (const Json &element : payload) {
        if (!element.is_object())
            throw FormatError(std::string("campaign eligibility must be an object, got ") + element.type_name());
        out.push_back(CampaignEligibility::fromJson(element));
    }
    co_return out;
}
