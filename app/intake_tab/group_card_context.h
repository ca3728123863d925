#pragma once
// The organisation context of a group card, as GET "/org-card-context" answers it: "context"
// (the organisation and the card's account: organization_id, organization_name, billing_mode,
// payment_mode, funds, card_funds, debt, quota_amount, quota_used, card_phone, org_phone) and
// "products", the organisation's fixed-price garments for the group-order page.

#include "core/json.h"

#include <QString>

struct GroupCardContext {
    Json context = Json::object();  // always a map
    Json products = Json::array();  // always a list of maps

    // From the unwrapped reply; an absent part gives its empty value. Throws JsonReadError when
    // "context" is not a map or "products" not a list of maps.
    static GroupCardContext fromReply(const Json &data);

    QString organisationId() const;
    bool operator==(const GroupCardContext &) const = default;
};
