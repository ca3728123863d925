/*
 * Decides whether the collect-or-refund form may be confirmed, and with what answer.
 * submitCollectRefund() checks the amount first, then the refund limit or the payment method
 * depending on the tab, and stops at the first refusal. The order rules it uses are the ones the
 * dialog shows.
 */
#include "payment/collect_refund_rules.h"

#include "core/credit_settlement.h"
#include "core/lenient_json.h"
#include "payment/temporary_discount.h"
#include "ui/pos_text_field.h"

const std::vector<QString> &collectPaymentMethods()
{
    static const std::vector<QString> methods{QStringLiteral("余额扣款"), QStringLiteral("现金"),   QStringLiteral("支付宝"),
                                              QStringLiteral("微信"),     QStringLiteral("银行卡"), QStringLiteral("线上"),
                                              QStringLiteral("其他")};
    return methods;
}

bool isOpenCredit(const Json &order)
{
    if (!order.is_object())
        return false;
    // The flag counts only as a JSON boolean; a text or a number there means no credit, although
    // the amount beside it may be a text.
    const auto credit = order.find("is_credit");
    return credit != order.end() && credit->is_boolean() && credit->get<bool>() &&
           lenientDoubleAt(order, "credit_amount") > 0 && !isCreditSettled(order);
}

double refundableLimit(const Json &order)
{
    if (!order.is_object())
        return 0;
    return lenientDoubleAt(order, "total_amount_paid") + lenientDoubleAt(order, "pickup_adjustment_amount");
}

std::variant<OrderAdjustment, QString> submitCollectRefund(const CollectRefundDialogState &state, const Json &order)
{
    const QString typed = state.adjustmentAmountField()->text().trimmed();
    if (typed.isEmpty())
        return QStringLiteral("请输入金额");
    const std::optional<double> amount = parseDecimalText(typed);
    // Written as a negated comparison so that a NaN is refused along with zero and negative
    // amounts.
    if (!amount || !(*amount > 0))
        return QStringLiteral("请输入正数金额");
    const QString remarkText = state.adjustmentRemarkField()->text().trimmed();
    const std::optional<QString> remark = remarkText.isEmpty() ? std::nullopt : std::optional<QString>(remarkText);
    if (state.isRefund()) {
        // With a limit of 50, a refund of 50.01 passes and 50.02 is refused.
        const double limit = refundableLimit(order);
        // The cent of slack is the comparison rule for amounts; the tiny margin absorbs the double sum.
        if (*amount > limit + 0.01 + 1e-9)
            return QStringLiteral("退款金额不能超过 ") + twoDecimals(limit) + QStringLiteral(" 元");
        // A method chosen earlier on the collect tab is not carried into a refund.
        return OrderAdjustment{QString::fromLatin1(kAdjustmentRefund), *amount, std::nullopt, remark};
    }
    const bool openCredit = isOpenCredit(order);
    if (!openCredit && !state.adjustmentPaymentType)
        return QStringLiteral("请选择支付方式");
    // Open credit drops the method even if an earlier answer had filled one in.
    return OrderAdjustment{QString::fromLatin1(kAdjustmentCollect), *amount,
                           openCredit ? std::nullopt : state.adjustmentPaymentType, remark};
}
