#pragma once
// The campaign calls of the server, through the client of the moment (taken at every call). Lists
// must hold objects (FormatError otherwise); no client fails with NetworkError.

#include "campaigns/campaign_eligibility.h"
#include "campaigns/campaign_records.h"
#include "server/api_service.h"

#include <QByteArray>

#include <QCoro/QCoroTask>
#include <QString>

#include <vector>

class CampaignService : public ApiService {
public:
    using ApiService::ApiService;

    // GET "/campaigns/eligible" with "order_id" and "coupon_selected" ("1"/"0"): the campaigns in
    // the server's order. An answer that is not a list of objects fails with FormatError; no
    // client fails with NetworkError.
    QCoro::Task<std::vector<CampaignEligibility>> requestEligibleCampaigns(QString orderId, bool couponSelected) const;

    // GET "/campaigns/category-options" and "/campaigns/product-options": the options in the
    // server's order without those whose value is empty. Data that is not a list of objects fails
    // with FormatError.
    QCoro::Task<std::vector<CampaignCategoryOption>> fetchCampaignCategoryOptions() const;
    QCoro::Task<std::vector<CampaignProductOption>> fetchCampaignProductOptions() const;
    // POST "/campaigns" with the body; the created campaign.
    QCoro::Task<Campaign> createCampaign(Json body) const;
    // GET "/campaigns": the campaigns the shop sees, in the server's order.
    QCoro::Task<std::vector<Campaign>> fetchCampaigns() const;
    // DELETE "/campaigns/<id>"; an error in the answer throws its ApiError.
    QCoro::Task<> deleteCampaign(QString campaignId) const;
    // POST "/campaigns/<id>/toggle" {"enabled": enabled}: the state the server answered (true only
    // for the JSON true).
    QCoro::Task<bool> toggleCampaignForShop(QString campaignId, bool enabled) const;
    // GET "/campaigns/stats": "page", "page_size" "20", and "campaign_id", "stime", "etime" when
    // not empty.
    QCoro::Task<CampaignStatsResult> fetchCampaignStats(QString campaignId, QString start, QString end, int page) const;
    // GET "/campaigns/usage-orders", queried as the stats are.
    QCoro::Task<CampaignUsageResult> fetchCampaignUsageOrders(QString campaignId, QString start, QString end,
                                                              int page) const;
    // GET "/campaigns/usage-orders/export": the server's CSV file as it came.
    QCoro::Task<QByteArray> exportCampaignUsageOrders(QString campaignId, QString start, QString end) const;
};
