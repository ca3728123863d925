/*
 * Parsing never throws on malformed bytes; a literal null is still a value.
 */
#include "server/json_body.h"

std::optional<Json> parseJsonBody(const QByteArray &bytes)
{
    Json parsed = Json::parse(bytes.constData(), bytes.constData() + bytes.size(), nullptr, false);
    if (parsed.is_discarded())
        return std::nullopt;
    return parsed;
}
