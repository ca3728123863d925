// Coupon administration of the demo shop over a small in-memory store: the coupon list with its
// filters and pages, the plans, the redemption records, voiding, the client search and issuing.
// Only "/coupons", its four list paths and "/coupons/<code>/void" are answered here; checking,
// reserving and the automatic choice of a coupon at payment belong to the payment side.
#include "dev_server.h"

#include <QDateTime>
#include <QRegularExpression>

#include <algorithm>
#include <vector>

namespace {

using Req = const RecordedRequest &;

constexpr int kDefaultPageSize = 20;

// Only coupons change after seeding: issuing appends and voiding edits the status. nextId and
// nextCode run separately, because the seeded coupons take ids 1 to 4 but have hand-written codes.
// The first issued coupon is therefore id 5 with code "CP00001".
struct CouponStore {
    std::vector<Json> plans;
    std::vector<Json> clients;
    std::vector<Json> coupons;
    std::vector<Json> uses;
    int nextId = 1;
    int nextCode = 1;
};

std::string nowIso() { return QDateTime::currentDateTime().toString(Qt::ISODate).toStdString(); }

// Takes the next id from the given store but doesn't add the coupon to it; the caller does that.
Json couponFromPlan(CouponStore &store, const Json &plan, const std::string &code, const Json &extra)
{
    Json coupon{{"id", store.nextId++}, {"code", code}, {"serial_no", ""}, {"name", plan.value("name", "")},
                {"template_name", plan.value("name", "")}, {"summary", plan.value("summary", "")},
                {"status", "active"}, {"redeemed_count", 0}, {"redeemed_units", 0}, {"legacy", false},
                {"origin", "manual"}, {"created_at", nowIso()}};
    // Applied last so that extra wins over the defaults, which is how the seeds set their status
    // and date. A replaced "name" leaves "template_name" alone, and the plan filter of listCoupons
    // relies on that.
    for (auto it = extra.begin(); it != extra.end(); ++it)
        coupon[it.key()] = it.value();
    return coupon;
}

CouponStore &couponStore()
{
    // Filled through a local store, since calling couponStore() from its own initializer would
    // enter the unfinished static again.
    static CouponStore store = [] {
        CouponStore s;
        s.plans = {Json{{"id", 1}, {"name", "洗衣8折券"}, {"summary", "全单8折"}, {"conditions", "单笔满50元可用"}, {"bonus_funds", 0}},
                   Json{{"id", 2}, {"name", "满100减20"}, {"summary", "满100减20元"}, {"conditions", ""}, {"bonus_funds", 0}},
                   Json{{"id", 3}, {"name", "开卡礼"}, {"summary", "赠送3次免费清洗"}, {"conditions", "限新卡"}, {"bonus_funds", 50}}};
        s.clients = {Json{{"id", "C1"}, {"name", "王女士"}, {"phone", "13800001234"}},
                     Json{{"id", "C2"}, {"name", "李先生"}, {"phone", "13900005678"}},
                     Json{{"id", "C3"}, {"name", "张阿姨"}, {"phone", "13700009999"}}};
        // The order of these calls fixes the ids. The use records below refer to coupon 2
        // (M100R20) and coupon 3 (KK3001) by number, so a coupon inserted earlier would detach
        // them.
        s.coupons.push_back(couponFromPlan(s, s.plans[0], "A8K2Q7", Json{{"created_at", "2024-05-01T09:30:00+08:00"}}));
        s.coupons.push_back(couponFromPlan(s, s.plans[1], "M100R20", Json{{"max_units", 5}, {"redeemed_count", 2},
                                                                          {"redeemed_units", 2}, {"created_at", "2024-05-02 10:00:00"}}));
        // "redeemed_units" is a string here and a number in the other coupons, so readers of the
        // list meet both forms.
        s.coupons.push_back(couponFromPlan(s, s.plans[2], "KK3001", Json{{"origin", "card_open"}, {"card_number", "VIP0001"},
                                                                         {"status", "exhausted"}, {"max_units", 1},
                                                                         {"redeemed_count", 1}, {"redeemed_units", "1"}}));
        // Hidden from the list unless "include_legacy" is "true".
        s.coupons.push_back(couponFromPlan(s, s.plans[0], "OLD0815", Json{{"legacy", true}, {"status", "voided"}}));
        s.uses = {Json{{"coupon_id", 2}, {"coupon_code", "M100R20"}, {"coupon_name", "满100减20"}, {"scene", "order"},
                       {"status", "redeemed"}, {"amount", 20}, {"order_id", "D0901"}, {"operator_name", "店长"},
                       {"reserved_at", "2024-05-03T11:00:00+08:00"}, {"finished_at", "2024-05-03T11:02:00+08:00"}},
                  Json{{"coupon_id", 2}, {"coupon_code", "M100R20"}, {"coupon_name", "满100减20"}, {"scene", "order"},
                       {"status", "released"}, {"amount", 20}, {"order_id", "D0902"}, {"operator_name", "店员"},
                       {"reserved_at", "2024-05-04T15:00:00+08:00"}, {"finished_at", "2024-05-04T15:02:00+08:00"}},
                  Json{{"coupon_id", 3}, {"coupon_code", "KK3001"}, {"coupon_name", "开卡礼"}, {"scene", "card"},
                       {"status", "redeemed"}, {"amount", 0}, {"order_id", ""}, {"operator_name", "店长"},
                       {"reserved_at", "2024-05-05T09:00:00+08:00"}, {"finished_at", "2024-05-05T09:00:00+08:00"}}};
        return s;
    }();
    return store;
}

// Brings ids to one form: the number 2 and the string "2" both become "2" and can be compared with
// query text. Strings are taken directly, because dump() would put quotes around them.
QString text(const Json &value)
{
    if (value.is_string())
        return QString::fromStdString(value.get<std::string>());
    if (value.is_null())
        return {};
    return QString::fromStdString(value.dump());
}

// True if at least one of the fields holds the keyword, ignoring case. An empty keyword is found
// in any text, so callers test for it first.
bool contains(const Json &record, std::initializer_list<const char *> keys, const QString &keyword)
{
    for (const char *key : keys)
        if (text(record.value(key, Json())).contains(keyword, Qt::CaseInsensitive))
            return true;
    return false;
}

// The date part of a time text against "stime" (first day) and "etime" (the day after the last).
bool inRange(const Json &record, const char *key, const QString &stime, const QString &etime)
{
    // The first ten characters are yyyy-MM-dd in both stored forms, with "T" or a space after
    // them, and such days sort correctly as text. With stime 2024-05-01 and etime 2024-05-02,
    // A8K2Q7 is kept and M100R20 is dropped. A record without a date sorts before each day, so it
    // fails stime but passes etime alone.
    const QString day = text(record.value(key, Json())).left(10);
    if (!stime.isEmpty() && day < stime.left(10))
        return false;
    if (!etime.isEmpty() && day >= etime.left(10))
        return false;
    return true;
}

// Text that is no number, zero and negatives all fall back, so page() can subtract 1 from the page
// number without going below zero.
int intQuery(Req r, const char *key, int fallback)
{
    bool ok = false;
    const int value = r.queryValue(QString::fromLatin1(key)).toInt(&ok);
    return ok && value > 0 ? value : fallback;
}

// "total" counts the matches before paging. Page 2 with size 20 starts at index 20; a page past
// the end gives an empty list, not an error.
FakeResponse page(const std::vector<Json> &matching, Req r)
{
    const int pageNo = intQuery(r, "page", 1);
    const int size = intQuery(r, "page_size", kDefaultPageSize);
    Json items = Json::array();
    for (size_t i = size_t(pageNo - 1) * size_t(size); i < matching.size() && items.size() < size_t(size); ++i)
        items.push_back(matching[i]);
    return FakeResponse::data(Json{{"items", items}, {"total", matching.size()}, {"page", pageNo}});
}

FakeResponse listCoupons(Req r)
{
    const QString plan = r.queryValue(QStringLiteral("template_id"));
    const QString status = r.queryValue(QStringLiteral("status"));
    const QString keyword = r.queryValue(QStringLiteral("keyword"));
    const bool legacy = r.queryValue(QStringLiteral("include_legacy")) == QLatin1String("true");
    std::vector<Json> matching;
    const auto &coupons = couponStore().coupons;
    // Backwards, so the coupons issued last come first on page 1.
    for (auto it = coupons.rbegin(); it != coupons.rend(); ++it) {
        const Json &c = *it;
        if (!legacy && c.value("legacy", false))
            continue;
        if (!status.isEmpty() && text(c.value("status", Json())) != status)
            continue;
        // Coupons don't store their plan's id, so the id is first resolved to a plan name and
        // compared with "template_name". An unknown id matches nothing. Two plans with the same
        // name would be mixed up here.
        if (!plan.isEmpty()) {
            const auto p = std::find_if(couponStore().plans.begin(), couponStore().plans.end(),
                                        [&](const Json &x) { return text(x["id"]) == plan; });
            if (p == couponStore().plans.end() || text((*p)["name"]) != text(c.value("template_name", Json())))
                continue;
        }
        if (!keyword.isEmpty() && !contains(c, {"code", "serial_no", "name", "card_number"}, keyword))
            continue;
        if (!inRange(c, "created_at", r.queryValue(QStringLiteral("stime")), r.queryValue(QStringLiteral("etime"))))
            continue;
        matching.push_back(c);
    }
    return page(matching, r);
}

FakeResponse listUses(Req r)
{
    const QString couponId = r.queryValue(QStringLiteral("coupon_id"));
    const QString code = r.queryValue(QStringLiteral("code"));
    const QString keyword = r.queryValue(QStringLiteral("keyword"));
    std::vector<Json> matching;
    // Records keep their stored order. Id and code must match exactly, while the keyword may be a
    // part of one of four fields.
    for (const Json &u : couponStore().uses) {
        if (!couponId.isEmpty() && text(u.value("coupon_id", Json())) != couponId)
            continue;
        if (!code.isEmpty() && text(u.value("coupon_code", Json())) != code)
            continue;
        if (!keyword.isEmpty() && !contains(u, {"coupon_code", "coupon_name", "order_id", "operator_name"}, keyword))
            continue;
        if (!inRange(u, "reserved_at", r.queryValue(QStringLiteral("stime")), r.queryValue(QStringLiteral("etime"))))
            continue;
        matching.push_back(u);
    }
    return page(matching, r);
}

// Checks the whole request before creating the first coupon, so a refusal uses up no id or code
// and leaves the store unchanged.
FakeResponse issue(const Json &body)
{
    CouponStore &store = couponStore();
    // value() throws on JSON that is not an object, so this has to come before the first field is
    // read.
    if (!body.is_object())
        return FakeResponse::error(400, QStringLiteral("INVALID_PARAMS"), QStringLiteral("参数格式不正确"));
    const QString planId = text(body.value("template_id", Json()));
    const auto plan = std::find_if(store.plans.begin(), store.plans.end(), [&](const Json &p) { return text(p["id"]) == planId; });
    if (plan == store.plans.end())
        return FakeResponse::error(400, QStringLiteral("INVALID_PARAMS"), QStringLiteral("优惠方案不存在"));
    // Only a JSON number counts; "3" in quotes gives the fallback. That fallback is 1 with
    // serials, but 0 without them, which the range check then refuses.
    const auto countAt = [&body](int fallback) {
        const auto it = body.find("count");
        return it != body.end() && it->is_number() ? it->get<int>() : fallback;
    };
    Json extra = Json::object();
    const QString name = text(body.value("code_name", Json())).trimmed();
    if (!name.isEmpty())
        extra["name"] = name.toStdString();
    // A coupon for a member: bound to the client or one card, with the values changed for it.
    for (const char *key : {"client_id", "card_id", "discount", "threshold", "reduction", "free_times", "bonus_funds"})
        if (body.contains(key))
            extra[key] = body[key];
    // One element per coupon to issue; without serial numbers the elements are empty strings and
    // only their number matters.
    std::vector<std::string> serials;
    const QString start = text(body.value("serial_start", Json()));
    if (!start.isEmpty()) {
        const QString end = text(body.value("serial_end", Json()));
        const int first = start.toInt();
        // A given end takes precedence over "count". Start "0008" with count 3 gives last = 8 + 3
        // - 1 = 10.
        const int last = end.isEmpty() ? first + std::max(1, countAt(1)) - 1 : end.toInt();
        // Both ends are included, so 1 to 200 is accepted (difference 199) and 1 to 201 is
        // refused.
        if (last < first || last - first >= 200)
            return FakeResponse::error(400, QStringLiteral("INVALID_PARAMS"), QStringLiteral("序列号范围不正确"));
        // Padded to the width of the start text, so leading zeros survive: "0008", "0009", "0010".
        for (int n = first; n <= last; ++n)
            serials.push_back(QStringLiteral("%1").arg(n, int(start.size()), 10, QLatin1Char('0')).toStdString());
    } else {
        const int count = countAt(0);
        if (count < 1 || count > 200)
            return FakeResponse::error(400, QStringLiteral("INVALID_PARAMS"), QStringLiteral("数量需在 1-200 之间"));
        serials.assign(size_t(count), std::string());
    }
    Json issued = Json::array();
    for (const std::string &serial : serials) {
        // Must stay within upper-case letters and digits, since the void route matches nothing
        // else. nextCode only grows, so issued codes don't repeat.
        const std::string code = QStringLiteral("CP%1").arg(store.nextCode++, 5, 10, QLatin1Char('0')).toStdString();
        Json coupon = couponFromPlan(store, *plan, code, extra);
        coupon["serial_no"] = serial;
        store.coupons.push_back(coupon);
        issued.push_back(coupon);
    }
    return FakeResponse::data(Json{{"coupons", issued}});
}

void registerCouponAdminRoutes(DevServer &dev)
{
    FakeServer &server = dev.server();
    server.on("GET", QStringLiteral("/coupons"), dev.authed([](Req r, DemoSession &) { return listCoupons(r); }));
    server.on("GET", QStringLiteral("/coupons/plans"),
              dev.authed([](Req, DemoSession &) { return FakeResponse::data(Json(couponStore().plans)); }));
    server.on("GET", QStringLiteral("/coupons/uses"), dev.authed([](Req r, DemoSession &) { return listUses(r); }));
    // The keyword is trimmed first, so blanks alone count as no keyword and list each client.
    server.on("GET", QStringLiteral("/coupons/clients"), dev.authed([](Req r, DemoSession &) {
        const QString keyword = r.queryValue(QStringLiteral("keyword")).trimmed();
        Json items = Json::array();
        for (const Json &c : couponStore().clients)
            if (keyword.isEmpty() || contains(c, {"name", "phone"}, keyword))
                items.push_back(c);
        return FakeResponse::data(Json{{"items", items}});
    }));
    server.on("POST", QStringLiteral("/coupons"), dev.authed([](Req r, DemoSession &) { return issue(r.json()); }));
    // Codes are upper-case letters and digits; "/coupons/check" and the reserve path stay free.
    server.onPattern("POST", QRegularExpression(QStringLiteral("^/coupons/([A-Z0-9]+)/void$")), dev.authed([](Req r, DemoSession &) {
        // Repeats the route's pattern to capture the code; the two expressions must be changed
        // together.
        static const QRegularExpression voidPath(QStringLiteral("^/coupons/([A-Z0-9]+)/void$"));
        const std::string code = voidPath.match(r.route).captured(1).toStdString();
        // Taken by reference, so the new status lands in the store and later lists show it.
        for (Json &c : couponStore().coupons) {
            if (c.value("code", std::string()) != code)
                continue;
            // Exhausted and already voided coupons end here, so a repeated void gets 409 instead
            // of a second success.
            if (c.value("status", std::string("active")) != "active")
                return FakeResponse::error(409, QStringLiteral("CONFLICT"), QStringLiteral("该优惠码已不可作废"));
            c["status"] = "voided";
            return FakeResponse::data(c);
        }
        return FakeResponse::error(404, QStringLiteral("NOT_FOUND"), QStringLiteral("优惠码不存在"));
    }));
}

} // namespace

DEVSERVER_FAMILY(coupon_admin, registerCouponAdminRoutes)
