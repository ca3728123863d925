#pragma once
// The shelf plan as the payment page keeps it: re-numbering the plan's numbered slots when
// "连续上架" changes, and the line form in which order lines enter planning.

#include "core/json.h"
#include "shelving/shelf_models.h"

#include <QList>

// {"id", "product_name" ("未知" when absent), "color" (when present), "quantity" (whole, 1 when
// absent)} of one line of the detail's "order_lines".
Json shelfLineOf(const Json &orderLine);

// The plan with its rule slots kept in order and every piece they do not hold numbered again,
// one slot per piece: one consecutive run that avoids the occupied positions, or each piece the
// next free number above the previous one. Sorted by number (rule slots count as 0). Throws
// OrderTooLargeError when more pieces are left to number than there are shelf numbers.
QList<ShelfAllocationEntry> replanShelfNumbers(const Json &orderLines, const Json &occupiedShelves,
                                               const QList<ShelfAllocationEntry> &plan, bool consecutive);

// The plan without the pieces that name no order line (a server refuses the whole payment for
// one), and without the slots that are left empty.
QList<ShelfAllocationEntry> withoutUnnamedPieces(QList<ShelfAllocationEntry> plan);

// The "shelf_allocation" list of the payment request.
Json shelfAllocationJson(const QList<ShelfAllocationEntry> &plan);
