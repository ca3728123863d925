/*
 * Builds the JSON body or query for each card, client and promo code request and passes it to
 * call() or callObject() with the method and path. Most methods hand that task back unawaited, so
 * the caller's await receives the unwrapped answer. Only modUserProfile and listCardTypes await it
 * here, because they have to look inside the answer first. The charge body is the one written
 * through a record table; the others are filled key by key. The methods are const and share no
 * state, so none depends on an earlier call.
 */
#include "members/card_service.h"

#include "core/json_record.h"
#include "server/api_error.h"
#include "server/format_error.h"
#include "server/server_config.h"

namespace {

struct CardChargeBody {
    QString cardId;
    double funds = 0;
    std::optional<double> bonusFunds;
    QString paymentType;
    QString password;
};

// Problems met while handling the charge record surface as FormatError: the message is the key
// concerned, or the record's name when the problem has no key.
[[noreturn]] void raiseChargeBodyError(const json_record::Problem &problem)
{
    throw FormatError(problem.key ? problem.key : problem.record);
}

// Ties each JSON key of the charge to its member. With omitWhenEmpty a bonus of std::nullopt
// leaves "bonus_funds" out of the body, whereas a bonus of 0 is a given value and is sent.
const json_record::Table<CardChargeBody> chargeBodyTable{"CardChargeBody", raiseChargeBodyError, {
    json_record::text("card_id", &CardChargeBody::cardId),
    json_record::real("funds", &CardChargeBody::funds),
    json_record::real("bonus_funds", &CardChargeBody::bonusFunds, json_record::omitWhenEmpty),
    json_record::text("payment_type", &CardChargeBody::paymentType),
    json_record::text("password", &CardChargeBody::password),
}};

std::string serviceUtf8(const QString &text) { return text.toStdString(); }

} // namespace

QCoro::Task<Json> CardService::searchClient(QString keyword) const
{
    Json body = Json::object();
    body["keyword"] = serviceUtf8(keyword);
    return call(QStringLiteral("POST"), QStringLiteral("/cards/search-client"), std::move(body));
}

QCoro::Task<Json> CardService::listCardFlows(QString cardId, int page) const
{
    Json query = Json::object();
    query["card_id"] = serviceUtf8(cardId);
    // Query values go out as texts, so page 3 becomes "3". The page is passed on unchecked. In the
    // call below nullptr fills the body's place, since the query is the fourth argument.
    query["page"] = std::to_string(page);
    query["page_size"] = "20";
    return call(QStringLiteral("GET"), QStringLiteral("/cards/flows"), nullptr, std::move(query));
}

QCoro::Task<Json> CardService::rollbackCharge(QString cardId, QString flowId) const
{
    Json body = Json::object();
    body["card_id"] = serviceUtf8(cardId);
    body["flow_id"] = serviceUtf8(flowId);
    return call(QStringLiteral("POST"), QStringLiteral("/cards/rollback-charge"), std::move(body));
}

QCoro::Task<Json> CardService::toggleCardStatus(QString cardId) const
{
    Json body = Json::object();
    body["card_id"] = serviceUtf8(cardId);
    return call(QStringLiteral("POST"), QStringLiteral("/cards/status"), std::move(body));
}

QCoro::Task<Json> CardService::updateCardRemark(QString cardId, QString remark) const
{
    Json body = Json::object();
    body["card_id"] = serviceUtf8(cardId);
    body["remark"] = serviceUtf8(remark);
    return call(QStringLiteral("POST"), QStringLiteral("/cards/remark"), std::move(body));
}

QCoro::Task<Json> CardService::modUserProfile(QString clientId, QString name, QString sex, QString birthdate,
                                              QString phone, QString address) const
{
    Json body = Json::object();
    body["name"] = serviceUtf8(name);
    body["sex"] = serviceUtf8(sex);
    body["birthdate"] = serviceUtf8(birthdate);
    body["phone"] = serviceUtf8(phone);
    body["address"] = serviceUtf8(address);
    auto sent = call(QStringLiteral("PUT"), QStringLiteral("/clients/") + pathSegment(clientId), std::move(body));
    Json answer = co_await sent;
    // {"data": {"name": "A"}} gives {"name": "A"}. When "data" is missing, null or not an object,
    // the whole answer is returned, so the caller has to be ready for both shapes.
    if (answer.is_object()) {
        const auto data = answer.find("data");
        if (data != answer.end() && data->is_object())
            co_return *data;
    }
    co_return answer;
}

