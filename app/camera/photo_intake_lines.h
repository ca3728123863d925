#pragma once
// Photo intake's result as priced cart lines: each confirmed photo's map goes through the cart's
// own pricer (catalogue product, card rate, priced attributes) and keeps its photo's path.

#include "core/json.h"
#include "intake/cart_line.h"

struct PhotoIntakeLines {
    CartLines lines;
    int unmatched = 0; // maps whose product is not in the product list
};

PhotoIntakeLines photoIntakeCartLines(const Json &results, const CartPricer &pricer);
