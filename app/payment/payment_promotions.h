#pragma once
// The promotions of the payment page as operations over its state: the promo code's check,
// reservation and local 120-second countdown, the automatic coupon selection and the coupon
// list's choice, and the campaign list of the page's key with the rule that one order uses a
// campaign or a promo code, never both. No widgets: the promotions panel calls these.

#include "core/load_tags.h"

#include <QCoro/QCoroTask>
#include <QObject>
#include <QPointer>
#include <QString>

class CampaignEligibilityEntry;
class OrderPaymentDialog;
class OrderPaymentDialogState;

inline constexpr const char *kNoChoice = "__none__"; // "不使用优惠券" / "不使用活动"

class PaymentPromotions : public QObject {
    Q_OBJECT
public:
    // Owned by the page; sets the page's reserve and start hooks.
    explicit PaymentPromotions(OrderPaymentDialog *page);

    OrderPaymentDialogState &state() const;

    // "校验": the code in the field checked by the server for this order. An answer that
    // arrives when the field no longer holds the code it was sent for, or after a newer check
    // was started, changes nothing.
    QCoro::Task<> checkPromoCode();
    // The confirm button (silent false) and the submission (silent true). True when the code
    // needs nothing more: none typed, reserved and still counting, or reserved just now.
    QCoro::Task<bool> reservePromoCode(bool silent = false);
    void startReserveCountdown();
    void onReserveTick();

    // Once after the order detail request: the client's coupons and the best one.
    QCoro::Task<> autoSelectCoupon();
    // A choice in the coupon list: kNoChoice empties the field, a code is typed and checked.
    void onCouponChosen(const QString &value);

    // The campaign list of the page's key (the order and whether the code passed its check) is
    // asked to fetch again when its last fetch is more than 120 s old.
    void refreshCampaignsIfStale();
    // A choice in the campaign dropdown (kNoChoice: "不使用活动"); a campaign empties a typed code.
    void onCampaignChosen(const QString &value);
    // After a list has arrived: a selected campaign removes a typed code, with a toast.
    void preferCampaignOverPromo();
    // The list of the page's key is being fetched.
    bool campaignsLoading() const;

private:
    bool pageShown() const;
    void onPageStarted();
    void onDetailLoaded();
    // Watches the list of the page's key; follows the key when the check result changes it.
    void watchCampaigns();
    void onCampaignsChanged();

    QPointer<OrderPaymentDialog> m_page;
    int m_checksRunning = 0;
    LoadTags m_checks; // the newest check started is the live one
    QString m_campaignKey;
    QPointer<CampaignEligibilityEntry> m_campaigns;
    QMetaObject::Connection m_campaignListener;
};
