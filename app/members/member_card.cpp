#include "members/member_card.h"

#include "core/json_record.h"

namespace {

using namespace json_record;

const Table<CardType> cardTypeTable{"card type", raiseReadError, {
    text("id", &CardType::id, required),
    text("name", &CardType::name, required),
    text("type", &CardType::type, required),
    real("discount", &CardType::discount, required),
    real("minimum_funds", &CardType::minimumFunds, required),
    real("minimum_recharge", &CardType::minimumRecharge),
    real("maximum_bonus_funds", &CardType::maximumBonusFunds, required),
    integer("bonus_points", &CardType::bonusPoints, required),
    text("valid_from", &CardType::validFrom),
    text("valid_to", &CardType::validTo),
    flag("is_limited", &CardType::isLimited, required),
    integer("limited", &CardType::limited, required),
    integer("free_times", &CardType::freeTimes),
    texts("allowed_styles", &CardType::allowedStyles),
    text("remark", &CardType::remark),
    text("description", &CardType::description),
    text("status", &CardType::status, required),
    text("created_at", &CardType::createdAt, required),
    text("updated_at", &CardType::updatedAt),
}};

// In the order the card is written back; "name" comes late there.
const Table<MemberCard> memberCardTable{"member card", raiseReadError, {
    text("id", &MemberCard::id, required),
    text("number", &MemberCard::number, required),
    text("type", &MemberCard::type, required),
    real("funds", &MemberCard::funds, required),
    text("status", &MemberCard::status, required),
    text("client_id", &MemberCard::clientId, required),
    text("created_at", &MemberCard::createdAt, required),
    text("updated_at", &MemberCard::updatedAt),
    text("active_at", &MemberCard::activeAt),
    text("expired_at", &MemberCard::expiredAt),
    integer("valid_days", &MemberCard::validDays),
    real("bonus_funds", &MemberCard::bonusFunds, required),
    real("minimum_recharge", &MemberCard::minimumRecharge),
    real("discount", &MemberCard::discount, required),
    integer("points", &MemberCard::points, required),
    text("shop_id", &MemberCard::shopId, required),
    real("total_consume", &MemberCard::totalConsume, required),
    integer("total_points", &MemberCard::totalPoints, required),
    real("total_recharge", &MemberCard::totalRecharge, required),
    real("total_bonus_recharge", &MemberCard::totalBonusRecharge, required),
    text("client_name", &MemberCard::clientName, required),
    flag("shop_limited", &MemberCard::shopLimited, required),
    text("shop_name", &MemberCard::shopName),
    text("client_phone", &MemberCard::clientPhone),
    text("name", &MemberCard::name),
    text("remark", &MemberCard::remark),
    integer("free_times", &MemberCard::freeTimes),
    real("cost_per_free_time", &MemberCard::costPerFreeTime),
    record("sys_card", &MemberCard::sysCard),
}};

} // namespace

CardType CardType::fromJson(const Json &json)
{
    return json_record::read(cardTypeTable, json);
}

Json CardType::toJson() const
{
    return json_record::write(cardTypeTable, *this);
}

MemberCard MemberCard::fromJson(const Json &json)
{
    return json_record::read(memberCardTable, json);
}

Json MemberCard::toJson() const
{
    return json_record::write(memberCardTable, *this);
}
