// Administration: staff accounts, SMS switches and log, the product library, the attribute
// catalogue, card presets, photo storage and the former system's members and orders, all kept
// in memory per shop.
#include "dev_server.h"

#include <QHash>
#include <QUrl>

#include <memory>

namespace {

// Everything one shop can change through these routes, held as JSON so a handler can return a list
// as it stands. seed() fills an instance when a shop is first seen; after that the handlers find
// an entry with findById(), edit it in place and answer from the same object, so a change shows in
// the next GET. Nothing goes to disk, so a restart brings the seeded values back.
struct AdminShopData {
    Json users = Json::array();
    Json products = Json::array();
    Json categories = Json::array();
    Json sysCards = Json::array();
    Json images = Json::array();
    Json legacyMembers = Json::array();
    Json legacyOrders = Json::array();
    Json sms = {{"charge_sms", true}, {"consume_sms", false}, {"pickup_sms", true}, {"pickup_progress_sms", false}};
    Json smsLogs = Json::array();
    // Shared counter for new staff, products, categories and cards. It is raised before use, so
    // the first new id is 1001, clear of the seeded ids, which end at 36.
    qint64 nextId = 1000;
};

AdminShopData seed(const QString &shopId)
{
    AdminShopData d;
    const std::string shop = shopId.toStdString();
    // The disabled account still counts towards the limit of four that the POST route checks, so
    // two more can be added.
    d.users = Json::array({{{"id", 1}, {"name", "店长"}, {"phone", "13800000000"}, {"role", "admin"}, {"status", "正常"}},
                           {{"id", 2}, {"name", "小李"}, {"phone", "13900000001"}, {"role", "user"}, {"status", "正常"}},
                           {{"id", 3}, {"name", "小王"}, {"phone", "13900000002"}, {"role", "user"}, {"status", "禁用"}}});
    auto product = [](int id, const char *name, const char *code, double price, const char *style, const char *stuff,
                      const char *source) {
        // Product ids are strings, here and in the POST and batch routes, while the other lists
        // use numbers. adv_price is one and a half times the price, so 20 gives 30.
        return Json{{"id", std::to_string(id)}, {"name", name}, {"pccode", code}, {"price", price}, {"adv_price", price * 1.5},
                    {"eta_hours", 72}, {"style", style}, {"stuff", stuff}, {"unit", "件"}, {"status", "正常"}, {"source", source}};
    };
    // Products 1 to 4 are system items, which the DELETE route refuses; 5 and 6 are custom and can
    // be removed.
    d.products = Json::array({product(1, "白衬衫", "SH01", 20, "上衣", "衬衫", "system"), product(2, "真丝衬衫", "SH02", 40, "上衣", "衬衫", "system"),
                              product(3, "T恤", "T01", 10, "上衣", "T恤", "system"), product(4, "西裤", "K01", 25, "裤装", "西裤", "system"),
                              product(5, "羊绒大衣", "C01", 88, "外套", "大衣", "custom"), product(6, "羽绒服", "C02", 68, "外套", "羽绒服", "custom")});
    auto attr = [](int id, const char *type, const char *name, double price, const char *source, bool adjusted) {
        Json e = {{"id", id}, {"type", type}, {"name", name}, {"status", "正常"}, {"source", source}, {"adjusted", adjusted}, {"od", id},
                  {"extra", Json::object()}};
        // A price of 0 leaves the key out: 白色 keeps an empty extra object, 荧光粉 gets extra.price 3.
        if (price > 0)
            e["extra"]["price"] = price;
        return e;
    };
    d.categories = Json::array({attr(1, "颜色", "白色", 0, "system", false), attr(2, "颜色", "荧光粉", 3, "system", true),
                                attr(3, "细节", "血渍", 5, "shop", false), attr(4, "配饰", "帽子", 0, "shop", false),
                                attr(5, "洗后效果", "柔顺", 2.5, "system", false)});
    // The two card types carry different fields: a discount and valid_days on the standard card,
    // free_times and allowed_styles on the other. Code that reads a preset must cope with absent
    // keys.
    d.sysCards = Json::array({{{"id", 1}, {"name", "金卡"}, {"type", "标准卡"}, {"discount", 0.8}, {"minimum_funds", 500},
                               {"minimum_recharge", 200}, {"valid_days", 365}, {"maximum_bonus_funds", 100}, {"status", "正常"}},
                              {{"id", 2}, {"name", "洗衣十次卡"}, {"type", "计次卡"}, {"free_times", 10}, {"minimum_funds", 100},
                               {"allowed_styles", {"上衣", "T恤"}}, {"status", "正常"}, {"remark", "节假日通用"}}});
    // Every third photo, starting with the first, belongs to an order still being washed: 12 of
    // 36, against 24 finished. The sizes add up to 6,030,000 bytes.
    for (int i = 0; i < 36; ++i)
        d.images.push_back({{"id", i + 1}, {"url", ""}, {"order_number", "NO" + std::to_string(20240500 + i)},
                            {"product_name", i % 2 ? "白衬衫" : "羊绒大衣"}, {"order_status", i % 3 ? "已完成" : "洗涤中"},
                            {"created_at", QDateTime::currentDateTime().toString(Qt::ISODate).toStdString()}, {"file_size", 150000 + i * 1000}});
    // 26 members fill a first page of 20 and leave 6 for the second.
    for (int i = 0; i < 26; ++i)
        d.legacyMembers.push_back({{"id", i + 1}, {"name", "老会员" + std::to_string(i + 1)}, {"phone", "1370000" + std::to_string(1000 + i)},
                                   {"legacy_card_no", i % 5 == 0 ? "次卡" + std::to_string(i) : "VIP" + std::to_string(i)},
                                   {"discount_label", "8.8折"}, {"total_balance", 100 + i}, {"total_actual_recharge", 200 + i},
                                   {"total_bonus_recharge", 20}, {"consume_count", i}, {"points", i * 10}, {"imported", false}});
    // The phone is built as for the members above, so these eight orders match the first eight
    // members. Orders 1, 4 and 7 still owe 35.5.
    for (int i = 0; i < 8; ++i)
        d.legacyOrders.push_back({{"id", i + 1}, {"serial_no", "L" + std::to_string(1000 + i)}, {"item_name", "大衣 ×1"},
                                  {"original_price", 80}, {"accounts_receivable", i % 3 == 0 ? 35.5 : 0},
                                  {"member_phone", "1370000" + std::to_string(1000 + i)}, {"member_name", "老会员"},
                                  {"ordered_at", "2024-03-05T10:20:00"}, {"status", i % 2 ? "ready" : "washing"}});
    for (int i = 0; i < 25; ++i)
        d.smsLogs.push_back({{"phone", "1380000" + std::to_string(2000 + i)}, {"content", "您的衣物已上架，请及时取衣。"}, {"type", "上架提醒"},
                             {"operator_name", "店长"}, {"created_at", "2024-05-01T08:00:00Z"}});
    Q_UNUSED(shop);
    return d;
}

// Picks one path segment, counted from the end. /admin/shop-users/2/status splits into admin,
// shop-users, 2 and status, so fromEnd 1 gives 2 and 0 gives status; routes ending in an action
// word must pass 1.
QString lastSegment(const QString &route, int fromEnd = 0)
{
    const QStringList parts = route.split(QLatin1Char('/'), Qt::SkipEmptyParts);
    // Decoding comes after the split, so an encoded slash inside an id does not cut it in two.
    // value() returns an empty string for an index out of range, so a short route yields an empty
    // id.
    return QUrl::fromPercentEncoding(parts.value(parts.size() - 1 - fromEnd).toUtf8());
}

// Linear search that compares ids as text, so it serves both the string ids of products and the
// numeric ids of the other lists. Returns list.end() when nothing matches, which callers must test
// before dereferencing. The iterator belongs to the list passed in and must not be used after that
// list grows or shrinks.
Json::iterator findById(Json &list, const QString &id)
{
    for (auto it = list.begin(); it != list.end(); ++it) {
        const Json &v = (*it)["id"];
        // A missing id reads as null, on which get() throws, so each entry needs a string or a
        // number here.
        const QString text = v.is_string() ? QString::fromStdString(v.get<std::string>()) : QString::number(v.get<qint64>());
        if (text == id)
            return it;
    }
    return list.end();
}

// Cuts out one page, counting from 1: with 25 rows and size 20, page 2 covers indexes 20 to 24. A
// page past the end gives an empty array. Page 0 would start at a negative index, so callers raise
// the number to at least 1.
Json page(const Json &list, int pageNo, int size)
{
    Json out = Json::array();
    for (int i = (pageNo - 1) * size; i < static_cast<int>(list.size()) && i < pageNo * size; ++i)
        out.push_back(list[static_cast<size_t>(i)]);
    return out;
}

// Hooks up the routes. The handlers outlive this call, so they capture their helpers by value; the
// copy of the shared pointer inside "of" keeps the shop data alive.
void registerAdminRoutes(DevServer &dev)
{
    FakeServer &server = dev.server();
    auto data = std::make_shared<QHash<QString, AdminShopData>>();
    // Finds the shop's data, seeding it on first use, so sessions of one shop see each other's
    // changes. The reference points into the hash, where an insert for another shop may move
    // entries, so handlers ask again on each request and do not keep it.
    auto of = [data](DemoSession &session) -> AdminShopData & {
        auto it = data->find(session.shopId);
        if (it == data->end())
            it = data->insert(session.shopId, seed(session.shopId));
        return *it;
    };
    using Req = const RecordedRequest &;
    auto ok = [] { return FakeResponse::data(Json::object()); };

    // Staff
    server.on("GET", QStringLiteral("/admin/shop-users"), dev.authed([of](Req, DemoSession &s) { return FakeResponse::data(Json{{"list", of(s).users}}); }));
    server.on("POST", QStringLiteral("/admin/shop-users"), dev.authed([of, ok](Req r, DemoSession &s) {
        AdminShopData &d = of(s);
        // Not const, which matters below: a missing name or phone then reads as null, while
        // operator[] on a const object requires the key to exist.
        Json body = r.json();
        int users = 0;
        // Counts accounts with role user, so the admin is left out and disabled staff are
        // included.
        for (const Json &u : d.users)
            users += u["role"] == "user";
        if (users >= 4)
            return FakeResponse::error(409, QStringLiteral("CONFLICT"), QStringLiteral("该门店店员数量已达上限（4人）"));
        // Role and status are fixed here whatever the body says.
        d.users.push_back({{"id", ++d.nextId}, {"name", body["name"]}, {"phone", body["phone"]}, {"role", "user"}, {"status", "正常"}});
        return ok();
    }));
    server.onPrefix("PUT", QStringLiteral("/admin/shop-users/"), dev.authed([of, ok](Req r, DemoSession &s) {
        AdminShopData &d = of(s);
        auto it = findById(d.users, lastSegment(r.route));
        if (it == d.users.end())
            return FakeResponse::error(404, QStringLiteral("NOT_FOUND"), QStringLiteral("账号不存在"));
        const Json body = r.json();
        // Name and phone are the editable fields; other keys are ignored. The contains() test lets
        // a client send just one of them, and is needed because body is const.
        for (const char *key : {"name", "phone"})
            if (body.contains(key))
                (*it)[key] = body[key];
        return ok();
    }));
    // Flips the account between 正常 and 禁用 without reading a body, so a second call undoes the
    // first. The answer carries the resulting status.
    server.onPattern("POST", QRegularExpression(QStringLiteral("^/admin/shop-users/[^/]+/status$")), dev.authed([of](Req r, DemoSession &s) {
        AdminShopData &d = of(s);
        auto it = findById(d.users, lastSegment(r.route, 1));
        if (it == d.users.end())
            return FakeResponse::error(404, QStringLiteral("NOT_FOUND"), QStringLiteral("账号不存在"));
        (*it)["status"] = (*it)["status"] == "禁用" ? "正常" : "禁用";
        return FakeResponse::data(Json{{"status", (*it)["status"]}});
    }));

    // SMS
    server.on("GET", QStringLiteral("/user/shop/sms-settings"), dev.authed([of](Req, DemoSession &s) { return FakeResponse::data(Json{{"sms_settings", of(s).sms}}); }));
    server.on("POST", QStringLiteral("/admin/sms-settings"), dev.authed([of](Req r, DemoSession &s) {
        // The body replaces the whole object and is not merged, so the client has to send the
        // complete set of switches to keep the others.
        of(s).sms = r.json();
        return FakeResponse::data(Json{{"sms_settings", of(s).sms}});
    }));
    server.on("GET", QStringLiteral("/admin/sms-logs"), dev.authed([of](Req r, DemoSession &s) {
        const Json &logs = of(s).smsLogs;
        // A missing or non-numeric page converts to 0 and is raised to 1. total is the size of the
        // whole log, not of the page, so the client can work out the number of pages.
        return FakeResponse::data(Json{{"logs", page(logs, std::max(1, r.queryValue("page").toInt()), 20)}, {"total", logs.size()}});
    }));

    // Product library
    server.on("GET", QStringLiteral("/admin/products/library"), dev.authed([of](Req, DemoSession &s) { return FakeResponse::data(Json{{"products", of(s).products}}); }));
    server.on("POST", QStringLiteral("/admin/products/library"), dev.authed([of, ok](Req r, DemoSession &s) {
        AdminShopData &d = of(s);
        Json product = r.json();
        // These fields are written after the body is taken over, so they win over values sent in
        // it. Source custom lets the DELETE route accept the product later.
        product["id"] = std::to_string(++d.nextId);
        product["status"] = "正常";
        product["source"] = "custom";
        product["pccode"] = "";
        d.products.push_back(product);
        return ok();
    }));
    // Applies one change to several products: either target is status, which is copied, or it
    // names a numeric field to be changed by mode and value. Unknown ids are passed over and not
    // counted; an id listed twice is applied and counted twice.
    server.on("POST", QStringLiteral("/admin/products/library/batch"), dev.authed([of](Req r, DemoSession &s) {
        AdminShopData &d = of(s);
        const Json body = r.json();
        int changed = 0;
        for (const Json &id : body.value("product_ids", Json::array())) {
            auto it = findById(d.products, QString::fromStdString(id.get<std::string>()));
            if (it == d.products.end())
                continue;
            ++changed;
            const std::string target = body["target"];
            if (target == "status") {
                (*it)["status"] = body["status"];
                continue;
            }
            const std::string mode = body["mode"];
            // A field that is absent or not a number counts as 0, so increasing it by 5 gives 5.
            double current = (*it)[target].is_number() ? (*it)[target].get<double>() : 0;
            const double value = body.value("value", 0.0);
            // Percent refers to the current value: 25 raised by 5 percent becomes 26.25. With
            // round on, the default, 26 is stored; with it off, two decimals are kept. Mode set
            // takes the value as it is, percent or not.
            const bool percent = body.value("value_type", "int") == std::string("percent");
            if (mode == "increase")
                current += percent ? current * value / 100 : value;
            else if (mode == "decrease")
                current -= percent ? current * value / 100 : value;
            else if (mode == "set")
                current = value;
            (*it)[target] = body.value("round", true) ? std::round(current) : std::round(current * 100) / 100;
        }
        return FakeResponse::data(Json{{"updated_count", changed}});
    }));
    server.onPrefix("PUT", QStringLiteral("/admin/products/library/"), dev.authed([of, ok](Req r, DemoSession &s) {
        AdminShopData &d = of(s);
        auto it = findById(d.products, lastSegment(r.route));
        if (it == d.products.end())
            return FakeResponse::error(404, QStringLiteral("NOT_FOUND"), QStringLiteral("产品不存在"));
        // Needs a name of its own: items() refers to the object it is called on, and a temporary
        // in the loop header could be gone before the first pass.
        const Json changes = r.json();
        // A merge: keys in the body overwrite or are added, fields not sent keep their value.
        for (const auto &[key, value] : changes.items())
            (*it)[key] = value;
        return ok();
    }));
    server.onPrefix("DELETE", QStringLiteral("/admin/products/library/"), dev.authed([of, ok](Req r, DemoSession &s) {
        AdminShopData &d = of(s);
        auto it = findById(d.products, lastSegment(r.route));
        // The end test must come first, since the other side dereferences the iterator. An unknown
        // product gets the same 409 as a system one.
        if (it == d.products.end() || (*it)["source"] == "system")
            return FakeResponse::error(409, QStringLiteral("CONFLICT"), QStringLiteral("系统产品不能删除"));
        d.products.erase(it);
        return ok();
    }));

    // Attribute catalogue
    server.on("GET", QStringLiteral("/admin/categories"), dev.authed([of](Req r, DemoSession &s) {
        Json items = Json::array();
        const QString type = r.queryValue(QStringLiteral("type"));
        const QString keyword = r.queryValue(QStringLiteral("keyword"));
        for (const Json &e : of(s).categories)
            if ((type.isEmpty() || QString::fromStdString(e["type"]) == type)
                && (keyword.isEmpty() || QString::fromStdString(e["name"]).contains(keyword)))
                items.push_back(e);
        return FakeResponse::data(Json{{"items", items}});
    }));
    server.on("POST", QStringLiteral("/admin/categories"), dev.authed([of](Req r, DemoSession &s) {
        AdminShopData &d = of(s);
        Json e = r.json();
        e["id"] = ++d.nextId;
        // Marks the entry as the shop's own, which the DELETE route accepts.
        e["source"] = "shop";
        d.categories.push_back(e);
        return FakeResponse::data(Json{{"id", e["id"]}});
    }));
    server.onPrefix("PUT", QStringLiteral("/admin/categories/"), dev.authed([of, ok](Req r, DemoSession &s) {
        AdminShopData &d = of(s);
        auto it = findById(d.categories, lastSegment(r.route));
        if (it == d.categories.end())
            return FakeResponse::error(404, QStringLiteral("NOT_FOUND"), QStringLiteral("分类不存在"));
        const Json changes = r.json();
        for (const auto &[key, value] : changes.items())
            (*it)[key] = value;
        // Runs after the merge, so a system entry ends up marked even if the body sent adjusted as
        // false.
        if ((*it)["source"] == "system")
            (*it)["adjusted"] = true;
        return ok();
    }));
    server.onPrefix("DELETE", QStringLiteral("/admin/categories/"), dev.authed([of, ok](Req r, DemoSession &s) {
        AdminShopData &d = of(s);
        auto it = findById(d.categories, lastSegment(r.route));
        if (it == d.categories.end() || (*it)["source"] == "system")
            return FakeResponse::error(409, QStringLiteral("CONFLICT"), QStringLiteral("系统项不能删除"));
        d.categories.erase(it);
        return ok();
    }));
    server.onPattern("POST", QRegularExpression(QStringLiteral("^/admin/categories/[^/]+/restore$")), dev.authed([of, ok](Req r, DemoSession &s) {
        AdminShopData &d = of(s);
        auto it = findById(d.categories, lastSegment(r.route, 1));
        // Restoring clears the adjusted mark and touches no other field. An unknown id is still
        // answered as success.
        if (it != d.categories.end())
            (*it)["adjusted"] = false;
        return ok();
    }));

    // Card presets
    server.on("GET", QStringLiteral("/admin/sys-cards"), dev.authed([of](Req, DemoSession &s) {
        return FakeResponse::data(Json{{"data", of(s).sysCards}, {"total", of(s).sysCards.size()}});
    }));
    server.on("POST", QStringLiteral("/admin/sys-cards"), dev.authed([of, ok](Req r, DemoSession &s) {
        AdminShopData &d = of(s);
        // The limit includes the two seeded presets, so 28 more fit.
        if (d.sysCards.size() >= 30)
            return FakeResponse::error(409, QStringLiteral("CONFLICT"), QStringLiteral("预设卡已达上限"));
        Json card = r.json();
        card["id"] = ++d.nextId;
        d.sysCards.push_back(card);
        return ok();
    }));
    server.onPrefix("PUT", QStringLiteral("/admin/sys-cards/"), dev.authed([of, ok](Req r, DemoSession &s) {
        AdminShopData &d = of(s);
        auto it = findById(d.sysCards, lastSegment(r.route));
        if (it == d.sysCards.end())
            return FakeResponse::error(404, QStringLiteral("NOT_FOUND"), QStringLiteral("预设卡不存在"));
        // A full replacement, unlike the merging PUT routes above: fields missing from the body
        // disappear. The stored id is copied in before the assignment, so the preset keeps it
        // whatever the client sent.
        Json card = r.json();
        card["id"] = (*it)["id"];
        *it = card;
        return ok();
    }));
    server.onPrefix("DELETE", QStringLiteral("/admin/sys-cards/"), dev.authed([of, ok](Req r, DemoSession &s) {
        AdminShopData &d = of(s);
        auto it = findById(d.sysCards, lastSegment(r.route));
        // Deleting a preset that is already gone also succeeds, so the request can be repeated.
        if (it != d.sysCards.end())
            d.sysCards.erase(it);
        return ok();
    }));

    // Photo storage
    server.on("GET", QStringLiteral("/admin/images"), dev.authed([of](Req r, DemoSession &s) {
        AdminShopData &d = of(s);
        Json shown = Json::array();
        // The query carries text, so the exact word true turns the filter on; the delete route
        // reads a JSON boolean instead.
        const bool closed = r.queryValue(QStringLiteral("only_closed")) == QLatin1String("true");
        qint64 used = 0;
        for (const Json &image : d.images) {
            // Summed before the filter, so used_bytes covers all photos, while total counts those
            // shown. On the seeded data only_closed gives total 24 and used_bytes stays at
            // 6,030,000.
            used += image["file_size"].get<qint64>();
            if (!closed || image["order_status"] == "已完成")
                shown.push_back(image);
        }
        const int p = std::max(1, r.queryValue(QStringLiteral("page")).toInt());
        return FakeResponse::data(Json{{"list", page(shown, p, 30)}, {"total", shown.size()}, {"page", p},
                                       {"limit_bytes", 50 * 1048576}, {"used_bytes", used}});
    }));
    server.on("POST", QStringLiteral("/admin/images/delete"), dev.authed([of](Req r, DemoSession &s) {
        AdminShopData &d = of(s);
        // Defaults to false when the key is absent, and then all photos of the shop are deleted.
        const bool closed = r.json().value("only_closed", false);
        // Photos to keep go into a new array that replaces the old one after the loop, so nothing
        // is erased while iterating. With only_closed on the seeded data, 24 go, 12 stay and
        // 4,032,000 bytes are freed.
        Json kept = Json::array();
        qint64 freed = 0;
        int count = 0;
        for (const Json &image : d.images) {
            if (!closed || image["order_status"] == "已完成") {
                freed += image["file_size"].get<qint64>();
                ++count;
            } else {
                kept.push_back(image);
            }
        }
        d.images = kept;
        return FakeResponse::data(Json{{"success", true}, {"deleted_count", count}, {"freed_bytes", freed}});
    }));
    server.on("POST", QStringLiteral("/admin/images/delete-old"), dev.authed([](Req, DemoSession &) {
        return FakeResponse::data(Json{{"success", true}, {"deleted_count", 0}, {"freed_bytes", 0}});
    }));
    server.on("POST", QStringLiteral("/admin/images/recalc-capacity"), dev.authed([of](Req, DemoSession &s) {
        // No total is stored, so the sizes are added up afresh and agree with used_bytes in the
        // photo list.
        qint64 used = 0;
        for (const Json &image : of(s).images)
            used += image["file_size"].get<qint64>();
        return FakeResponse::data(Json{{"success", true}, {"used_bytes", used}});
    }));

    // Former-system data
    auto legacyList = [](const Json &rows, Req r, const char *key) {
        Json shown = Json::array();
        const QString skey = r.queryValue(QStringLiteral("skey"));
        for (const Json &row : rows) {
            // key names the phone field, which is phone for members and member_phone for orders.
            // The default covers rows without a field: members have no serial_no, so the search
            // works on their phone alone.
            const QString phone = QString::fromStdString(row.value(key, std::string()));
            const QString serial = QString::fromStdString(row.value("serial_no", std::string()));
            // A row is added once even if both fields fit: 1003 occurs in the phone and in the
            // serial L1003 of the same order. An empty skey lets every row through.
            if (skey.isEmpty() || phone.contains(skey) || serial.contains(skey))
                shown.push_back(row);
        }
        const int p = std::max(1, r.queryValue(QStringLiteral("page")).toInt());
        return FakeResponse::data(Json{{"list", page(shown, p, 20)}, {"total", shown.size()}});
    };
    server.on("GET", QStringLiteral("/admin/legacy/members"), dev.authed([of, legacyList](Req r, DemoSession &s) { return legacyList(of(s).legacyMembers, r, "phone"); }));
    server.on("GET", QStringLiteral("/admin/legacy/orders"), dev.authed([of, legacyList](Req r, DemoSession &s) { return legacyList(of(s).legacyOrders, r, "member_phone"); }));
    server.on("POST", QStringLiteral("/admin/legacy/members/check"), dev.authed([of](Req r, DemoSession &s) {
        const Json body = r.json();
        // The body carries a number while findById() compares text, hence the conversion. A
        // missing id becomes 0, which no seeded member has, and ends in the 404.
        auto it = findById(of(s).legacyMembers, QString::number(body.value("legacy_member_id", 0)));
        if (it == of(s).legacyMembers.end())
            return FakeResponse::error(404, QStringLiteral("NOT_FOUND"), QStringLiteral("老会员不存在"));
        // A proposal; nothing is stored by this route. Name, balances and points come from the old
        // record, the phone from the request, and 0.88 is the label 8.8折 written as a factor.
        Json suggestion = {{"phone", body["phone"]}, {"name", (*it)["name"]}, {"discount", 0.88}, {"total_balance", (*it)["total_balance"]},
                           {"total_actual_recharge", (*it)["total_actual_recharge"]}, {"total_bonus_recharge", (*it)["total_bonus_recharge"]},
                           {"points", (*it)["points"]}, {"sex", "未知"}, {"import_note", "老系统导入"}};
        return FakeResponse::data(Json{{"checked_phone", body["phone"]}, {"suggested_import", suggestion}});
    }));
    server.on("POST", QStringLiteral("/admin/legacy/members/import"), dev.authed([of](Req r, DemoSession &s) {
        // Import sets a mark on the old record, which the member list then returns; repeating it
        // changes nothing.
        auto it = findById(of(s).legacyMembers, QString::number(r.json().value("legacy_member_id", 0)));
        if (it == of(s).legacyMembers.end())
            return FakeResponse::error(404, QStringLiteral("NOT_FOUND"), QStringLiteral("老会员不存在"));
        (*it)["imported"] = true;
        return FakeResponse::data(Json{{"ok", true}});
    }));
    server.on("POST", QStringLiteral("/admin/legacy/members/rollback"), dev.authed([of](Req r, DemoSession &s) {
        auto it = findById(of(s).legacyMembers, QString::number(r.json().value("legacy_member_id", 0)));
        // The reverse of import: clears the mark, and accepts an unknown id without an error.
        if (it != of(s).legacyMembers.end())
            (*it)["imported"] = false;
        return FakeResponse::data(Json{{"ok", true}});
    }));
    // The pattern allows one segment for the id, and 1 skips the closing word complete to reach
    // it.
    server.onPattern("POST", QRegularExpression(QStringLiteral("^/admin/legacy/orders/[^/]+/complete$")), dev.authed([of, ok](Req r, DemoSession &s) {
        auto it = findById(of(s).legacyOrders, lastSegment(r.route, 1));
        if (it != of(s).legacyOrders.end())
            (*it)["status"] = "picked_up";
        return ok();
    }));
}

} // namespace

// registerAdminRoutes has internal linkage, so this line must stay in the same file, after the
// function.
DEVSERVER_FAMILY(admin, registerAdminRoutes)
