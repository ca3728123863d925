/*
 * Converts card types, member cards and clients between JSON and their structs, using one table
 * per struct for both reading and writing. A client's cards are sorted while still JSON and only
 * then read, so the resulting list already has its order. The password helpers work on raw JSON
 * instead: MemberCard has no member for a password or its flag, so that question has to be put to
 * the JSON map and cannot be answered from the record.
 */
#include "members/member_card.h"

#include "core/json_fields.h"
#include "core/json_record.h"

#include <algorithm>

namespace {

using namespace json_record;

// In this table and the two below, keys marked required fill plain members and all others fill
// std::optional ones, which keeps a missing value apart from 0 or an empty text. A new key should
// keep that pairing.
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

const Table<Client> clientTable{"client", raiseReadError, {
    text("id", &Client::id, required),
    text("name", &Client::name, required),
    text("phone", &Client::phone, required),
    text("address", &Client::address),
    text("status", &Client::status, required),
    text("created_at", &Client::createdAt, required),
    text("updated_at", &Client::updatedAt),
    text("birthdate", &Client::birthdate),
    text("sex", &Client::sex),
    records("cards", &Client::cards, objectElements),
}};

} // namespace

void sortCardsNewestFirst(Json &cards)
{
    // Anything but a list is left as it is, without an error.
    if (!cards.is_array())
        return;
    // Comparing b with a gives descending order, and cards with equal texts keep their given
    // order. These are text comparisons, so they follow time only while the dates share one
    // zero-padded layout: "2024-10-01" ranks below "2024-9-30".
    std::stable_sort(cards.begin(), cards.end(),
                     [](const Json &a, const Json &b) { return stringAt(b, "created_at") < stringAt(a, "created_at"); });
}

Client Client::fromJson(const Json &json)
{
    // contains() must come before the [] access, because [] on a const object needs the key to
    // exist. With no list to sort, the JSON goes to the reader unchanged, and the table decides
    // whether it is acceptable.
    if (!json.is_object() || !json.contains("cards") || !json["cards"].is_array())
        return json_record::read(clientTable, json);
    // The input is const, so the sort works on a copy, made only when there is a list to sort.
    Json sorted = json;
    sortCardsNewestFirst(sorted["cards"]);
    return json_record::read(clientTable, sorted);
}

Json Client::toJson() const
{
    return json_record::write(clientTable, *this);
}

// Rebuilds the value recursively, so a card inside "cards" or "sys_card" is treated like one at
// the top; the input itself is not changed.
Json withPasswordAsFlag(const Json &value)
{
    if (value.is_array()) {
        Json out = Json::array();
        for (const Json &element : value)
            out.push_back(withPasswordAsFlag(element));
        return out;
    }
    if (!value.is_object())
        return value;
    Json out = Json::object();
    for (auto it = value.begin(); it != value.end(); ++it) {
        if (it.key() != "password")
            out[it.key()] = withPasswordAsFlag(*it);
    }
    // Runs after the loop so that a real password overrides a "has_password" copied from the same
    // map. {"funds": 5, "password": "12"} becomes {"funds": 5, "has_password": true}; an empty,
    // null or numeric password gives false. Without a "password" key an existing flag is kept, so
    // a second pass changes nothing.
    if (auto it = value.find("password"); it != value.end())
        out["has_password"] = it->is_string() && !it->get<std::string>().empty();
    return out;
}

bool cardHasPassword(const Json &card)
{
    if (!card.is_object())
        return false;
    // A "password" key decides alone, even when it is null, and the flag is read only without one.
    // The test matches the one in withPasswordAsFlag, so a card gives the same answer before and
    // after that conversion.
    if (auto it = card.find("password"); it != card.end())
        return it->is_string() && !it->get<std::string>().empty();
    return flagAt(card, "has_password");
}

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