QCoro::Task<Json> CardService::chargeCard(QString cardId, double funds, QString paymentType, QString password,
                                          std::optional<double> bonusFunds) const
{
    // The braces fill the members by position, and the bonus stands third here though it is the
    // last parameter. Card id, payment type and password are all QString, so a swap among them
    // would still compile and send wrong values.
    const CardChargeBody body{std::move(cardId), funds, bonusFunds, std::move(paymentType), std::move(password)};
    return callObject(QStringLiteral("POST"), QStringLiteral("/cards/charge"), json_record::write(chargeBodyTable, body));
}

QCoro::Task<Json> CardService::refundCountCard(double amount, QString cardId, QString password, QString reason) const
{
    Json body = Json::object();
    body["card_id"] = serviceUtf8(cardId);
    body["amount"] = amount;
    body["password"] = serviceUtf8(password);
    body["reason"] = serviceUtf8(reason);
    return call(QStringLiteral("POST"), QStringLiteral("/cards/refund-count-card"), std::move(body));
}

// Amount and bonus amount are neighbouring doubles: a caller that swaps them gets no compile
// error.
QCoro::Task<Json> CardService::withdraw(QString cardId, double amount, double bonusAmount, QString password,
                                        QString reason) const
{
    Json body = Json::object();
    body["card_id"] = serviceUtf8(cardId);
    body["amount"] = amount;
    body["bonus_amount"] = bonusAmount;
    body["password"] = serviceUtf8(password);
    body["reason"] = serviceUtf8(reason);
    return call(QStringLiteral("POST"), QStringLiteral("/cards/withdraw"), std::move(body));
}

QCoro::Task<Json> CardService::createCard(Json body) const
{
    return call(QStringLiteral("POST"), QStringLiteral("/cards/create"), std::move(body));
}

namespace {

// The scene and amount of a promo code at card issue: the amount only when there is one.
Json cardPromoBody(double amount)
{
    Json body = Json::object();
    body["scene"] = "card";
    // Zero, a negative amount and NaN all fail this test and leave the key out: 12.5 gives
    // {"scene": "card", "amount": 12.5}, 0 gives {"scene": "card"}.
    if (amount > 0)
        body["amount"] = amount;
    return body;
}

} // namespace

QCoro::Task<Json> CardService::checkCardPromoCode(double amount, QString code) const
{
    Json body = Json::object();
    body["code"] = serviceUtf8(code);
    // update() overwrites keys of the same name; "code" survives because cardPromoBody never sets
    // it.
    body.update(cardPromoBody(amount));
    return call(QStringLiteral("POST"), QStringLiteral("/coupons/check"), std::move(body));
}

QCoro::Task<Json> CardService::reserveCardPromoCode(double amount, QString code) const
{
    Json body = cardPromoBody(amount);
    body["source"] = "manual";
    return call(QStringLiteral("POST"), QStringLiteral("/coupons/") + pathSegment(code) + QStringLiteral("/reserve"),
                     std::move(body));
}

QCoro::Task<Json> CardService::sendCodeToPhone(QString phone) const
{
    Json body = Json::object();
    body["phone"] = serviceUtf8(phone);
    return call(QStringLiteral("POST"), QStringLiteral("/clients/send-code"), std::move(body));
}

QCoro::Task<QList<CardType>> CardService::listCardTypes() const
{
    auto sent = call(QStringLiteral("GET"), QStringLiteral("/cards/sys-cards"));
    const Json answer = co_await sent;
    // The list comes under the payload's "data"; a payload that is the list itself reads the same.
    const Json *list = answer.is_array() ? &answer : nullptr;
    if (answer.is_object()) {
        const auto data = answer.find("data");
        if (data == answer.end() || data->is_null())
            co_return QList<CardType>();
        // Points into answer and copies nothing, so answer must stay alive and unchanged until the
        // loop below has finished.
        list = &*data;
    }
    // The pointer is still null when the payload is neither a list nor an object. A null payload
    // therefore throws here, while listTransferCardTypes takes it as an empty list.
    if (!list || !list->is_array())
        throw FormatError("data");
    QList<CardType> types;
    for (const Json &entry : *list) {
        // Entries such as null or a text are refused here with FormatError, before the record
        // reader sees them. Throwing in mid-list discards the types already read.
        if (!entry.is_object())
            throw FormatError("data");
        types << CardType::fromJson(entry);
    }
    co_return types;
}
