#pragma once
// The right-hand column of the payment page: the campaign section, "优惠码" with the coupon
// list and the promo box (code field, "校验", status, details, confirm), and "订单备注" with the
// remark field. Drawn from the page state; the operations are PaymentPromotions'.

#include "core/json.h"

#include <QPointer>
#include <QString>
#include <QWidget>

class OrderPaymentDialog;
class OrderPaymentDialogState;
class PaymentPromotions;
class PosTextField;
class QComboBox;
class QFrame;
class QLabel;
class QPushButton;
class QVBoxLayout;

// The coupon list's text of one auto-selection option: the name (the code when it has none),
// the summary when not empty, "优惠 ¥" and the amount when above 0, joined by " · ".
QString couponOptionItem(const Json &option);

class PromotionPanel : public QWidget {
    Q_OBJECT
public:
    PromotionPanel(OrderPaymentDialogState *state, PaymentPromotions *promotions, QWidget *parent = nullptr);

    QComboBox *couponDropdown() const { return m_coupons; }

private:
    void refresh();
    void refreshCoupons();
    int font(double size) const;

    QPointer<OrderPaymentDialogState> m_state;
    QPointer<PaymentPromotions> m_promotions;
    bool m_large = false;
    QWidget *m_couponSection = nullptr;
    QComboBox *m_coupons = nullptr;
    QString m_couponKey; // the options the list was last built from
    QWidget *m_couponLoading = nullptr;
    QFrame *m_promoBox = nullptr;
    QLabel *m_lock = nullptr;
    PosTextField *m_code = nullptr;
    QPushButton *m_check = nullptr;
    QLabel *m_status = nullptr;
    QWidget *m_details = nullptr;
    QLabel *m_discount = nullptr;
    QLabel *m_payable = nullptr;
    QLabel *m_units = nullptr;
    QLabel *m_countdown = nullptr;
    QLabel *m_categories = nullptr;
    QPushButton *m_confirm = nullptr;
};

// Builds the panel and the operations behind it for the page's promotions slot.
QWidget *buildPromotionPanel(OrderPaymentDialog &page);
