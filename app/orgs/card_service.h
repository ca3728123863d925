#pragma once
// The member-card service's recharge of one card, as the group recharge uses it: one request,
// the answer passed through unwrapResponse, every failure thrown.

#include "server/api_service.h"
#include "core/json.h"

#include <QCoro/QCoroTask>
#include <QString>

#include <optional>

class CardService {
public:
    explicit CardService(ApiClientAccess client) : m_client(std::move(client)) {}

    // POST /cards/charge {"card_id", "funds", "bonus_funds" (only when given), "payment_type",
    // "password"}; the answer's map.
    QCoro::Task<Json> chargeCard(QString cardId, double funds, QString paymentType, QString password,
                                 std::optional<double> bonusFunds = std::nullopt);

private:
    ApiClientAccess m_client;
};
