/*
 * Wraps the admin endpoints for reports, cards and clients as coroutines that build a query, send
 * it and hand back the answer. Calls returning Json go through getMap, which sends the request and
 * unwraps the object; the exports talk to the client directly because they return raw bytes or
 * text. Parameters are mostly taken by value so that they live in the coroutine's frame while it
 * is suspended. Optional filters are generally left out of the query when unset.
 */
#include "reports/report_api.h"

#include "backoffice/backoffice_readers.h"
#include "server/api_client.h"
#include "server/api_error.h"

#include <stdexcept>

namespace {

// The response type has to match the client call used with the request: "json" with request,
// "bytes" with requestBytes, "text" with requestText.
ApiRequest getRequest(QString path, Json query, QString responseType)
{
    ApiRequest request;
    request.path = std::move(path);
    request.query = std::move(query);
    request.responseType = std::move(responseType);
    return request;
}

// The bounds are passed on as given, as UTF-8 text; neither their format nor their order is
// checked here.
Json rangeQuery(const QString &stime, const QString &etime)
{
    Json query = Json::object();
    query["stime"] = stime.toStdString();
    query["etime"] = etime.toStdString();
    return query;
}

// Flags are sent as the words "true" and "false", not as JSON booleans.
const char *flagText(bool on) { return on ? "true" : "false"; }

} // namespace

// Maps a report type to its endpoint, for example "credit_sales" to "/admin/reports/credit". The
// match is exact and case-sensitive, and an unknown type gives an empty optional.
std::optional<QString> reportDetailPath(const QString &reportType)
{
    static const std::pair<const char *, const char *> paths[] = {
        {"sales_total", "/admin/reports/sales"},     {"credit_sales", "/admin/reports/credit"},
        {"charge_total", "/admin/reports/charge"},   {"collect_total", "/admin/reports/collect"},
        {"pickup_total", "/admin/reports/pickup"},   {"waiting_total", "/admin/reports/waiting"},
        {"pending_total", "/admin/reports/pending"},
    };
    for (const auto &[type, path] : paths)
        if (reportType == QLatin1String(type))
            return QString::fromLatin1(path);
    return std::nullopt;
}

// Copies an object entry by entry, so the result is independent of the source. Anything else, null
// included, throws a FormatError that names the actual type.
Json toJsonMap(const Json &value)
{
    if (!value.is_object())
        throw FormatError("expected a JSON map, got " + std::string(value.type_name()));
    Json copy = Json::object();
    for (auto it = value.begin(); it != value.end(); ++it)
        copy[it.key()] = *it;
    return copy;
}

QCoro::Task<Json> ReportApi::getMap(QString path, Json query)
{
    ApiClient &client = currentClient(m_client);
    // The request is a local of this coroutine and therefore stays alive until the awaited answer
    // is in.
    ApiRequest request = getRequest(std::move(path), std::move(query), QStringLiteral("json"));
    Json answer = co_await client.request(request);
    co_return unwrapObject(answer);
}

QCoro::Task<Json> ReportApi::getReportSummary(QString stime, QString etime)
{
    auto task = getMap(QStringLiteral("/admin/reports/summary"), rangeQuery(stime, etime));
    co_return co_await task;
}

// An unknown type throws invalid_argument before a request is made. As this is a coroutine, the
// exception reaches the caller at co_await and not at the call itself.
QCoro::Task<Json> ReportApi::getReportDetail(QString reportType, QString stime, QString etime, int page)
{
    const std::optional<QString> path = reportDetailPath(reportType);
    if (!path)
        throw std::invalid_argument((QStringLiteral("未知报表类型: ") + reportType).toStdString());
    Json query = rangeQuery(stime, etime);
    query["page"] = page;
    query["page_size"] = pageSize;
    auto task = getMap(*path, std::move(query));
    co_return co_await task;
}

QCoro::Task<Json> ReportApi::getDailyPrintReport(QString date)
{
    Json query = Json::object();
    query["date"] = date.toStdString();
    auto task = getMap(QStringLiteral("/admin/reports/daily-print"), std::move(query));
    co_return co_await task;
}

QCoro::Task<Json> ReportApi::getFinancialReport()
{
    // The null query means that this report takes no parameters, not even a date range.
    auto task = getMap(QStringLiteral("/admin/reports/financial"), nullptr);
    co_return co_await task;
}

QCoro::Task<QByteArray> ReportApi::exportReport(QString exportType, QString stime, QString etime)
{
    ApiClient &client = currentClient(m_client);
    // The export type becomes part of the path, so it goes through adminPathSegment first.
    const QString path = QStringLiteral("/admin/reports/export/") + adminPathSegment(exportType);
    ApiRequest request = getRequest(path, rangeQuery(stime, etime), QStringLiteral("bytes"));
    QByteArray bytes = co_await client.requestBytes(request);
    co_return bytes;
}

