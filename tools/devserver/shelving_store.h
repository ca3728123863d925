#pragma once
// The demo shop's shelving: the paid orders with the shelves their garments hang on, the shelf
// statuses, and the shop's shelf rules as the rules page edits them. Kept in memory for the
// process, so that an order paid at the till shows up on the "上架" tab and can be shelved.

#include "core/json.h"

#include <QString>

// A paid order enters the shelving list: a copy of the created order with its allocation.
void demoShelvingPaid(const Json &order, const Json &allocation);
// The occupied shelves as "/shelves/occupied" sends them to the shelving tab.
Json demoOccupiedShelfMaps();
// The shop's shelf rules (writable).
Json &demoShelfRuleStore();
