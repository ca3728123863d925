/*
 * Reads one offered campaign from JSON through a table of field readers, and builds the strings
 * under which offers are cached and refreshed. fromJson passes the table to the shared record
 * reader, which fills the members. Both key formats are also relied on elsewhere: the eligibility
 * provider takes the first apart again and matches the second against raised data versions.
 */
#include "campaigns/campaign_eligibility.h"

#include "campaigns/campaign_records.h"
#include "core/data_version.h"
#include "core/json_fields.h"
#include "core/json_record.h"
#include "server/current_shop_provider.h"
#include "server/format_error.h"

namespace {

using namespace json_record;

// The three reading rules, one hook each per member: none of them can fail.
template <QString CampaignEligibility::*M>
void readText(const Value &in, CampaignEligibility &r)
{
    r.*M = textAt(in.object(), in.key());
}

template <bool CampaignEligibility::*M>
void readTrueOnly(const Value &in, CampaignEligibility &r)
{
    r.*M = flagAt(in.object(), in.key());
}

// Only a JSON number: an amount sent as text reads as 0.
template <double CampaignEligibility::*M>
void readNumber(const Value &in, CampaignEligibility &r)
{
    r.*M = jsonNumberAt(in.object(), in.key());
}

using E = CampaignEligibility;

// Each row ties a JSON key to a reader whose template argument is the member to fill, so a new
// field needs both a member and a row here.
const Table<E> eligibilityTable{"campaign eligibility", raiseCampaignFormatError, {
    hook<E>("campaign_id", readText<&E::campaignId>, nullptr, readOnly),
    hook<E>("name", readText<&E::name>, nullptr, readOnly),
    hook<E>("eligible", readTrueOnly<&E::eligible>, nullptr, readOnly),
    hook<E>("reason", readText<&E::reason>, nullptr, readOnly),
    hook<E>("reason_text", readText<&E::reasonText>, nullptr, readOnly),
    hook<E>("rule_label", readText<&E::ruleLabel>, nullptr, readOnly),
    hook<E>("explanation", readText<&E::explanation>, nullptr, readOnly),
    hook<E>("discount", readNumber<&E::discount>, nullptr, readOnly),
    hook<E>("payable_delta", readNumber<&E::payableDelta>, nullptr, readOnly),
    hook<E>("card_path_better", readTrueOnly<&E::cardPathBetter>, nullptr, readOnly),
    hook<E>("card_path_discount", readNumber<&E::cardPathDiscount>, nullptr, readOnly),
    hook<E>("selected", readTrueOnly<&E::selected>, nullptr, readOnly),
}};

} // namespace

CampaignEligibility CampaignEligibility::fromJson(const Json &json)
{
    return json_record::read(eligibilityTable, json);
}

// Order 42 with a coupon gives "42|1", without one "42|0". The provider cuts the order id at the
// first bar, so an id must not contain one.
QString campaignEligibilityKey(const QString &orderId, bool couponSelected)
{
    return orderId + QLatin1Char('|') + (couponSelected ? QLatin1Char('1') : QLatin1Char('0'));
}

// Has to produce the same text that toggleCampaign raises; if only one side changed, switching a
// campaign would no longer refetch the offers.
std::optional<QString> campaignVersionKey(const CurrentShopProvider &shop)
{
    const QString id = shop.shopId();
    if (id.isEmpty())
        return std::nullopt;
    return scopeKey(QStringLiteral("campaign"), id);
}
