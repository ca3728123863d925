/*
 * Turns each choice into a priced cart line, counting those for which the pricer gives none; input
 * that is not an array gives an empty result.
 */
#include "camera/photo_intake_lines.h"

PhotoIntakeLines photoIntakeCartLines(const Json &results, const CartPricer &pricer)
{
    PhotoIntakeLines out;
    if (!results.is_array())
        return out;
    for (const Json &choice : results) {
        if (std::optional<Json> line = pricer.buildCartLine(choice))
            out.lines.push_back(std::move(*line));
        else
            ++out.unmatched;
    }
    return out;
}
