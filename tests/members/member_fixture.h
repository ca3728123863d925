/*
 * Builds the JSON that the tests' fake server answers with. A test starts from the defaults in
 * CardFields, changes what it needs in a chain, and cardJson() turns the result into a card;
 * clientJson() wraps such cards into their holder, and flowsPage() makes a card's transactions.
 */
#pragma once
// Clients and cards as the server's member search sends them, for the member desk's tests.

#include "core/json.h"

#include <string>

// The changers work on temporaries only and return a reference to the same object, so a chain has
// to be copied or used up within its own statement.
struct CardFields {
    std::string id = "k1";
    std::string number = "8001";
    std::string shopId = "s1";
    std::string shopName = "旗舰店";
    std::string status = "正常";
    std::string type = "标准卡";
    double funds = 100;
    double bonus = 10;
    double discount = 0.85;
    std::string createdAt = "2024-05-01 10:00:00";

    // Changed copies, so that a test names only what it cares about.
    CardFields &&withId(std::string v) && { id = std::move(v); return std::move(*this); }
    CardFields &&withNumber(std::string v) && { number = std::move(v); return std::move(*this); }
    // Leaving out the name sets it back to 旗舰店, whatever it was before.
    CardFields &&withShop(std::string v, std::string name = "旗舰店") && { shopId = std::move(v); shopName = std::move(name); return std::move(*this); }
    CardFields &&withStatus(std::string v) && { status = std::move(v); return std::move(*this); }
    CardFields &&withType(std::string v) && { type = std::move(v); return std::move(*this); }
    CardFields &&withFunds(double f, double b) && { funds = f; bonus = b; return std::move(*this); }
    CardFields &&withDiscount(double v) && { discount = v; return std::move(*this); }
    CardFields &&created(std::string v) && { createdAt = std::move(v); return std::move(*this); }
};

inline Json cardJson(const CardFields &s)
{
    Json card = {{"id", s.id}, {"number", s.number}, {"type", s.type}, {"name", "金卡"}, {"funds", s.funds},
                 {"status", s.status}, {"client_id", "c1"}, {"created_at", s.createdAt}, {"bonus_funds", s.bonus},
                 {"discount", s.discount}, {"points", 0}, {"shop_id", s.shopId}, {"total_consume", 50.5},
                 {"total_points", 7}, {"total_recharge", 300}, {"total_bonus_recharge", 30},
                 {"client_name", "王女士"}, {"shop_limited", false}, {"shop_name", s.shopName}};
    // Only count cards carry this key; for other types it is absent, not zero.
    if (s.type == "计次卡")
        card["free_times"] = 3;
    return card;
}

inline Json clientJson(Json cards, const std::string &phone = "13800000001", const std::string &name = "王女士")
{
    Json client = {{"id", "c1"}, {"name", name}, {"phone", phone}, {"status", "正常"}, {"created_at", "2024-01-01 00:00:00"},
                   {"sex", "女"}, {"birthdate", "1990-05-06"}};
    // Null leaves the key out altogether, whereas an empty array is sent as an empty list.
    if (!cards.is_null())
        client["cards"] = std::move(cards);
    return client;
}

// A page of flows: `count` flows numbered from `first`.
inline Json flowsPage(int first, int count, Json total = 45)
{
    Json flows = Json::array();
    // Kinds alternate by position: flowsPage(1, 3, 3) gives f1 with +50, f2 with -30 and f3 with
    // +50.
    for (int i = 0; i < count; ++i)
        flows.push_back({{"id", "f" + std::to_string(first + i)}, {"type", i % 2 ? "消费" : "会员卡充值"},
                         {"content", "流水 " + std::to_string(first + i)}, {"funds", i % 2 ? -30 : 50},
                         {"funds_balance", 500}, {"bonus_funds", i % 2 ? 0 : 10}, {"bonus_funds_balance", 20},
                         {"operator", "店长"}, {"created_at", "2024-05-01T10:00:00Z"}, {"payment_type", "现金"}});
    // The total is independent of the flows sent, so a page can claim more than it holds. "data"
    // is already wrapped around it here.
    return {{"data", {{"flows", flows}, {"total", total}}}};
}
