#pragma once
// A shop may decide that a card's discount does not hold when the card cannot pay for the
// discounted cart ("discount_card_debt_invalid" in the shop settings). The cart itself is never
// changed: the intake tab shows, displays and posts the lines worked out here.

#include "core/json.h"
#include "intake/cart_line.h"

// The card's funds plus bonus funds ("bonus_funds", else "gift_funds"), negatives counting 0.
double cardFunds(const Json &card);

// card: the selected card map or null; settings: the shop's "shop_settings" map or null.
bool discountVoidOnLowBalance(const Json &card, double discountedTotal, const Json &settings);

// The line at its list amount; free-times and fixed-price lines unchanged.
Json fullPriceLine(const Json &line);

// The cart lines to show and to price the order with.
CartLines linesForCard(const CartLines &cart, const Json &card, const Json &settings);

// The same, with the settings of the current shop (none before a shop is chosen).
CartLines linesForCard(const CartLines &cart, const Json &card, const Shop *currentShop);
