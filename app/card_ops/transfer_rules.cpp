/*
 * Turns the typed texts of a transfer into numbers and returns either the amounts or the first
 * refusal. The target comes first because its minimum is read further down, and both amounts are
 * parsed before they are compared.
 */
#include "card_ops/transfer_rules.h"

#include "core/lenient_json.h"
#include "core/money.h"
#include "members/member_desk_rules.h"


namespace {

// Amounts entered within this of a limit count as reaching it.
constexpr double kTransferTolerance = 0.0001;

} // namespace

std::variant<TransferAmounts, QString> checkTransfer(const TransferDraft &draft)
{
    if (!draft.target)
        return QStringLiteral("请选择转入卡种");
    const std::optional<double> principal = parseDecimalText(draft.principalText.trimmed());
    if (!principal || *principal < 0)
        return QStringLiteral("请输入正确的新卡本金");
    const std::optional<double> bonus = parseDecimalText(draft.bonusText.trimmed());
    if (!bonus || *bonus < 0)
        return QStringLiteral("请输入正确的新卡赠送金");
    // With 100 on the old card, 99.99995 passes, since adding 0.0001 gives 100.00005, while 99.99
    // is refused.
    if (*principal + kTransferTolerance < draft.cardFunds)
        return QStringLiteral("新卡本金不能低于原卡本金 ") + moneyText2(draft.cardFunds) + QStringLiteral(" 元");
    if (*bonus + kTransferTolerance < draft.cardBonusFunds)
        return QStringLiteral("新卡赠送金不能低于原卡赠送金 ") + moneyText2(draft.cardBonusFunds) + QStringLiteral(" 元");
    const double minimum = draft.target->minimumFunds;
    if (!draft.belowMinAllowed && *principal + kTransferTolerance < minimum)
        return QStringLiteral("该卡种最小开卡金额 ") + moneyText2(minimum) + QStringLiteral(" 元，还需补 ")
               + moneyText2(minimum - *principal) + QStringLiteral(" 元");
    const QString code = draft.code.trimmed();
    if (!draft.foreignShop && !draft.belowMinAllowed && code.isEmpty())
        return QStringLiteral("请输入卡主短信验证码");
    return TransferAmounts{*principal, *bonus, code};
}

// Callers must keep targetDiscount above zero, as refresh() does before showing its warning,
// because it is the divisor.
QString discountDropFactor(double cardDiscount, double targetDiscount)
{
    return withoutTrailingZeros(QString::number(cardDiscount / targetDiscount, 'f', 2));
}
