/*
 * Sends the card and client requests of the intake tab through callObject() and shapes the answers
 * for the caller. GET calls pass their parameters as the last argument, with nullptr in the body's
 * place, while POST calls pass a body. Errors travel to the awaiting caller, except in
 * intakeSearch().
 */
#include "intake_tab/intake_api.h"

#include "core/json_fields.h"
#include "core/strict_json.h"
#include "server/api_client.h"
#include "server/api_error.h"

QCoro::Task<Json> IntakeApi::searchCards(QString keyword)
{
    auto asked = callObject(QStringLiteral("GET"), QStringLiteral("/cards"), nullptr, Json{{"skey", keyword.toStdString()}});
    const Json data = co_await asked;
    Json cards = Json::array();
    const auto it = data.find("cards");
    // A missing or null list means no match and gives an empty array, so callers can loop over the
    // result without a check.
    if (it == data.end() || it->is_null())
        co_return cards;
    if (!it->is_array())
        throw JsonReadError("cards", "list");
    for (const Json &card : *it) {
        if (!card.is_object())
            throw JsonReadError("cards", "list of maps");
        cards.push_back(card);
    }
    co_return cards;
}

QCoro::Task<bool> IntakeApi::intakeSearch(QString keyword)
{
    // The try block covers the reading of the flag as well as the request. A false therefore means
    // either that no client was reported or that the lookup failed, and is no proof that the phone
    // is new.
    try {
        auto asked = callObject(QStringLiteral("GET"), QStringLiteral("/cards/intake-search"), nullptr,
                          Json{{"keyword", keyword.toStdString()}});
        const Json data = co_await asked;
        co_return flagAt(data, "phone_has_client");
    } catch (...) {
        co_return false;
    }
}

QCoro::Task<GroupCardContext> IntakeApi::fetchOrgCardContext(QString cardId)
{
    auto asked = callObject(QStringLiteral("GET"), QStringLiteral("/org-card-context"), nullptr,
                      Json{{"card_id", cardId.toStdString()}});
    const Json data = co_await asked;
    co_return GroupCardContext::fromReply(data);
}

QCoro::Task<Json> IntakeApi::createCardFast(QString name, QString phone, QString code)
{
    Json body{{"phone", phone.toStdString()}, {"name", name.toStdString()}};
    // The key is left out altogether when there is no code, so the server does not receive an
    // empty one.
    if (!code.isEmpty())
        body["vcode"] = code.toStdString();
    auto asked = callObject(QStringLiteral("POST"), QStringLiteral("/cards/create-fast"), std::move(body));
    Json data = co_await asked;
    co_return data;
}

QCoro::Task<Json> IntakeApi::sendCodeToPhone(QString phone)
{
    auto asked = callObject(QStringLiteral("POST"), QStringLiteral("/clients/send-code"), Json{{"phone", phone.toStdString()}});
    Json data = co_await asked;
    co_return data;
}
