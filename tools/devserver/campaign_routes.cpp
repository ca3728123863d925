// Campaigns offered at payment: GET "/campaigns/eligible" for any demo order. A threshold
// reduction that applies from 100 yuan, a member-day discount that the plain card discount beats,
// and a new-client offer the demo clients never qualify for. With a valid promo code held for the
// order ("coupon_selected" "1") the server picks no campaign. A campaign that a shop switched off
// is not offered in that shop.
//
// The shop's campaign administration: the list (the three chain campaigns and the shop's own),
// creation, deletion of an own unused campaign, the per-shop switch, the category and product
// options of the editor, the statistics and the usage orders with their CSV export.
#include "demo_orders.h"
#include "dev_server.h"

#include <QHash>
#include <QRegularExpression>
#include <QUrl>

#include <cmath>
#include <map>

namespace {

// The campaign state that all handlers of this family share. It lives in memory, so created
// campaigns and switches last until the process ends.
struct DemoCampaigns {
    std::vector<Json> campaigns;                  // chain campaigns first, then the shops' own
    // Holds just the explicit choices made through the toggle route. A missing shop or campaign
    // means that the campaign's own default applies, not that it is off.
    std::map<QString, std::map<QString, bool>> switched; // shop id -> campaign id -> on
    // Rises with each created campaign and is not lowered by a deletion, so a deleted campaign's
    // id is not handed out again.
    int nextId = 1;
};

// Builds the three chain campaigns on the first call and returns the same object by reference from
// then on, which is how creation, deletion and switching are seen by later requests.
DemoCampaigns &demoCampaigns()
{
    static DemoCampaigns data = [] {
        DemoCampaigns d;
        // The entries of extra are merged over the base fields, so each rule type can carry its
        // own figures, and a key given in extra would replace a base one.
        auto rule = [](const char *type, const char *label, Json extra) {
            Json r{{"id", std::string("R-") + label}, {"rule_type", type}, {"label", label}};
            for (auto it = extra.begin(); it != extra.end(); ++it)
                r[it.key()] = it.value();
            return r;
        };
        // An empty owner_shop_id marks a chain campaign: visibleIn() shows it to each shop, and
        // the delete handler refuses it to a session bound to a shop.
        d.campaigns.push_back(Json{{"id", "CMP-FULL100"}, {"name", "满100减20"}, {"status", "active"},
                                   {"brand_code", "qiv"}, {"brand_codes", {"qiv"}}, {"owner_shop_id", ""},
                                   {"start_time", "2024-01-01T00:00:00+08:00"}, {"end_time", "2030-12-31T23:59:59+08:00"},
                                   {"customer_scope", "any"}, {"card_types", Json::array()}, {"usage_limit", "unlimited"},
                                   {"allow_stack_with_card_discount", false}, {"scope_mode", "all"},
                                   {"shop_ids", Json::array()}, {"shop_classes", Json::array()},
                                   {"shop_default_enabled", true}, {"has_usage", true},
                                   {"rules", {rule("threshold_reduction", "满100减20", {{"threshold", 100}, {"reduction", 20}, {"sort", 1}})}}});
        d.campaigns.push_back(Json{{"id", "CMP-MEMBERDAY"}, {"name", "会员日9折"}, {"status", "active"},
                                   {"owner_shop_id", ""}, {"start_time", "2024-03-01T00:00:00+08:00"},
                                   {"end_time", "2030-12-31T23:59:59+08:00"}, {"customer_scope", "existing_client"},
                                   {"card_types", {"储值卡", "折扣卡"}}, {"usage_limit", "once_per_day"},
                                   {"allow_stack_with_card_discount", true}, {"scope_mode", "all"},
                                   {"shop_ids", Json::array()}, {"shop_classes", {"直营店"}},
                                   {"shop_default_enabled", true}, {"has_usage", true},
                                   {"rules", {rule("threshold_discount", "全单9折", {{"threshold", 0.01}, {"discount_rate", 0.9}, {"sort", 1}})}}});
        // This one is off by default, so eligibleCampaigns() leaves it out until a shop switches
        // it on, and even then reports it as not eligible.
        d.campaigns.push_back(Json{{"id", "CMP-NEW10"}, {"name", "新客立减10元"}, {"status", "paused"},
                                   {"owner_shop_id", ""}, {"customer_scope", "new_client"}, {"usage_limit", "once_per_client"},
                                   {"scope_mode", "blacklist"}, {"shop_ids", {"s9"}}, {"shop_classes", Json::array()},
                                   {"shop_default_enabled", false}, {"has_usage", false},
                                   {"rules", {rule("threshold_reduction", "立减10元", {{"threshold", 10.01}, {"reduction", 10}, {"sort", 1}})}}});
        return d;
    }();
    return data;
}

bool defaultOn(const Json &campaign) { return campaign.value("shop_default_enabled", false) == true; }

// A shop's explicit switch wins over the campaign's default. With CMP-NEW10, whose default is off,
// a toggle to on in shop s1 makes this true for s1, while a shop without an entry still gets
// false.
bool enabledIn(const QString &shopId, const Json &campaign)
{
    const QString id = QString::fromStdString(campaign.value("id", std::string()));
    // Uses find() instead of operator[], which would insert an entry; an inserted false would then
    // read as an explicit "off" and hide the default.
    const auto shop = demoCampaigns().switched.find(shopId);
    if (shop != demoCampaigns().switched.end()) {
        const auto it = shop->second.find(id);
        if (it != shop->second.end())
            return it->second;
    }
    return defaultOn(campaign);
}

// A shop sees the chain campaigns and its own, but not those that another shop created.
bool visibleIn(const QString &shopId, const Json &campaign)
{
    const std::string owner = campaign.value("owner_shop_id", std::string());
    return owner.empty() || QString::fromStdString(owner) == shopId;
}

Json listFor(const QString &shopId)
{
    Json out = Json::array();
    for (const Json &c : demoCampaigns().campaigns)
        if (visibleIn(shopId, c)) {
            // shop_enabled depends on the asking shop, so it is set on a copy and does not enter
            // the shared campaign.
            Json shown = c;
            shown["shop_enabled"] = enabledIn(shopId, c);
            out.push_back(shown);
        }
    return out;
}

// Returns a pointer into the shared vector, or nullptr for an unknown id. Creating or deleting a
// campaign can move or remove the element, so use the pointer before any such change and do not
// keep it between requests.
Json *campaignById(const QString &id)
{
    for (Json &c : demoCampaigns().campaigns)
        if (QString::fromStdString(c.value("id", std::string())) == id)
            return &c;
    return nullptr;
}

// Counts path segments from the end, starting at 0. For "/campaigns/CMP-S1/toggle", 1 gives
// "CMP-S1" and 0 gives "toggle"; 3 is past the start and gives a null string. Decoding comes after
// the split, so an encoded slash stays inside its segment.
QString segment(const QString &route, int fromEnd)
{
    const QStringList parts = route.split(QLatin1Char('/'), Qt::SkipEmptyParts);
    return parts.size() > fromEnd ? QUrl::fromPercentEncoding(parts.at(parts.size() - 1 - fromEnd).toUtf8()) : QString();
}

// Up to ten significant digits without trailing zeros, so 20.0 prints as "20" and 36.5 as "36.5"
// in labels and in the CSV.
QString number(double v) { return QString::number(v, 'g', 10); }

// The readable summary the server writes for a rule.
QString ruleLabel(const Json &rule)
{
    const std::string type = rule.value("rule_type", std::string());
    // A missing or non-numeric figure counts as 0, so an incomplete rule still gets a label
    // instead of raising an error.
    auto num = [&](const char *key) { return number(rule.contains(key) && rule[key].is_number() ? rule[key].get<double>() : 0); };
    if (type == "threshold_reduction")
        return QStringLiteral("满%1减%2").arg(num("threshold"), num("reduction"));
    // 折 counts tenths of the price, hence the factor of ten: a threshold of 200 with a rate of
    // 0.85 reads "满200打8.5折".
    if (type == "threshold_discount")
        return QStringLiteral("满%1打%2折").arg(num("threshold"), number(rule.value("discount_rate", 0.0) * 10));
    if (type == "fixed_price")
        return QStringLiteral("每件%1元").arg(num("unit_price"));
    if (type == "bundle_price")
        return QStringLiteral("%1件%2元").arg(num("bundle_count"), num("unit_price"));
    // A rule type not handled above gets an empty label; the rule itself is still stored by the
    // creation route.
    return {};
}

Json categoryOptions()
{
    // Builds a two-level tree in which both levels have the same shape. A leaf carries an empty
    // children array, so a reader can walk each node in the same way.
    auto node = [](const char *value, std::initializer_list<const char *> children) {
        Json kids = Json::array();
        for (const char *c : children)
            kids.push_back(Json{{"value", c}, {"children", Json::array()}});
        return Json{{"value", value}, {"children", kids}};
    };
    return Json::array({node("上衣", {"衬衫", "T恤", "毛衣"}), node("裤装", {"西裤", "牛仔裤"}), node("外套", {"羽绒服", "大衣"}),
                        node("家纺", {"窗帘", "被套"})});
}

// Each category and stuff used here is also a parent and child value in categoryOptions(). Keep
// the two lists in step, or a product will fall under a category that the editor does not offer.
Json productOptions()
{
    struct P { const char *id; const char *label; const char *category; const char *stuff; };
    static const P products[] = {{"P101", "衬衫干洗", "上衣", "衬衫"}, {"P102", "真丝衬衫", "上衣", "衬衫"},
                                 {"P103", "T恤水洗", "上衣", "T恤"}, {"P104", "羊毛衫", "上衣", "毛衣"},
                                 {"P201", "西裤干洗", "裤装", "西裤"}, {"P202", "牛仔裤水洗", "裤装", "牛仔裤"},
                                 {"P301", "羽绒服精洗", "外套", "羽绒服"}, {"P302", "羊绒大衣", "外套", "大衣"},
                                 {"P401", "窗帘清洗（每米）", "家纺", "窗帘"}, {"P402", "被套", "家纺", "被套"}};
    Json out = Json::array();
    for (const P &p : products)
        out.push_back(Json{{"value", p.id}, {"label", p.label}, {"category", p.category}, {"stuff", p.stuff}, {"brand_code", "qiv"}});
    return out;
}

// The used campaigns of the demo: per order, which campaign and which client.
Json usageRows()
{
    // Built once, on the first call, with times relative to that moment. The rows then stay fixed,
    // so pages, statistics and export of one run agree, while in a long run the newest row grows
    // older.
    static const Json rows = [] {
        Json list = Json::array();
        const char *names[] = {"张女士", "李先生", "", "王女士"};
        // 27 rows are enough to fill a page of 20, leave seven for a second one and exceed the
        // export limit.
        for (int i = 0; i < 27; ++i) {
            // Every third row is a member-day use, which makes 9 of them against 18 full-reduction
            // uses.
            const bool memberDay = i % 3 == 0;
            const double total = 100 + i * 7.5;
            // Multiplying by ten and dividing the rounded result by 100 gives a tenth of the total
            // in whole cents. For i = 3 the total is 122.5, so round(1225) / 100 = 12.25. The
            // other campaign takes a flat 20, which fits because no total is below 100.
            const double discount = memberDay ? std::round(total * 10) / 100 : 20;
            // One day back per row, plus zero to seven hours, so the rows run from newest to
            // oldest.
            const QDateTime at = QDateTime::currentDateTime().addDays(-i).addSecs(-3600 * (i % 8));
            // Some rows have gaps on purpose. Rows 4, 13 and 22 have no order number, and where i
            // % 4 is 2 both client name and phone are empty and is_san is true. The time is stored
            // in UTC, so readers must convert it before they take a local date.
            list.push_back(Json{{"used_at", at.toUTC().toString(Qt::ISODate).toStdString()},
                                {"order_id", "D" + std::to_string(2000 + i)},
                                {"order_number", i % 9 == 4 ? "" : "NO" + std::to_string(880000 + i)},
                                {"order_total", total}, {"order_amount", total - discount}, {"discount", discount},
                                {"hit_label", memberDay ? "全单9折" : "满100减20"},
                                {"campaign_id", memberDay ? "CMP-MEMBERDAY" : "CMP-FULL100"},
                                {"campaign_name", memberDay ? "会员日9折" : "满100减20"},
                                {"client_name", names[i % 4]}, {"client_phone", i % 4 == 2 ? "" : "1380013" + std::to_string(1000 + i)},
                                {"is_new_client", i % 5 == 0}, {"is_san", i % 4 == 2}});
        }
        return list;
    }();
    return rows;
}

// The usage rows of a campaign whose time lies in [stime, etime).
Json usageIn(const RecordedRequest &r)
{
    const QString id = r.queryValue(QStringLiteral("campaign_id"));
    // A missing or unreadable date gives an invalid QDate, and that side of the range then stays
    // open. To get the single day 2024-05-01, pass it as stime and 2024-05-02 as etime.
    const QDate from = QDate::fromString(r.queryValue(QStringLiteral("stime")), Qt::ISODate);
    const QDate to = QDate::fromString(r.queryValue(QStringLiteral("etime")), Qt::ISODate);
    Json out = Json::array();
    for (const Json &row : usageRows()) {
        if (!id.isEmpty() && QString::fromStdString(row["campaign_id"].get<std::string>()) != id)
            continue;
        // The day is taken in local time. At UTC+8, a use stored as 2024-05-01T20:00:00Z belongs
        // to 2 May; without the conversion it would be filtered under 1 May.
        const QDate day = QDateTime::fromString(QString::fromStdString(row["used_at"].get<std::string>()), Qt::ISODate).toLocalTime().date();
        if ((from.isValid() && day < from) || (to.isValid() && day >= to))
            continue;
        out.push_back(row);
    }
    return out;
}

// Pages count from 1. A missing, non-numeric or smaller value becomes 1, for the page as well as
// for its size. With 27 rows, page 2 at size 20 gives indexes 20 to 26, and a page past the end
// gives an empty array.
Json pageOf(const Json &rows, const RecordedRequest &r)
{
    const int page = std::max(1, r.queryValue(QStringLiteral("page")).toInt());
    const int size = std::max(1, r.queryValue(QStringLiteral("page_size")).toInt());
    Json out = Json::array();
    for (int i = (page - 1) * size; i < std::min<int>(page * size, static_cast<int>(rows.size())); ++i)
        out.push_back(rows[static_cast<size_t>(i)]);
    return out;
}

// Each row must hold a number under the key. The sum is rounded to cents once, at the end, which
// removes the small remainders of binary fractions.
double sumOf(const Json &rows, const char *key)
{
    double total = 0;
    for (const Json &row : rows)
        total += row[key].get<double>();
    return std::round(total * 100) / 100;
}

double cents(double v) { return std::round(v * 100.0) / 100.0; }

// The amount an order is paid on: the sample orders' totals, else the created order's own.
double demoOrderTotal(const QString &orderId)
{
    // These ids are looked up first, so an order in demoOrders() with one of them would not change
    // its total here.
    static const QHash<QString, double> samples{
        {QStringLiteral("D1001"), 120}, {QStringLiteral("D1002"), 45}, {QStringLiteral("D1003"), 36.5}};
    if (samples.contains(orderId))
        return samples.value(orderId);
    if (const Json *order = demoOrders().byId(orderId)) {
        // The first positive number wins. An order whose total_amount_paid is missing, not a
        // number or zero falls through to total_price.
        for (const char *key : {"total_amount_paid", "total_price"}) {
            const auto it = order->find(key);
            if (it != order->end() && it->is_number() && it->get<double>() > 0)
                return it->get<double>();
        }
    }
    // An unknown order, or one without a positive amount, counts as exactly 100, which just meets
    // the full-reduction threshold.
    return 100;
}

// Computes the three offers for the order's total and then drops those switched off in the shop.
// D1001 at 120 preselects the reduction of 20, while the member day would give 12 and the card 18.
// D1002 at 45 misses the threshold, so the member day is preselected with 4.5 against 6.75 by
// card.
Json eligibleCampaigns(const QString &orderId, bool couponSelected, const QString &shopId)
{
    const double total = demoOrderTotal(orderId);
    Json list = Json::array();

    // The limit is inclusive: an order of exactly 100 qualifies. This flag also decides which of
    // the first two offers is preselected.
    const bool overThreshold = total >= 100;
    Json threshold{{"campaign_id", "CMP-FULL100"}, {"name", "满100减20"}, {"eligible", overThreshold},
                   {"reason", overThreshold ? "" : "THRESHOLD_NOT_MET"},
                   {"reason_text", overThreshold ? "" : "订单金额未满100元"}, {"rule_label", "满100减20"},
                   {"explanation", "订单金额满100元立减20元，不与优惠码同享"},
                   {"discount", overThreshold ? 20 : 0}, {"payable_delta", overThreshold ? -20 : 0},
                   {"card_path_better", false}, {"card_path_discount", 0}, {"selected", overThreshold && !couponSelected}};
    list.push_back(threshold);

    // Ten percent for the member day against fifteen for the card path, so the card is the better
    // one at any positive total and card_path_better can be fixed to true.
    const double memberDay = cents(total * 0.1);
    const double cardPath = cents(total * 0.15);
    // Preselected exactly when the reduction is not met and no coupon is held. The two conditions
    // exclude each other, so at most one entry is selected, and none with a coupon.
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

    Json offered = Json::array();
    for (const Json &entry : list) {
        const Json *campaign = campaignById(QString::fromStdString(entry["campaign_id"].get<std::string>()));
        // An entry without a stored campaign is kept, because there is no switch to consult. The
        // others follow the shop's switch or their default.
        if (!campaign || enabledIn(shopId, *campaign))
            offered.push_back(entry);
    }
    return offered;
}

void registerCampaignRoutes(DevServer &dev)
{
    dev.server().on("GET", QStringLiteral("/campaigns/eligible"), dev.authed([](const RecordedRequest &r, DemoSession &session) {
        const QString orderId = r.queryValue(QStringLiteral("order_id"));
        if (orderId.isEmpty())
            return FakeResponse::error(400, QStringLiteral("INVALID_PARAMS"), QStringLiteral("缺少订单号"));
        // Only the exact value "1" counts as a held coupon; a missing parameter or any other text
        // means none.
        const bool couponSelected = r.queryValue(QStringLiteral("coupon_selected")) == QLatin1String("1");
        return FakeResponse::data(eligibleCampaigns(orderId, couponSelected, session.shopId));
    }));

    FakeServer &server = dev.server();
    server.on("GET", QStringLiteral("/campaigns"), dev.authed([](const RecordedRequest &, DemoSession &session) {
        return FakeResponse::data(listFor(session.shopId));
    }));
    server.on("POST", QStringLiteral("/campaigns"), dev.authed([](const RecordedRequest &r, DemoSession &session) {
        const Json body = r.json();
        // The object test has to come first, because value() throws on JSON that is not an object.
        if (!body.is_object() || body.value("name", std::string()).empty())
            return FakeResponse::error(400, QStringLiteral("INVALID_PARAMS"), QStringLiteral("请填写活动名称"));
        // Starts from the client's body and then overwrites the fields the server decides, so an
        // id, owner, scope or usage flag sent by the client has no effect. The first campaign
        // created in a run gets "CMP-S1".
        Json campaign = body;
        campaign["id"] = "CMP-S" + std::to_string(demoCampaigns().nextId++);
        campaign["owner_shop_id"] = session.shopId.toStdString();
        campaign["scope_mode"] = "specified";
        campaign["shop_ids"] = {session.shopId.toStdString()};
        campaign["shop_classes"] = Json::array();
        campaign["card_types"] = Json::array();
        campaign["shop_default_enabled"] = true;
        // An unused campaign passes the usage check of the delete route, so its owner can remove
        // it again.
        campaign["has_usage"] = false;
        campaign["created_by_name"] = "演示店员";
        Json rules = Json::array();
        int n = 0;
        // Each rule is copied, numbered from 1 within its campaign, such as "CMP-S1-R1", and
        // labelled from its own figures. A label sent by the client is replaced, so the text
        // cannot differ from the rule.
        for (Json rule : body.value("rules", Json::array())) {
            rule["id"] = campaign["id"].get<std::string>() + "-R" + std::to_string(++n);
            rule["label"] = ruleLabel(rule).toStdString();
            rules.push_back(rule);
        }
        campaign["rules"] = rules;
        demoCampaigns().campaigns.push_back(campaign);
        Json shown = campaign;
        // Matches what enabledIn() would return: the default was set to true above, and a new id
        // has no switch entry yet.
        shown["shop_enabled"] = true;
        return FakeResponse::data(shown);
    }));
    server.onPattern("DELETE", QRegularExpression(QStringLiteral("^/campaigns/[^/]+$")), dev.authed([](const RecordedRequest &r, DemoSession &session) {
        const QString id = segment(r.route, 0);
        auto &all = demoCampaigns().campaigns;
        // The checks run in a fixed order: an unknown id ends in 404 after the loop, a campaign of
        // another owner gives 403, and an own but used one gives 409.
        for (auto it = all.begin(); it != all.end(); ++it) {
            if (QString::fromStdString(it->value("id", std::string())) != id)
                continue;
            if (QString::fromStdString(it->value("owner_shop_id", std::string())) != session.shopId)
                return FakeResponse::error(403, QStringLiteral("FORBIDDEN"), QStringLiteral("只能删除本店创建的活动"));
            if (it->value("has_usage", false) == true)
                return FakeResponse::error(409, QStringLiteral("CONFLICT"), QStringLiteral("活动已被订单使用，不能删除"));
            // Erasing invalidates the iterator, so the handler must return here and not continue
            // the loop. Switch entries for the id stay behind, but no later campaign gets the same
            // id.
            all.erase(it);
            return FakeResponse::data(nullptr);
        }
        return FakeResponse::error(404, QStringLiteral("NOT_FOUND"), QStringLiteral("活动不存在"));
    }));
    server.onPattern("POST", QRegularExpression(QStringLiteral("^/campaigns/[^/]+/toggle$")), dev.authed([](const RecordedRequest &r, DemoSession &session) {
        const QString id = segment(r.route, 1);
        const Json *campaign = campaignById(id);
        // Another shop's own campaign is answered like an unknown one, so this route does not
        // reveal that it exists.
        if (!campaign || !visibleIn(session.shopId, *campaign))
            return FakeResponse::error(404, QStringLiteral("NOT_FOUND"), QStringLiteral("活动不存在"));
        const Json body = r.json();
        // Anything but an object with a true "enabled" switches the campaign off, including an
        // empty body.
        const bool on = body.is_object() && body.value("enabled", false) == true;
        // The subscripts create the shop's map and the entry on first use. From then on this value
        // decides for the shop, even where it equals the default.
        demoCampaigns().switched[session.shopId][id] = on;
        return FakeResponse::data(Json{{"campaign_id", id.toStdString()}, {"enabled", on}});
    }));
    server.on("GET", QStringLiteral("/campaigns/category-options"), dev.authed([](const RecordedRequest &, DemoSession &) {
        return FakeResponse::data(categoryOptions());
    }));
    server.on("GET", QStringLiteral("/campaigns/product-options"), dev.authed([](const RecordedRequest &, DemoSession &) {
        return FakeResponse::data(productOptions());
    }));
    server.on("GET", QStringLiteral("/campaigns/stats"), dev.authed([](const RecordedRequest &r, DemoSession &) {
        // One group per campaign and kind of client.
        std::map<std::string, Json> groups;
        for (const Json &row : usageIn(r)) {
            // Two marks keep the kinds of client apart: a returning client with is_san set, using
            // the full reduction, is counted under "CMP-FULL100|o|s". The map is sorted by key, so
            // the group order is the same in each request and paging stays consistent.
            const std::string key = row["campaign_id"].get<std::string>() + (row["is_new_client"] == true ? "|n" : "|o")
                                    + (row["is_san"] == true ? "|s" : "");
            Json &g = groups[key];
            // operator[] inserts a null value for a new key, which is how the first row of a group
            // is recognised. The group must be set up before the counters below are read.
            if (g.is_null())
                g = Json{{"campaign_id", row["campaign_id"]}, {"campaign_name", row["campaign_name"]}, {"shop_id", "s1"},
                         {"shop_name", "演示门店"}, {"is_new_client", row["is_new_client"]}, {"is_san", row["is_san"]},
                         {"uses", 0}, {"discount_total", 0.0}};
            g["uses"] = g["uses"].get<int>() + 1;
            g["discount_total"] = std::round((g["discount_total"].get<double>() + row["discount"].get<double>()) * 100) / 100;
        }
        Json rows = Json::array();
        int uses = 0;
        double discount = 0;
        // The totals cover all groups in the date range, not just the page that is returned.
        for (auto &[key, g] : groups) {
            uses += g["uses"].get<int>();
            discount += g["discount_total"].get<double>();
            rows.push_back(g);
        }
        return FakeResponse::data(Json{{"rows", pageOf(rows, r)}, {"total", rows.size()}, {"uses", uses},
                                       {"discount_total", std::round(discount * 100) / 100},
                                       {"page", std::max(1, r.queryValue(QStringLiteral("page")).toInt())}, {"page_size", 20}});
    }));
    server.on("GET", QStringLiteral("/campaigns/usage-orders"), dev.authed([](const RecordedRequest &r, DemoSession &) {
        const Json rows = usageIn(r);
        // The count and the discount sum come from the full filtered list, while rows holds one
        // page of it. Each usage row is one use, so uses equals total.
        return FakeResponse::data(Json{{"rows", pageOf(rows, r)}, {"total", rows.size()}, {"uses", rows.size()},
                                       {"discount_total", sumOf(rows, "discount")},
                                       {"page", std::max(1, r.queryValue(QStringLiteral("page")).toInt())}, {"page_size", 20},
                                       {"export_limit", 20}});
    }));
    server.on("GET", QStringLiteral("/campaigns/usage-orders/export"), dev.authed([](const RecordedRequest &r, DemoSession &) {
        // Begins with a byte order mark, which lets spreadsheet programs recognise the text as
        // UTF-8 and show the Chinese headings correctly.
        QString csv = QStringLiteral("\uFEFF订单号,使用时间,原价,实付,活动优惠,客户,电话\r\n");
        int n = 0;
        for (const Json &row : usageIn(r)) {
            // The test comes after the increment, so the 21st row ends the loop and at most 20 are
            // written. That is the export_limit the usage list reports; change both together.
            // Since the rows are newest first, the oldest ones are cut.
            if (++n > 20)
                break;
            // All seven values go into one arg() call, which replaces the markers in a single
            // pass. With chained calls, a value that contained "%2" would be taken for a marker.
            csv += QStringLiteral("%1,%2,%3,%4,%5,%6,%7\r\n")
                       .arg(QString::fromStdString(row["order_number"].get<std::string>()),
                            QString::fromStdString(row["used_at"].get<std::string>()), number(row["order_total"].get<double>()),
                            number(row["order_amount"].get<double>()), number(row["discount"].get<double>()),
                            QString::fromStdString(row["client_name"].get<std::string>()),
                            QString::fromStdString(row["client_phone"].get<std::string>()));
        }
        return FakeResponse::raw(csv.toUtf8(), 200, "text/csv; charset=utf-8");
    }));
}

} // namespace

DEVSERVER_FAMILY(campaigns, registerCampaignRoutes)
