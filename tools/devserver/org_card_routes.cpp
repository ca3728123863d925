// Organisation cards: the card list with its keyword, card types and their status, the account,
// the reconciliation summary, card status, the one-time holder, annual caps, batch renewal and the
// binding of existing member cards (with its dry run), over the demo store of demo_orgs.h.
#include "demo_orgs.h"
#include "dev_server.h"

#include <QDate>
#include <QRegularExpression>
#include <QUrl>

#include <set>

namespace {

using Req = const RecordedRequest &;

// Splits on slashes before decoding, so an encoded slash inside an id stays within its part.
// "/orgs/7/cards/12/status" gives orgs, 7, cards, 12, status: the handlers read the organisation
// at index 1 and the card or card type at index 3. They use value(), which gives an empty string
// past the end.
QStringList segments(const QString &route)
{
    QStringList out;
    for (const QString &part : route.split(QLatin1Char('/'), Qt::SkipEmptyParts))
        out << QUrl::fromPercentEncoding(part.toUtf8());
    return out;
}

// Anchors the start and takes exactly one segment as the organisation id; the tail has to bring
// its own "$". Without it "/cards$" would also take "/orgs/7/cards/12/status".
QRegularExpression pattern(const char *tail) { return QRegularExpression(QStringLiteral("^/orgs/[^/]+") + QString::fromLatin1(tail)); }

FakeResponse notFound(const QString &what) { return FakeResponse::error(404, QStringLiteral("NOT_FOUND"), what); }
FakeResponse badRequest(const QString &message) { return FakeResponse::error(400, QStringLiteral("BAD_REQUEST"), message); }
FakeResponse ok() { return FakeResponse::data(Json::object()); }

// Strings come back untrimmed, so callers that care about spaces trim the result; other values go
// through demoIdText.
QString textOf(const Json &value)
{
    if (value.is_string())
        return QString::fromStdString(value.get<std::string>());
    return demoIdText(value);
}

// Accepts an amount as a number or as text, so 0.8 and "0.8" are equal. Text that does not parse
// counts as 0, which the range checks of the callers then judge.
double numberOf(const Json &value)
{
    if (value.is_number())
        return value.get<double>();
    return textOf(value).toDouble();
}

// The shop's member cards that are not in any organisation yet and may be bound: number, holder,
// balances and present terms.
struct MemberCard {
    const char *number;
    const char *name;
    const char *phone;
    double funds;
    double bonus;
    double discount;
    double minimumRecharge;
    const char *expiredAt; // "" for none
};
const MemberCard kMemberCards[] = {
    {"VIP0001", "钱多多", "13811110001", 320, 30, 0.9, 200, "2025-12-31T23:59:59"},
    {"VIP0002", "孙小美", "13811110002", 58.5, 0, 1, 100, ""},
    {"VIP0003", "阿土伯", "13811110003", 0, 0, 0.85, 0, "2025-06-30"},
    {"VIP0004", "金贝贝", "13811110004", 1200, 200, 0.8, 500, "2026-03-01T00:00:00"},
};

// Exact, case-sensitive lookup; the caller trims first. The pointer leads into the static table,
// so it stays valid and must not be freed; null means the number is unknown.
const MemberCard *memberCard(const QString &number)
{
    for (const MemberCard &card : kMemberCards)
        if (QString::fromUtf8(card.number) == number)
            return &card;
    return nullptr;
}

// Per shop: the member card numbers bound into an organisation already.
std::map<QString, std::set<QString>> &boundNumbers()
{
    // Lives as long as the process, so a binding lasts until the server restarts. The key is the
    // shop id: the same number may be bound once in each of two shops.
    static std::map<QString, std::set<QString>> all;
    return all;
}

// The number is matched by its end, name and phone by any part. "0001" finds a card numbered
// VIP0001 by its number, "VIP" does not. An empty keyword keeps every card.
bool cardMatches(const Json &card, const QString &keyword)
{
    if (keyword.isEmpty())
        return true;
    return textOf(card.value("number", Json())).endsWith(keyword) || textOf(card.value("client_name", Json())).contains(keyword)
           || textOf(card.value("client_phone", Json())).contains(keyword);
}

double sumOf(const Json &list, const char *key)
{
    double sum = 0;
    for (const Json &item : list)
        sum += numberOf(item.value(key, Json()));
    return sum;
}

// Each handler picks its store by the session's shop id. cardsOf and cardTypesOf are held by
// reference where a handler writes, so a change through a found iterator goes straight into the
// store; taking a copy there would lose the edit.
void registerOrgCardRoutes(DevServer &dev)
{
    FakeServer &server = dev.server();

    server.onPattern("GET", pattern("/cards$"), dev.authed([](Req r, DemoSession &s) {
        DemoOrgShop &d = demoOrgs(s.shopId);
        const QString orgId = segments(r.route).value(1);
        if (!d.org(orgId))
            return notFound(QStringLiteral("组织不存在"));
        const QString keyword = r.queryValue(QStringLiteral("keyword")).trimmed();
        // A missing or unreadable page parses as 0 and is raised to 1, which keeps page - 1 below
        // from going negative.
        const int page = std::max(1, r.queryValue(QStringLiteral("page")).toInt());
        // Held between 1 and 200; a request without page_size therefore gets one card per page.
        const int size = std::clamp(r.queryValue(QStringLiteral("page_size")).toInt(), 1, 200);
        Json matching = Json::array();
        for (const Json &card : d.cardsOf(orgId))
            if (cardMatches(card, keyword))
                matching.push_back(card);
        Json listed = Json::array();
        // Page 2 of size 20 over 45 matches starts at index 20 and stops after 20 cards; page 4
        // would start at 60 and gives an empty list. The cast comes before the multiplication, so
        // a large page number is not multiplied as int.
        for (size_t i = size_t(page - 1) * size; i < matching.size() && listed.size() < size_t(size); ++i)
            listed.push_back(matching[i]);
        // The total counts all matches, not just this page, so that a client can work out the
        // number of pages.
        return FakeResponse::data(Json{{"cards", listed}, {"total", matching.size()}});
    }));

    server.onPattern("GET", pattern("/sys-cards$"), dev.authed([](Req r, DemoSession &s) {
        return FakeResponse::data(Json{{"sys_cards", demoOrgs(s.shopId).cardTypesOf(segments(r.route).value(1))}});
    }));
    // Returns the message to show, or an empty string when the body is acceptable. Creating and
    // editing share it, so an edit must also send both name and discount, even if only one
    // changes. The handlers capture it by copy because they run after this function has returned.
    auto cardTypeProblem = [](const Json &body) -> QString {
        const QString name = textOf(body.value("name", Json())).trimmed();
        if (name.isEmpty() || name.size() > 30)
            return QStringLiteral("卡种名称需为1到30个字");
        const double discount = numberOf(body.value("discount", Json()));
        // Written as a negated range so that NaN, for which both comparisons are false, is refused
        // too. 1 is allowed, 0 is not.
        if (!(discount > 0 && discount <= 1))
            return QStringLiteral("折扣需在0到1之间");
        return {};
    };
    server.onPattern("POST", pattern("/sys-cards$"), dev.authed([cardTypeProblem](Req r, DemoSession &s) {
        const Json body = r.json();
        if (const QString problem = cardTypeProblem(body); !problem.isEmpty())
            return badRequest(problem);
        DemoOrgShop &d = demoOrgs(s.shopId);
        // The body is copied first and id, status and card_count are set afterwards, so values
        // sent for these three cannot win. The id text is turned into a number before it is
        // stored.
        Json type = body;
        type["id"] = d.newId().toLongLong();
        type["status"] = "正常";
        type["card_count"] = 0;
        d.cardTypesOf(segments(r.route).value(1)).push_back(type);
        return FakeResponse::data(Json{{"id", type["id"]}});
    }));
    server.onPattern("PUT", pattern("/sys-cards/[^/]+$"), dev.authed([cardTypeProblem](Req r, DemoSession &s) {
        const Json body = r.json();
        if (const QString problem = cardTypeProblem(body); !problem.isEmpty())
            return badRequest(problem);
        const QStringList parts = segments(r.route);
        Json &types = demoOrgs(s.shopId).cardTypesOf(parts.value(1));
        auto it = demoFindById(types, parts.value(3));
        if (it == types.end())
            return notFound(QStringLiteral("卡种不存在"));
        // Merges instead of replacing: stored fields that the body does not name keep their value.
        for (auto field = body.begin(); field != body.end(); ++field)
            (*it)[field.key()] = field.value();
        return ok();
    }));
    server.onPattern("DELETE", pattern("/sys-cards/[^/]+$"), dev.authed([](Req r, DemoSession &s) {
        const QStringList parts = segments(r.route);
        Json &types = demoOrgs(s.shopId).cardTypesOf(parts.value(1));
        auto it = demoFindById(types, parts.value(3));
        if (it == types.end())
            return notFound(QStringLiteral("卡种不存在"));
        // Types with cards issued are kept and answered with 409. A type just created has a count
        // of 0 and can go; a missing count is read as 0 as well.
        if (it->value("card_count", 0) > 0)
            return FakeResponse::error(409, QStringLiteral("CONFLICT"), QStringLiteral("该卡种已发卡，不能删除"));
        types.erase(it);
        return ok();
    }));
    // A toggle that reads no body: 停用 becomes 正常, anything else becomes 停用, and a missing status
    // counts as 正常. Sending the request twice restores the first state, so the reply carries the
    // new status.
    server.onPattern("POST", pattern("/sys-cards/[^/]+/status$"), dev.authed([](Req r, DemoSession &s) {
        const QStringList parts = segments(r.route);
        Json &types = demoOrgs(s.shopId).cardTypesOf(parts.value(1));
        auto it = demoFindById(types, parts.value(3));
        if (it == types.end())
            return notFound(QStringLiteral("卡种不存在"));
        (*it)["status"] = it->value("status", "正常") == "停用" ? "正常" : "停用";
        return FakeResponse::data(Json{{"status", (*it)["status"]}});
    }));

    server.onPattern("GET", pattern("/account$"), dev.authed([](Req r, DemoSession &s) {
        return FakeResponse::data(demoOrgs(s.shopId).accountOf(segments(r.route).value(1)));
    }));
    server.onPattern("GET", pattern("/report$"), dev.authed([](Req r, DemoSession &s) {
        DemoOrgShop &d = demoOrgs(s.shopId);
        const QString orgId = segments(r.route).value(1);
        const Json &cards = d.cardsOf(orgId);
        Json quotaCards = Json::array();
        // Only cards with a cap above 0 are listed. The const card is read with [], so each of
        // these must already have id, number and quota_used.
        for (const Json &card : cards)
            if (numberOf(card.value("quota_amount", Json())) > 0)
                quotaCards.push_back(Json{{"id", card["id"]}, {"number", card["number"]}, {"quota_used", card["quota_used"]},
                                          {"quota_amount", card["quota_amount"]}});
        const double consumed = sumOf(quotaCards, "quota_used");
        const double funds = sumOf(cards, "funds");
        // The inflow is derived so that the figures balance: with 500 left on the cards and 120
        // consumed, flow_in is 620 and flow_out 120. Consumption comes from the quota cards alone,
        // and consume_orders is simply three per quota card, so 2 cards give 6.
        return FakeResponse::data(Json{{"account", d.accountOf(orgId)},
                                       {"flow_in", funds + consumed},
                                       {"flow_out", consumed},
                                       {"consume_amount", consumed},
                                       {"consume_orders", quotaCards.size() * 3},
                                       {"shops", Json::array({{{"id", s.shopId.toStdString()}}})},
                                       {"quota_cards", quotaCards},
                                       {"flows", Json::array({{{"type", "充值"}}, {{"type", "消费"}}})}});
    }));

    // Same toggle as for card types, but the blocked state of a card is 禁用, not 停用. The charge
    // route in org_routes.cpp takes only cards that are 正常.
    server.onPattern("POST", pattern("/cards/[^/]+/status$"), dev.authed([](Req r, DemoSession &s) {
        const QStringList parts = segments(r.route);
        Json &cards = demoOrgs(s.shopId).cardsOf(parts.value(1));
        auto it = demoFindById(cards, parts.value(3));
        if (it == cards.end())
            return notFound(QStringLiteral("卡不存在"));
        (*it)["status"] = it->value("status", "正常") == "禁用" ? "正常" : "禁用";
        return FakeResponse::data(Json{{"status", (*it)["status"]}});
    }));
    // Sets the holder of a card that has none yet. Batch opening gives a member without a phone
    // the organisation's number, so a card phone equal to that number is read as "not set"; a
    // differing one answers 409.
    server.onPattern("PUT", pattern("/cards/[^/]+/phone$"), dev.authed([](Req r, DemoSession &s) {
        DemoOrgShop &d = demoOrgs(s.shopId);
        const QStringList parts = segments(r.route);
        Json *org = d.org(parts.value(1));
        Json &cards = d.cardsOf(parts.value(1));
        auto it = demoFindById(cards, parts.value(3));
        // Both lookups are checked together because the comparison that follows reads through the
        // card iterator and the organisation pointer.
        if (!org || it == cards.end())
            return notFound(QStringLiteral("卡不存在"));
        // The server holds the one-time rule too.
        if (textOf(it->value("client_phone", Json())).trimmed() != textOf(org->value("phone", Json())).trimmed())
            return FakeResponse::error(409, QStringLiteral("CONFLICT"), QStringLiteral("该卡已设置过客户资料"));
        const Json body = r.json();
        static const QRegularExpression phone(QStringLiteral("^[0-9]{6,20}$"));
        // Digits only, 6 to 20 of them. This is narrower than the organisation's own phone, where
        // org_routes.cpp also accepts plus signs, hyphens and spaces.
        if (!phone.match(textOf(body.value("phone", Json()))).hasMatch())
            return badRequest(QStringLiteral("手机号格式不正确"));
        (*it)["client_phone"] = body["phone"];
        // The name is optional; when it is empty the card keeps the one it has.
        if (!textOf(body.value("name", Json())).isEmpty())
            (*it)["client_name"] = body["name"];
        return ok();
    }));
    server.onPattern("POST", pattern("/cards/quota$"), dev.authed([](Req r, DemoSession &s) {
        const Json body = r.json();
        Json &cards = demoOrgs(s.shopId).cardsOf(segments(r.route).value(1));
        if (!body.value("card_ids", Json()).is_array() || !body.value("quota_amount", Json()).is_number())
            return badRequest(QStringLiteral("参数错误"));
        // Ids that are not found are skipped and the reply does not tell them apart. A cap of 0
        // takes a card out of the report's quota list.
        for (const Json &id : body["card_ids"]) {
            auto it = demoFindById(cards, textOf(id));
            if (it != cards.end())
                (*it)["quota_amount"] = body["quota_amount"];
        }
        return ok();
    }));
    server.onPattern("POST", pattern("/cards/operate$"), dev.authed([](Req r, DemoSession &s) {
        const Json body = r.json();
        DemoOrgShop &d = demoOrgs(s.shopId);
        const QString orgId = segments(r.route).value(1);
        const Json &days = body.value("valid_days", Json());
        // The type is tested before get, and text such as "30" is refused rather than converted.
        if (!body.value("card_ids", Json()).is_array() || !days.is_number_integer() || days.get<qint64>() <= 0)
            return badRequest(QStringLiteral("参数错误"));
        // Stays null when no sys_card_id is sent, and then only the expiry changes. Otherwise it
        // points into the store's type list, which this handler does not alter while the pointer
        // is in use.
        const Json *type = nullptr;
        if (body.contains("sys_card_id")) {
            Json &types = d.cardTypesOf(orgId);
            auto it = demoFindById(types, textOf(body["sys_card_id"]));
            if (it == types.end() || it->value("status", "") != "正常")
                return badRequest(QStringLiteral("卡种不可用"));
            type = &*it;
        }
        // Counted from now, not from each card's present expiry, and worked out once so the whole
        // batch gets the same moment. A card with 100 days left that is renewed for 30 ends 30
        // days from now.
        const std::string expiry = QDateTime::currentDateTime().addDays(days.get<qint64>()).toString(Qt::ISODate).toStdString();
        int updated = 0;
        Json &cards = d.cardsOf(orgId);
        for (const Json &id : body["card_ids"]) {
            auto it = demoFindById(cards, textOf(id));
            if (it == cards.end())
                continue;
            (*it)["expired_at"] = expiry;
            // Name and discount are copied onto the card, so a later edit of the card type through
            // the route above leaves the card's copies as they are.
            if (type) {
                (*it)["name"] = (*type)["name"];
                (*it)["discount"] = (*type)["discount"];
            }
            ++updated;
        }
        return FakeResponse::data(Json{{"updated", updated}});
    }));
    // Works in two passes: the first judges every number and builds the preview, the second opens
    // the cards. Nothing in the organisation's cards changes before the second pass.
    server.onPattern("POST", pattern("/cards/bind$"), dev.authed([](Req r, DemoSession &s) {
        const Json body = r.json();
        DemoOrgShop &d = demoOrgs(s.shopId);
        const QString orgId = segments(r.route).value(1);
        Json &types = d.cardTypesOf(orgId);
        auto typeIt = demoFindById(types, textOf(body.value("sys_card_id", Json())));
        if (typeIt == types.end() || typeIt->value("status", "") != "正常")
            return badRequest(QStringLiteral("请选择可用的卡种"));
        const Json &type = *typeIt;
        std::set<QString> &bound = boundNumbers()[s.shopId];
        Json items = Json::array();
        Json numbers = Json::array();
        bool allBindable = true;
        for (const Json &value : body.value("numbers", Json::array())) {
            const QString number = textOf(value).trimmed();
            numbers.push_back(number.toStdString());
            const MemberCard *card = memberCard(number);
            Json item = {{"number", number.toStdString()}};
            if (!card) {
                item["bindable"] = false;
                item["reason"] = "卡号不存在";
            } else if (bound.count(number)) {
                item["bindable"] = false;
                item["reason"] = "已属团单组织";
            } else {
                // A type without a positive valid_days gets 3650 days: 365 gives today plus 365,
                // while 0 gives today plus 3650. The present terms are sent beside the new_ ones
                // so the two can be compared.
                const int validDays = type.value("valid_days", 0);
                item.update(Json{{"bindable", true}, {"client_name", card->name}, {"client_phone", card->phone},
                                 {"funds", card->funds}, {"bonus_funds", card->bonus}, {"discount", card->discount},
                                 {"new_discount", type.value("discount", Json(1))}, {"minimum_recharge", card->minimumRecharge},
                                 {"new_minimum_recharge", type.value("minimum_recharge", Json(0))},
                                 {"new_expired_at", QDate::currentDate().addDays(validDays > 0 ? validDays : 3650).toString(Qt::ISODate).toStdString()}});
                // Looks at the first character only, so a card without an expiry leaves the key
                // out instead of sending empty text.
                if (*card->expiredAt)
                    item["expired_at"] = card->expiredAt;
            }
            allBindable = allBindable && item["bindable"].get<bool>();
            items.push_back(item);
        }
        // The dry run stops here and reports the reason per card, without refusing the request
        // when some cannot be bound.
        if (body.value("dry_run", false))
            return FakeResponse::data(Json{{"items", items}, {"numbers", numbers}});
        // All or nothing: one unknown number among four leaves the other three unbound too. An
        // empty list is refused here, though a dry run answers it with empty lists.
        if (!allBindable || numbers.empty())
            return badRequest(QStringLiteral("存在不可绑入的卡"));
        for (const Json &item : items) {
            const QString number = textOf(item["number"]);
            // The opened card is then given the member's existing number and funds, so the
            // customer keeps both.
            Json &card = d.openCard(orgId, type, textOf(item["client_name"]), textOf(item["client_phone"]));
            card["number"] = number.toStdString();
            card["funds"] = item["funds"];
            // From now on any organisation of this shop sees the number as taken.
            bound.insert(number);
        }
        d.refreshCounts(orgId);
        return FakeResponse::data(Json{{"updated", items.size()}});
    }));
}

} // namespace

DEVSERVER_FAMILY(org_cards, registerOrgCardRoutes)
