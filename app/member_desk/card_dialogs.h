#pragma once
// The card dialogs the member desk opens, as one interface the composition root fills. The desk
// waits for each and does what follows it (clears the pole display after a recharge, searches
// the client again after a success). Without an implementation the desk hides the buttons that
// would open them. Each dialog opens over `host` in the state that members/member_desk_rules.h
// gives it (rechargeOpeningAmount, transferOpening, withdrawOpeningKeepBonus) and returns true
// only after its operation succeeded.

#include "members/card_flows.h"
#include "members/member_card.h"

#include <QCoro/QCoroTask>
#include <QString>

#include <optional>

class QWidget;

// The dialogs an implementation may not offer; the desk hides the buttons of those it does not.
enum class CardDialog { ResetPassword, Transfer, IssueCoupon, IssueCard };

class MemberCardDialogs {
public:
    virtual ~MemberCardDialogs() = default;

    virtual bool offers(CardDialog) const { return true; }

    // MemberRechargeDialog with the client and the card.
    virtual QCoro::Task<bool> recharge(QWidget *host, Client client, MemberCard card) = 0;
    // CountCardRefundDialog with the client and the count card.
    virtual QCoro::Task<bool> refundCountCard(QWidget *host, Client client, MemberCard card) = 0;
    // WithdrawDialog with the client and the card.
    virtual QCoro::Task<bool> withdraw(QWidget *host, Client client, MemberCard card) = 0;
    // ResetCardPasswordDialog; its result is not used.
    virtual QCoro::Task<> resetPassword(QWidget *host, Client client, MemberCard card) = 0;
    // CardTransferDialog with the card only.
    virtual QCoro::Task<bool> transfer(QWidget *host, MemberCard card) = 0;
    // CouponIssueDialog for the client, bound to the card when one is given.
    virtual QCoro::Task<bool> issueCoupon(QWidget *host, Client client, std::optional<MemberCard> card) = 0;
    // CardIssueDialog for a found client, or in registration mode for a phone.
    virtual QCoro::Task<bool> issueCard(QWidget *host, std::optional<Client> client, std::optional<QString> phone) = 0;
    // The undo confirmation of a flow of the transactions page, then the undo through `flows`.
    virtual QCoro::Task<> undoFlow(QWidget *host, CardFlowsNotifier *flows, CardFlow flow) = 0;
    // Prints the flow's voucher again (recharge or card issue voucher).
    virtual QCoro::Task<> reprintVoucher(QWidget *host, MemberCard card, CardFlow flow) = 0;
};
