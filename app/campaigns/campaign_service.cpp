#include "campaigns/campaign_service.h"

#include "server/api_client.h"
#include "server/api_error.h"
#include "server/format_error.h"
#include "server/server_config.h"
#include "core/json_fields.h"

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

namespace {

ApiClient &clientOf(ApiClient *client)
{
    if (!client)
        throw NetworkError();
    return *client;
}

// The report queries: the page and its size always, the filters only when given.
Json reportQuery(const QString &campaignId, const QString &start, const QString &end, std::optional<int> page)
{
    Json query = Json::object();
    if (page) {
        query["page"] = QString::number(*page).toStdString();
        query["page_size"] = "20";
    }
    if (!campaignId.isEmpty())
        query["campaign_id"] = campaignId.toStdString();
    if (!start.isEmpty())
        query["stime"] = start.toStdString();
    if (!end.isEmpty())
        query["etime"] = end.toStdString();
    return query;
}

template <class T>
std::vector<T> objectList(const Json &payload, const char *record)
{
    std::vector<T> out;
    out.reserve(payload.size());
    for (const Json &element : payload) {
        if (!element.is_object())
            throw FormatError(std::string(record) + " must be an object, got " + element.type_name());
        out.push_back(T::fromJson(element));
    }
    return out;
}

QString campaignPath(const QString &campaignId, const QString &tail = {})
{
    return QStringLiteral("/campaigns/") + pathSegment(campaignId) + tail;
}

} // namespace

QCoro::Task<std::vector<CampaignCategoryOption>> CampaignService::fetchCampaignCategoryOptions() const
{
    ApiRequest request;
    request.path = QStringLiteral("/campaigns/category-options");
    const Json answer = co_await clientOf(m_client).request(request);
    std::vector<CampaignCategoryOption> out;
    for (CampaignCategoryOption &option : objectList<CampaignCategoryOption>(unwrapArray(answer), "category option"))
        if (!option.value.isEmpty())
            out.push_back(std::move(option));
    co_return out;
}

QCoro::Task<std::vector<CampaignProductOption>> CampaignService::fetchCampaignProductOptions() const
{
    ApiRequest request;
    request.path = QStringLiteral("/campaigns/product-options");
    const Json answer = co_await clientOf(m_client).request(request);
    std::vector<CampaignProductOption> out;
    for (CampaignProductOption &option : objectList<CampaignProductOption>(unwrapArray(answer), "product option"))
        if (!option.value.isEmpty())
            out.push_back(std::move(option));
    co_return out;
}

QCoro::Task<Campaign> CampaignService::createCampaign(Json body) const
{
    ApiRequest request;
    request.path = QStringLiteral("/campaigns");
    request.method = QStringLiteral("POST");
    request.data = std::move(body);
    const Json answer = co_await clientOf(m_client).request(request);
    co_return Campaign::fromJson(unwrapResponse(answer));
}

QCoro::Task<std::vector<Campaign>> CampaignService::fetchCampaigns() const
{
    ApiRequest request;
    request.path = QStringLiteral("/campaigns");
    const Json answer = co_await clientOf(m_client).request(request);
    co_return objectList<Campaign>(unwrapArray(answer), "Campaign");
}

QCoro::Task<> CampaignService::deleteCampaign(QString campaignId) const
{
    ApiRequest request;
    request.path = campaignPath(campaignId);
    request.method = QStringLiteral("DELETE");
    const Json answer = co_await clientOf(m_client).request(request);
    // A refusal may come as an error object in a 2xx answer; it must not read as deleted.
    unwrapResponse(answer);
}

QCoro::Task<bool> CampaignService::toggleCampaignForShop(QString campaignId, bool enabled) const
{
    ApiRequest request;
    request.path = campaignPath(campaignId, QStringLiteral("/toggle"));
    request.method = QStringLiteral("POST");
    request.data = Json{{"enabled", enabled}};
    const Json answer = co_await clientOf(m_client).request(request);
    co_return flagAt(unwrapObject(answer), "enabled");
}

QCoro::Task<CampaignStatsResult> CampaignService::fetchCampaignStats(QString campaignId, QString start, QString end,
                                                                     int page) const
{
    ApiRequest request;
    request.path = QStringLiteral("/campaigns/stats");
    request.query = reportQuery(campaignId, start, end, page);
    const Json answer = co_await clientOf(m_client).request(request);
    co_return CampaignStatsResult::fromJson(unwrapObject(answer));
}

QCoro::Task<CampaignUsageResult> CampaignService::fetchCampaignUsageOrders(QString campaignId, QString start,
                                                                           QString end, int page) const
{
    ApiRequest request;
    request.path = QStringLiteral("/campaigns/usage-orders");
    request.query = reportQuery(campaignId, start, end, page);
    const Json answer = co_await clientOf(m_client).request(request);
    co_return CampaignUsageResult::fromJson(unwrapObject(answer));
}

QCoro::Task<QByteArray> CampaignService::exportCampaignUsageOrders(QString campaignId, QString start, QString end) const
{
    ApiRequest request;
    request.path = QStringLiteral("/campaigns/usage-orders/export");
    request.query = reportQuery(campaignId, start, end, std::nullopt);
    request.responseType = QStringLiteral("bytes");
    QByteArray bytes = co_await clientOf(m_client).requestBytes(request);
    co_return bytes;
}
