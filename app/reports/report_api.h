#pragma once
// The report service: one GET per operation through the current ApiClient (taken at every call),
// arguments in the query in a fixed order, JSON answers passed through unwrapResponse and
// required to be maps. Byte and text exports are returned as the server sent them, error objects
// included. Ids go into paths as one percent-encoded segment; query values are fully encoded by
// the client ("+" included). Nothing is caught here: failures reach the page.

#include "server/api_service.h" // ApiClientAccess

#include "core/json.h"

#include <QByteArray>
#include <QCoro/QCoroTask>
#include <QString>

#include <optional>

class ReportApi {
public:
    explicit ReportApi(ApiClientAccess client) : m_client(std::move(client)) {}

    static constexpr int pageSize = 20;
    static constexpr int flowPageSize = 50;

    // stime/etime "yyyy-MM-dd HH:mm:ss", local time.
    QCoro::Task<Json> getReportSummary(QString stime, QString etime);
    // The path of the report type (reportDetailPath); an unknown type fails with
    // std::invalid_argument "未知报表类型: <type>" before anything is sent.
    QCoro::Task<Json> getReportDetail(QString reportType, QString stime, QString etime, int page);
    // date "yyyy-MM-dd".
    QCoro::Task<Json> getDailyPrintReport(QString date);
    QCoro::Task<Json> getFinancialReport();
    // exportType: "balance-summary", "revenue", "income", "flow" or "in-store-clothes";
    // stime/etime "yyyy-MM-dd".
    QCoro::Task<QByteArray> exportReport(QString exportType, QString stime, QString etime);
    QCoro::Task<Json> listRechargeDetails(QString stime, QString etime, bool includeAutoRecharge, int page);
    // consumeType "散户" or "会员"; none or empty sends no consume_type.
    QCoro::Task<Json> listConsumeDetails(QString stime, QString etime, std::optional<QString> consumeType, int page);
    QCoro::Task<QString> exportRechargeDetails(QString stime, QString etime, bool includeAutoRecharge);
    QCoro::Task<QByteArray> exportConsumeDetails(QString stime, QString etime);
    // An empty client id fails with std::invalid_argument; nothing is sent.
    QCoro::Task<Json> getClientFlows(QString clientId, int page);
    QCoro::Task<Json> getFlowTop(QString stime, QString etime);
    // skey only when not empty; stime/etime ("yyyy-MM-dd HH:mm:ss") each only when set; hyk "true"
    // only when memberCardsOnly; discount only when chosen.
    QCoro::Task<Json> listShopCards(QString skey, std::optional<QString> stime, std::optional<QString> etime,
                                    bool memberCardsOnly, std::optional<double> discount, int page);
    // skey always (possibly empty); sort_by "consume"/"recharge" only when set, with sort_order.
    QCoro::Task<Json> listShopClients(QString skey, int page, std::optional<QString> sortBy, bool descending);

private:
    QCoro::Task<Json> getMap(QString path, Json query);
    ApiClientAccess m_client;
};

// The endpoint of a detail report type ("sales_total" -> "/admin/reports/sales", ...); none for
// any other type.
std::optional<QString> reportDetailPath(const QString &reportType);

// A decoded JSON object copied as a map with text keys, entries in order; anything that is not
// an object is a FormatError.
Json toJsonMap(const Json &value);
