/*
 * Holds the money and text rules that cart pricing builds on. Amounts are rounded to cents, with
 * discounts computed in whole numbers, and a card's map is reduced to one rate and one cost per
 * use. The text half works on UTF-8 views: splitting trims each piece through trimmedUtf8, and
 * merging a brand into a remark splits the remark first. The QString functions are wrappers that
 * convert, call the UTF-8 versions and convert back.
 */
#include "intake/pricing.h"

#include "core/json_fields.h"
#include "core/lenient_json.h"
#include "core/money.h"

#include <algorithm>
#include <cmath>

double roundMoney(double amount)
{
    const double rounded = roundHalfAwayFromZero(amount, 2);
    // Negative zero compares equal to 0.0, so this replaces it with a plain zero and no "-0.0"
    // reaches the output.
    return rounded == 0.0 ? 0.0 : rounded;
}

double discountedAmount(double unitPrice, long long quantity, double rate)
{
    // Whole cents and thousandths keep exact halves exact: 0.30 at rate 0.85 is 30 * 850 = 25500,
    // which rounds to 26 cents. Rounding happens once, after the quantity is multiplied in. The
    // product has to fit in a long long.
    const long long cents = std::llround(roundMoney(unitPrice) * 100.0);
    const long long permille = std::llround(rate * 1000.0);
    const long long product = quantity * cents * permille;
    // Half a cent rounds away from zero on both sides; adding 500 to a negative product and
    // truncating would make -0.85 come out as -0.84.
    const long long roundedCents = product >= 0 ? (product + 500) / 1000 : (product - 500) / 1000;
    return static_cast<double>(roundedCents) / 100.0;
}

namespace {

// Length of the blank that starts `text`, 0 when it starts with none (the blanks of QChar::isSpace).
size_t leadingBlank(std::string_view t)
{
    if (t.empty())
        return 0;
    // char may be signed, and then bytes such as 0xC2 would compare as negative numbers.
    const auto b = [&](size_t i) { return static_cast<unsigned char>(t[i]); };
    const unsigned char c = b(0);
    if (c == ' ' || (c >= 0x09 && c <= 0x0D))
        return 1;
    if (t.size() >= 2 && c == 0xC2 && (b(1) == 0x85 || b(1) == 0xA0))
        return 2;
    if (t.size() >= 3) {
        if (c == 0xE1 && b(1) == 0x9A && b(2) == 0x80) // U+1680
            return 3;
        // U+2000..200A, U+2028, U+2029, U+202F
        if (c == 0xE2 && b(1) == 0x80
            && ((b(2) >= 0x80 && b(2) <= 0x8A) || b(2) == 0xA8 || b(2) == 0xA9 || b(2) == 0xAF))
            return 3;
        if (c == 0xE2 && b(1) == 0x81 && b(2) == 0x9F) // U+205F
            return 3;
        if (c == 0xE3 && b(1) == 0x80 && b(2) == 0x80) // U+3000
            return 3;
    }
    return 0;
}

size_t trailingBlank(std::string_view t)
{
    // A complete sequence found at the end is a whole character: continuation bytes never lead.
    for (size_t n : {size_t(1), size_t(2), size_t(3)}) {
        // The blank must fill the whole suffix: for a text ending in " x", the two-byte suffix
        // starts with a blank of length 1, which is no match.
        if (t.size() >= n && leadingBlank(t.substr(t.size() - n)) == n)
            return n;
    }
    return 0;
}

constexpr std::string_view kIdeographicComma = "、";
constexpr std::string_view kFullwidthComma = "，";
constexpr std::string_view kBrandPrefix = "品牌:";

} // namespace

std::string_view trimmedUtf8(std::string_view text)
{
    while (size_t n = leadingBlank(text))
        text.remove_prefix(n);
    while (size_t n = trailingBlank(text))
        text.remove_suffix(n);
    return text;
}

std::vector<std::string_view> splitValuesUtf8(std::string_view text)
{
    SplitValues values;
    splitValuesUtf8(text, values);
    return std::vector<std::string_view>(values.begin(), values.end());
}

