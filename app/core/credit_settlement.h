#pragma once
// When an order's credit counts as settled. Every screen that shows or acts on a credit order asks
// here, so the orders tab, the collect and refund dialog, pickup and the reports agree.

#include "core/json.h"

// A "credit_settle_at" value that holds a settlement time: a value whose text, trimmed, is neither
// empty nor the text "null" (which some answers carry for a null). Missing and null are no time.
bool isCreditSettleTime(const Json &settleAt);
// isCreditSettleTime of the order's "credit_settle_at"; false for anything but an object.
bool isCreditSettled(const Json &order);
