#pragma once
// The automatic shelf plans, as pure functions over the occupancy: every piece of an order gets
// its own number, either one block of consecutive free numbers or the next free number each.
// Positions run from 1 to kMaxShelfPosition; pieces that find no number up to it stay unplaced.

#include "shelving/shelf_models.h"

#include <QList>
#include <QSet>

#include <vector>

inline constexpr int kMaxShelfPosition = 9999;

// Which numbers are taken, as a table indexed by number (1..kMaxShelfPosition).
class TakenNumbers {
public:
    TakenNumbers() : m_taken(kMaxShelfPosition + 2, 0) {}
    // The "position" of every entry of the occupied-shelves list, whatever its count.
    static TakenNumbers fromOccupiedShelves(const Json &occupiedShelves);
    void add(int number)
    {
        if (number >= 1 && number <= kMaxShelfPosition)
            m_taken[static_cast<size_t>(number)] = 1;
    }
    // Numbers outside 1..kMaxShelfPosition count as taken: they can never be handed out.
    bool contains(int number) const
    {
        return number < 1 || number > kMaxShelfPosition || m_taken[static_cast<size_t>(number)] != 0;
    }

private:
    std::vector<char> m_taken;
};

struct AutoPlan {
    QList<ShelfAllocationEntry> assignedSlots; // "slots" is a Qt keyword // one number slot per placed piece, ascending
    int unplacedPieces = 0;            // pieces left without a number because 9999 was reached
};

// A line's pieces: "quantity" as a whole number, 1 when missing; 0 or less gives none.
int linePieces(const Json &line);
// "product_name", or "未知商品" when missing.
QString lineProductName(const Json &line);

// Each piece, line by line, the lowest free number above the previous piece's.
AutoPlan planNextFree(const Json &orderLines, const TakenNumbers &taken);
// All pieces on the lowest block of consecutive free numbers; when no whole block fits below
// 9999 the block that runs into 9999 is filled up to it.
AutoPlan planContiguous(const Json &orderLines, const TakenNumbers &taken);
