// Card issue at the member desk: "/cards/sys-cards" lists the demo card types, "/cards/create"
// opens a card for a demo client or registers a new member with it (the SMS code of the demo is
// 123456), and the card promo codes of "/coupons/check" and their reservation:
//   "CARD50"  50 bonus and 8.5折 on the new card
//   "NEWVIP"  9折, no bonus
//   "SHORT1"  reservations that last 15 s
//   any other code is refused as unknown.
#include "card_promos.h"
#include "dev_server.h"
#include "member_cards.h"

#include <QDateTime>

namespace {

// Gives a null string for a missing key, a non-string value or JSON that is no object, so callers
// need not check the body's shape first.
QString textOf(const Json &map, const char *key)
{
    const auto it = map.is_object() ? map.find(key) : map.end();
    return map.is_object() && it != map.end() && it->is_string() ? QString::fromStdString(it->get<std::string>()) : QString();
}

// A number sent as text is not converted; it counts as 0, like a missing one.
double numberOf(const Json &map, const char *key)
{
    const auto it = map.is_object() ? map.find(key) : map.end();
    return map.is_object() && it != map.end() && it->is_number() ? it->get<double>() : 0.0;
}

// remark may be null, in which case the key is left out rather than sent empty.
Json cardType(const char *id, const char *name, const char *type, double discount, double minimum, double maxBonus,
              const char *remark)
{
    Json t = {{"id", id}, {"name", name}, {"type", type}, {"discount", discount}, {"minimum_funds", minimum},
              {"maximum_bonus_funds", maxBonus}, {"bonus_points", 0}, {"is_limited", false}, {"limited", 0},
              {"status", "正常"}, {"created_at", "2024-01-01 09:00:00"}};
    if (remark)
        t["remark"] = remark;
    // Wrapped in std::string so that the text is compared; == on two char pointers would compare
    // addresses.
    if (std::string(type) == "计次卡") {
        t["free_times"] = 10;
        t["allowed_styles"] = Json::array({"衬衫", "T恤"});
    }
    return t;
}

// The list is static because createCard() keeps a pointer to one of its elements while it builds
// the card.
const Json &cardTypes()
{
    static const Json list = Json::array({cardType("sc-gold", "金卡", "标准卡", 0.85, 500, 100, "首充送礼"),
                                          cardType("sc-silver", "银卡", "标准卡", 0.9, 200, 30, nullptr),
                                          cardType("sc-shirt", "衬衫次卡", "计次卡", 1, 300, 0, "十次衬衫")});
    return list;
}

struct CardPromo {
    double bonus;
    // Empty means that the code leaves the card's rate alone, which differs from a rate of 1.
    std::optional<double> discount;
    int reserveSeconds;
};

// The one table of codes for creation, checking and reservation, so the three agree on what a code
// grants. The match is exact, including upper case.
std::optional<CardPromo> promoOf(const QString &code)
{
    if (code == QLatin1String("CARD50"))
        return CardPromo{50, 0.85, 120};
    if (code == QLatin1String("NEWVIP"))
        return CardPromo{0, 0.9, 120};
    if (code == QLatin1String("SHORT1"))
        return CardPromo{10, std::nullopt, 15};
    return std::nullopt;
}

// Shared by client ids, card numbers and reservation ids, and raised before each use. If the first
// action of a run registers a member, that client is "cl-5001" and the card 5002.
int serial = 5000;

// Refusals go out as normal data with an "error" text, so the client has to look for that key and
// not at the status.
FakeResponse createCard(const Json &body)
{
    const QString typeId = textOf(body, "sys_card_id");
    const Json *type = nullptr;
    for (const Json &t : cardTypes())
        if (textOf(t, "id") == typeId)
            type = &t;
    if (!type)
        return FakeResponse::data({{"error", "卡类型不存在"}});
    const QString phone = textOf(body, "phone");
    Json &clients = demoMemberClients();
    Json *client = nullptr;
    // The id is compared only when the request has one; otherwise an absent client_id would match
    // a client without an id.
    for (Json &c : clients)
        if ((!textOf(body, "client_id").isEmpty() && textOf(c, "id") == textOf(body, "client_id")) || textOf(c, "phone") == phone)
            client = &c;
    if (!client) {
        // Checked before the client is added, so a wrong code leaves the member list unchanged.
        if (body.contains("vcode") && textOf(body, "vcode") != QLatin1String("123456"))
            return FakeResponse::data({{"error", "验证码错误"}});
        clients.push_back({{"id", "cl-" + std::to_string(++serial)}, {"name", body.value("name", "")},
                           {"phone", phone.toStdString()}, {"status", "正常"},
                           {"created_at", QDateTime::currentDateTime().toString(Qt::ISODate).toStdString()},
                           {"cards", Json::array()}});
        // Taken after push_back(), which may move the elements of the array.
        client = &clients.back();
    }
    const std::optional<CardPromo> promo = promoOf(textOf(body, "promo_code"));
    // The code's bonus is added to the one entered at the desk: 100 entered with CARD50 gives 150.
    const double bonus = numberOf(body, "bonus_funds") + (promo ? promo->bonus : 0.0);
    // A discount in the request replaces the card type's own, even when it is higher.
    double discount = body.contains("discount") ? numberOf(body, "discount") : numberOf(*type, "discount");
    // A rate is the share the client pays, so the smaller one is better for the client. CARD50
    // lowers the silver card from 0.9 to 0.85, while NEWVIP leaves the gold card at 0.85.
    if (promo && promo->discount)
        discount = std::min(discount, *promo->discount);
    const std::string number = std::to_string(++serial);
    // The card's type, name and client data are copied in. It then goes to the front of the
    // client's cards in the shared list, so the newest comes first.
    Json card = {{"id", "card-" + number}, {"number", number}, {"type", (*type)["type"]}, {"name", (*type)["name"]},
                 {"funds", numberOf(body, "funds")}, {"status", "正常"}, {"client_id", (*client)["id"]},
                 {"created_at", QDateTime::currentDateTime().toString(Qt::ISODate).toStdString()}, {"bonus_funds", bonus},
                 {"discount", discount}, {"points", 0}, {"shop_id", "s-01"}, {"total_consume", 0}, {"total_points", 0},
                 {"total_recharge", numberOf(body, "funds")}, {"total_bonus_recharge", bonus},
                 {"client_name", (*client)["name"]}, {"shop_limited", false}, {"shop_name", "演示一店"}};
    if (type->contains("free_times"))
        card["free_times"] = (*type)["free_times"];
    (*client)["cards"].insert((*client)["cards"].begin(), card);
    return FakeResponse::data({{"card", card}, {"client", {{"id", (*client)["id"]}, {"name", (*client)["name"]}}}});
}

void registerCardIssueRoutes(DevServer &dev)
{
    FakeServer &server = dev.server();
    server.on("GET", QStringLiteral("/cards/sys-cards"), dev.authed([](const RecordedRequest &, DemoSession &) {
                  return FakeResponse::data({{"data", cardTypes()}});
              }));
    server.on("POST", QStringLiteral("/cards/create"), dev.authed([](const RecordedRequest &request, DemoSession &) {
                  return createCard(request.json());
              }));
}

} // namespace

Json checkCardPromo(const Json &body)
{
    const std::optional<CardPromo> promo = promoOf(textOf(body, "code"));
    if (!promo)
        return {{"valid", false}, {"reason", "优惠码不存在"}};
    Json answer = {{"valid", true}, {"code", body.value("code", "")}, {"bonus_funds", promo->bonus}};
    // card_discount is sent only when the code changes the rate. SHORT1 therefore answers with its
    // bonus of 10 and no such key.
    if (promo->discount)
        answer["card_discount"] = *promo->discount;
    return answer;
}

// Each call gives a new reservation id, also for a repeated code. The end time is local and
// counted from now: a SHORT1 reservation made at 10:00:00 ends at 10:00:15.
Json reserveCardPromo(const QString &code, const Json &)
{
    const std::optional<CardPromo> promo = promoOf(code);
    if (!promo)
        return {{"valid", false}, {"reason", "优惠码不可用"}};
    const QDateTime until = QDateTime::currentDateTime().addSecs(promo->reserveSeconds);
    return {{"valid", true},
            {"reservation_id", "rsv-" + std::to_string(++serial)},
            {"reserved_until", until.toString(Qt::ISODate).toStdString()}};
}

DEVSERVER_FAMILY(card_issue, registerCardIssueRoutes)
