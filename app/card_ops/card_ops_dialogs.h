/*
 * Offers the member desk's card operations as coroutines behind the MemberCardDialogs interface,
 * with one CardOpsEnv held for all of them. Clients, cards and flows come by value, so a coroutine
 * that suspends keeps its own copies, while the host and the flows notifier are plain pointers.
 */
#pragma once
// The member desk's card dialogs over the server, the printer and the pole display.

#include "card_ops/card_ops_env.h"
#include "member_desk/card_dialogs.h"

class CardOpsDialogs : public MemberCardDialogs {
public:
    explicit CardOpsDialogs(CardOpsEnv env) : m_env(std::move(env)) {}

    QCoro::Task<bool> recharge(QWidget *host, Client client, MemberCard card) override;
    QCoro::Task<bool> refundCountCard(QWidget *host, Client client, MemberCard card) override;
    QCoro::Task<bool> withdraw(QWidget *host, Client client, MemberCard card) override;
    QCoro::Task<> resetPassword(QWidget *host, Client client, MemberCard card) override;
    QCoro::Task<bool> transfer(QWidget *host, MemberCard card) override;
    QCoro::Task<bool> issueCoupon(QWidget *host, Client client, std::optional<MemberCard> card) override;
    QCoro::Task<bool> issueCard(QWidget *host, std::optional<Client> client, std::optional<QString> phone) override;
    QCoro::Task<> undoFlow(QWidget *host, CardFlowsNotifier *flows, CardFlow flow) override;
    QCoro::Task<> reprintVoucher(QWidget *host, MemberCard card, CardFlow flow) override;

private:
    // Its shop, print, elderMode and display members are raw pointers that the struct never
    // deletes, so their objects must outlive this one.
    CardOpsEnv m_env;
};
