/*
 * Builds and changes the group clients of a demo shop. demoOrgs() seeds a shop on its first
 * request and hands out a reference to it, so a change is seen by the next reader. Cards, card
 * types, garments and accounts sit in maps keyed by the organisation id as text, while the ids
 * inside the seeded records are numbers; demoIdText() bridges the two. Totals in the organisation
 * map are copies: after a change to cards, garments or funds, refreshCounts() must run to bring
 * them up to date.
 */
#include "demo_orgs.h"

#include <QDate>

#include <memory>

namespace {

Json cardType(qint64 id, const char *name, double discount, double minimumFunds, int validDays, const char *status)
{
    return Json{{"id", id}, {"name", name}, {"status", status}, {"discount", discount}, {"minimum_funds", minimumFunds},
                {"minimum_recharge", 0}, {"valid_days", validDays}, {"remark", ""}, {"card_count", 0}};
}

Json garment(qint64 id, const char *name, const char *code, double price, double advPrice, const char *style,
             const char *stuff, const char *status)
{
    return Json{{"id", id}, {"name", name}, {"code", code}, {"status", status}, {"price", price}, {"adv_price", advPrice},
                {"style", style}, {"stuff", stuff}, {"unit", "件"}};
}

// A map: references to one shop stay valid when another is added.
std::unique_ptr<std::map<QString, DemoOrgShop>> &shops()
{
    // Held by pointer so that resetDemoOrgs() can drop the whole map and the next demoOrgs() call
    // starts from new seeds.
    static std::unique_ptr<std::map<QString, DemoOrgShop>> all;
    return all;
}

} // namespace

QString demoIdText(const Json &value)
{
    if (value.is_string())
        return QString::fromStdString(value.get<std::string>());
    // Integers go before the general number case: as a double, 1234567 would come out as
    // 1.23457e+06 and match no id.
    if (value.is_number_integer())
        return QString::number(value.get<qint64>());
    if (value.is_number())
        return QString::number(value.get<double>());
    return {};
}

// Compares ids as text, so 101 and "101" are the same id. The result must be compared with end()
// of the same list, which is also returned when the value is no array.
Json::iterator demoFindById(Json &list, const QString &id)
{
    if (!list.is_array())
        return list.end();
    for (auto it = list.begin(); it != list.end(); ++it)
        if (it->is_object() && demoIdText(it->value("id", Json())) == id)
            return it;
    return list.end();
}

