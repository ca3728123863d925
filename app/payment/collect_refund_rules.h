#pragma once
// The rules of the dialog "收/退款" that need no window: the payment methods of a collection,
// whether an order's credit is open, what a refund may reach, and the confirm check of the form
// (the dialog state in, an OrderAdjustment or the refusal shown under the form out).

#include "core/json.h"
#include "payment/collect_refund_state.h"

#include <QString>

#include <variant>
#include <vector>

// The payment methods of a collection, in the order shown; the label is what is sent.
const std::vector<QString> &collectPaymentMethods();

// "is_credit" is true, "credit_amount" is above 0 and the credit is not settled.
bool isOpenCredit(const Json &order);
// What a refund may reach: "total_amount_paid" plus "pickup_adjustment_amount" (texts read as
// numbers, anything else as 0).
double refundableLimit(const Json &order);

// The confirm button's check of the form: the answer, or the message shown under the form.
std::variant<OrderAdjustment, QString> submitCollectRefund(const CollectRefundDialogState &state, const Json &order);
