/*
 * Converts shelf plans and shelf occupancy between JSON and plain records. Plans come in through
 * planFromMaps, which hands each element to fromPlanMap, and go out through
 * ShelfAssignResult::toWire, which gathers the wire form of each slot. Plan fields are read with
 * fallbacks, while the numbers of an occupied shelf are read strictly and end the parse with an
 * exception when they have the wrong type.
 */
#include "shelving/shelf_models.h"

#include "core/json_fields.h"
#include "core/strict_json.h"
#include "server/format_error.h"

#include <cmath>
#include <limits>

namespace {

int cutToInt(double value)
{
    if (!std::isfinite(value))
        return 0;
    const double cut = std::trunc(value);
    if (cut > std::numeric_limits<int>::max())
        return std::numeric_limits<int>::max();
    if (cut < std::numeric_limits<int>::min())
        return std::numeric_limits<int>::min();
    return static_cast<int>(cut);
}

// A present "position" or "quantity" of an occupied shelf must be a JSON number.
json_field::Failure notANumber(const char *key)
{
    return [key](const Json &) { throw FormatError(std::string("\"") + key + "\" is not a number"); };
}

} // namespace

int ShelfAllocationEntry::pieces() const
{
    int sum = 0;
    for (const ShelfAllocationItem &item : items)
        sum += item.quantity;
    return sum;
}

Json ShelfAllocationEntry::toWire() const
{
    Json out = Json::object();
    // The rule id decides the form: a rule slot sends no position, and a rule without a name sends
    // null, so "rule_name" is there either way.
    if (ruleId) {
        out["rule_id"] = ruleId->toStdString();
        out["rule_name"] = ruleName ? Json(ruleName->toStdString()) : Json(nullptr);
    } else {
        out["position"] = number;
    }
    Json list = Json::array();
    for (const ShelfAllocationItem &item : items)
        list.push_back(Json{{"line_id", item.lineId.toStdString()}, {"quantity", item.quantity}});
    out["items"] = std::move(list);
    return out;
}

ShelfAllocationEntry ShelfAllocationEntry::fromPlanMap(const Json &map)
{
    ShelfAllocationEntry entry;
    // A map that is not an object still yields an entry, with number 0 and no items, so
    // planFromMaps returns one entry per element.
    if (!map.is_object())
        return entry;
    entry.number = intAt(map, "number");
    entry.ruleId = optionalTextAt(map, "rule_id");
    entry.ruleName = optionalTextAt(map, "rule_name");
    for (const Json &item : listAt(map, "items")) {
        if (!item.is_object())
            continue;
        ShelfAllocationItem piece;
        piece.lineId = textAt(item, "line_id");
        piece.productName = textAt(item, "product_name", QStringLiteral("未知"));
        piece.quantity = intAt(item, "quantity", 1);
        entry.items.push_back(piece);
    }
    return entry;
}

Json ShelfAssignResult::toWire() const
{
    Json list = Json::array();
    for (const ShelfAllocationEntry &slot : assignedSlots)
        list.push_back(slot.toWire());
    return list;
}

QList<ShelfAllocationEntry> planFromMaps(const Json &maps)
{
    QList<ShelfAllocationEntry> plan;
    if (!maps.is_array())
        return plan;
    for (const Json &map : maps)
        plan.push_back(ShelfAllocationEntry::fromPlanMap(map));
    return plan;
}

std::optional<ShelfOccupancy> parseShelfOccupancy(const Json &map)
{
    if (!map.is_object())
        return std::nullopt;
    ShelfOccupancy occupancy;
    // The fraction is cut before the range check, so a position of 0.9 becomes 0 and gives no
    // occupancy, just as a missing one does.
    occupancy.position = cutToInt(json_field::number(map, "position", notANumber("position")).value_or(0));
    if (occupancy.position < 1)
        return std::nullopt;
    for (const Json &item : listAt(map, "items")) {
        if (!item.is_object())
            continue;
        OccupiedLine line;
        line.lineId = textAt(item, "line_id");
        line.productName = textAt(item, "product_name", QStringLiteral("未知"));
        line.quantity = cutToInt(json_field::number(item, "quantity", notANumber("quantity")).value_or(1));
        line.orderNumber = textAt(item, "order_number");
        line.clientName = textAt(item, "client_name");
        occupancy.lines.push_back(line);
    }
    return occupancy;
}