void splitValuesUtf8(std::string_view text, SplitValues &values)
{
    // Cleared first so that a caller can reuse its buffer. The pieces put in it are views into
    // text and are valid only while that text lives.
    values.clear();
    auto keep = [&](std::string_view piece) {
        piece = trimmedUtf8(piece);
        if (!piece.empty() && std::find(values.begin(), values.end(), piece) == values.end())
            values.push_back(piece);
    };
    size_t start = 0;
    size_t i = 0;
    while (i < text.size()) {
        const char c = text[i];
        size_t separator = 0;
        // Stepping byte by byte is sound because the lead bytes E3 and EF cannot occur inside
        // another UTF-8 character. "红, 蓝、红" gives "红" and "蓝": blanks are trimmed and the repeat
        // is dropped.
        if (c == ',')
            separator = 1;
        else if ((c == '\xE3' || c == '\xEF')
                 && (text.compare(i, 3, kIdeographicComma) == 0
                     || text.compare(i, 3, kFullwidthComma) == 0))
            separator = 3;
        if (separator) {
            keep(text.substr(start, i - start));
            i += separator;
            start = i;
        } else {
            ++i;
        }
    }
    // The last piece has no separator after it; keep drops it when empty.
    keep(text.substr(start));
}

std::string mergeBrandIntoRemarkUtf8(std::string_view remark, std::string_view brand)
{
    std::string merged;
    merged.reserve(remark.size() + brand.size() + kBrandPrefix.size() + 1);
    auto append = [&](std::string_view item) {
        if (!merged.empty())
            merged += ',';
        merged += item;
    };
    SplitValues items;
    splitValuesUtf8(remark, items);
    for (const std::string_view item : items) {
        // Old brand items go, whatever their value: remark "急,品牌:A" with brand "B" becomes
        // "急,品牌:B". The kept items are rejoined with plain commas.
        if (!item.starts_with(kBrandPrefix))
            append(item);
    }
    const std::string_view trimmedBrand = trimmedUtf8(brand);
    if (!trimmedBrand.empty()) {
        append(kBrandPrefix);
        // Added directly, since append would put a comma between prefix and brand.
        merged += trimmedBrand;
    }
    return merged;
}

QStringList splitValues(const QString &text)
{
    // Named so that the bytes outlive the views in pieces.
    const std::string utf8 = text.toStdString();
    SplitValues pieces;
    splitValuesUtf8(utf8, pieces);
    QStringList values;
    for (const std::string_view value : pieces)
        values.append(QString::fromUtf8(value.data(), static_cast<qsizetype>(value.size())));
    return values;
}

QString mergeBrandIntoRemark(const QString &remark, const QString &brand)
{
    return QString::fromStdString(mergeBrandIntoRemarkUtf8(remark.toStdString(), brand.toStdString()));
}

double cardDiscountRate(const Json &card)
{
    double v = numberAt(card, "discount", 1.0);
    // Brings three scales to one: 0.85, 8.5 and 85 all give 0.85. Zero, negative and non-finite
    // values mean no discount, and the clamp below turns values over 100 into 1.
    if (!std::isfinite(v) || v <= 0)
        v = 1.0;
    else if (v > 1 && v <= 10)
        v = v / 10;
    else if (v > 10 && v <= 100)
        v = v / 100;
    v = std::clamp(v, 0.0, 1.0);
    // Three decimals match the thousandths used by discountedAmount, so no part of the rate is
    // lost there.
    return roundHalfAwayFromZero(v, 3);
}

double countCardUseCost(const Json &card)
{
    // The first key found decides, even if its value then reads as 0; the nested card type is
    // looked at last.
    const Json *value = fieldAt(card, "cost_per_free_time");
    if (!value)
        value = fieldAt(card, "costPerFreeTime");
    if (!value)
        value = fieldAt(valueAt(card, "sys_card"), "cost_per_free_time");
    const double cost = value ? parseLenientDouble(*value) : 0.0;
    return std::isfinite(cost) && cost > 0 ? cost : 0.0;
}
