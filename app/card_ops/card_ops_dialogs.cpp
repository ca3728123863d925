/*
 * Opens the card operation dialogs and flow actions for callers that know only CardOpsDialogs,
 * adding the shared m_env to what they pass in. Except for the password reset, each method hands
 * back the task of the function it calls, so the caller awaits that task directly and receives its
 * result. Clients, cards and flows are taken by value and moved on.
 */
#include "card_ops/card_ops_dialogs.h"

#include "card_ops/card_issue_dialog.h"
#include "card_ops/coupon_issue_dialog.h"
#include "card_ops/flow_actions.h"
#include "card_ops/recharge_dialog.h"
#include "card_ops/reset_password_dialog.h"
#include "card_ops/transfer_dialog.h"
#include "card_ops/withdraw_dialog.h"
#include "core/debug_console.h"

QCoro::Task<bool> CardOpsDialogs::recharge(QWidget *host, Client client, MemberCard card)
{
    return MemberRechargeDialog::open(host, m_env, std::move(client), std::move(card));
}

QCoro::Task<bool> CardOpsDialogs::refundCountCard(QWidget *host, Client client, MemberCard card)
{
    return CountCardRefundDialog::open(host, m_env, std::move(client), std::move(card));
}

QCoro::Task<bool> CardOpsDialogs::withdraw(QWidget *host, Client client, MemberCard card)
{
    return WithdrawDialog::open(host, m_env, std::move(client), std::move(card));
}

QCoro::Task<> CardOpsDialogs::resetPassword(QWidget *host, Client client, MemberCard card)
{
    // Awaited here instead of returned, because this method's task carries no value: whatever the
    // dialog yields is dropped, and the caller learns only that it has finished.
    co_await ResetCardPasswordDialog::open(host, m_env, std::move(client), std::move(card));
}

QCoro::Task<bool> CardOpsDialogs::transfer(QWidget *host, MemberCard card)
{
    return CardTransferDialog::open(host, m_env, std::move(card));
}

QCoro::Task<bool> CardOpsDialogs::issueCoupon(QWidget *host, Client client, std::optional<MemberCard> card)
{
    return CouponIssueDialog::open(host, m_env, std::move(client), std::move(card));
}

QCoro::Task<bool> CardOpsDialogs::issueCard(QWidget *host, std::optional<Client> client, std::optional<QString> phone)
{
    // No success callback is passed, so the caller learns of an issued card through the returned
    // bool alone.
    return CardIssueDialog::open(host, m_env, std::move(client), std::move(phone));
}

QCoro::Task<> CardOpsDialogs::undoFlow(QWidget *host, CardFlowsNotifier *flows, CardFlow flow)
{
    // Takes only the large-print setting from the environment, not the whole of it; the flows
    // notifier comes from the caller.
    return askUndoCardFlow(host, flows, std::move(flow), m_env.largePrint());
}

QCoro::Task<> CardOpsDialogs::reprintVoucher(QWidget *host, MemberCard card, CardFlow flow)
{
    return reprintCardVoucher(host, m_env, std::move(card), std::move(flow));
}
