#pragma once
// The garment codes of an order line as the order screens list them: one per piece that lies on
// a shelf item, repeats of the same item shown once. Printing numbers pieces itself
// (garmentCodeOfPiece in label_text.h); these serve the payment page, pickup and the order cards.

#include "core/json.h"

#include <QStringList>

// The codes of the ids that expandShelfItemIds gives for `pieces` pieces (at least 1) of the
// shelf-item list `shelfItems`, empty codes skipped and a code equal to the one before it dropped.
// Empty when `enabled` is false or the list is none or empty.
QStringList shelfItemGarmentCodes(const Json &shelfItems, bool enabled, int pieces);

// The codes of a line map's "shelf_items"; empty unless `barcodesOn` and `line` is a map.
QStringList lineGarmentCodes(const Json &line, bool barcodesOn, int quantity);
