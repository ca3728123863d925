/*
 * Turns the order actions into requests: each method builds JSON from its arguments, hands it to
 * the inherited call() with a verb and a path, and awaits the result. No answer data is passed on,
 * so a caller learns just that the task finished or threw.
 */
#include "orders_tab/order_actions_api.h"

#include "server/server_config.h"

QCoro::Task<> OrderActionsApi::cancelOrder(QString orderId, QString refundMethod) const
{
    Json body{{"order_id", orderId.toStdString()}};
    if (refundMethod != QLatin1String("card"))
        body["refund_method"] = refundMethod.toStdString();
    auto called = call(QStringLiteral("POST"), QStringLiteral("/orders/cancel"), std::move(body));
    co_await called;
}

QCoro::Task<> OrderActionsApi::settleCredit(QString orderId, CreditSettlement settlement) const
{
    Json body{{"order_id", orderId.toStdString()}, {"credit_payment_type", settlement.paymentType.toStdString()}};
    // A discount of 0 or less drops the remark too: amount 0 with a remark sends neither key,
    // while amount 5 with an empty remark sends just the amount.
    if (settlement.onceDiscountAmount > 0) {
        body["once_discount_amount"] = settlement.onceDiscountAmount;
        if (!settlement.onceDiscountRemark.isEmpty())
            body["once_discount_remark"] = settlement.onceDiscountRemark.toStdString();
    }
    auto called = call(QStringLiteral("POST"), QStringLiteral("/orders/credit-settle"), std::move(body));
    co_await called;
}

QCoro::Task<> OrderActionsApi::adjustOrder(QString orderId, OrderAdjustment adjustment) const
{
    Json body{{"order_id", orderId.toStdString()},
              {"adjustment_type", adjustment.type.toStdString()},
              {"adjustment_amount", adjustment.amount}};
    // Absent and empty count as the same for both optional texts. The presence test has to come
    // first, because reading through an empty optional is undefined.
    if (adjustment.paymentType && !adjustment.paymentType->isEmpty())
        body["adjustment_payment_type"] = adjustment.paymentType->toStdString();
    if (adjustment.remark && !adjustment.remark->isEmpty())
        body["adjustment_remark"] = adjustment.remark->toStdString();
    auto called = call(QStringLiteral("POST"), QStringLiteral("/orders/adjustment"), std::move(body));
    co_await called;
}

QCoro::Task<> OrderActionsApi::saveRemark(QString orderId, QString remark) const
{
    Json body{{"order_id", orderId.toStdString()}, {"remark", remark.toStdString()}};
    auto called = call(QStringLiteral("POST"), QStringLiteral("/orders/remark"), std::move(body));
    co_await called;
}

QCoro::Task<> OrderActionsApi::deleteOrderImage(QString lineId, QString imageId) const
{
    Json query{{"order_line_id", lineId.toStdString()}};
    // pathSegment is applied to the id alone, so the slashes of the fixed prefix stay separators.
    // The body is null; the line id travels in the query.
    auto called = call(QStringLiteral("DELETE"), QStringLiteral("/order-images/") + pathSegment(imageId), nullptr,
                       std::move(query));
    co_await called;
}
