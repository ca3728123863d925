// The order and shelf calls of the intake tab's submission.
#include "intake_tab/intake_api.h"

#include "intake_tab/order_submission_body.h"
#include "server/answer_lists.h"

// The caller's map is not posted as it stands: orderBodyOf() derives the posted body from it. The
// reply comes back whole, unlike in the two shelf calls below.
QCoro::Task<Json> IntakeApi::createOrder(Json body)
{
    auto posted = callObject(QStringLiteral("POST"), QStringLiteral("/orders"), orderBodyOf(body));
    Json reply = co_await posted;
    co_return reply;
}

QCoro::Task<Json> IntakeApi::fetchShelfRules()
{
    auto asked = callObject(QStringLiteral("GET"), QStringLiteral("/shelf-rules"));
    const Json data = co_await asked;
    // Only what answerMapsAt() takes from "rules" reaches the caller.
    co_return answerMapsAt(data, "rules");
}

QCoro::Task<Json> IntakeApi::fetchOccupiedShelves()
{
    // The parameter goes out as the text "1", not as a number or a boolean.
    auto asked = callObject(QStringLiteral("GET"), QStringLiteral("/shelves/occupied"), nullptr, Json{{"lean", "1"}});
    const Json data = co_await asked;
    co_return answerMapsAt(data, "shelves");
}
