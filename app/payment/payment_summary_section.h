#pragma once
// The top of the payment page: order number and amount due with the cash-drawer button, the
// paying card with its balance, the credit switch and the supplement field, the line after a
// promo discount; the notice of a card discount that does not apply; the title bar's one-off
// discount button. The rules they follow are the free functions below, over the page state.

#include "payment/temporary_discount.h"

#include <QCoro/QCoroTask>
#include <QPointer>
#include <QPushButton>
#include <QWidget>

#include <optional>

class OrderPaymentDialogState;
class PosTextField;
class QLabel;
class QCheckBox;

// "挂账金额:" on credit, "末次结清:" on the last consumption of a count card, else "补收金额:".
QString supplementLabelText(const OrderPaymentDialogState &state);
// The credit switch can be used unless the balance covers the amount or split channels exist.
bool creditSwitchEnabled(const OrderPaymentDialogState &state);
// The supplement field takes input unless credit is on or the count card is consumed for good.
bool supplementEditable(const OrderPaymentDialogState &state);
// "临时折扣", or "已折扣 " and the amount while one is in force.
QString onceDiscountButtonLabel(const OrderPaymentDialogState &state);

// The credit switch changed to `on`. A discount card allowed balance plus credit asks the
// mixed-payment reminder first; switching on drops the split channels and writes the uncovered
// part into the supplement field.
QCoro::Task<> toggleCreditPayment(QWidget *host, QPointer<OrderPaymentDialogState> state, bool on);
// The reminder "补收提醒": true only for "已收款，确认支付".
QCoro::Task<bool> confirmSupplementCollected(QWidget *host, double amount, bool largePrint);
// The title bar's one-off discount: the dialog over the amount before the discount in force.
QCoro::Task<> openTemporaryDiscount(QWidget *host, QPointer<OrderPaymentDialogState> state);
// No result, or an amount of 0 not marked cleared, changes nothing.
void applyTemporaryDiscount(OrderPaymentDialogState &state, const std::optional<TemporaryDiscountResult> &result);
// The shown order number to the clipboard, with the toast "订单号已复制: ".
void copyOrderNumber(QWidget *host, const OrderPaymentDialogState &state);

class PaymentSummarySection : public QWidget {
    Q_OBJECT
public:
    // `cashDrawerButton` (may be null) stands after the amount due; the section takes it over.
    PaymentSummarySection(OrderPaymentDialogState *state, QWidget *cashDrawerButton, QWidget *parent = nullptr);

    QCheckBox *creditSwitch() const { return m_credit; }
    PosTextField *supplementInput() const { return m_supplement; }

private:
    void refresh();
    int font(double size) const;

    QPointer<OrderPaymentDialogState> m_state;
    bool m_large = false;
    QLabel *m_orderNumber = nullptr;
    QLabel *m_payable = nullptr;
    QWidget *m_cardRow = nullptr;
    QLabel *m_cardNumber = nullptr;
    QLabel *m_holder = nullptr;
    QLabel *m_balance = nullptr;
    QLabel *m_creditLabel = nullptr;
    QCheckBox *m_credit = nullptr;
    QLabel *m_supplementLabel = nullptr;
    PosTextField *m_supplement = nullptr;
    QLabel *m_afterPromo = nullptr;
};

// Shown below the summary while the detail says the card's discount does not apply.
class PaymentBalanceNotice : public QWidget {
    Q_OBJECT
public:
    explicit PaymentBalanceNotice(OrderPaymentDialogState *state, QWidget *parent = nullptr);

private:
    QPointer<OrderPaymentDialogState> m_state;
};

// The title bar's "临时折扣" button; absent (hidden) when the shop allows no one-off discount.
class OnceDiscountButton : public QPushButton {
    Q_OBJECT
public:
    explicit OnceDiscountButton(OrderPaymentDialogState *state, QWidget *parent = nullptr);

private:
    void refresh();
    QPointer<OrderPaymentDialogState> m_state;
};
