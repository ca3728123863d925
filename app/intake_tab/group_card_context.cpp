/*
 * Checks the shape of an organisation card reply once, while copying it, so that later readers can
 * rely on a map and a list of maps.
 */
#include "intake_tab/group_card_context.h"

#include "core/json_fields.h"
#include "core/strict_json.h"

GroupCardContext GroupCardContext::fromReply(const Json &data)
{
    GroupCardContext result;
    if (!data.is_object())
        throw JsonReadError("org-card-context", "map");
    // A null counts as absent and leaves the empty default in place; any other value that is not a
    // map throws.
    if (auto it = data.find("context"); it != data.end() && !it->is_null()) {
        if (!it->is_object())
            throw JsonReadError("context", "map");
        result.context = *it;
    }
    if (auto it = data.find("products"); it != data.end() && !it->is_null()) {
        if (!it->is_array())
            throw JsonReadError("products", "list");
        for (const Json &product : *it) {
            // One malformed product rejects the whole reply instead of being skipped.
            if (!product.is_object())
                throw JsonReadError("products", "list of maps");
            result.products.push_back(product);
        }
    }
    return result;
}

QString GroupCardContext::organisationId() const
{
    return textAt(context, "organization_id");
}
