#pragma once
// The section "订单标签" of the payment page: one chip per tag the server offers for the order's
// status, ticked ones filled; the tags ticked here go to the order once it is paid.

#include "payment/order_status_options.h"

#include <QPointer>
#include <QStringList>
#include <QWidget>

class FlowLayout;
class OrderPaymentDialogState;
class QLabel;

// The order status the tags are offered for: the page's, "待支付" when it has none.
QString paymentTagStatus(const OrderPaymentDialogState &state);
// The options' values that apply to `status`, in the server's order.
QStringList offeredPaymentTags(const OrderStatusOptions &options, const QString &status);
// Ticks a tag, or unticks it when ticked.
void togglePaymentTag(OrderPaymentDialogState &state, const QString &tag);
// "加急" red, every other tag blue.
QColor paymentTagColor(const QString &tag);

class OrderTagSection : public QWidget {
    Q_OBJECT
public:
    // Without a provider no tag is offered and the section stays hidden.
    OrderTagSection(OrderPaymentDialogState *state, OrderStatusOptionsProvider *options, QWidget *parent = nullptr);

private:
    void refresh();

    QPointer<OrderPaymentDialogState> m_state;
    QPointer<OrderStatusOptionsProvider> m_options;
    QWidget *m_chips = nullptr;
    FlowLayout *m_flow = nullptr;
    QString m_shownKey;
};
