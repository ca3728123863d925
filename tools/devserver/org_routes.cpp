// Organisations: the list, create, edit and status, their fixed-price garments, the opening of a
// batch of group cards, the organisation account's recharge and the charge of one group card, over
// the demo store of demo_orgs.h.
#include "demo_orgs.h"
#include "dev_server.h"
#include "member_cards.h"

#include <QRegularExpression>
#include <QUrl>

namespace {

using Req = const RecordedRequest &;

// The route's path segments, percent-decoded ("/orgs/7/products" -> orgs, 7, products).
QStringList segments(const QString &route)
{
    // Empty parts are dropped, so the organisation id is at index 1 and a garment id at index 3.
    // Decoding after the split keeps an encoded slash inside its own part.
    QStringList out;
    for (const QString &part : route.split(QLatin1Char('/'), Qt::SkipEmptyParts))
        out << QUrl::fromPercentEncoding(part.toUtf8());
    return out;
}

FakeResponse notFound(const char *what) { return FakeResponse::error(404, QStringLiteral("NOT_FOUND"), QString::fromUtf8(what)); }

FakeResponse badRequest(const QString &message) { return FakeResponse::error(400, QStringLiteral("BAD_REQUEST"), message); }

// Accepts JSON strings only and trims them; a number, null or missing key gives an empty string.
// An id must therefore arrive as text here, unlike in org_card_routes.cpp, whose textOf also
// converts other values.
QString textOf(const Json &body, const char *key)
{
    // The key is tested first because [] on a const object must not be used for a missing key. The
    // conditional yields a temporary, which the const reference keeps alive until the function
    // returns.
    const Json &v = body.is_object() && body.contains(key) ? body[key] : Json();
    return v.is_string() ? QString::fromStdString(v.get<std::string>()).trimmed() : QString();
}

// Anything but a JSON number gives 0, even text such as "12". Callers that require a positive
// amount so refuse missing and mistyped values with a single check.
double numberOf(const Json &body, const char *key)
{
    const Json &v = body.is_object() && body.contains(key) ? body[key] : Json();
    return v.is_number() ? v.get<double>() : 0.0;
}

// The server's own checks of an organisation body.
QString orgBodyProblem(const Json &body)
{
    const QString name = textOf(body, "name");
    // The name is already trimmed, so one made of spaces counts as empty.
    if (name.isEmpty() || name.size() > 50)
        return QStringLiteral("组织名称需为1到50个字");
    // Five to twenty characters out of digits, plus, hyphen and space; built once and reused by
    // later requests.
    static const QRegularExpression phone(QStringLiteral("^[+\\-\\d ]{5,20}$"));
    if (!phone.match(textOf(body, "phone")).hasMatch())
        return QStringLiteral("联系电话格式不正确");
    return {};
}

// The small helpers defined in here are captured by copy, since the handlers run long after this
// function has returned. Handlers check that the target exists and the body is valid before they
// write.
void registerOrgRoutes(DevServer &dev)
{
    FakeServer &server = dev.server();
    auto ok = [] { return FakeResponse::data(Json::object()); };

    server.on("GET", QStringLiteral("/orgs"), dev.authed([](Req, DemoSession &s) {
        DemoOrgShop &d = demoOrgs(s.shopId);
        return FakeResponse::data(Json{{"organizations", d.orgs}, {"total", d.orgs.size()}});
    }));
    server.on("POST", QStringLiteral("/orgs"), dev.authed([ok](Req r, DemoSession &s) {
        const Json body = r.json();
        const QString problem = orgBodyProblem(body);
        if (!problem.isEmpty())
            return badRequest(problem);
        const Json &org = demoOrgs(s.shopId).addOrg(body);
        return FakeResponse::data(Json{{"id", org["id"]}});
    }));
    // PUT /orgs/{id}
    server.onPattern("PUT", QRegularExpression(QStringLiteral("^/orgs/[^/]+$")), dev.authed([ok](Req r, DemoSession &s) {
        Json *org = demoOrgs(s.shopId).org(segments(r.route).value(1));
        if (!org)
            return notFound("组织不存在");
        const Json body = r.json();
        const QString problem = orgBodyProblem(body);
        if (!problem.isEmpty())
            return badRequest(problem);
        // These four fields are replaced as a set: a contact or remark left out of the body
        // becomes empty. The status and the billing mode are not touched by this route.
        for (const char *key : {"name", "contact", "phone", "remark"})
            (*org)[key] = textOf(body, key).toStdString();
        return ok();
    }));
    // Toggles without reading a body: 停用 becomes 正常, any other value becomes 停用. While it is 停用,
    // batch opening is refused.
    server.onPattern("POST", QRegularExpression(QStringLiteral("^/orgs/[^/]+/status$")), dev.authed([](Req r, DemoSession &s) {
        Json *org = demoOrgs(s.shopId).org(segments(r.route).value(1));
        if (!org)
            return notFound("组织不存在");
        (*org)["status"] = (*org)["status"] == "停用" ? "正常" : "停用";
        return FakeResponse::data(Json{{"status", (*org)["status"]}});
    }));

    // Fixed-price garments
    server.onPattern("GET", QRegularExpression(QStringLiteral("^/orgs/[^/]+/products$")), dev.authed([](Req r, DemoSession &s) {
        DemoOrgShop &d = demoOrgs(s.shopId);
        const QString orgId = segments(r.route).value(1);
        if (!d.org(orgId))
            return notFound("组织不存在");
        return FakeResponse::data(Json{{"products", d.garmentsOf(orgId)}});
    }));
    // Overwrites all six editable fields, so text left out becomes empty and a missing adv_price
    // becomes 0. It leaves id, code and status alone, which is what lets creating and editing
    // share it.
    auto applyGarment = [](Json &garment, const Json &body) {
        for (const char *key : {"name", "style", "stuff", "unit"})
            garment[key] = textOf(body, key).toStdString();
        garment["price"] = numberOf(body, "price");
        garment["adv_price"] = numberOf(body, "adv_price");
    };
    // An empty result means the garment is acceptable. A price sent as text reads as 0 and is
    // refused like a missing one.
    auto garmentProblem = [](const Json &body) -> QString {
        const QString name = textOf(body, "name");
        if (name.isEmpty() || name.size() > 30)
            return QStringLiteral("衣物名称需为1到30个字");
        if (numberOf(body, "price") <= 0)
            return QStringLiteral("固定价格必须大于0");
        return {};
    };
    server.onPattern("POST", QRegularExpression(QStringLiteral("^/orgs/[^/]+/products$")),
                     dev.authed([ok, applyGarment, garmentProblem](Req r, DemoSession &s) {
                         DemoOrgShop &d = demoOrgs(s.shopId);
                         const QString orgId = segments(r.route).value(1);
                         if (!d.org(orgId))
                             return notFound("组织不存在");
                         const Json body = r.json();
                         if (const QString problem = garmentProblem(body); !problem.isEmpty())
                             return badRequest(problem);
                         // Built only after the checks, so a refused body uses up no id. The
                         // fields set here are those applyGarment does not fill.
                         Json garment{{"id", d.newId().toLongLong()}, {"code", ""}, {"status", "正常"}};
                         applyGarment(garment, body);
                         d.garmentsOf(orgId).push_back(garment);
                         // Runs after the garment is in the list; the edit and status routes,
                         // which add none, do not call it.
                         d.refreshCounts(orgId);
                         return ok();
                     }));
    server.onPattern("PUT", QRegularExpression(QStringLiteral("^/orgs/[^/]+/products/[^/]+$")),
                     dev.authed([ok, applyGarment, garmentProblem](Req r, DemoSession &s) {
                         DemoOrgShop &d = demoOrgs(s.shopId);
                         const QStringList parts = segments(r.route);
                         Json &list = d.garmentsOf(parts.value(1));
                         auto it = demoFindById(list, parts.value(3));
                         if (it == list.end())
                             return notFound("衣物不存在");
                         const Json body = r.json();
                         if (const QString problem = garmentProblem(body); !problem.isEmpty())
                             return badRequest(problem);
                         applyGarment(*it, body);
                         return ok();
                     }));
    // Replies with an empty object, unlike the organisation's toggle, so a client has to fetch the
    // list again to see the new status.
    server.onPattern("POST", QRegularExpression(QStringLiteral("^/orgs/[^/]+/products/[^/]+/status$")),
                     dev.authed([ok](Req r, DemoSession &s) {
                         DemoOrgShop &d = demoOrgs(s.shopId);
                         const QStringList parts = segments(r.route);
                         Json &list = d.garmentsOf(parts.value(1));
                         auto it = demoFindById(list, parts.value(3));
                         if (it == list.end())
                             return notFound("衣物不存在");
                         (*it)["status"] = (*it)["status"] == "停用" ? "正常" : "停用";
                         return ok();
                     }));

    // Group card opening: one card per member, numbers assigned here.
    server.onPattern("POST", QRegularExpression(QStringLiteral("^/orgs/[^/]+/cards/batch-open$")), dev.authed([](Req r, DemoSession &s) {
        DemoOrgShop &d = demoOrgs(s.shopId);
        const QString orgId = segments(r.route).value(1);
        Json *org = d.org(orgId);
        if (!org)
            return notFound("组织不存在");
        if ((*org)["status"] == "停用")
            return badRequest(QStringLiteral("组织已停用，不能开卡"));
        const Json body = r.json();
        Json &types = d.cardTypesOf(orgId);
        // The iterator is used for every card opened below, so the type list must not change
        // during the batch.
        auto type = demoFindById(types, textOf(body, "sys_card_id"));
        if (type == types.end() || (*type)["status"] != "正常")
            return badRequest(QStringLiteral("卡种不存在或已停用"));
        const Json members = body.value("members", Json::array());
        if (!members.is_array() || members.empty())
            return badRequest(QStringLiteral("成员名单为空"));
        const double amount = numberOf(body, "amount");
        const double quota = numberOf(body, "quota_amount");
        // Decides what each card receives: with org_account a spending cap and no funds from here,
        // otherwise its own funds.
        const bool orgAccount = (*org)["billing_mode"] == "org_account";
        // Tested for the whole batch before the first card is opened, so a batch never stops
        // halfway for lack of numbers. With 9990 cards, 9 more fit exactly and 10 are refused.
        if (d.cardsOf(orgId).size() + members.size() > 9999)
            return badRequest(QStringLiteral("卡号已用尽（容量 9999）"));
        // Stands in for members without a phone. The holder route in org_card_routes.cpp compares
        // a card's phone with this one to tell whether a holder may still be set.
        const QString orgPhone = demoIdText((*org)["phone"]);
        Json numbers = Json::array();
        for (const Json &member : members) {
            const QString name = textOf(member, "name");
            const QString phone = textOf(member, "phone");
            // openCard assigns the number, which is read back from the card for the reply, so
            // numbers come in the order of the members.
            Json &card = d.openCard(orgId, *type, name.isEmpty() ? QStringLiteral("团单成员") : name,
                                    phone.isEmpty() ? orgPhone : phone);
            if (orgAccount)
                card["quota_amount"] = quota;
            else
                card["funds"] = amount;
            numbers.push_back(card["number"]);
        }
        d.refreshCounts(orgId);
        const double count = static_cast<double>(members.size());
        // Only the total of the billing mode in use is filled. For 12 members, an amount of 200
        // gives total_amount 2400 and total_quota 0; under org_account a cap of 500 gives 0 and
        // 6000.
        return FakeResponse::data(Json{{"numbers", numbers},
                                       {"total_amount", orgAccount ? 0.0 : amount * count},
                                       {"total_quota", orgAccount ? quota * count : 0.0}});
    }));

    server.onPattern("POST", QRegularExpression(QStringLiteral("^/orgs/[^/]+/account/recharge$")), dev.authed([ok](Req r, DemoSession &s) {
        DemoOrgShop &d = demoOrgs(s.shopId);
        const QString orgId = segments(r.route).value(1);
        if (!d.org(orgId))
            return notFound("组织不存在");
        const double amount = numberOf(r.json(), "amount");
        // A missing or non-numeric amount has become 0 by now and is refused here as well.
        if (amount <= 0)
            return badRequest(QStringLiteral("充值金额必须大于0"));
        Json &account = d.accountOf(orgId);
        // Adds to the balance, starting from 0 if the account has no funds field yet: 300 plus 200
        // leaves 500.
        account["funds"] = account.value("funds", 0.0) + amount;
        d.refreshCounts(orgId);
        return ok();
    }));

    // The member-card service's charge, for the group cards of the demo organisations.
    server.on("POST", QStringLiteral("/cards/charge"), dev.authed([](Req r, DemoSession &s) {
        DemoOrgShop &d = demoOrgs(s.shopId);
        const Json body = r.json();
        QString orgId;
        // Group cards are looked for first. Only when none has this id is the whole body passed to
        // chargeDemoMemberCard, and if that returns no response either, the answer is 404.
        Json *card = d.findCard(textOf(body, "card_id"), &orgId);
        if (!card) {
            if (std::optional<FakeResponse> member = chargeDemoMemberCard(body))
                return *member;
            return notFound("卡不存在");
        }
        if ((*card)["status"] != "正常")
            return badRequest(QStringLiteral("卡已禁用"));
        // The amount is sent as funds here, while the account recharge above calls it amount. It
        // is added to the card's balance, and the reply carries the card as it stands after the
        // charge.
        const double funds = numberOf(body, "funds");
        if (funds <= 0)
            return badRequest(QStringLiteral("充值金额必须大于0"));
        (*card)["funds"] = card->value("funds", 0.0) + funds;
        return FakeResponse::data(Json{{"card", *card}});
    }));
}

} // namespace

DEVSERVER_FAMILY(orgs, registerOrgRoutes)
