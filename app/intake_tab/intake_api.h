#pragma once
// The intake tab's server calls. Each call takes the current ApiClient, passes the answer through
// unwrapResponse and requires a JSON object; failures are thrown (ApiError, or JsonReadError for
// a malformed answer) unless a call says otherwise.

#include "core/json.h"
#include "intake_tab/group_card_context.h"
#include "server/api_service.h"

#include <QCoro/QCoroTask>
#include <QString>

#include <functional>

class IntakeApi : public ApiService {
public:
    explicit IntakeApi(ApiClientAccess client) : ApiService(std::move(client)) {}

    // GET "/cards" with "skey": the card maps under "cards" (absent: none).
    QCoro::Task<Json> searchCards(QString keyword);
    // GET "/cards/intake-search" with "keyword": whether the phone already has a client.
    // Never fails: any error gives false.
    QCoro::Task<bool> intakeSearch(QString keyword);
    // GET "/org-card-context" with "card_id".
    QCoro::Task<GroupCardContext> fetchOrgCardContext(QString cardId);
    // POST "/cards/create-fast" {"phone", "name", "vcode" only when not empty}: the reply map.
    QCoro::Task<Json> createCardFast(QString name, QString phone, QString code);
    // POST "/clients/send-code" {"phone"}: the reply map.
    QCoro::Task<Json> sendCodeToPhone(QString phone);

    // The order and shelf calls of the submission (defined with it, intake_api_orders.cpp).
    QCoro::Task<Json> createOrder(Json body);
    QCoro::Task<Json> fetchShelfRules();
    QCoro::Task<Json> fetchOccupiedShelves();
};
