// The coupon requests: the coupon list, plans, redemption records, voiding, the client search and
// issuing.
#include "coupons/coupon_api.h"

#include "backoffice/backoffice_readers.h"
#include "server/format_error.h"

namespace {

constexpr int kCouponPageSize = 20;

void putUnlessEmpty(Json &query, const char *key, const QString &value)
{
    if (!value.isEmpty())
        query[key] = value.toStdString();
}

// The query of a coupon or redemption list page: its own two leading filters, then the shared
// ones; empty texts are left out, "include_legacy" only when set.
Json listQuery(std::pair<const char *, QString> first, std::pair<const char *, QString> second, const QString &keyword,
               const QString &stime, const QString &etime, bool includeLegacy, int page)
{
    Json query = Json::object();
    for (const auto &[key, value] : {first, second, std::pair("keyword", keyword), std::pair("stime", stime),
                                     std::pair("etime", etime)})
        putUnlessEmpty(query, key, value);
    if (includeLegacy)
        query["include_legacy"] = "true";
    query["page"] = std::to_string(page);
    query["page_size"] = std::to_string(kCouponPageSize);
    return query;
}

// Every element must be a map: a list with anything else is an answer this client cannot read.
Json requireMaps(const Json &list, const char *what)
{
    for (const Json &element : list)
        if (!element.is_object())
            throw FormatError(std::string(what) + " must be a list of objects, found " + element.type_name());
    return list;
}

} // namespace

QCoro::Task<Json> CouponApi::fetchCoupons(QString templateId, QString status, QString keyword, QString stime,
                                         QString etime, bool includeLegacy, int page)
{
    Json query = listQuery({"template_id", templateId}, {"status", status}, keyword, stime, etime, includeLegacy, page);
    auto task = callObject(QStringLiteral("GET"), QStringLiteral("/coupons"), nullptr, std::move(query));
    co_return co_await task;
}

QCoro::Task<Json> CouponApi::fetchCouponPlans()
{
    auto task = call(QStringLiteral("GET"), QStringLiteral("/coupons/plans"));
    const Json answer = co_await task;
    if (!answer.is_array())
        throw FormatError(std::string("coupon plans must be a list, got ") + answer.type_name());
    co_return requireMaps(answer, "coupon plans");
}

QCoro::Task<Json> CouponApi::fetchCouponUses(QString couponId, QString code, QString keyword, QString stime,
                                            QString etime, bool includeLegacy, int page)
{
    Json query = listQuery({"coupon_id", couponId}, {"code", code}, keyword, stime, etime, includeLegacy, page);
    auto task = callObject(QStringLiteral("GET"), QStringLiteral("/coupons/uses"), nullptr, std::move(query));
    co_return co_await task;
}

QCoro::Task<Json> CouponApi::voidCoupon(QString code)
{
    // Codes are upper-case letters and digits, so the encoding leaves them as they are; it keeps
    // anything else inside the one segment, and an empty code never reaches "/coupons//void".
    const QString path = QStringLiteral("/coupons/") + adminPathSegment(code) + QStringLiteral("/void");
    auto task = callObject(QStringLiteral("POST"), path);
    co_return co_await task;
}

QCoro::Task<Json> CouponApi::searchCouponClients(QString keyword)
{
    Json query = Json::object();
    putUnlessEmpty(query, "keyword", keyword);
    auto task = callObject(QStringLiteral("GET"), QStringLiteral("/coupons/clients"), nullptr, query);
    const Json answer = co_await task;
    const Json &items = valueAt(answer, "items");
    if (!items.is_array())
        co_return Json::array();
    co_return requireMaps(items, "coupon clients");
}

QCoro::Task<Json> CouponApi::issueCoupons(Json payload)
{
    auto task = callObject(QStringLiteral("POST"), QStringLiteral("/coupons"), std::move(payload));
    co_return co_await task;
}
