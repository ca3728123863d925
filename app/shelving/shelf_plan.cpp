/*
 * Gives every piece of an order its own shelf number, working on a table of taken numbers and
 * touching nothing outside its arguments. The table is filled first from the occupied shelves;
 * either planner then walks the order lines in their order and makes one slot of quantity 1 per
 * piece. Neither planner writes its new numbers back to the table: a rising counter keeps them
 * distinct within one plan.
 */
#include "shelving/shelf_plan.h"

#include "core/json_fields.h"

TakenNumbers TakenNumbers::fromOccupiedShelves(const Json &occupiedShelves)
{
    TakenNumbers taken;
    if (!occupiedShelves.is_array())
        return taken;
    // An entry without a position reads as 0, which add ignores.
    for (const Json &entry : occupiedShelves)
        taken.add(intAt(entry, "position", 0));
    return taken;
}

int linePieces(const Json &line)
{
    return intAt(line, "quantity", 1);
}

QString lineProductName(const Json &line)
{
    return textAt(line, "product_name", QStringLiteral("未知商品"));
}

namespace {

ShelfAllocationEntry onePiece(int number, const Json &line)
{
    ShelfAllocationEntry slot;
    slot.number = number;
    slot.items.push_back(ShelfAllocationItem{textAt(line, "id"), lineProductName(line), 1});
    return slot;
}

// A negative quantity counts as 0, so it cannot shrink the block that the other lines need. The
// placing loop in planContiguous skips such a line too, which keeps both counts equal.
int totalPieces(const Json &orderLines)
{
    int total = 0;
    if (orderLines.is_array())
        for (const Json &line : orderLines)
            total += std::max(0, linePieces(line));
    return total;
}

} // namespace

AutoPlan planNextFree(const Json &orderLines, const TakenNumbers &taken)
{
    AutoPlan plan;
    if (!orderLines.is_array())
        return plan;
    // The cursor runs on across lines and never goes back. With 2 and 3 taken, three pieces get 1,
    // 4 and 5.
    int cursor = 1;
    for (const Json &line : orderLines) {
        for (int piece = 0; piece < linePieces(line); ++piece) {
            while (cursor <= kMaxShelfPosition && taken.contains(cursor))
                ++cursor;
            if (cursor > kMaxShelfPosition) {
                ++plan.unplacedPieces;
                continue;
            }
            plan.assignedSlots.push_back(onePiece(cursor, line));
            ++cursor;
        }
    }
    return plan;
}

AutoPlan planContiguous(const Json &orderLines, const TakenNumbers &taken)
{
    AutoPlan plan;
    const int total = totalPieces(orderLines);
    // This also covers input that is not an array, so the loop over the lines below meets arrays
    // only.
    if (total == 0)
        return plan;
    // The lowest start whose block is free; a taken number inside the window moves the start past
    // it (looking from the window's end moves furthest). The top of the range closes every block.
    int start = 1;
    bool found = false;
    while (start <= kMaxShelfPosition) {
        const int last = std::min(start + total - 1, kMaxShelfPosition);
        int blocker = 0;
        for (int n = last; n >= start; --n) {
            if (taken.contains(n)) {
                blocker = n;
                break;
            }
        }
        if (blocker == 0 && start + total - 1 <= kMaxShelfPosition) {
            found = true;
            break;
        }
        if (blocker == 0)
            break; // free up to 9999 but too short: the block that runs into the top
        // With 2 and 3 taken and three pieces, the window 1..3 is blocked at 3 first, so the next
        // window is 4..6 and start 3 is never tried.
        start = blocker + 1;
    }
    // The start passes the range only when 9999 itself is taken, which leaves no block at the top
    // to fill.
    if (!found && start > kMaxShelfPosition) {
        plan.unplacedPieces = total;
        return plan;
    }
    int number = start;
    // If 9997 is the start and five pieces are wanted, three are placed on 9997 to 9999 and two
    // are counted as unplaced.
    for (const Json &line : orderLines) {
        for (int piece = 0; piece < linePieces(line); ++piece) {
            if (number > kMaxShelfPosition) {
                ++plan.unplacedPieces;
                continue;
            }
            plan.assignedSlots.push_back(onePiece(number, line));
            ++number;
        }
    }
    return plan;
}
