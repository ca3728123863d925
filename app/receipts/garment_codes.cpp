#include "receipts/garment_codes.h"

#include "receipts/label_text.h"

#include <algorithm>

namespace {

// The same bound expandShelfItemIds puts on one item's quantity: a wild count from the server
// must not allocate a list per piece without end.
constexpr int kMaxPieces = 1048576;

} // namespace

QStringList shelfItemGarmentCodes(const Json &shelfItems, bool enabled, int pieces)
{
    if (!enabled || !shelfItems.is_array() || shelfItems.empty())
        return {};
    Json line = Json::object();
    line["shelf_items"] = shelfItems;
    QStringList codes;
    for (const QString &id : expandShelfItemIds(line, std::clamp(pieces, 1, kMaxPieces))) {
        const QString code = garmentCodeFromUuid(id);
        if (code.isEmpty() || (!codes.isEmpty() && codes.last() == code))
            continue;
        codes << code;
    }
    return codes;
}

QStringList lineGarmentCodes(const Json &line, bool barcodesOn, int quantity)
{
    if (!barcodesOn || !line.is_object())
        return {};
    const auto items = line.find("shelf_items");
    return shelfItemGarmentCodes(items == line.end() ? Json() : *items, true, quantity);
}
