#pragma once
// The section "选择支付方式": one tile per method the balance allows, the notice of an empty
// balance, and the card password field; with the method rules over the page state.

#include <QCoro/QCoroTask>
#include <QPointer>
#include <QStringList>
#include <QWidget>

#include <vector>

class OrderPaymentDialogState;
class QHBoxLayout;
class QLabel;
struct PaymentMethodInfo;

// The built-in methods the section shows: only "余额支付" for a metered payment or a balance that
// covers the amount, else all but "余额支付" below a cent of balance.
std::vector<PaymentMethodInfo> shownPaymentMethods(const OrderPaymentDialogState &state);

// A tap on a tile. A discount card whose balance falls short of the amount, allowed balance plus
// credit and not on credit, asks the mixed-payment reminder once per page before another method.
QCoro::Task<> selectPaymentMethod(QWidget *host, QPointer<OrderPaymentDialogState> state, QString name);
// "混合支付提醒": true only for "确认".
QCoro::Task<bool> confirmMixedPayment(QWidget *host, bool largePrint);

class PaymentMethodSection : public QWidget {
    Q_OBJECT
public:
    explicit PaymentMethodSection(OrderPaymentDialogState *state, QWidget *parent = nullptr);

    // The names of the tiles now shown, in order.
    QStringList tileNames() const;

private:
    void refresh();
    int font(double size) const;

    QPointer<OrderPaymentDialogState> m_state;
    bool m_large = false;
    QWidget *m_tiles = nullptr;
    QHBoxLayout *m_tileRow = nullptr;
    QLabel *m_zeroBalance = nullptr;
    QWidget *m_password = nullptr;
    QString m_shownKey; // the tiles' names and selection as last built
};
