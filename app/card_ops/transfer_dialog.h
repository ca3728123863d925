#pragma once
// "转卡": the server opens a card of another type for the same client, moves the old card's
// funds into it, and clears and disables the old card. The cashier may raise the new principal
// (the difference is collected on the spot, confirmed first) and the bonus, give a password,
// and, unless the shop waives it, types the SMS code the owner received.

#include "card_ops/card_dialog_base.h"
#include "card_ops/card_type_load.h"
#include "members/member_card.h"

class OwnerCodeButton;
class QComboBox;
class ScrollingForm;

class CardTransferDialog : public CardDialogBase {
    Q_OBJECT
public:
    CardTransferDialog(CardOpsEnv env, MemberCard card, QWidget *parent = nullptr);
    static QCoro::Task<bool> open(QWidget *host, CardOpsEnv env, MemberCard card);

    QCoro::Task<> loadTransferTypes();
    QCoro::Task<> submitTransfer();

    QComboBox *typeChoice() const { return m_typeChoice; }
    QComboBox *paymentChoice() const { return m_paymentChoice; }
    OwnerCodeButton *codeButton() const { return m_codeButton; }
    QPushButton *submitButton() const { return m_submit; }

private:
    const CardType *targetType() const;
    double topUp() const;
    double shortfall() const;
    bool belowMinAllowed() const;
    bool foreignShop() const;
    void buildForm();
    void refresh();

    MemberCard m_card;
    TextController *m_principal;
    TextController *m_bonus;
    TextController *m_password;
    TextController *m_code;
    CardTypeLoad m_typeLoad;
    QString m_selectedTypeId;
    QString m_paymentType;

    QWidget *m_progress = nullptr;
    QLabel *m_failure = nullptr;
    QLabel *m_empty = nullptr;
    ScrollingForm *m_scroll = nullptr;
    QComboBox *m_typeChoice = nullptr;
    QWidget *m_warning = nullptr;
    QLabel *m_warningText = nullptr;
    QLabel *m_shortfallNote = nullptr;
    QLabel *m_topUpNote = nullptr;
    QWidget *m_paymentRow = nullptr;
    QComboBox *m_paymentChoice = nullptr;
    QLabel *m_codeWaived = nullptr;
    QWidget *m_codeRow = nullptr;
    OwnerCodeButton *m_codeButton = nullptr;
    QPushButton *m_submit = nullptr;
};
