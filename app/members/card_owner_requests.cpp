// The card requests that need the owner's SMS code: the payment password reset and the transfer
// to another card type, with the code request itself and the types a transfer may target.
#include "members/card_service.h"

#include "server/format_error.h"
#include "server/server_config.h"

namespace {

std::string utf8(const QString &text) { return text.toStdString(); }

} // namespace

// A plain function, not a coroutine: it hands call()'s task straight back, so the answer and any
// failure reach whoever awaits that task.
QCoro::Task<Json> CardService::sendCodeToClient(QString clientId) const
{
    return call(QStringLiteral("POST"), QStringLiteral("/clients/") + pathSegment(clientId) + QStringLiteral("/send-code"));
}

QCoro::Task<> CardService::resetCardPassword(QString cardId, QString newPassword, QString code) const
{
    Json body = Json::object();
    body["card_id"] = utf8(cardId);
    body["new_password"] = utf8(newPassword);
    body["vcode"] = utf8(code);
    auto sent = call(QStringLiteral("POST"), QStringLiteral("/clients/reset-card-password"), std::move(body));
    // The result is dropped, but the await has to stay: it is what brings a failure of the request
    // to the caller as an exception.
    co_await sent;
}

QCoro::Task<QList<CardType>> CardService::listTransferCardTypes() const
{
    auto sent = call(QStringLiteral("GET"), QStringLiteral("/cards/transfer-sys-cards"));
    const Json answer = co_await sent;
    QList<CardType> types;
    const auto data = answer.is_object() ? answer.find("data") : answer.end();
    // The tests run in this order so that the iterator is dereferenced only once it is known not
    // to be end(). An answer that is no object, even a bare list, gives an empty result; {"data":
    // {}} passes on to the next test and throws with "got object".
    if (!answer.is_object() || data == answer.end() || data->is_null())
        co_return types;
    if (!data->is_array())
        throw FormatError(std::string("transfer card types must be a list, got ") + data->type_name());
    for (const Json &type : *data)
        types << CardType::fromJson(type);
    co_return types;
}

QCoro::Task<Json> CardService::transferCard(QString cardId, QString targetTypeId, double funds, double bonusFunds,
                                            QString password, QString paymentType, QString code) const
{
    Json body = Json::object();
    body["card_id"] = utf8(cardId);
    body["target_sys_card_id"] = utf8(targetTypeId);
    body["funds"] = funds;
    body["bonus_funds"] = bonusFunds;
    // An empty password or code leaves its key out instead of sending an empty text; withdraw, by
    // contrast, sends its password either way.
    if (!password.isEmpty())
        body["password"] = utf8(password);
    body["payment_type"] = utf8(paymentType);
    if (!code.isEmpty())
        body["vcode"] = utf8(code);
    return call(QStringLiteral("POST"), QStringLiteral("/cards/transfer"), std::move(body));
}
