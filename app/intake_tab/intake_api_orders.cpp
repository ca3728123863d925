// The order and shelf calls of the intake tab's submission.
#include "intake_tab/intake_api.h"

#include "core/strict_json.h"
#include "intake_tab/order_submission_body.h"

namespace {

// The maps of the list under `key` (absent or null: empty); other elements are left out.
Json objectsIn(const Json &data, const char *key)
{
    Json kept = Json::array();
    const auto it = data.find(key);
    if (it == data.end() || it->is_null())
        return kept;
    if (!it->is_array())
        throw JsonReadError(key, "list");
    for (const Json &element : *it)
        if (element.is_object())
            kept.push_back(element);
    return kept;
}

} // namespace

QCoro::Task<Json> IntakeApi::createOrder(Json body)
{
    auto posted = call(QStringLiteral("POST"), QStringLiteral("/orders"), orderBodyOf(body));
    Json reply = co_await posted;
    co_return reply;
}

QCoro::Task<Json> IntakeApi::fetchShelfRules()
{
    auto asked = call(QStringLiteral("GET"), QStringLiteral("/shelf-rules"));
    const Json data = co_await asked;
    co_return objectsIn(data, "rules");
}

QCoro::Task<Json> IntakeApi::fetchOccupiedShelves()
{
    auto asked = call(QStringLiteral("GET"), QStringLiteral("/shelves/occupied"), nullptr, Json{{"lean", "1"}});
    const Json data = co_await asked;
    co_return objectsIn(data, "shelves");
}