DemoOrgShop::DemoOrgShop()
{
    auto org = [](qint64 id, const char *name, const char *status, const char *billing, const char *payment,
                  const char *prefix, const char *contact, const char *phone, const char *remark) {
        return Json{{"id", id}, {"name", name}, {"status", status}, {"billing_mode", billing}, {"payment_mode", payment},
                    {"number_prefix", prefix}, {"contact", contact}, {"phone", phone}, {"remark", remark},
                    {"funds", 0}, {"card_count", 0}, {"product_count", 0}};
    };
    // The order of the seeding matters: openCard() takes the number prefix from the organisation
    // and raises the count of its card type, so both must exist before the first card.
    orgs = Json::array({org(101, "星辰科技有限公司", "正常", "per_card", "prepaid", "XC", "王经理", "021-5566 7788", "工服每周一送洗"),
                        org(102, "明德实验学校", "正常", "org_account", "postpaid", "MD", "李老师", "13700001111", ""),
                        org(103, "旧城物业", "停用", "per_card", "prepaid", "JC", "", "0755-8888 1234", "合同到期未续")});

    cardTypesOf(QStringLiteral("101")) = Json::array({cardType(201, "员工洗衣卡", 0.8, 100, 365, "正常"),
                                                       cardType(202, "高管卡", 0.7, 500, 730, "正常"),
                                                       cardType(203, "临时卡", 0.9, 0, 90, "停用")});
    cardTypesOf(QStringLiteral("102")) = Json::array({cardType(204, "教职工卡", 0.85, 0, 365, "正常")});
    cardTypesOf(QStringLiteral("103")) = Json::array({cardType(205, "物业卡", 0.9, 0, 365, "正常")});

    const char *staff[] = {"张伟", "王芳", "李娜", "刘洋", "陈静", "杨磊", "赵敏", "黄强", "周婷", "吴刚", "徐丽", "孙涛"};
    for (int i = 0; i < 12; ++i) {
        // The first two cards use type 202 and the other ten type 201. The reference is used up
        // before the next openCard(), whose push_back may move the list's elements.
        Json &card = openCard(QStringLiteral("101"), cardTypesOf(QStringLiteral("101"))[i < 2 ? 1 : 0], QString::fromUtf8(staff[i]),
                              QStringLiteral("1390000%1").arg(1000 + i));
        card["funds"] = 100.0 + 20 * i;
        if (i == 7)
            card["status"] = "禁用";
    }
    // Two cards still carry the organisation's phone: their holder has not been set yet.
    for (int i = 0; i < 2; ++i)
        openCard(QStringLiteral("101"), cardTypesOf(QStringLiteral("101"))[0], QStringLiteral("团单成员"),
                 QStringLiteral("021-5566 7788"));
    const char *teachers[] = {"林老师", "郑老师", "冯老师", "何老师", "曹老师"};
    for (int i = 0; i < 5; ++i) {
        Json &card = openCard(QStringLiteral("102"), cardTypesOf(QStringLiteral("102"))[0], QString::fromUtf8(teachers[i]),
                              QStringLiteral("1360000%1").arg(2000 + i));
        // The last card gets a quota of 0, yet its quota_used is 602 (150.5 * 4); the first has
        // 1200 with nothing used.
        card["quota_amount"] = i == 4 ? 0 : 1200;
        card["quota_used"] = 150.5 * i;
    }
    openCard(QStringLiteral("103"), cardTypesOf(QStringLiteral("103"))[0], QStringLiteral("赵师傅"), QStringLiteral("13500003333"));

    garmentsOf(QStringLiteral("101")) = Json::array({garment(301, "工装套装", "GZ01", 25, 40, "套装", "工装", "正常"),
                                                      garment(302, "衬衫", "CS01", 8, 0, "上衣", "衬衫", "正常"),
                                                      garment(303, "西装外套", "", 30, 45, "外套", "西装", "停用")});
    garmentsOf(QStringLiteral("102")) = Json::array({garment(304, "校服", "XF01", 12, 0, "套装", "校服", "正常")});

    accountOf(QStringLiteral("101")) = Json{{"funds", 0}, {"debt", 0}};
    accountOf(QStringLiteral("102")) = Json{{"funds", 8000}, {"debt", 1260.5}};
    accountOf(QStringLiteral("103")) = Json{{"funds", 0}, {"debt", 0}};
    // Runs last, when the lists are filled: organisation 101 ends up with 14 cards and 3 garments.
    for (const Json &o : orgs)
        refreshCounts(demoIdText(o["id"]));
}

Json *DemoOrgShop::org(const QString &id)
{
    auto it = demoFindById(orgs, id);
    return it == orgs.end() ? nullptr : &*it;
}

Json &DemoOrgShop::cardsOf(const QString &orgId)
{
    // operator[] leaves null under a new id; it becomes an empty array here so that callers can
    // append and loop at once.
    Json &list = cards[orgId];
    if (!list.is_array())
        list = Json::array();
    return list;
}

Json &DemoOrgShop::cardTypesOf(const QString &orgId)
{
    Json &list = cardTypes[orgId];
    if (!list.is_array())
        list = Json::array();
    return list;
}

Json &DemoOrgShop::garmentsOf(const QString &orgId)
{
    Json &list = garments[orgId];
    if (!list.is_array())
        list = Json::array();
    return list;
}

Json &DemoOrgShop::accountOf(const QString &orgId)
{
    Json &account = accounts[orgId];
    if (!account.is_object())
        account = Json{{"funds", 0}, {"debt", 0}};
    return account;
}

