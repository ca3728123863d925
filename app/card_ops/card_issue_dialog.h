#pragma once
// "办理新会员卡" for a found client, or "新会员注册并开卡" for a phone typed on the desk: the
// client's name, the SMS code a new member must give when the shop verifies by SMS, the payment
// choice, the card type with its amount, bonus, discount and password, and a promo code that is
// checked and then reserved for a while. While it is open the customer display asks for the card
// password; closing it returns the display to its welcome screen. A checked code carries its own
// bonus and discount, which the server grants: the type's amounts stay hidden meanwhile.

#include "card_ops/card_dialog_base.h"
#include "card_ops/card_type_load.h"
#include "members/member_card.h"

#include <functional>
#include <optional>

struct CardIssueDraft;
class OwnerCodeButton;
class PaymentChoiceTiles;
class PromoReservation;
class QComboBox;
class QFrame;
class QLabel;
class QPushButton;
class QVBoxLayout;

class CardIssueDialog : public CardDialogBase {
    Q_OBJECT
public:
    CardIssueDialog(CardOpsEnv env, std::optional<Client> client, std::optional<QString> phone,
                    std::function<void()> onSuccess = {}, QWidget *parent = nullptr);
    ~CardIssueDialog() override;
    // Shows the dialog and waits: true after a card was issued.
    static QCoro::Task<bool> open(QWidget *host, CardOpsEnv env, std::optional<Client> client,
                                  std::optional<QString> phone, std::function<void()> onSuccess = {});

    // The actions of its buttons.
    QCoro::Task<> submitCardIssue();
    QCoro::Task<> checkPromoForCard();
    QCoro::Task<bool> applyCardPromoCode(bool silent = false);
    QCoro::Task<> loadCardTypes();

    const std::optional<CardType> &selectedType() const { return m_selectedType; }
    bool issuing() const { return m_issuing; }
    int smsCountdown() const;
    const PromoReservation &promo() const { return *m_promo; }

private:
    bool mayTypeAmounts() const;
    bool needsSmsCode() const;
    QString smsSkipHint() const;
    QString currentPromoCode() const;
    bool hasPromoReservation() const;
    double promoAmountBase() const;
    CardIssueDraft draft() const;
    // The list entry shown as chosen: the one with the id of the chosen type.
    std::optional<CardType> shownType() const;

    void buildLeft(QVBoxLayout *column);
    void buildRight(QVBoxLayout *column);
    void showTypes();
    void buildForm();
    void chooseType(int index);
    void refresh();
    void sendPasswordPrompt();
    void onPromoEdited(const QString &text);
    void refreshPromo();
    void teardown();
    // A refusal of the issue: its log line and its toast.
    void block(const QString &reason, const QString &toastText);

    std::optional<Client> m_client;
    std::optional<QString> m_phone;
    std::function<void()> m_onSuccess;

    TextController *m_name;
    TextController *m_smsCode;
    TextController *m_amount;
    TextController *m_bonus;
    TextController *m_discount;
    TextController *m_password;
    TextController *m_confirm;
    TextController *m_promoText;
    PromoReservation *m_promo;

    std::optional<CardType> m_selectedType;
    bool m_issuing = false;
    CardTypeLoad m_typeLoad{QStringLiteral("[SysCards]")};

    bool m_prompted = false;
    bool m_tornDown = false;
    std::optional<QString> m_formFor; // the id of the type the form was built for

    // Widgets.
    OwnerCodeButton *m_sendCode = nullptr;
    PaymentChoiceTiles *m_tiles = nullptr;
    QLabel *m_typesLoading = nullptr;
    QLabel *m_typesFailed = nullptr;
    QWidget *m_typesArea = nullptr;
    QComboBox *m_selector = nullptr;
    QFrame *m_promoBox = nullptr;
    QPushButton *m_promoCheck = nullptr;
    QLabel *m_promoBadge = nullptr;
    QLabel *m_promoMessageLabel = nullptr;
    QWidget *m_promoDetails = nullptr;
    QLabel *m_promoDiscountLabel = nullptr;
    QLabel *m_promoBonusLabel = nullptr;
    QLabel *m_promoLeftLabel = nullptr;
    QPushButton *m_promoReserve = nullptr;
    QWidget *m_form = nullptr;
    QVBoxLayout *m_formLayout = nullptr;
    QLabel *m_discountLabel = nullptr;
    QLabel *m_perUse = nullptr;
    QPushButton *m_submit = nullptr;
};
