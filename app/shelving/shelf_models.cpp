#include "shelving/shelf_models.h"

#include "core/lenient_json.h"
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

// A present value that must be a JSON number.
int strictWhole(const Json &map, const char *key, int fallback)
{
    const auto it = map.find(key);
    if (it == map.end() || it->is_null())
        return fallback;
    if (!it->is_number())
        throw FormatError(std::string("\"") + key + "\" is not a number");
    return cutToInt(it->get<double>());
}

QString textOr(const Json &map, const char *key, const QString &fallback)
{
    const auto it = map.find(key);
    if (it == map.end() || it->is_null())
        return fallback;
    return jsonTextForm(*it);
}

std::optional<QString> optText(const Json &map, const char *key)
{
    const auto it = map.find(key);
    if (it == map.end() || it->is_null())
        return std::nullopt;
    return jsonTextForm(*it);
}

} // namespace

int wholeNumberOr(const Json &map, const char *key, int fallback)
{
    if (!map.is_object())
        return fallback;
    const auto it = map.find(key);
    if (it == map.end())
        return fallback;
    if (it->is_number())
        return cutToInt(it->get<double>());
    if (it->is_string()) {
        if (const auto whole = parseWholeText(QString::fromStdString(it->get<std::string>())))
            return cutToInt(static_cast<double>(*whole));
    }
    return fallback;
}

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
    if (!map.is_object())
        return entry;
    entry.number = wholeNumberOr(map, "number", 0);
    entry.ruleId = optText(map, "rule_id");
    entry.ruleName = optText(map, "rule_name");
    const auto items = map.find("items");
    if (items != map.end() && items->is_array()) {
        for (const Json &item : *items) {
            if (!item.is_object())
                continue;
            ShelfAllocationItem piece;
            piece.lineId = textOr(item, "line_id", {});
            piece.productName = textOr(item, "product_name", QStringLiteral("未知"));
            piece.quantity = wholeNumberOr(item, "quantity", 1);
            entry.items.push_back(piece);
        }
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
    occupancy.position = strictWhole(map, "position", 0);
    if (occupancy.position < 1)
        return std::nullopt;
    const auto items = map.find("items");
    if (items == map.end() || !items->is_array())
        return occupancy;
    for (const Json &item : *items) {
        if (!item.is_object())
            continue;
        OccupiedLine line;
        line.lineId = textOr(item, "line_id", {});
        line.productName = textOr(item, "product_name", QStringLiteral("未知"));
        line.quantity = strictWhole(item, "quantity", 1);
        line.orderNumber = textOr(item, "order_number", {});
        line.clientName = textOr(item, "client_name", {});
        occupancy.lines.push_back(line);
    }
    return occupancy;
}