Json *DemoOrgShop::findCard(const QString &cardId, QString *orgId)
{
    for (auto &[id, list] : cards) {
        auto it = demoFindById(list, cardId);
        if (it != list.end()) {
            // orgId is written on a hit only; after a null result it keeps what the caller had in
            // it.
            if (orgId)
                *orgId = id;
            return &*it;
        }
    }
    return nullptr;
}

// Shares the counter with addOrg() and openCard(), so ids do not clash between organisations and
// cards of the shop.
QString DemoOrgShop::newId() { return QString::number(++m_nextId); }

Json &DemoOrgShop::addOrg(const Json &body)
{
    // The 20 seeded cards have used 9001 to 9020, so an organisation added as the first change to
    // a fresh shop gets 9021 and, as 21 is not padded, the prefix G21.
    const qint64 id = ++m_nextId;
    // The server's prefix: "G" and the last three digits of the id.
    const std::string prefix = "G" + std::to_string(id % 1000);
    Json o{{"id", id},
           {"name", body.value("name", "")},
           {"status", "正常"},
           {"billing_mode", body.value("billing_mode", "per_card")},
           {"payment_mode", body.value("payment_mode", "prepaid")},
           {"number_prefix", prefix},
           {"contact", body.value("contact", "")},
           {"phone", body.value("phone", "")},
           {"remark", body.value("remark", "")},
           {"funds", 0},
           {"card_count", 0},
           {"product_count", 0}};
    orgs.push_back(o);
    return orgs.back();
}

Json &DemoOrgShop::openCard(const QString &orgId, const Json &type, const QString &name, const QString &phone)
{
    Json *o = org(orgId);
    const QString prefix = o ? demoIdText((*o)["number_prefix"]) : QString();
    // The sequence counts cards ever opened, not the length of the list, so removing a card does
    // not free its number. The first card under prefix XC is XC0001.
    const int sequence = ++m_sequence[orgId];
    const QString number = prefix + QStringLiteral("%1").arg(sequence, 4, 10, QLatin1Char('0'));
    const int validDays = type.value("valid_days", 365);
    Json card{{"id", ++m_nextId},
              {"number", number.toStdString()},
              {"name", type.value("name", "")},
              {"client_name", name.toStdString()},
              {"client_phone", phone.toStdString()},
              {"status", "正常"},
              {"discount", type.value("discount", 1.0)},
              {"funds", 0},
              {"quota_amount", 0},
              {"quota_used", 0},
              {"expired_at", QDate(2026, 1, 1).addDays(validDays).toString(Qt::ISODate).toStdString() + "T23:59:59"}};
    Json &list = cardsOf(orgId);
    list.push_back(card);
    // Only a type of this same organisation has its count raised; with a type not listed there the
    // card is opened all the same.
    auto typeIt = demoFindById(cardTypesOf(orgId), demoIdText(type.value("id", Json())));
    if (typeIt != cardTypesOf(orgId).end())
        (*typeIt)["card_count"] = typeIt->value("card_count", 0) + 1;
    return list.back();
}

void DemoOrgShop::refreshCounts(const QString &orgId)
{
    Json *o = org(orgId);
    if (!o)
        return;
    (*o)["card_count"] = cardsOf(orgId).size();
    (*o)["product_count"] = garmentsOf(orgId).size();
    (*o)["funds"] = accountOf(orgId).value("funds", 0.0);
}

DemoOrgShop &demoOrgs(const QString &shopId)
{
    auto &all = shops();
    if (!all)
        all = std::make_unique<std::map<QString, DemoOrgShop>>();
    // Any shop id is accepted: an unseen one gets its own copy of the seeds.
    auto it = all->find(shopId);
    if (it == all->end())
        it = all->emplace(shopId, DemoOrgShop()).first;
    return it->second;
}

// References taken from demoOrgs() before this call are dangling after it.
void resetDemoOrgs() { shops().reset(); }
