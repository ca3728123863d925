/*
 * Works out the cart lines for a card that may be unable to pay the discounted cart. linesForCard
 * sums the lines, asks discountVoidOnLowBalance, and returns either the cart as it came or a new
 * list built through fullPriceLine; the input lines are never written to.
 */
#include "intake/card_discount_void.h"

#include "core/json_fields.h"
#include "core/lenient_json.h"
#include "intake/pricing.h"

#include <algorithm>

double cardFunds(const Json &card)
{
    // The rule expects numbers; a numeric text is read as its number, anything else as 0.
    const double funds = std::max(0.0, numberAt(card, "funds"));
    const char *bonusKey = fieldAt(card, "bonus_funds") ? "bonus_funds" : "gift_funds";
    const double bonus = std::max(0.0, numberAt(card, bonusKey));
    return roundMoney(funds + bonus);
}

bool discountVoidOnLowBalance(const Json &card, double discountedTotal, const Json &settings)
{
    if (!card.is_object())
        return false;
    if (!flagAt(settings, "discount_card_debt_invalid"))
        return false;
    const double discount = numberAt(card, "discount", 1.0);
    // Written as a negated range so that NaN is turned away along with 0, 1 and values outside.
    if (!(discount > 0 && discount < 1))
        return false;
    // The half-cent margin absorbs floating-point noise: for a total of 50.00, funds of 50.00
    // pass, while 49.99 is below 49.995 and voids the discount.
    return cardFunds(card) < roundMoney(discountedTotal) - 0.005;
}

Json fullPriceLine(const Json &line)
{
    if (!line.is_object())
        return line;
    // The card's rate plays no part in these amounts, so there is no card discount to undo.
    if (flagAt(line, "is_free_times") || flagAt(line, "is_fixed_price"))
        return line;
    Json full = line;
    full["discount"] = 0.0;
    full["actualAmount"] = lenientDoubleAt(line, "tagAmount");
    return full;
}

CartLines linesForCard(const CartLines &cart, const Json &card, const Json &settings)
{
    if (cart.empty())
        return cart;
    double tagTotal = 0;
    double discountTotal = 0;
    for (const Json &line : cart) {
        tagTotal += lenientDoubleAt(line, "tagAmount");
        discountTotal += lenientDoubleAt(line, "discount");
    }
    // List amounts of 100 less discounts of 15 need 85.00; a card holding 80.00 loses the
    // discount.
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
