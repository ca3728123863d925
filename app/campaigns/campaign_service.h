#pragma once
// The campaign calls of the server. A plain value over the ApiClient in use: whoever needs it
// builds one from the current client, so a new client is picked up at the next call.

#include "campaigns/campaign_eligibility.h"

#include <QCoro/QCoroTask>
#include <QString>

#include <vector>

class ApiClient;

class CampaignService {
public:
    explicit CampaignService(ApiClient *client) : m_client(client) {}

    ApiClient *client() const { return m_client; }

    // GET "/campaigns/eligible" with "order_id" and "coupon_selected" ("1"/"0"): the campaigns in
    // the server's order. An answer that is not a list of objects fails with FormatError; no
    // client fails with NetworkError.
    QCoro::Task<std::vector<CampaignEligibility>> requestEligibleCampaigns(QString orderId, bool couponSelected) const;

private:
    ApiClient *m_client;
};
