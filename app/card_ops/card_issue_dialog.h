#pragma once
// "办理新会员卡" for a found client, or "新会员注册并开卡" for a phone typed on the desk: the
// client's name, the SMS code a new member must give when the shop verifies by SMS, the payment
// choice, the card type with its amount, bonus, discount and password, and a promo code that is
// checked and then reserved for a while. While it is open the customer display asks for the card
// password; closing it returns the display to its welcome screen. A checked code carries its own
// bonus and discount, which the server grants: the type's amounts stay hidden meanwhile.

#include "card_ops/card_dialog_base.h"
#include "core/ticker.h"
#include "members/member_card.h"

#include <QList>

#include <functional>
#include <memory>
#include <optional>

class PaymentChoiceTiles;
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
    QCoro::Task<> sendIssueCode();
    QCoro::Task<> loadCardTypes();

    const std::optional<CardType> &selectedType() const { return m_selectedType; }
    bool issuing() const { return m_issuing; }
    int smsCountdown() const { return m_smsCountdown; }
    int reserveSecondsLeft() const { return m_reserveSecondsLeft; }
    bool promoValid() const { return m_promoValid; }
    std::optional<QString> reservationId() const { return m_reservationId; }

private:
    enum class TypesState { Loading, Failed, Loaded };

    bool mayTypeAmounts() const;
    bool needsSmsCode() const;
    QString smsSkipHint() const;
    bool promoApplied() const { return m_promoValid && m_promoResult.has_value(); }
    QString currentPromoCode() const;
    bool hasPromoReservation() const;
    double promoAmountBase() const;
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
    void invalidatePromo();
    void startPromoCountdown(int seconds);
    void onReserveTick();
    void onSmsTick();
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
    TextController *m_promo;

    int m_smsCountdown = 0;
    bool m_sendingCode = false;
    std::unique_ptr<Ticker> m_smsTimer;
    std::optional<CardType> m_selectedType;
    bool m_issuing = false;

    TypesState m_typesState = TypesState::Loading;
    QList<CardType> m_types;
    QString m_typesError;
    int m_typesLoad = 0; // the newest load; an older one's answer is dropped

    bool m_checkingPromo = false;
    bool m_reservingPromo = false;
    bool m_promoValid = false;
    std::optional<QString> m_promoMessage;
    std::optional<QString> m_checkedPromo;
    std::optional<QString> m_reservedPromo;
    std::optional<QString> m_reservationId;
    std::optional<Json> m_promoResult;
    std::unique_ptr<Ticker> m_reserveTimer;
    int m_reserveSecondsLeft = 0;

    bool m_prompted = false;
    bool m_tornDown = false;
    std::optional<QString> m_formFor; // the id of the type the form was built for

    // Widgets.
    QPushButton *m_sendCode = nullptr;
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
