#pragma once
// Small builders of order lines, occupied positions and plans for the shelf tests.

#include "core/json.h"
#include "shelving/shelf_models.h"

#include <QList>
#include <QString>

#include <initializer_list>
#include <utility>

inline Json orderLine(const char *id, int quantity, const char *name = nullptr, const char *style = nullptr)
{
    Json line{{"id", id}, {"quantity", quantity}};
    line["product_name"] = name ? name : (std::string("衣物") + id);
    if (style)
        line["style"] = style;
    return line;
}

// [{"position": p, "item_count": c}] for each pair.
inline Json occupied(std::initializer_list<std::pair<int, int>> positions)
{
    Json list = Json::array();
    for (const auto &[position, count] : positions)
        list.push_back(Json{{"position", position}, {"item_count", count}});
    return list;
}

inline ShelfAllocationEntry numberSlot(int number, QList<ShelfAllocationItem> items = {})
{
    ShelfAllocationEntry slot;
    slot.number = number;
    slot.items = std::move(items);
    return slot;
}

inline ShelfAllocationItem piece(const char *lineId, int quantity = 1)
{
    return ShelfAllocationItem{QString::fromLatin1(lineId), QStringLiteral("衣物") + QString::fromLatin1(lineId), quantity};
}

// The numbers of the plan's number slots, in order.
inline QList<int> numbersOf(const QList<ShelfAllocationEntry> &plan)
{
    QList<int> numbers;
    for (const ShelfAllocationEntry &slot : plan)
        if (!slot.isRuleSlot())
            numbers << slot.number;
    return numbers;
}
