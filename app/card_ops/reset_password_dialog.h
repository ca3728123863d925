#pragma once
// "重置支付密码": the customer has forgotten a card's payment password. The server texts a code to
// the phone registered for the card's owner; the customer reads it out and types the new
// password twice. The code and both passwords live in hidden fields cleared on close.

#include "card_ops/card_dialog_base.h"
#include "members/member_card.h"

class OwnerCodeButton;

class ResetCardPasswordDialog : public CardDialogBase {
    Q_OBJECT
public:
    ResetCardPasswordDialog(CardOpsEnv env, Client client, MemberCard card, QWidget *parent = nullptr);
    static QCoro::Task<bool> open(QWidget *host, CardOpsEnv env, Client client, MemberCard card);

    QCoro::Task<> submitPasswordReset();

    PosTextField *codeField() const { return m_codeField; }
    PosTextField *passwordField() const { return m_passwordField; }
    PosTextField *confirmationField() const { return m_confirmField; }
    OwnerCodeButton *codeButton() const { return m_codeButton; }
    QPushButton *submitButton() const { return m_submit; }

private:
    Client m_client;
    MemberCard m_card;
    TextController *m_code;
    TextController *m_password;
    TextController *m_confirmation;
    PosTextField *m_codeField = nullptr;
    PosTextField *m_passwordField = nullptr;
    PosTextField *m_confirmField = nullptr;
    OwnerCodeButton *m_codeButton = nullptr;
    QPushButton *m_submit = nullptr;
};
