#include "server/login_models.h"

#include <cmath>
#include <stdexcept>

namespace {

// Strict reading: an absent or null key takes the default, another JSON type is a format error.
int truncatedInt(const Json &json, const char *key)
{
    if (!json.contains(key) || json[key].is_null())
        return 0;
    if (!json[key].is_number())
        throw std::runtime_error(std::string("FormatException: \"") + key + "\" is not a number");
    return static_cast<int>(std::trunc(json[key].get<double>()));
}

QString text(const Json &json, const char *key)
{
    if (!json.contains(key) || json[key].is_null())
        return {};
    if (!json[key].is_string())
        throw std::runtime_error(std::string("FormatException: \"") + key + "\" is not a text");
    return QString::fromStdString(json[key].get<std::string>());
}

} // namespace

ScanTicket ScanTicket::fromJson(const Json &json)
{
    if (!json.is_object())
        throw std::runtime_error("FormatException: scan ticket is not an object");
    return ScanTicket{text(json, "ticket"), truncatedInt(json, "expires_in")};
}

QString toString(ScanPollOutcome outcome)
{
    return outcome == ScanPollOutcome::confirmed ? QStringLiteral("ScanPollOutcome.confirmed")
                                                 : QStringLiteral("ScanPollOutcome.pending");
}
