// The member desk: "/cards/search-client" finds a demo client by phone, the last four digits of
// it, a card number or a name (王女士 has three cards in both shops, 王先生 one in the second shop,
// 赵女士 none); "/cards/status" flips a card between "正常" and "禁用" and answers the new state,
// "/cards/remark" keeps a card's remark, "/cards/flows" pages 45 flows of each card, and
// "PUT /clients/<id>" keeps a client's data. The card operations move the demo balances:
// "/cards/charge" (with the group cards of org_routes.cpp), "/cards/withdraw" and
// "/cards/refund-count-card", "/cards/rollback-charge"; "8888" is the wrong password of every demo card.
#include "dev_server.h"
#include "member_cards.h"

#include <QUrl>

namespace {

Json card(const char *id, const char *number, const char *type, const char *name, double funds, double bonus,
          double discount, const char *shopId, const char *shopName, const char *created, const char *clientId,
          const char *clientName)
{
    // Points and totals are the same for each card built here. The client's id and name are
    // repeated in the card, so pass the values of the client that will hold it.
    Json c = {{"id", id}, {"number", number}, {"type", type}, {"name", name}, {"funds", funds}, {"status", "正常"},
              {"client_id", clientId}, {"created_at", created}, {"bonus_funds", bonus}, {"discount", discount},
              {"points", 120}, {"shop_id", shopId}, {"total_consume", 1280.5}, {"total_points", 120},
              {"total_recharge", 2000}, {"total_bonus_recharge", 200}, {"client_name", clientName},
              {"shop_limited", false}, {"shop_name", shopName}};
    // Compared as std::string because == on two char pointers would compare addresses instead of
    // text.
    if (std::string(type) == "计次卡")
        c["free_times"] = 6;
    return c;
}

Json &clients()
{
    // The lambda runs once, on the first call. Every later call returns the same array, so changes
    // made by the routes last until the process ends and are gone after a restart.
    static Json list = [] {
        Json wang = {{"id", "cl-1"}, {"name", "王女士"}, {"phone", "13800000001"}, {"status", "正常"},
                     {"created_at", "2024-03-01 09:00:00"}, {"sex", "女"}, {"birthdate", "1988-06-18"},
                     {"address", "人民路 12 号"}};
        wang["cards"] = Json::array({card("card-1001", "1001", "标准卡", "金卡", 860.5, 40, 0.85, "s-01", "演示一店",
                                          "2025-01-05 10:00:00", "cl-1", "王女士"),
                                     card("card-1002", "1002", "计次卡", "衬衫次卡", 0, 0, 1, "s-01", "演示一店",
                                          "2024-11-02 15:30:00", "cl-1", "王女士"),
                                     card("card-2101", "2101", "标准卡", "银卡", 300, 0, 0.9, "s-02", "演示二店",
                                          "2024-08-20 11:00:00", "cl-1", "王女士")});
        // Set after the cards are built because card() has no parameter for a remark. It is the
        // only demo card that starts with one.
        wang["cards"][0]["remark"] = "常客，衬衫要轻熨";
        Json mr = {{"id", "cl-2"}, {"name", "王先生"}, {"phone", "13900000002"}, {"status", "正常"},
                   {"created_at", "2024-05-01 09:00:00"}, {"sex", "男"}};
        mr["cards"] = Json::array({card("card-2102", "2102", "标准卡", "普通卡", 0, 0, 1, "s-02", "演示二店",
                                        "2024-09-09 09:00:00", "cl-2", "王先生")});
        // The empty cards array is needed: matches() reads client["cards"] from a const value,
        // where nlohmann's operator[] requires the key to exist. A client added through
        // demoMemberClients() needs the array as well.
        Json zhao = {{"id", "cl-3"}, {"name", "赵女士"}, {"phone", "13700000003"}, {"status", "正常"},
                     {"created_at", "2024-06-01 09:00:00"}, {"cards", Json::array()}};
        return Json::array({wang, mr, zhao});
    }();
    return list;
}

QString text(const Json &map, const char *key)
{
    // Returns an empty text for a missing key, for a value that is no string and for a map that is
    // no object, so handlers can read a request body without checking its shape first.
    const auto it = map.find(key);
    return it != map.end() && it->is_string() ? QString::fromStdString(it->get<std::string>()) : QString();
}

bool matches(const Json &client, const QString &keyword)
{
    const QString phone = text(client, "phone");
    // The keyword must not be empty, since contains() would then accept every name; the caller
    // checks that. "0001" finds 王女士 by the end of her phone, while "1002" matches no phone and
    // finds her by the card number below.
    if (phone == keyword || (keyword.size() == 4 && phone.endsWith(keyword)) || text(client, "name").contains(keyword))
        return true;
    for (const Json &c : client["cards"])
        if (text(c, "number").compare(keyword, Qt::CaseInsensitive) == 0)
            return true;
    return false;
}

Json *cardById(const QString &id)
{
    // The pointer leads into the static list, so writing through it changes the stored card.
    // Adding a client or a card can move the elements, so look the card up again after that
    // instead of keeping the pointer.
    for (Json &client : clients())
        for (Json &c : client["cards"])
            if (text(c, "id") == id)
                return &c;
    return nullptr;
}

Json flowPage(const QString &cardId, int page)
{
    // Pages hold 20 flows and the indexes start at 0: page 1 covers 0 to 19, page 3 covers 40 to
    // 44, and page 4 is empty because its start is already past the total. The page must be at
    // least 1, or the index would start below zero.
    constexpr int total = 45;
    Json flows = Json::array();
    const char *types[] = {"会员卡充值", "消费", "退款", "消费", "调整", "创建会员卡"};
    for (int i = (page - 1) * 20; i < std::min(total, page * 20); ++i) {
        // The types repeat every five flows, except that the last one, index 44, is always the
        // opening of the card.
        const std::string type = i == total - 1 ? "创建会员卡" : types[i % 5];
        const bool income = type == "会员卡充值" || type == "创建会员卡" || type == "退款";
        // Income goes through 200, 150 and 100 by i % 3. The rest is negative: i = 1 gives -(18 +
        // 6.5) = -24.5. An adjustment ignores this value and gets -5 below.
        // "/cards/rollback-charge" repeats the income formula, so change both together.
        const double funds = income ? 200.0 - (i % 3) * 50 : -(18.0 + i % 7 * 6.5);
        // The id ends in the index plus one, so the first flow of card-1001 is "card-1001-f1"; the
        // rollback route parses this ending. Each further flow is dated one day earlier, starting
        // from 1 March 2025. The card id goes into nothing else, so all cards show the same flows.
        Json f = {{"id", cardId.toStdString() + "-f" + std::to_string(i + 1)}, {"type", type},
                  {"operator", i % 4 ? "演示店员" : "店长"}, {"funds", type == "调整" ? -5.0 : funds},
                  {"funds_balance", 860.5 + i * 3.5}, {"bonus_funds", type == "会员卡充值" ? 20.0 : 0.0},
                  {"bonus_funds_balance", 40.0}, {"content", type == "消费" ? "洗衣消费 衬衫 x" + std::to_string(1 + i % 3) : type},
                  {"created_at", QDateTime(QDate(2025, 3, 1).addDays(-i), QTime(10, 30)).toString(Qt::ISODate).toStdString()},
                  {"client_name", "王女士"}, {"client_phone", "13800000001"}};
        if (income)
            f["payment_type"] = i % 2 ? "微信" : "现金";
        if (type == "消费")
            f["order_number"] = "A01-" + std::to_string(20250300 - i);
        if (i % 6 == 0)
            f["remark"] = "前台办理";
        flows.push_back(f);
    }
    // The page sits under a "data" key of its own inside the answer.
    return {{"data", {{"flows", flows}, {"total", total}}}};
}

double number(const Json &map, const char *key)
{
    // Anything but a JSON number counts as 0, including a number sent as text such as "20".
    const auto it = map.find(key);
    return it != map.end() && it->is_number() ? it->get<double>() : 0.0;
}

// One counter for withdrawals and recharges, raised before use: a first withdrawal gets W1001 and
// a recharge after it R1002.
int orderSerial = 1000;
std::string nextOrderNumber(const char *prefix) { return prefix + std::to_string(++orderSerial); }

std::string nowText() { return QDateTime::currentDateTime().toString(Qt::ISODate).toStdString(); }

// Holds the finished refusal, or nothing when the request may go on. Call it before any balance is
// changed, since it undoes nothing.
std::optional<FakeResponse> refusedPassword(const Json &body)
{
    if (text(body, "password") == QLatin1String("8888"))
        return FakeResponse::data({{"status", "failed"}, {"error", "支付密码错误"}, {"detail", "请让客户重新输入"}});
    return std::nullopt;
}

void registerMemberRoutes(DevServer &dev)
{
    FakeServer &server = dev.server();
    server.on("POST", QStringLiteral("/cards/withdraw"), dev.authed([](const RecordedRequest &request, DemoSession &) {
        const Json body = request.json();
        Json *c = cardById(text(body, "card_id"));
        if (!c)
            return FakeResponse::error(404, QStringLiteral("NOT_FOUND"), QStringLiteral("卡不存在"));
        // A refusal comes back as data with status "failed", not as an error, so the till has to
        // read status.
        if (auto refused = refusedPassword(body))
            return *refused;
        const double amount = number(body, "amount");
        // The small margin absorbs rounding in doubles, so that taking out the whole balance isn't
        // refused over a last digit. Only funds can cause a refusal. The bonus stops at 0 instead:
        // with 40 on the card, a bonus_amount of 50 leaves 0.
        if (amount > number(*c, "funds") + 1e-9)
            return FakeResponse::data({{"status", "failed"}, {"error", "余额不足"}});
        (*c)["funds"] = number(*c, "funds") - amount;
        (*c)["bonus_funds"] = std::max(0.0, number(*c, "bonus_funds") - number(body, "bonus_amount"));
        return FakeResponse::data({{"status", "done"}, {"card", *c}, {"order_number", nextOrderNumber("W")}});
    }));
    // Undoes a recharge or an opening of the generated flows: the flow's amount leaves the card.
    server.on("POST", QStringLiteral("/cards/rollback-charge"), dev.authed([](const RecordedRequest &request, DemoSession &) {
        const Json body = request.json();
        Json *c = cardById(text(body, "card_id"));
        const QString flowId = text(body, "flow_id");
        const int mark = flowId.lastIndexOf(QStringLiteral("-f"));
        // Turns the flow id back into the index of flowPage(): "card-1001-f6" gives 5. An id
        // without "-f", or with something other than a number after it, ends up as -1 and is
        // refused below.
        const int index = mark < 0 ? -1 : flowId.mid(mark + 2).toInt() - 1;
        if (!c || index < 0)
            return FakeResponse::data({{"status", "failed"}, {"error", "流水不存在"}});
        // The income formula of flowPage(), as the flows aren't stored: index 5 gives 200 - 2 * 50
        // = 100. The balance stops at 0 if less than that is left.
        const double funds = 200.0 - (index % 3) * 50;
        (*c)["funds"] = std::max(0.0, number(*c, "funds") - funds);
        return FakeResponse::data({{"status", "done"}, {"card", *c}});
    }));
    server.on("POST", QStringLiteral("/cards/refund-count-card"), dev.authed([](const RecordedRequest &request, DemoSession &) {
        const Json body = request.json();
        Json *c = cardById(text(body, "card_id"));
        if (!c)
            return FakeResponse::error(404, QStringLiteral("NOT_FOUND"), QStringLiteral("卡不存在"));
        if (auto refused = refusedPassword(body))
            return *refused;
        // Read before the balance is cleared, because the answer reports the amount paid back.
        const double amount = number(*c, "funds");
        (*c)["funds"] = 0.0;
        (*c)["free_times"] = 0;
        return FakeResponse::data({{"status", "done"}, {"amount", amount}, {"card", *c}});
    }));
    server.on("POST", QStringLiteral("/cards/search-client"), dev.authed([](const RecordedRequest &request, DemoSession &) {
        const QString keyword = text(request.json(), "keyword").trimmed();
        Json found = Json::array();
        // Collects every match instead of stopping at the first, since the number of matches
        // decides the form of the answer.
        for (const Json &client : clients())
            if (!keyword.isEmpty() && matches(client, keyword))
                found.push_back(client);
        // Three forms of answer: no match is an error 400, several matches come as "clients" for
        // the user to choose from, and a single one comes as "client". "王" finds two clients,
        // while "0003" finds only 赵女士, with no_cards true.
        if (found.empty())
            return FakeResponse::error(400, QStringLiteral("INVALID_PARAMS"), QStringLiteral("客户不存在"));
        if (found.size() > 1)
            return FakeResponse::data({{"clients", found}});
        const bool noCards = found[0]["cards"].empty();
        return FakeResponse::data({{"no_cards", noCards}, {"client", found[0]}});
    }));
    server.on("POST", QStringLiteral("/cards/status"), dev.authed([](const RecordedRequest &request, DemoSession &) {
        // The request names no wanted state, so sending it twice brings the card back to where it
        // was. A card in any state other than "正常" becomes "正常".
        Json *c = cardById(text(request.json(), "card_id"));
        if (!c)
            return FakeResponse::error(404, QStringLiteral("NOT_FOUND"), QStringLiteral("会员卡不存在"));
        (*c)["status"] = text(*c, "status") == QStringLiteral("正常") ? "禁用" : "正常";
        return FakeResponse::data({{"status", (*c)["status"]}});
    }));
    server.on("POST", QStringLiteral("/cards/remark"), dev.authed([](const RecordedRequest &request, DemoSession &) {
        const Json body = request.json();
        Json *c = cardById(text(body, "card_id"));
        if (!c)
            return FakeResponse::error(404, QStringLiteral("NOT_FOUND"), QStringLiteral("会员卡不存在"));
        const QString remark = text(body, "remark");
        // An empty or missing remark removes the key, so the card looks like one that never had a
        // remark. Erasing a key that isn't there does nothing.
        if (remark.isEmpty())
            c->erase("remark");
        else
            (*c)["remark"] = remark.toStdString();
        return FakeResponse::data({{"success", true}});
    }));
    server.on("GET", QStringLiteral("/cards/flows"), dev.authed([](const RecordedRequest &request, DemoSession &) {
        // A missing or unreadable page gives 0 from toInt() and becomes 1, which keeps the lower
        // bound flowPage() needs.
        const int page = std::max(1, request.queryValue(QStringLiteral("page")).toInt());
        return FakeResponse::data(flowPage(request.queryValue(QStringLiteral("card_id")), page));
    }));
    server.onPrefix("PUT", QStringLiteral("/clients/"), dev.authed([](const RecordedRequest &request, DemoSession &) {
        // The id is whatever follows the prefix, with percent escapes decoded so that it compares
        // with the stored one.
        const QString id = QUrl::fromPercentEncoding(request.route.mid(int(QStringLiteral("/clients/").size())).toUtf8());
        const Json body = request.json();
        for (Json &client : clients()) {
            if (text(client, "id") != id)
                continue;
            // Only these five keys are taken, and only as strings, so a request can't replace the
            // id, the status or the cards. A key left out keeps its old value, while an empty
            // string overwrites it.
            for (const char *key : {"name", "sex", "birthdate", "phone", "address"})
                if (body.contains(key) && body[key].is_string())
                    client[key] = body[key];
            return FakeResponse::data({{"data", client}});
        }
        return FakeResponse::error(404, QStringLiteral("NOT_FOUND"), QStringLiteral("客户不存在"));
    }));
}

} // namespace