QCoro::Task<Json> ReportApi::listRechargeDetails(QString stime, QString etime, bool includeAutoRecharge, int page)
{
    Json query = rangeQuery(stime, etime);
    // Sent in both states, so the server is told explicitly when automatic recharges are to be
    // left out.
    query["include_auto_recharge"] = flagText(includeAutoRecharge);
    query["page"] = page;
    query["page_size"] = pageSize;
    auto task = getMap(QStringLiteral("/admin/reports/detail-recharge"), std::move(query));
    co_return co_await task;
}

QCoro::Task<Json> ReportApi::listConsumeDetails(QString stime, QString etime, std::optional<QString> consumeType,
                                                int page)
{
    Json query = rangeQuery(stime, etime);
    // An empty type is treated like none, and the parameter is then not sent.
    if (consumeType && !consumeType->isEmpty())
        query["consume_type"] = consumeType->toStdString();
    query["page"] = page;
    query["page_size"] = pageSize;
    auto task = getMap(QStringLiteral("/admin/reports/detail-consume"), std::move(query));
    co_return co_await task;
}

// Takes the same range and flag as listRechargeDetails but no page, and returns text where the
// consume export returns bytes.
QCoro::Task<QString> ReportApi::exportRechargeDetails(QString stime, QString etime, bool includeAutoRecharge)
{
    ApiClient &client = currentClient(m_client);
    Json query = rangeQuery(stime, etime);
    query["include_auto_recharge"] = flagText(includeAutoRecharge);
    ApiRequest request = getRequest(QStringLiteral("/admin/reports/export/detail-recharge"), std::move(query),
                                    QStringLiteral("text"));
    QString text = co_await client.requestText(request);
    co_return text;
}

QCoro::Task<QByteArray> ReportApi::exportConsumeDetails(QString stime, QString etime)
{
    ApiClient &client = currentClient(m_client);
    ApiRequest request = getRequest(QStringLiteral("/admin/reports/export/detail-consume"), rangeQuery(stime, etime),
                                    QStringLiteral("bytes"));
    QByteArray bytes = co_await client.requestBytes(request);
    co_return bytes;
}

QCoro::Task<Json> ReportApi::getClientFlows(QString clientId, int page)
{
    const QString path = QStringLiteral("/admin/clients/") + adminPathSegment(clientId) + QStringLiteral("/flows");
    Json query = Json::object();
    query["page"] = page;
    // Client flows have their own page size, separate from the pageSize of the other lists.
    query["page_size"] = flowPageSize;
    auto task = getMap(path, std::move(query));
    co_return co_await task;
}

QCoro::Task<Json> ReportApi::getFlowTop(QString stime, QString etime)
{
    auto task = getMap(QStringLiteral("/admin/clients/flow-top"), rangeQuery(stime, etime));
    co_return co_await task;
}

// Sends only the filters that are set. With an empty key, no dates, member cards only, discount
// 0.9 and page 1, the query holds hyk, discount, page and page_size.
QCoro::Task<Json> ReportApi::listShopCards(QString skey, std::optional<QString> stime, std::optional<QString> etime,
                                           bool memberCardsOnly, std::optional<double> discount, int page)
{
    Json query = Json::object();
    if (!skey.isEmpty())
        query["skey"] = skey.toStdString();
    if (stime)
        query["stime"] = stime->toStdString();
    if (etime)
        query["etime"] = etime->toStdString();
    // Unlike the recharge flag, this one is dropped when off and never sent as "false".
    if (memberCardsOnly)
        query["hyk"] = "true";
    // Tests whether a rate is present, not its value, so a rate of 0 is still sent.
    if (discount)
        query["discount"] = *discount;
    query["page"] = page;
    query["page_size"] = pageSize;
    auto task = getMap(QStringLiteral("/admin/cards"), std::move(query));
    co_return co_await task;
}

QCoro::Task<Json> ReportApi::listShopClients(QString skey, int page, std::optional<QString> sortBy, bool descending)
{
    Json query = Json::object();
    // The key is sent even when empty, unlike in listShopCards.
    query["skey"] = skey.toStdString();
    query["page"] = page;
    query["page_size"] = pageSize;
    // The direction has no meaning without a sort field, so descending is ignored when sortBy is
    // unset or empty.
    if (sortBy && !sortBy->isEmpty()) {
        query["sort_by"] = sortBy->toStdString();
        query["sort_order"] = descending ? "desc" : "asc";
    }
    auto task = getMap(QStringLiteral("/admin/clients"), std::move(query));
    co_return co_await task;
}
