#pragma once
// The records in which shelf plans and shelf occupancy travel: plain values owned by whoever
// holds them, so a dialog that edits a copy never reaches into its opener's entries.

#include "core/json.h"

#include <QList>
#include <QString>

#include <optional>

// One or more pieces of one order line placed in a slot.
struct ShelfAllocationItem {
    QString lineId;
    QString productName;
    int quantity = 1;
};

// One line of another order hanging on a position.
struct OccupiedLine {
    QString lineId;
    QString productName = QStringLiteral("未知");
    int quantity = 1;
    QString orderNumber;
    QString clientName;
};

// One slot of a shelf plan: a numbered position (ruleId none) or a rule's unnumbered slot
// (ruleId set, number 0).
struct ShelfAllocationEntry {
    int number = 0;
    std::optional<QString> ruleId;
    std::optional<QString> ruleName;
    QList<ShelfAllocationItem> items;
    int occupiedCount = 0;            // other orders' pieces on the number (dialog working field)
    QList<OccupiedLine> occupiedLines; // other orders' lines there (dialog working field)

    bool isRuleSlot() const { return ruleId.has_value(); }
    int pieces() const;

    // The element of "shelf_allocation": {"position", "items"} or {"rule_id", "rule_name", "items"};
    // items carry "line_id" and "quantity" only.
    Json toWire() const;
    // The plan-map form of intake's planner: "number", "rule_id", "rule_name", "items" with
    // "line_id", "product_name", "color", "quantity"; "color" is not kept.
    static ShelfAllocationEntry fromPlanMap(const Json &map);
};

// What hangs on one position (1 or more).
struct ShelfOccupancy {
    int position = 0;
    QList<OccupiedLine> lines;
};

// What the shelf assignment dialog returns on confirmation: the plan's slots holding pieces.
struct ShelfAssignResult {
    QList<ShelfAllocationEntry> assignedSlots; // "slots" is a Qt keyword
    Json toWire() const; // the "shelf_allocation" list
};

QList<ShelfAllocationEntry> planFromMaps(const Json &maps);

// One element of the "shelves" list of "/shelves/occupied-lines"; none for a position below 1.
// A "position" or "quantity" that is present but not a number throws FormatError.
std::optional<ShelfOccupancy> parseShelfOccupancy(const Json &map);
