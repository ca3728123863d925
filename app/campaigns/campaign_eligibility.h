#pragma once
// One campaign the server offers for an order, read as the campaign records are: a flag is true
// only for the JSON true and an amount only comes from a JSON number; texts take any value's text
// form. Nothing in an element fails its reading.

#include "core/json.h"

#include <QString>

#include <optional>

class CurrentShopProvider;

struct CampaignEligibility {
    QString campaignId;
    QString name;
    bool eligible = false;
    QString reason;      // reason code when the order does not qualify
    QString reasonText;  // readable reason; empty: show reason
    QString ruleLabel;   // the rule that applies, shown after the name
    QString explanation;
    double discount = 0;     // yuan the campaign takes off
    double payableDelta = 0; // added to the payable amount; negative for a saving
    bool cardPathBetter = false; // the plain card discount saves more
    double cardPathDiscount = 0;
    bool selected = false; // the server's pick of the best campaign

    // Throws FormatError only when the value is not an object.
    static CampaignEligibility fromJson(const Json &json);
};

// The order id, "|" and "1" for a valid promo code held for the order, else "0".
QString campaignEligibilityKey(const QString &orderId, bool couponSelected);

// "campaign:<shop id>" of the current shop; none without a shop or with an empty shop id.
std::optional<QString> campaignVersionKey(const CurrentShopProvider &shop);
