#include "intake/card_discount_void.h"

#include "core/lenient_json.h"
#include "intake/pricing.h"

#include <algorithm>

namespace {

const Json &valueOf(const Json &map, const char *key)
{
    static const Json null;
    if (!map.is_object())
        return null;
    const auto it = map.find(key);
    return it == map.end() ? null : *it;
}

// The rule expects numbers; a numeric text is read as its number, anything else as `fallback`.
double numberOr(const Json &value, double fallback)
{
    if (value.is_number())
        return value.get<double>();
    if (value.is_string())
        return parseDecimalText(jsonTextForm(value)).value_or(fallback);
    return fallback;
}

bool isTrue(const Json &value)
{
    return value.is_boolean() && value.get<bool>();
}

} // namespace

double cardFunds(const Json &card)
{
    const double funds = std::max(0.0, numberOr(valueOf(card, "funds"), 0.0));
    const Json &bonusValue = valueOf(card, "bonus_funds").is_null() ? valueOf(card, "gift_funds")
                                                                     : valueOf(card, "bonus_funds");
    const double bonus = std::max(0.0, numberOr(bonusValue, 0.0));
    return roundMoney(funds + bonus);
}

bool discountVoidOnLowBalance(const Json &card, double discountedTotal, const Json &settings)
{
    if (!card.is_object())
        return false;
    if (!isTrue(valueOf(settings, "discount_card_debt_invalid")))
        return false;
    const double discount = numberOr(valueOf(card, "discount"), 1.0);
    if (!(discount > 0 && discount < 1))
        return false;
    return cardFunds(card) < roundMoney(discountedTotal) - 0.005;
}

Json fullPriceLine(const Json &line)
{
    if (!line.is_object())
        return line;
    if (isTrue(valueOf(line, "is_free_times")) || isTrue(valueOf(line, "is_fixed_price")))
        return line;
    Json full = line;
    full["discount"] = 0.0;
    full["actualAmount"] = parseLenientDouble(valueOf(line, "tagAmount"));
    return full;
}

CartLines linesForCard(const CartLines &cart, const Json &card, const Json &settings)
{
    if (cart.empty())
        return cart;
    double tagTotal = 0;
    double discountTotal = 0;
    for (const Json &line : cart) {
        tagTotal += parseLenientDouble(valueOf(line, "tagAmount"));
        discountTotal += parseLenientDouble(valueOf(line, "discount"));
    }
    if (!discountVoidOnLowBalance(card, roundMoney(tagTotal - discountTotal), settings))
        return cart;
    CartLines full;
    full.reserve(cart.size());
    for (const Json &line : cart)
        full.push_back(fullPriceLine(line));
    return full;
}

CartLines linesForCard(const CartLines &cart, const Json &card, const Shop *currentShop)
{
    static const Json none;
    const Json &settings = currentShop && currentShop->shopSettings ? *currentShop->shopSettings
                                                                    : none;
    return linesForCard(cart, card, settings);
}
