/*
 * Sends the campaign requests and turns their answers into records. Each call is a coroutine that
 * builds its query or path, starts the request, waits for the answer and converts it, so transport
 * errors and FormatError both reach whoever awaits the task. Lists pass through unwrapArray and
 * objectList, single objects go straight to the fromJson of their record, and the export skips
 * JSON altogether and returns raw bytes.
 */
#include "campaigns/campaign_service.h"

#include "server/api_client.h"
#include "server/api_error.h"
#include "server/format_error.h"
#include "server/server_config.h"
#include "core/json_fields.h"

#include <algorithm>

namespace {

const QString kGet = QStringLiteral("GET");
const QString kPost = QStringLiteral("POST");

// The report queries: the page and its size always, the filters only when given.
Json reportQuery(const QString &campaignId, const QString &start, const QString &end, std::optional<int> page)
{
    Json query = Json::object();
    // The export passes no page, which leaves out both paging keys. Every value, the page number
    // included, is put into the query as text.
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
        // One element of another type fails the whole list; nothing is skipped silently. The check
        // comes before fromJson so that the message carries the caller's record name.
        if (!element.is_object())
            throw FormatError(std::string(record) + " must be an object, got " + element.type_name());
        out.push_back(T::fromJson(element));
    }
    return out;
}

// An option without a value cannot be chosen.
template <class T>
std::vector<T> optionsWithValue(std::vector<T> options)
{
    // The remaining options keep their order. Only the top level is looked at here; empty children
    // of a category were already dropped in CampaignCategoryOption::fromJson.
    std::erase_if(options, [](const T &option) { return option.value.isEmpty(); });
    return options;
}

// Builds the paths that contain an id, so that the id goes through pathSegment before it is joined
// with the tail.
QString campaignPath(const QString &campaignId, const QString &tail = {})
{
    return QStringLiteral("/campaigns/") + pathSegment(campaignId) + tail;
}

} // namespace

// The order id is taken by value, as are the arguments of the other calls: a coroutine keeps its
// value parameters in its own frame, while a reference could dangle once the caller has moved on.
QCoro::Task<std::vector<CampaignEligibility>> CampaignService::requestEligibleCampaigns(QString orderId,
                                                                                        bool couponSelected) const
{
    Json query{{"order_id", orderId.toStdString()}, {"coupon_selected", couponSelected ? "1" : "0"}};
    auto sent = send(kGet, QStringLiteral("/campaigns/eligible"), nullptr, std::move(query));
    const Json answer = co_await sent;
    co_return objectList<CampaignEligibility>(unwrapArray(answer), "campaign eligibility");
}

QCoro::Task<std::vector<CampaignCategoryOption>> CampaignService::fetchCampaignCategoryOptions() const
{
    auto sent = send(kGet, QStringLiteral("/campaigns/category-options"));
    const Json answer = co_await sent;
    // The elements are converted first and filtered afterwards, so an entry that is not an object
    // fails the call even though options without a value are merely dropped.
    co_return optionsWithValue(objectList<CampaignCategoryOption>(unwrapArray(answer), "category option"));
}

QCoro::Task<std::vector<CampaignProductOption>> CampaignService::fetchCampaignProductOptions() const
{
    auto sent = send(kGet, QStringLiteral("/campaigns/product-options"));
    const Json answer = co_await sent;
    co_return optionsWithValue(objectList<CampaignProductOption>(unwrapArray(answer), "product option"));
}

QCoro::Task<Campaign> CampaignService::createCampaign(Json body) const
{
    auto sent = call(kPost, QStringLiteral("/campaigns"), std::move(body));
    const Json created = co_await sent;
    // The returned campaign is read from the answer and not from the body sent, so it shows what
    // the server stored, such as the new id.
    co_return Campaign::fromJson(created);
}

QCoro::Task<std::vector<Campaign>> CampaignService::fetchCampaigns() const
{
    auto sent = send(kGet, QStringLiteral("/campaigns"));
    const Json answer = co_await sent;
    co_return objectList<Campaign>(unwrapArray(answer), "Campaign");
}

QCoro::Task<> CampaignService::deleteCampaign(QString campaignId) const
{
    // A refusal may come as an error object in a 2xx answer; it must not read as deleted.
    auto sent = call(QStringLiteral("DELETE"), campaignPath(campaignId));
    // There is no result to return, but the wait is still needed: a failed request throws at this
    // point.
    co_await sent;
}

QCoro::Task<bool> CampaignService::toggleCampaignForShop(QString campaignId, bool enabled) const
{
    auto sent = callObject(kPost, campaignPath(campaignId, QStringLiteral("/toggle")), Json{{"enabled", enabled}});
    const Json answer = co_await sent;
    // The answer counts, not the argument: the result can differ from the requested state, and a
    // missing "enabled" reads as false.
    co_return flagAt(answer, "enabled");
}

QCoro::Task<CampaignStatsResult> CampaignService::fetchCampaignStats(QString campaignId, QString start, QString end,
                                                                     int page) const
{
    auto sent = callObject(kGet, QStringLiteral("/campaigns/stats"), nullptr, reportQuery(campaignId, start, end, page));
    const Json answer = co_await sent;
    co_return CampaignStatsResult::fromJson(answer);
}

QCoro::Task<CampaignUsageResult> CampaignService::fetchCampaignUsageOrders(QString campaignId, QString start,
                                                                           QString end, int page) const
{
    auto sent = callObject(kGet, QStringLiteral("/campaigns/usage-orders"), nullptr,
                           reportQuery(campaignId, start, end, page));
    const Json answer = co_await sent;
    co_return CampaignUsageResult::fromJson(answer);
}

// Talks to the client directly because the answer is a file and not JSON. The request is a local
// of the coroutine, so it stays alive until the bytes have arrived.
QCoro::Task<QByteArray> CampaignService::exportCampaignUsageOrders(QString campaignId, QString start, QString end) const
{
    ApiClient &client = currentClient(m_client);
    ApiRequest request;
    request.path = QStringLiteral("/campaigns/usage-orders/export");
    request.query = reportQuery(campaignId, start, end, std::nullopt);
    request.responseType = QStringLiteral("bytes");
    QByteArray bytes = co_await client.requestBytes(request);
    co_return bytes;
}