Json *demoMemberCard(const QString &id) { return cardById(id); }

// Returns a pointer into the static list under the same rule as cardById(): adding clients can
// make it invalid.
Json *demoMemberClient(const QString &id)
{
    for (Json &client : clients())
        if (text(client, "id") == id)
            return &client;
    return nullptr;
}

std::optional<FakeResponse> chargeDemoMemberCard(const Json &body)
{
    Json *c = cardById(text(body, "card_id"));
    // Only an unknown card gives no value. A wrong password or a bad amount is already a finished
    // answer, which the caller should pass on.
    if (!c)
        return std::nullopt;
    // Just the fact of the refusal is used. The answer for this route has a different form, with
    // an error text and no status.
    if (auto refused = refusedPassword(body))
        return FakeResponse::data({{"error", "支付密码错误"}});
    const double funds = number(body, "funds");
    const double bonus = number(body, "bonus_funds");
    // A recharge may consist of a bonus alone: funds 0 with bonus 20 passes, while 0 with 0 and
    // any negative funds are refused. This comes before the first change, so a refused request
    // leaves the card as it was.
    if (funds < 0 || (funds == 0 && bonus <= 0))
        return FakeResponse::error(400, QStringLiteral("BAD_REQUEST"), QStringLiteral("充值金额无效"));
    (*c)["funds"] = number(*c, "funds") + funds;
    (*c)["bonus_funds"] = number(*c, "bonus_funds") + bonus;
    (*c)["total_recharge"] = number(*c, "total_recharge") + funds;
    // Built after the additions, so the balances are the new ones: 100 plus a bonus of 10 on the
    // untouched card-1001 gives 960.5 and 50.
    Json data = {{"funds", funds}, {"bonus_funds", bonus}, {"funds_balance", (*c)["funds"]},
                 {"bonus_funds_balance", (*c)["bonus_funds"]}, {"order_number", nextOrderNumber("R")},
                 {"created_at", nowText()}};
    return FakeResponse::data({{"data", data}, {"card", *c}});
}

DEVSERVER_FAMILY(members, registerMemberRoutes)

Json &demoMemberClients() { return clients(); }
