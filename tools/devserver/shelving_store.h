#pragma once
// The demo shop's shelving over the demo order store: the shelves the garments of paid orders
// hang on, the shelf statuses, and the shop's shelf rules as the rules page edits them.

#include "core/json.h"

#include <QString>

// An order of the store is paid: it enters the shelving list with the shelves of its allocation.
void demoShelvingPaid(Json &order, const Json &allocation);
// The occupied shelves as "/shelves/occupied" sends them to the shelving tab.
Json demoOccupiedShelfMaps();
// The shop's shelf rules (writable).
Json &demoShelfRuleStore();
