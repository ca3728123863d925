/*
 * Turns the form's text into whole-cent amounts, or a message for the first rule broken; the bonus
 * is settled first because a zero principal is judged against it.
 */
#include "card_ops/withdraw_rules.h"

#include "core/lenient_json.h"
#include "core/money.h"

std::variant<WithdrawAmounts, QString> withdrawAmounts(const WithdrawDraft &draft)
{
    double bonusToClear = 0;
    if (draft.bonusFunds > 0) {
        if (draft.clearBonus) {
            bonusToClear = draft.bonusFunds;
        } else {
            const std::optional<double> kept = parseDecimalText(draft.keepText.trimmed());
            if (!kept || *kept < 0 || *kept > draft.bonusFunds)
                return QStringLiteral("保留赠送金额需在 0 ~ ") + QString::number(draft.bonusFunds, 'f', 2)
                       + QStringLiteral(" 之间");
            // With 50.00 bonus and "20" kept, 30.00 is cleared; going through cents drops the
            // binary residue of the subtraction.
            bonusToClear = double(toCents(draft.bonusFunds - *kept)) / 100.0;
        }
    }
    const long long amountCents = toCents(parseDecimalText(draft.amountText.trimmed()).value_or(0.0));
    if (amountCents < 0 || (amountCents == 0 && toCents(bonusToClear) == 0))
        return QStringLiteral("请输入有效的提现金额");
    // Compared in cents so that double noise cannot refuse a withdrawal of the exact balance.
    if (toCents(draft.funds) < amountCents)
        return QStringLiteral("提现金额不能大于当前可用余额");
    return WithdrawAmounts{double(amountCents) / 100.0, bonusToClear};
}
