#include "receipts/receipt_page.h"

#include "core/lenient_json.h"

#include <algorithm>

PageFormat rollPaperPageFormat(double leftOffsetMm, double paperWidthMm, double rightOffsetMm)
{
    PageFormat f;
    f.width = mmToPt(std::clamp(paperWidthMm, 58.0, 80.0));
    f.height = kUnboundedHeight;
    f.marginTop = 0;
    f.marginBottom = mmToPt(5);
    f.marginLeft = mmToPt(3 + std::clamp(leftOffsetMm, 0.0, 10.0));
    f.marginRight = mmToPt(6 + std::clamp(rightOffsetMm, 0.0, 10.0));
    return f;
}

double numOrDefault(const Json &value, double fallback)
{
    if (value.is_null() || value.is_discarded())
        return fallback;
    if (value.is_number())
        return value.get<double>();
    const QString text = jsonTextForm(value).trimmed();
    if (const auto whole = parseWholeText(text))
        return double(*whole);
    if (const auto real = parseDecimalText(text))
        return *real;
    return fallback;
}

double numOrDefaultAt(const Json &map, const char *key, double fallback)
{
    if (!map.is_object())
        return fallback;
    const auto it = map.find(key);
    return it == map.end() ? fallback : numOrDefault(*it, fallback);
}
