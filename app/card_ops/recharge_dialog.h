#pragma once
// "会员充值": the customer pays an amount onto a card, the shop may add a bonus. Which amount may
// be typed follows the shop's "self_mod_card" and "allow_bonus_only_charge" and the card's
// minimum renewal. After the server has booked, the pole shows the paid amount and the voucher
// prints; nothing after the booking can turn it into a failure on screen.

#include "card_ops/card_dialog_base.h"
#include "members/member_card.h"

class PaymentChoiceTiles;

class MemberRechargeDialog : public CardDialogBase {
    Q_OBJECT
public:
    MemberRechargeDialog(CardOpsEnv env, Client client, MemberCard card, QWidget *parent = nullptr);
    static QCoro::Task<bool> open(QWidget *host, CardOpsEnv env, Client client, MemberCard card);

    QCoro::Task<> submitRecharge();

    PosTextField *amountField() const { return m_amountField; }
    PosTextField *bonusField() const { return m_bonusField; }
    PosTextField *passwordField() const { return m_passwordField; }
    PaymentChoiceTiles *paymentTiles() const { return m_tiles; }
    QPushButton *submitButton() const { return m_submit; }

private:
    bool mayTypeAmounts() const;
    bool bonusOnlyAllowed() const;

    Client m_client;
    MemberCard m_card;
    TextController *m_amount;
    TextController *m_bonus;
    TextController *m_password;
    PosTextField *m_amountField = nullptr;
    PosTextField *m_bonusField = nullptr;
    PosTextField *m_passwordField = nullptr;
    PaymentChoiceTiles *m_tiles = nullptr;
    QPushButton *m_submit = nullptr;
};
