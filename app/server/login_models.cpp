#include "server/login_models.h"

#include "server/format_error.h"

namespace {

QString requiredText(const Json &json, const char *key)
{
    const Json *value = strict_json::field(json, key);
    if (!value)
        throw FormatError(std::string("missing \"") + key + "\"");
    return strict_json::text(json, key);
}

} // namespace

SelectShopResult SelectShopResult::fromJson(const Json &json)
{
    strict_json::requireObject(json, "select-shop answer");
    SelectShopResult r;
    r.accessToken = requiredText(json, "access_token");
    r.refreshToken = requiredText(json, "refresh_token");
    r.tokenVersion = strict_json::integer(json, "token_version", 0);
    const Json *shop = strict_json::field(json, "current_shop");
    r.currentShop = Shop::fromJson(shop ? *shop : Json::object());
    return r;
}

ScanTicket ScanTicket::fromJson(const Json &json)
{
    strict_json::requireObject(json, "scan ticket");
    return ScanTicket{strict_json::text(json, "ticket"), strict_json::integer(json, "expires_in", 0)};
}

QString toString(ScanPollOutcome outcome)
{
    return outcome == ScanPollOutcome::confirmed ? QStringLiteral("ScanPollOutcome.confirmed")
                                                 : QStringLiteral("ScanPollOutcome.pending");
}
