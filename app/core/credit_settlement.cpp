/*
 * Judges a settlement value by its trimmed text, so a blank or the word null counts as unsettled,
 * like a real null.
 */
#include "core/credit_settlement.h"

#include "core/json_fields.h"
#include "core/lenient_json.h"

bool isCreditSettleTime(const Json &settleAt)
{
    if (settleAt.is_null())
        return false;
    const QString text = jsonTextForm(settleAt).trimmed();
    return !text.isEmpty() && text != QLatin1String("null");
}

bool isCreditSettled(const Json &order) { return isCreditSettleTime(valueAt(order, "credit_settle_at")); }
