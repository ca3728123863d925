#pragma once
// The payment feature's server calls: the pay page's order detail, preview, payment and tags,
// its promo code and coupon calls, and the change-card page's three transfer calls. The pages
// and the promotions only call these; the paths and bodies are the server's. Each call reads
// the client before its first wait, so the object may go while a call runs (the client must not).

#include "core/json.h"

#include <QCoro/QCoroTask>
#include <QString>
#include <QStringList>

class ApiClient;

class PaymentApi {
public:
    explicit PaymentApi(ApiClient *client) : m_client(client) {}

    bool hasClient() const { return m_client != nullptr; }

    // --- the pay page ---------------------------------------------------------------------------
    // GET "/orders/detail" {"id"}: the unwrapped answer.
    QCoro::Task<Json> orderDetail(QString orderId);
    // POST "/orders/pay/preview" {"order_id"}: the unwrapped answer.
    QCoro::Task<Json> payPreview(QString orderId);
    // POST "/orders/pay" with the body of buildPaymentBody: the answer as it came, envelope and
    // all (the page logs a refusal whole). Without a client: ApiError "未连接服务器".
    QCoro::Task<Json> payOrder(Json body);
    // POST "/orders/tags" {"order_id", "tags"}. Without a client: ApiError "未连接服务器".
    QCoro::Task<> saveOrderTags(QString orderId, QStringList tags);

    // --- the promotions (bodies built by the promotions; without a client: ApiError) ----------
    // POST "/coupons/check": the unwrapped answer.
    QCoro::Task<Json> checkCoupon(Json body);
    // POST "/coupons/<code>/reserve", the code as one path segment: the unwrapped answer.
    QCoro::Task<Json> reserveCoupon(QString code, Json body);
    // POST "/coupons/auto-select": the unwrapped answer.
    QCoro::Task<Json> autoSelectCoupons(Json body);

    // --- the change-card page (unwrapped objects; without a client: "no server client") -------
    // GET "/orders/transfer/cards" {"order_id"}.
    QCoro::Task<Json> transferCards(QString orderId);
    // POST "/orders/transfer/preview" {"order_id", "new_card_id"}.
    QCoro::Task<Json> previewTransfer(QString orderId, QString newCardId);
    // POST "/orders/transfer" with ChangeCardPaymentDialogState::transferBody.
    QCoro::Task<Json> transferOrder(Json body);

private:
    ApiClient &client() const;         // ApiError "no_client" without one
    ApiClient &transferClient() const; // std::runtime_error without one
    ApiClient *m_client = nullptr;
};
