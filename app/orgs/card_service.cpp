/*
 * Sends one card recharge: the arguments fill a plain struct, a field table writes it as JSON, and
 * the unwrapped answer is returned to the caller.
 */
#include "orgs/card_service.h"

#include "core/json_record.h"
#include "server/api_client.h"
#include "server/api_error.h"
#include "server/format_error.h"

namespace {

struct CardChargeBody {
    QString cardId;
    double funds = 0;
    std::optional<double> bonusFunds;
    QString paymentType;
    QString password;
};

// Names the offending key in the error, or the whole record when the problem has no key.
[[noreturn]] void raiseChargeBodyError(const json_record::Problem &problem)
{
    throw FormatError(problem.key ? problem.key : problem.record);
}

// An empty bonus leaves its key out, while a bonus of 0 is still written.
const json_record::Table<CardChargeBody> chargeBodyTable{"CardChargeBody", raiseChargeBodyError, {
    json_record::text("card_id", &CardChargeBody::cardId),
    json_record::real("funds", &CardChargeBody::funds),
    json_record::real("bonus_funds", &CardChargeBody::bonusFunds, json_record::omitWhenEmpty),
    json_record::text("payment_type", &CardChargeBody::paymentType),
    json_record::text("password", &CardChargeBody::password),
}};

} // namespace

QCoro::Task<Json> CardService::chargeCard(QString cardId, double funds, QString paymentType, QString password,
                                          std::optional<double> bonusFunds)
{
    ApiClient &client = currentClient(m_client);
    // Filled by position, so the order must match the struct's; swapped strings would still
    // compile.
    const CardChargeBody body{std::move(cardId), funds, bonusFunds, std::move(paymentType), std::move(password)};
    ApiRequest request;
    request.path = QStringLiteral("/cards/charge");
    request.method = QStringLiteral("POST");
    request.data = json_record::write(chargeBodyTable, body);
    auto sent = client.request(request);
    const Json answer = co_await sent;
    co_return unwrapObject(answer);
}
