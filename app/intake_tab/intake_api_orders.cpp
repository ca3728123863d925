// The order and shelf calls of the intake tab's submission.
#include "intake_tab/intake_api.h"

#include "core/strict_json.h"
#include "intake_tab/order_submission_body.h"

namespace {

json_field::Failure notAList(const char *key)
{
    return [key](const Json &) { throw JsonReadError(key, "list"); };
}

// The maps of a list (none: empty); other elements are left out.
Json mapsOf(const Json *list)
{
    Json kept = Json::array();
    if (list)
        for (const Json &element : *list)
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
    co_return mapsOf(json_field::list(data, "rules", notAList("rules")));
}

QCoro::Task<Json> IntakeApi::fetchOccupiedShelves()
{
    auto asked = call(QStringLiteral("GET"), QStringLiteral("/shelves/occupied"), nullptr, Json{{"lean", "1"}});
    const Json data = co_await asked;
    co_return mapsOf(json_field::list(data, "shelves", notAList("shelves")));
}
