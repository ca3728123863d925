#pragma once
// The member-card operations on the server. Every call takes the server client of the moment,
// sends one request and reads the answer through unwrapResponse, so that an error object in a
// 2xx body fails the call like an error status does.

#include "core/json.h"
#include "members/member_card.h"
#include "server/api_service.h"

#include <QCoro/QCoroTask>
#include <QList>
#include <QString>

#include <optional>

class CardService : public ApiService {
public:
    using ApiService::ApiService;

    // POST /cards/search-client {"keyword"}; the answer's map ("no_cards", "client", "clients").
    QCoro::Task<Json> searchClient(QString keyword) const;
    // GET /cards/flows ?card_id&page&page_size=20; the unwrapped answer.
    QCoro::Task<Json> listCardFlows(QString cardId, int page) const;
    // POST /cards/rollback-charge {"card_id", "flow_id"}; the unwrapped answer.
    QCoro::Task<Json> rollbackCharge(QString cardId, QString flowId) const;
    // POST /cards/status {"card_id"}: the server flips the card between "正常" and "禁用". The
    // unwrapped answer (null when it carries nothing); an error object in it is thrown.
    QCoro::Task<Json> toggleCardStatus(QString cardId) const;
    // POST /cards/remark {"card_id", "remark"} (empty clears it); the unwrapped answer.
    QCoro::Task<Json> updateCardRemark(QString cardId, QString remark) const;
    // PUT /clients/<id> {"name", "sex", "birthdate", "phone", "address"}; the "data" map inside
    // the unwrapped answer when there is one, else the unwrapped answer.
    QCoro::Task<Json> modUserProfile(QString clientId, QString name, QString sex, QString birthdate, QString phone,
                                     QString address) const;

    // POST /clients/<id>/send-code, no body: an SMS code to the phone registered for the client.
    // The unwrapped answer ("status" "done" or "success" true when sent, else "message", "error").
    QCoro::Task<Json> sendCodeToClient(QString clientId) const;
    // POST /clients/reset-card-password {"card_id", "new_password", "vcode"}. Nothing of the
    // answer is read, but an error object in a 2xx body fails the call like an error status.
    QCoro::Task<> resetCardPassword(QString cardId, QString newPassword, QString code) const;
    // GET /cards/transfer-sys-cards: the types a card may move to, the "data" list inside the
    // unwrapped answer (none when it is absent).
    QCoro::Task<QList<CardType>> listTransferCardTypes() const;
    // POST /cards/transfer {"card_id", "target_sys_card_id", "funds", "bonus_funds", "password"
    // (only when not empty), "payment_type", "vcode" (only when not empty)}; the unwrapped answer,
    // whose "new_card" carries the new card's "number".
    QCoro::Task<Json> transferCard(QString cardId, QString targetTypeId, double funds, double bonusFunds,
                                   QString password, QString paymentType, QString code) const;

    // POST /cards/charge {"card_id", "funds", "bonus_funds" (only when given), "payment_type",
    // "password"}; the answer's map.
    QCoro::Task<Json> chargeCard(QString cardId, double funds, QString paymentType, QString password,
                                 std::optional<double> bonusFunds = std::nullopt) const;
    // POST /cards/refund-count-card {"card_id", "amount", "password", "reason"}; the answer's map.
    QCoro::Task<Json> refundCountCard(double amount, QString cardId, QString password, QString reason) const;
    // POST /cards/withdraw {"card_id", "amount", "bonus_amount", "password", "reason"}; the answer.
    QCoro::Task<Json> withdraw(QString cardId, double amount, double bonusAmount, QString password,
                               QString reason) const;
    // Card issue.
    // POST /cards/create with the body as the card issue built it; the answer's map (the new card
    // under "card").
    QCoro::Task<Json> createCard(Json body) const;
    // POST /coupons/check {"code", "scene": "card", "amount" (only above 0)}; the answer's map.
    QCoro::Task<Json> checkCardPromoCode(double amount, QString code) const;
    // POST /coupons/<code>/reserve {"scene": "card", "amount" (only above 0), "source": "manual"},
    // the code as one path segment; the answer's map.
    QCoro::Task<Json> reserveCardPromoCode(double amount, QString code) const;
    // POST /clients/send-code {"phone"}; the answer's map.
    QCoro::Task<Json> sendCodeToPhone(QString phone) const;
    // GET /cards/sys-cards: the card types of the answer's "data" list in the server's order (none
    // when it is missing); an entry that does not read fails the whole list.
    QCoro::Task<QList<CardType>> listCardTypes() const;
};
