/*
 * Converts between order lines, shelf slots and the payment request's wire form. The central
 * function keeps the rule slots of a plan, works out how many pieces of each line they leave over,
 * picks free numbers for those and merges both into one sorted plan. Piece counts are checked
 * before the pieces are laid out in memory. Pieces without a line id are dropped when the request
 * list is built.
 */
#include "payment/payment_shelf_plan.h"

#include "core/json_fields.h"
#include "shelving/shelf_allocation_plan.h"

#include <QSet>

#include <algorithm>

Json shelfLineOf(const Json &orderLine)
{
    Json line = Json::object();
    const Json *id = fieldAt(orderLine, "id");
    const Json *name = fieldAt(orderLine, "product_name");
    // Keeps the id's JSON type; idText() later brings it to text for comparing.
    line["id"] = id ? *id : Json("");
    line["product_name"] = name ? *name : Json("未知");
    if (const Json *color = fieldAt(orderLine, "color"))
        line["color"] = *color;
    line["quantity"] = intAt(orderLine, "quantity", 1);
    return line;
}

namespace {

// Makes ids comparable whatever their JSON type: 42 and "42" both give "42". Values that are
// neither text nor number give an empty text.
QString idText(const Json &value)
{
    if (value.is_string())
        return QString::fromStdString(value.get<std::string>());
    if (value.is_number_integer())
        return QString::number(value.get<long long>());
    if (value.is_number())
        return QString::number(value.get<double>());
    return {};
}

QSet<int> occupiedNumbers(const Json &occupiedShelves)
{
    QSet<int> taken;
    if (!occupiedShelves.is_array())
        return taken;
    for (const Json &shelf : occupiedShelves)
        if (shelf.is_object())
            taken.insert(intAt(shelf, "position", 0));
    return taken;
}

struct Piece {
    QString lineId;
    QString productName;
};

} // namespace

QList<ShelfAllocationEntry> replanShelfNumbers(const Json &orderLines, const Json &occupiedShelves,
                                               const QList<ShelfAllocationEntry> &plan, bool consecutive)
{
    // Without lines or without an existing plan there is nothing to re-number, so the plan goes
    // back unchanged.
    if (!orderLines.is_array() || orderLines.empty() || plan.isEmpty())
        return plan;
    QList<ShelfAllocationEntry> kept;
    for (const ShelfAllocationEntry &entry : plan)
        if (entry.isRuleSlot())
            kept << entry;

    // How many pieces of each line are left to number, all counted before any is laid out.
    std::vector<std::pair<Piece, qint64>> remainders;
    qint64 total = 0;
    for (const Json &orderLine : orderLines) {
        if (!hasShelfLineId(orderLine))
            continue;
        const Json line = shelfLineOf(orderLine);
        const QString id = idText(line["id"]);
        // Pieces of this line already in rule slots: with a quantity of 5 and 2 held, 3 are left
        // to number.
        qint64 held = 0;
        for (const ShelfAllocationEntry &entry : kept)
            for (const ShelfAllocationItem &item : entry.items)
                if (item.lineId == id)
                    held += item.quantity;
        const qint64 remaining = line["quantity"].get<qint64>() - held;
        // Also keeps zero and negative counts away from the size_t conversions below.
        if (remaining <= 0)
            continue;
        const QString name = line["product_name"].is_string()
                                 ? QString::fromStdString(line["product_name"].get<std::string>())
                                 : idText(line["product_name"]);
        remainders.push_back({Piece{id, name}, remaining});
        total += remaining;
    }
    // Must precede the reserve and the inserts, which would otherwise allocate for whatever
    // quantity the order claims.
    checkPlannablePieces(total);
    std::vector<Piece> pieces;
    pieces.reserve(size_t(total));
    for (const auto &[piece, count] : remainders)
        pieces.insert(pieces.end(), size_t(count), piece);

    const QSet<int> taken = occupiedNumbers(occupiedShelves);
    std::vector<int> numbers;
    const int n = static_cast<int>(pieces.size());
    if (consecutive) {
        // Looks for the lowest start whose n numbers are all free. With 3 pieces and 2 and 5
        // taken, 1 clashes at 2, 3 clashes at 5, and 6 gives 6, 7, 8.
        int start = 1;
        while (start <= 9999) {
            int clash = -1;
            for (int j = 0; j < n; ++j)
                if (taken.contains(start + j)) {
                    clash = start + j;
                    break;
                }
            if (clash < 0)
                break;
            // Starts up to the clash can be skipped, since a run of n from any of them would still
            // cover the taken number.
            start = clash + 1;
        }
        for (int j = 0; j < n; ++j)
            numbers.push_back(start + j);
    } else {
        // Gaps are allowed here: with 2 and 5 taken, three pieces get 1, 3 and 4.
        int previous = 0;
        for (int j = 0; j < n; ++j) {
            int number = previous + 1;
            while (taken.contains(number))
                ++number;
            numbers.push_back(number);
            previous = number;
        }
    }

    QList<ShelfAllocationEntry> result = kept;
    result.reserve(kept.size() + n);
    for (int j = 0; j < n; ++j) {
        ShelfAllocationEntry entry;
        entry.number = numbers[static_cast<size_t>(j)];
        entry.items << ShelfAllocationItem{pieces[static_cast<size_t>(j)].lineId,
                                           pieces[static_cast<size_t>(j)].productName, 1};
        result.push_back(std::move(entry));
    }
    // Stability matters because rule slots share the number 0 and must keep their order.
    std::stable_sort(result.begin(), result.end(),
                     [](const ShelfAllocationEntry &a, const ShelfAllocationEntry &b) { return a.number < b.number; });
    return result;
}

QList<ShelfAllocationEntry> withoutUnnamedPieces(QList<ShelfAllocationEntry> plan)
{
    // Items go before slots, as a slot may become empty only through this step. An id of blanks
    // counts as none. The plan is a copy, so the caller's own is unaffected.
    for (ShelfAllocationEntry &entry : plan)
        entry.items.removeIf([](const ShelfAllocationItem &item) { return item.lineId.trimmed().isEmpty(); });
    plan.removeIf([](const ShelfAllocationEntry &entry) { return entry.items.isEmpty(); });
    return plan;
}

Json shelfAllocationJson(const QList<ShelfAllocationEntry> &plan)
{
    Json list = Json::array();
    for (const ShelfAllocationEntry &entry : withoutUnnamedPieces(plan))
        list.push_back(entry.toWire());
    return list;
}
