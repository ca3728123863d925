#pragma once
// The payment request of the page and the pieces of its answer, as plain functions so that the
// body can be checked key by key without a window.

#include "payment/order_payment_state.h"
#include "payment/payment_api.h"

#include "core/json.h"

#include <QCoro/QCoroTask>
#include <QString>
#include <QStringList>

#include <optional>

// The body of POST "/orders/pay", keys in the order the server's log shows them. The password
// is in it: never log it (paymentBodyForLog).
Json buildPaymentBody(OrderPaymentDialogState &state, const std::optional<QString> &campaignId);
// The body as the payload log line writes it: without "password".
QString paymentBodyForLog(const Json &body);
// The failure text of a refused answer: "error" (its "message" when an object), "message",
// "reason", else "支付失败".
QString paymentFailureMessage(const Json &answer);
// "0xPAY_SHELF_ALLOCATION: " line of the shelf plan.
QString shelfAllocationLogLine(const OrderPaymentDialogState &state);

// Saves the tags the page ended with after a payment: none when nothing had to be saved or it
// worked, else "标签未保存：" and the failure's message.
QCoro::Task<std::optional<QString>> saveTagsAfterPay(PaymentApi api, QString orderId, QStringList orderTags,
                                                     QStringList newTags);
