#pragma once
// The campaign section at the top of the promotions panel: "活动促销（自动匹配最优）" with the
// dropdown of the campaigns the server offers for the order (eligible ones to choose, the others
// disabled with their reason), the lock text while a promo code is typed, the campaign's
// explanation and the hint that the plain card discount would save more. Absent while the list
// is empty and not loading.

#include "campaigns/campaign_eligibility.h"

#include <QPointer>
#include <QString>
#include <QStyledItemDelegate>
#include <QWidget>

#include <utility>

class OrderPaymentDialogState;
class PaymentPromotions;
class QComboBox;
class QLabel;

// The dropdown text of an eligible campaign: its name, its rule label when not empty and
// "优惠 ¥" with the discount when above 0, joined by " · ".
QString eligibleCampaignItem(const CampaignEligibility &campaign);
// The two lines of a campaign that is not eligible: the name, and the reason text (the reason
// when it has no text).
std::pair<QString, QString> ineligibleCampaignItem(const CampaignEligibility &campaign);

// Draws an entry with a second, smaller line under its text (the reason of a disabled campaign).
class TwoLineItemDelegate : public QStyledItemDelegate {
    Q_OBJECT
public:
    static constexpr int kSecondLineRole = Qt::UserRole + 1;
    using QStyledItemDelegate::QStyledItemDelegate;
    void paint(QPainter *painter, const QStyleOptionViewItem &option, const QModelIndex &index) const override;
    QSize sizeHint(const QStyleOptionViewItem &option, const QModelIndex &index) const override;
    static QFont secondLineFont(const QFont &font);
};

class CampaignSection : public QWidget {
    Q_OBJECT
public:
    CampaignSection(OrderPaymentDialogState *state, PaymentPromotions *promotions, QWidget *parent = nullptr);

    QComboBox *dropdown() const { return m_dropdown; }

private:
    void refresh();
    void rebuildEntries();
    int font(double size) const;

    QPointer<OrderPaymentDialogState> m_state;
    QPointer<PaymentPromotions> m_promotions;
    bool m_large = false;
    QWidget *m_loading = nullptr;
    QComboBox *m_dropdown = nullptr;
    QString m_entriesKey; // the list the entries were last built from
    QLabel *m_lock = nullptr;
    QLabel *m_explanation = nullptr;
    QLabel *m_cardPath = nullptr;
};
