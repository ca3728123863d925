#pragma once
// The first shelf plan of a newly created order, before the cashier sees it in the shelf
// assignment dialog: the shop's shelf rules tie a garment style and stuff to a range of
// positions (or to a slot whose positions are given out later); without a fitting rule every
// piece goes to the lowest free positions of the shop. Pure functions over JSON lists, so the
// intake side only loads and hands over.

#include "core/json.h"
#include "core/order_piece_limit.h"
#include "shelving/shelf_models.h"

#include <QList>
#include <QSet>
#include <QString>
#include <QStringList>

#include <optional>

// An order line whose pieces a shelf plan may hold: one with an "id" that is not blank. A
// payment's allocation names each piece by its line, so pieces of a line without one stay out of
// every plan; the shelving tab places them once the order is paid.
bool hasShelfLineId(const Json &line);
// The pieces of the lines with a line id ("quantity", 1 when missing, none at 0 or less), summed
// without overflow and checked against the one bound of every plan of an order's pieces
// (checkPlannablePieces of core/order_piece_limit.h) before any piece is laid out.
int plannablePieces(const Json &lines);

// The names and piece counts of the lines without an id, as "围巾 ×2", in order.
QStringList linesWithoutShelfId(const Json &orderLines);

// The planning lines of an order: one map per order line of the server's reply, with "id",
// "product_name" ("未知" when absent), "color", "quantity" (1 when absent), "style" and "stuff".
// Elements that are not maps and lines without an id are left out.
Json planningLinesOf(const Json &orderLines);

// The "id" (as text) of the first rule of the first matching pass: style and stuff both equal,
// then the style with no stuff on the rule, then the stuff with no style on the rule. A value
// that is none equals only a rule value that is absent or null; texts must be identical.
std::optional<QString> matchShelfRule(const Json &rules, const std::optional<QString> &style,
                                      const std::optional<QString> &stuff);

// The first position s in first..last with s..s+count-1 all free of `used`, or none.
std::optional<int> findFreeShelfBlock(const QSet<int> &used, int first, int last, int count);

// The rule-based plan: a list of plan maps (ShelfAllocationEntry::fromPlanMap reads them):
// {"number", "items"} for a piece on a position, {"rule_id", "rule_name", "items"} for a rule
// slot; items carry "line_id", "product_name", "color" and "quantity". Empty when no line finds
// a rule. Other orders' occupied positions play no part: only the plan's own positions count.
Json planShelfAllocation(const Json &rules, const Json &lines);

// The plan without rules: all pieces on the lowest block of positions free of `occupied`, or,
// when no block fits below 9999, each piece on the next free position (with no upper limit).
QList<ShelfAllocationEntry> planDefaultShelfAllocation(const QSet<int> &occupied, const Json &lines);

// The occupied positions of the "/shelves/occupied" list: each entry's "position" as a whole
// number. Entries without a numeric position are skipped and counted in `skipped`.
QSet<int> occupiedPositionSet(const Json &occupiedShelves, int *skipped = nullptr);

// The map the shelf assignment dialog is given for one occupied entry: "position" as the server
// sent it and "item_count" (0 when absent).
Json occupiedPositionMap(const Json &entry);

// A text that is equal for two plans holding the same pieces in the same places, whatever the
// order of their slots and items; slots without items leave no trace.
QString allocationSignature(const QList<ShelfAllocationEntry> &entries);
