#pragma once
// The demo shop's shelves: which positions are occupied, what hangs there, and its shelf rules.
// Deterministic, so that tests and screenshots see the same shelves as `scripts/run --demo`.

#include "core/json.h"

#include <QList>

// [{"position", "item_count"}] of the occupied positions, ascending.
Json demoOccupiedShelves();
// The "shelves" list of "/shelves/occupied-lines" for these positions (unoccupied ones left out).
Json demoOccupiedLines(const QList<int> &positions);
// The shop's shelf rules.
Json demoShelfRules();
