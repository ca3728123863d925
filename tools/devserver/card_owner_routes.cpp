// The card operations that need the owner's SMS code. "/clients/<id>/send-code" "texts" the
// demo code 123456 to a demo client; "/clients/reset-card-password" takes it with a new password
// of 6 or more characters; "/cards/transfer-sys-cards" offers three types and "/cards/transfer"
// opens a card of the chosen type for the same client with the funds given, then clears and
// disables the old one. A transfer without "vcode" stands for a shop that waives the code.
#include "dev_server.h"
#include "member_cards.h"

#include <QDateTime>
#include <QRegularExpression>
#include <QUrl>

namespace {

constexpr const char *kDemoCode = "123456";

// A missing key, a null or a number reads as empty text here, so callers can't tell an absent
// field from an empty one. wrongCode asks contains() first for that reason.
QString text(const Json &map, const char *key)
{
    const auto it = map.find(key);
    return it != map.end() && it->is_string() ? QString::fromStdString(it->get<std::string>()) : QString();
}

// Anything that isn't a JSON number gives 0, including a numeric string: "100" in quotes counts as
// no money at all.
double number(const Json &map, const char *key)
{
    const auto it = map.find(key);
    return it != map.end() && it->is_number() ? it->get<double>() : 0.0;
}

Json cardType(const char *id, const char *name, double discount, double minimum)
{
    return {{"id", id}, {"name", name}, {"type", "标准卡"}, {"discount", discount}, {"minimum_funds", minimum},
            {"maximum_bonus_funds", 500}, {"bonus_points", 0}, {"is_limited", false}, {"limited", 0},
            {"status", "正常"}, {"created_at", "2024-01-01 00:00:00"}};
}

// The array is built on the first call and lives until the process ends, which is what lets
// transferType hand out pointers into it.
const Json &transferTypes()
{
    static const Json types = Json::array({cardType("sys-gold", "金卡", 0.85, 500), cardType("sys-diamond", "钻石卡", 0.7, 2000),
                                           cardType("sys-plain", "普通卡", 1, 0)});
    return types;
}

// Returns a pointer into the static array, or null for an unknown id. The loop must go over
// references, since a copied element would leave the returned pointer dangling.
const Json *transferType(const QString &id)
{
    for (const Json &type : transferTypes())
        if (text(type, "id") == id)
            return &type;
    return nullptr;
}

// A code that was given must be the demo code.
std::optional<FakeResponse> wrongCode(const Json &body)
{
    // Only a completely absent key waives the code. A "vcode" that is null, empty or a number
    // turns into text other than the demo code and is refused.
    if (body.contains("vcode") && text(body, "vcode") != QLatin1String(kDemoCode))
        return FakeResponse::error(400, QStringLiteral("INVALID_PARAMS"), QStringLiteral("验证码错误或已过期"));
    return std::nullopt;
}

// Raised before use, so the first transfer yields number "3001" and id "card-3001". The count
// starts again with each run of the process.
int cardSerial = 3000;

// Every refusal comes before the first write, so a rejected transfer leaves both the old card and
// the client's card list as they were.
FakeResponse transfer(const Json &body)
{
    Json *old = demoMemberCard(text(body, "card_id"));
    if (!old)
        return FakeResponse::error(404, QStringLiteral("NOT_FOUND"), QStringLiteral("卡不存在"));
    // A finished transfer sets the old card to "禁用", so sending the same card_id again stops here
    // and can't open a second card.
    if (text(*old, "status") != QStringLiteral("正常"))
        return FakeResponse::error(400, QStringLiteral("INVALID_PARAMS"), QStringLiteral("原卡不可转卡"));
    const Json *type = transferType(text(body, "target_sys_card_id"));
    if (!type)
        return FakeResponse::error(400, QStringLiteral("INVALID_PARAMS"), QStringLiteral("卡种不存在"));
    if (auto refused = wrongCode(body))
        return *refused;
    const double funds = number(body, "funds");
    const double bonus = number(body, "bonus_funds");
    // The two balances are compared separately, so extra funds can't make up for missing bonus.
    // The 0.0001 absorbs rounding in doubles: against an old balance of 100, 99.99995 passes and
    // 99.99 is refused.
    if (funds + 0.0001 < number(*old, "funds") || bonus + 0.0001 < number(*old, "bonus_funds"))
        return FakeResponse::error(400, QStringLiteral("INVALID_PARAMS"), QStringLiteral("新卡金额不能低于原卡"));
    Json *client = demoMemberClient(text(*old, "client_id"));
    if (!client)
        return FakeResponse::error(404, QStringLiteral("NOT_FOUND"), QStringLiteral("客户不存在"));
    // Copied while the old card is still "正常", so the new one inherits that status along with
    // client_id and the other fields not replaced below. Clearing the old card first would hand on
    // a disabled status.
    Json fresh = *old;
    const std::string serial = std::to_string(++cardSerial);
    fresh["id"] = "card-" + serial;
    fresh["number"] = serial;
    fresh["name"] = (*type)["name"];
    fresh["type"] = (*type)["type"];
    fresh["discount"] = (*type)["discount"];
    fresh["funds"] = funds;
    fresh["bonus_funds"] = bonus;
    fresh["sys_card"] = *type;
    fresh["created_at"] = QDateTime::currentDateTime().toString(QStringLiteral("yyyy-MM-dd HH:mm:ss")).toStdString();
    // These two fields belong to the old card alone and would otherwise come along with the copy.
    fresh.erase("remark");
    fresh.erase("free_times");
    (*old)["funds"] = 0.0;
    (*old)["bonus_funds"] = 0.0;
    (*old)["status"] = "禁用";
    const Json oldCard = *old; // `old` points into the list that grows below
    (*client)["cards"].push_back(fresh);
    return FakeResponse::data({{"new_card", fresh}, {"old_card", oldCard},
                               {"collected", std::max(0.0, funds - number(oldCard, "funds"))}});
}

void registerCardOwnerRoutes(DevServer &dev)
{
    FakeServer &server = dev.server();
    // Static storage lets the handler use the expression without capturing it, long after this
    // function has returned.
    static const QRegularExpression sendCodePath(QStringLiteral("^/clients/([^/]+)/send-code$"));
    server.onPattern("POST", sendCodePath, dev.authed([](const RecordedRequest &request, DemoSession &) {
        // Decoding comes after the match, so an escaped slash inside an id isn't taken for a path
        // separator.
        const QString id = QUrl::fromPercentEncoding(sendCodePath.match(request.route).captured(1).toUtf8());
        // An unknown client gets a normal data reply with status "failed" rather than an error
        // reply, so a caller has to look at "status".
        if (!demoMemberClient(id))
            return FakeResponse::data({{"status", "failed"}, {"message", "客户不存在，无法发送验证码"}});
        return FakeResponse::data({{"status", "done"}});
    }));
    server.on("POST", QStringLiteral("/clients/reset-card-password"), dev.authed([](const RecordedRequest &request, DemoSession &) {
        const Json body = request.json();
        if (!demoMemberCard(text(body, "card_id")))
            return FakeResponse::error(404, QStringLiteral("NOT_FOUND"), QStringLiteral("卡不存在"));
        // Stricter than wrongCode: a missing "vcode" reads as empty text and is refused, so this
        // route has no waiver.
        if (text(body, "vcode") != QLatin1String(kDemoCode))
            return FakeResponse::error(400, QStringLiteral("INVALID_PARAMS"), QStringLiteral("验证码错误或已过期"));
        // size() counts UTF-16 units. The password is only measured; no card is changed by this
        // route.
        if (text(body, "new_password").size() < 6)
            return FakeResponse::error(400, QStringLiteral("INVALID_PARAMS"), QStringLiteral("密码长度至少6位"));
        return FakeResponse::data({{"success", true}});
    }));
    server.on("GET", QStringLiteral("/cards/transfer-sys-cards"), dev.authed([](const RecordedRequest &, DemoSession &) {
        return FakeResponse::data({{"data", transferTypes()}});
    }));
    server.on("POST", QStringLiteral("/cards/transfer"),
              dev.authed([](const RecordedRequest &request, DemoSession &) { return transfer(request.json()); }));
}

} // namespace

DEVSERVER_FAMILY(card_owner, registerCardOwnerRoutes)
