/*
 * Declares two dialogs built on CardDialogBase, one for a withdrawal with a choice about the bonus
 * and one for ending a count card. Each receives its environment, client and card at construction
 * and has a static open() coroutine beside a separate submit coroutine. The accessors lend out the
 * inner widgets so that code outside the class can drive the form.
 */
#pragma once
// "会员提现" pays principal back from a card and clears bonus in one request; "计次卡退卡" pays a
// count card's principal back and clears its uses. Both print a confirmation on success.

#include "card_ops/card_dialog_base.h"
#include "members/member_card.h"

class QRadioButton;

class WithdrawDialog : public CardDialogBase {
    Q_OBJECT
public:
    WithdrawDialog(CardOpsEnv env, Client client, MemberCard card, QWidget *parent = nullptr);
    static QCoro::Task<bool> open(QWidget *host, CardOpsEnv env, Client client, MemberCard card);

    QCoro::Task<> submitWithdraw();

    // The accessors return the stored pointers, which are null until the widget has been created.
    PosTextField *amountField() const { return m_amountField; }
    PosTextField *reasonField() const { return m_reasonField; }
    PosTextField *passwordField() const { return m_passwordField; }
    PosTextField *keepBonusField() const { return m_keepField; }
    QRadioButton *clearBonusChoice() const { return m_clearChoice; }
    QPushButton *submitButton() const { return m_submit; }

private:
    void showBonusChoice();

    Client m_client;
    // Held by value, so the card variable the caller passed in need not outlive the dialog.
    MemberCard m_card;
    TextController *m_amount;
    TextController *m_password;
    TextController *m_reason;
    TextController *m_keep;
    // False matches the default in WithdrawDraft, where it means the keep text decides how much
    // bonus is cleared.
    bool m_clearBonus = false;
    PosTextField *m_amountField = nullptr;
    PosTextField *m_reasonField = nullptr;
    PosTextField *m_passwordField = nullptr;
    PosTextField *m_keepField = nullptr;
    QWidget *m_keepRow = nullptr;
    QLabel *m_clearNote = nullptr;
    QRadioButton *m_clearChoice = nullptr;
    QPushButton *m_submit = nullptr;
};

// Offers only a reason and a password; there is no amount or bonus to choose.
class CountCardRefundDialog : public CardDialogBase {
    Q_OBJECT
public:
    CountCardRefundDialog(CardOpsEnv env, Client client, MemberCard card, QWidget *parent = nullptr);
    static QCoro::Task<bool> open(QWidget *host, CardOpsEnv env, Client client, MemberCard card);

    QCoro::Task<> submitCountCardRefund();

    PosTextField *reasonField() const { return m_reasonField; }
    PosTextField *passwordField() const { return m_passwordField; }
    QPushButton *submitButton() const { return m_submit; }

private:
    Client m_client;
    MemberCard m_card;
    TextController *m_password;
    TextController *m_reason;
    PosTextField *m_reasonField = nullptr;
    PosTextField *m_passwordField = nullptr;
    QPushButton *m_submit = nullptr;
};
