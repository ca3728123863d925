#include "members/member_card.h"

#include "core/lenient_json.h"

CardType CardType::fromJson(const Json &json)
{
    requireObject(json, "card type");
    CardType t;
    t.id = readText(json, "id");
    t.name = readText(json, "name");
    t.type = readText(json, "type");
    t.discount = readNumber(json, "discount");
    t.minimumFunds = readNumber(json, "minimum_funds");
    t.minimumRecharge = readOptNumber(json, "minimum_recharge");
    t.maximumBonusFunds = readNumber(json, "maximum_bonus_funds");
    t.bonusPoints = readInteger(json, "bonus_points");
    t.validFrom = readOptText(json, "valid_from");
    t.validTo = readOptText(json, "valid_to");
    t.isLimited = readFlag(json, "is_limited");
    t.limited = readInteger(json, "limited");
    t.freeTimes = readOptInteger(json, "free_times");
    t.allowedStyles = readOptTextList(json, "allowed_styles");
    t.remark = readOptText(json, "remark");
    t.description = readOptText(json, "description");
    t.status = readText(json, "status");
    t.createdAt = readText(json, "created_at");
    t.updatedAt = readOptText(json, "updated_at");
    return t;
}

Json CardType::toJson() const
{
    Json j = Json::object();
    j["id"] = id.toStdString();
    j["name"] = name.toStdString();
    j["type"] = type.toStdString();
    j["discount"] = discount;
    j["minimum_funds"] = minimumFunds;
    j["minimum_recharge"] = optionalToJson(minimumRecharge);
    j["maximum_bonus_funds"] = maximumBonusFunds;
    j["bonus_points"] = bonusPoints;
    j["valid_from"] = optionalToJson(validFrom);
    j["valid_to"] = optionalToJson(validTo);
    j["is_limited"] = isLimited;
    j["limited"] = limited;
    j["free_times"] = optionalToJson(freeTimes);
    j["allowed_styles"] = allowedStyles ? textListToJson(*allowedStyles) : Json();
    j["remark"] = optionalToJson(remark);
    j["description"] = optionalToJson(description);
    j["status"] = status.toStdString();
    j["created_at"] = createdAt.toStdString();
    j["updated_at"] = optionalToJson(updatedAt);
    return j;
}

MemberCard MemberCard::fromJson(const Json &json)
{
    requireObject(json, "member card");
    MemberCard c;
    c.id = readText(json, "id");
    c.number = readText(json, "number");
    c.type = readText(json, "type");
    c.name = readOptText(json, "name");
    c.funds = readNumber(json, "funds");
    c.status = readText(json, "status");
    c.clientId = readText(json, "client_id");
    c.createdAt = readText(json, "created_at");
    c.updatedAt = readOptText(json, "updated_at");
    c.activeAt = readOptText(json, "active_at");
    c.expiredAt = readOptText(json, "expired_at");
    c.validDays = readOptInteger(json, "valid_days");
    c.bonusFunds = readNumber(json, "bonus_funds");
    c.minimumRecharge = readOptNumber(json, "minimum_recharge");
    c.discount = readNumber(json, "discount");
    c.points = readInteger(json, "points");
    c.shopId = readText(json, "shop_id");
    c.totalConsume = readNumber(json, "total_consume");
    c.totalPoints = readInteger(json, "total_points");
    c.totalRecharge = readNumber(json, "total_recharge");
    c.totalBonusRecharge = readNumber(json, "total_bonus_recharge");
    c.clientName = readText(json, "client_name");
    c.shopLimited = readFlag(json, "shop_limited");
    c.shopName = readOptText(json, "shop_name");
    c.clientPhone = readOptText(json, "client_phone");
    c.remark = readOptText(json, "remark");
    c.freeTimes = readOptInteger(json, "free_times");
    c.costPerFreeTime = readOptNumber(json, "cost_per_free_time");
    const auto sys = json.find("sys_card");
    if (sys != json.end() && !sys->is_null())
        c.sysCard = CardType::fromJson(*sys);
    return c;
}

Json MemberCard::toJson() const
{
    Json j = Json::object();
    j["id"] = id.toStdString();
    j["number"] = number.toStdString();
    j["type"] = type.toStdString();
    j["funds"] = funds;
    j["status"] = status.toStdString();
    j["client_id"] = clientId.toStdString();
    j["created_at"] = createdAt.toStdString();
    j["updated_at"] = optionalToJson(updatedAt);
    j["active_at"] = optionalToJson(activeAt);
    j["expired_at"] = optionalToJson(expiredAt);
    j["valid_days"] = optionalToJson(validDays);
    j["bonus_funds"] = bonusFunds;
    j["minimum_recharge"] = optionalToJson(minimumRecharge);
    j["discount"] = discount;
    j["points"] = points;
    j["shop_id"] = shopId.toStdString();
    j["total_consume"] = totalConsume;
    j["total_points"] = totalPoints;
    j["total_recharge"] = totalRecharge;
    j["total_bonus_recharge"] = totalBonusRecharge;
    j["client_name"] = clientName.toStdString();
    j["shop_limited"] = shopLimited;
    j["shop_name"] = optionalToJson(shopName);
    j["client_phone"] = optionalToJson(clientPhone);
    j["name"] = optionalToJson(name);
    j["remark"] = optionalToJson(remark);
    j["free_times"] = optionalToJson(freeTimes);
    j["cost_per_free_time"] = optionalToJson(costPerFreeTime);
    j["sys_card"] = sysCard ? sysCard->toJson() : Json();
    return j;
}
