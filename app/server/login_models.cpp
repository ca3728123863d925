/*
 * Turns the JSON answers of the shop choice and the scan ticket into structs. Each fromJson hands
 * its field table to the shared record reader, and the table also names the function that turns a
 * reading problem into an exception.
 */
#include "server/login_models.h"

#include "core/json_record.h"
#include "server/format_error.h"

namespace {

using namespace json_record;

// The select-shop answer words a missing token its own way; the rest as the session records do.
[[noreturn]] void raiseSelectShopError(const Problem &p)
{
    // A shop choice without its access token throws the text missing "access_token"; every other
    // fault gets the wording of the session records.
    if (p.fault == Fault::missing)
        throw FormatError(std::string("missing \"") + p.key + "\"");
    raiseSessionFormatError(p);
}

// The two tokens alone are marked required.
const Table<SelectShopResult> selectShopTable{"select-shop answer", raiseSelectShopError, {
    text("access_token", &SelectShopResult::accessToken, required),
    text("refresh_token", &SelectShopResult::refreshToken, required),
    whole("token_version", &SelectShopResult::tokenVersion),
    record("current_shop", &SelectShopResult::currentShop),
}};

const Table<ScanTicket> scanTicketTable{"scan ticket", raiseSessionFormatError, {
    text("ticket", &ScanTicket::ticket),
    whole("expires_in", &ScanTicket::expiresIn),
}};

} // namespace

SelectShopResult SelectShopResult::fromJson(const Json &json)
{
    return json_record::read(selectShopTable, json);
}

ScanTicket ScanTicket::fromJson(const Json &json)
{
    return json_record::read(scanTicketTable, json);
}

QString toString(ScanPollOutcome outcome)
{
    // A value other than confirmed prints as pending.
    return outcome == ScanPollOutcome::confirmed ? QStringLiteral("ScanPollOutcome.confirmed")
                                                 : QStringLiteral("ScanPollOutcome.pending");
}
