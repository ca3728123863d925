#pragma once
// The working state of the shelf assignment dialog ("自定义挂架") and every operation on it,
// without widgets: the plan it edits (its own copy), what other orders occupy, the unplaced
// pieces, the paging of occupied positions into the slot list, the automatic plans and the
// cashier's edits. Operations that can be refused answer the text to show, or none.

#include "core/json.h"
#include "shelving/shelf_models.h"
#include "shelving/shelf_plan.h"

#include <QHash>
#include <QList>
#include <QSet>
#include <QString>
#include <QStringList>

#include <optional>
#include <vector>

struct ShelfAssignInputs {
    Json orderLines = Json::array();      // "id", "product_name", "color", "quantity", "style", "stuff"
    Json occupiedShelves = Json::array(); // "position", "item_count"
    std::optional<QList<ShelfAllocationEntry>> initialPlan;
    Json shelfRules = Json::array();
    bool contiguous = false;
};

class ShelfAssignDialogState {
public:
    explicit ShelfAssignDialogState(ShelfAssignInputs inputs);

    // The start (before the first frame): rules, plan copy, occupancy index, first page. Answers
    // the positions whose hanging lines are to be loaded.
    QList<int> initShelfAssignDialog();

    // --- occupancy and paging
    void indexOccupiedPositions();
    void attachOccupancy();
    void computeUnassigned();
    QList<int> nextGridPage();
    void addPlanNumbersToGrid();
    // Pages in the next batch; answers the batch (to be loaded), empty when nothing was added.
    QList<int> loadNextGridPage();
    bool hasMoreToLoad() const;
    int remainingToPage() const { return int(m_occupiedPositions.size()) - m_pageCursor; }
    // The positions of `positions` not yet loaded, in order.
    QList<int> positionsToLoad(const QList<int> &positions) const;
    void storeOccupancy(const ShelfOccupancy &occupancy);

    // --- automatic plans
    // Answers a message when pieces stayed unplaced at the top of the range.
    std::optional<QString> resetAssignPlan();
    std::optional<QString> autoArrangeAll();
    std::optional<QString> autoAssignSelected();

    // --- editing
    void toggleLineSelection(const QString &id);
    void toggleSelectAll();
    void clearSelection();
    void releaseLine(const QString &id);
    void chooseTarget(const ShelfAllocationEntry &slot);
    void chooseRuleTile(int index);
    void ensureRuleSlot(const Json &rule);
    bool isRuleCompatible(const Json &rule) const;
    std::optional<QString> assignSelectedToTarget();
    void removeOnePiece(const ShelfAllocationEntry &slot, int itemIndex);
    void deleteEmptySlot(const ShelfAllocationEntry &slot);
    void clearAllPieces();
    std::optional<QString> addShelfByNumber(const QString &searchText, QList<int> *toLoad = nullptr);
    std::optional<QString> addNextFreeShelf();
    int nextFreeNumber(std::optional<int> end, std::optional<int> start, std::optional<int> focus) const;
    void removeLinesFromPlan();
    std::optional<QString> checkRuleConstraint() const;
    ShelfAssignResult buildAssignResult() const;

    // --- derived, for the screen
    QList<const ShelfAllocationEntry *> visibleSlots() const;
    bool readyToPlace() const;
    bool allTicked() const;
    QString linePlacesText(const QString &lineId) const;
    bool isTarget(const ShelfAllocationEntry &slot) const;
    bool newShelfDisabled() const; // the chosen rule does not assign numbers
    static QString ruleLabel(const Json &rule);

    // --- fields
    const ShelfAssignInputs &inputs() const { return m_inputs; }
    const QList<ShelfAllocationEntry> &plan() const { return m_plan; }
    const QHash<QString, int> &unplaced() const { return m_unplaced; }
    int unplacedOf(const QString &id) const { return m_unplaced.value(id, 0); }
    const Json &enabledRules() const { return m_enabledRules; }
    std::optional<int> chosenRuleIndex() const { return m_chosenRuleIndex; }
    bool rulesExpanded = false;
    const QStringList &selectedLineIds() const { return m_selected; }
    std::optional<int> targetNumber() const { return m_targetNumber; }
    std::optional<QString> targetRuleId() const { return m_targetRuleId; }
    std::optional<int> searchFocus() const { return m_searchFocus; }
    QSet<int> highlighted;
    const QHash<int, int> &serverCounts() const { return m_serverCounts; }
    const QHash<int, int> &othersCounts() const { return m_othersCounts; }
    const QHash<int, ShelfOccupancy> &occupancy() const { return m_occupancy; }
    const std::vector<int> &occupiedPositions() const { return m_occupiedPositions; }
    const QSet<int> &gridNumbers() const { return m_gridNumbers; }
    int pageCursor() const { return m_pageCursor; }
    int loadsInFlight = 0;

private:
    const Json &lineMap(const QString &id) const;
    int findSlot(const ShelfAllocationEntry &slot) const;
    void sortPlan();
    QSet<int> usedNumbers() const;
    static std::optional<QString> boundMessage(int unplacedPieces);

    ShelfAssignInputs m_inputs;
    TakenNumbers m_taken;
    QStringList m_ownLineIds;
    QList<ShelfAllocationEntry> m_plan;
    QHash<QString, int> m_unplaced;
    Json m_enabledRules = Json::array();
    std::optional<int> m_chosenRuleIndex;
    QStringList m_selected;
    std::optional<int> m_targetNumber;
    std::optional<QString> m_targetRuleId;
    std::optional<int> m_searchFocus;
    QHash<int, int> m_serverCounts;
    QHash<int, int> m_othersCounts;
    QHash<int, ShelfOccupancy> m_occupancy;
    std::vector<int> m_occupiedPositions;
    QSet<int> m_gridNumbers;
    int m_pageCursor = 0;
};
