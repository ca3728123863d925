#pragma once
// The server calls of the order cards' actions: cancel, credit settlement, collect or refund,
// remark and photo delete. The tab's handlers only ask and show; the paths and bodies are here.
// Each call reads the client before its first wait and touches nothing of the object after it.
// An error object in the answer fails the call (ApiError).

#include "payment/collect_refund_state.h"
#include "server/api_service.h"

#include <QCoro/QCoroTask>
#include <QString>

// The answer of the credit settlement dialog.
struct CreditSettlement {
    QString paymentType;
    double onceDiscountAmount = 0;
    QString onceDiscountRemark;
    bool operator==(const CreditSettlement &) const = default;
};

class OrderActionsApi : public ApiService {
public:
    using ApiService::ApiService;

    // POST "/orders/cancel" {"order_id"}, with "refund_method" unless it is "card".
    QCoro::Task<> cancelOrder(QString orderId, QString refundMethod) const;
    // POST "/orders/credit-settle" {"order_id", "credit_payment_type"}, the one-off discount and
    // its remark only when the discount is above 0.
    QCoro::Task<> settleCredit(QString orderId, CreditSettlement settlement) const;
    // POST "/orders/adjustment" {"order_id", "adjustment_type", "adjustment_amount"}, the payment
    // type and the remark when not empty.
    QCoro::Task<> adjustOrder(QString orderId, OrderAdjustment adjustment) const;
    // POST "/orders/remark" {"order_id", "remark"}.
    QCoro::Task<> saveRemark(QString orderId, QString remark) const;
    // DELETE "/order-images/<id>" (the id one path segment) with the query {"order_line_id"}.
    QCoro::Task<> deleteOrderImage(QString lineId, QString imageId) const;
};
