#pragma once
// The state of the payment page of one order ("订单支付"): the opener's inputs, the order detail
// and pay preview as the server sent them, the cashier's choices, and the amounts derived from
// them. No widget code: the page and its sections read it and change it through its operations;
// every operation that changes it emits changed() once.

#include "campaigns/campaign_eligibility.h"
#include "core/json.h"
#include "core/ticker.h"
#include "shelving/shelf_models.h"

#include <QList>
#include <QObject>
#include <QPointer>
#include <QString>
#include <QStringList>

#include <chrono>
#include <functional>
#include <memory>
#include <optional>
#include <vector>

class TextController;

inline constexpr const char *kBalancePayment = "余额支付";
inline constexpr const char *kSplitPaymentType = "混合支付";
inline constexpr const char *kCountCardType = "计次卡";

// What the opener hands over (intake after creating the order, the orders tab for an unpaid one);
// fixed for the page's life.
struct OrderPaymentInputs {
    QString shopId;                       // empty when not given
    QString orderId;                      // empty blocks every server call and the payment
    QString orderNumber;
    std::optional<QString> clientPhone;   // shown when the detail has none
    std::optional<QString> cardId;
    std::optional<QString> cardNumber;    // shown when the detail has none
    std::optional<bool> hasPassword;      // the password field shows from the start
    std::optional<QString> cardType;      // "计次卡": a metered payment
    double amountDue = 0;                 // used until the detail's total arrives
    std::optional<double> knownBalance;   // used until the detail's balance arrives
    bool allowOnceDiscount = false;       // shows the one-off discount button
    std::function<void()> onPaid;         // once after a successful payment
    std::optional<QList<ShelfAllocationEntry>> presetShelfAllocation;
    bool shelfPlanEdited = false;         // consecutive shelving then starts off
    bool largePrint = false;
    QStringList orderTags;
    QString orderStatus;                  // "待支付" after intake
};

// One built-in payment method: its name doubles as the payment type sent to the server.
struct PaymentMethodInfo {
    QString name;
    QString icon;   // a glyph
    quint32 color;  // ARGB
};
const std::vector<PaymentMethodInfo> &builtInPaymentMethodList();
bool isBuiltInPaymentMethod(const QString &name);

// One channel of a split payment; the entry owns its amount field.
struct SplitPaymentEntry {
    QString paymentType;
    std::shared_ptr<TextController> amountField;
};

// The reservation countdown takes its ticks from one, so that a test steps through the 120
// seconds by hand.
using PaymentTicker = Ticker;
using PaymentTickerFactory = TickerFactory;

class OrderPaymentDialogState : public QObject {
    Q_OBJECT
public:
    explicit OrderPaymentDialogState(OrderPaymentInputs inputs, QObject *parent = nullptr);
    ~OrderPaymentDialogState() override;

    const OrderPaymentInputs &inputs() const { return m_inputs; }

    // --- fields (initial values as the page starts) -------------------------------------------
    QString paymentMethod = QString::fromUtf8(kBalancePayment);
    TextController *supplementField() const { return m_supplement.get(); }
    TextController *passwordField() const { return m_password.get(); }
    TextController *promoCodeField() const { return m_promoCode.get(); }
    TextController *remarkField() const { return m_remark.get(); }
    bool receiptChecked = true;
    bool washTagsChecked = true;
    bool consecutiveShelving = true;
    bool busy = false;
    bool onCredit = false;
    bool checkingPromo = false;
    bool reservingPromo = false;
    bool promoValid = false;
    std::optional<QString> checkedPromo;
    std::optional<QString> promoMessage;
    std::optional<Json> promoResult;
    std::optional<QString> reservedPromo;
    int reserveSecondsLeft = 0;
    std::unique_ptr<PaymentTicker> reserveTimer; // the running reservation countdown
    // order detail
    std::optional<QString> detailOrderNumber;
    std::optional<QString> detailCardNumber;
    std::optional<QString> clientName;
    std::optional<QString> detailClientPhone;
    std::optional<QString> clientId;
    std::optional<double> detailTotal;
    std::optional<double> detailBalance;
    std::optional<Json> orderLines; // a JSON list when the detail sent one
    std::optional<double> cardDiscount;
    Json occupiedShelves = Json::array();
    bool cardDiscountInvalid = false;
    bool allowMixedCredit = false;
    bool mixedWarningShown = false;
    bool syncing = false;
    bool showPasswordField = false;
    std::optional<Json> payPreview;
    double onceDiscountAmount = 0;
    QString onceDiscountRemark;
    std::optional<QList<ShelfAllocationEntry>> shelfPlan;
    std::vector<Json> couponOptions;
    bool loadingCoupons = false;
    std::optional<QString> bestCouponCode;
    bool campaignChosenByHand = false;
    std::optional<QString> chosenCampaignId;
    std::vector<CampaignEligibility> campaignOptions; // the list of the page's campaign key as last delivered
    std::vector<PaymentMethodInfo> builtInPaymentMethods = builtInPaymentMethodList();
    bool hasCustomPaymentTypes = false;
    QStringList customPaymentTypes;
    std::vector<SplitPaymentEntry> splitEntries;
    // The tag values the tag section offers for the order's status (set once its options load).
    QStringList offeredTagValues;
    // The cashier typed into the supplement field since it was last written by the page.
    bool supplementEdited = false;

    // The ticked tags; filled from the input's tags at first use.
    QStringList &tickedTags();

    // --- derived amounts ---------------------------------------------------------------------
    double cardBalance() const;
    double orderTotal() const;
    bool hasCardBalance() const { return cardBalance() >= 0.01; }
    double payableAmount() const;
    bool isBalanceSufficient() const;
    bool isCountCardPayment() const;
    bool isMeteredPayment() const;
    bool isFinalMeteredConsume() const;
    std::optional<double> meteredDeduction() const;
    std::optional<CampaignEligibility> selectedCampaign() const;
    std::optional<CampaignEligibility> effectiveCampaign() const;
    double campaignPayableDelta() const;
    // "discount_amount" of the kept valid promo check answer, 0 without one.
    double promoDiscountAmount() const;
    // The supplement field read as a decimal; 0 when it is not a number.
    double supplementAmount() const;
    // The split channels' amounts summed (a text that is not a number counts 0) and what they
    // are to cover (the payable less the card balance).
    double splitTotal() const;
    double splitTarget() const { return payableAmount() - cardBalance(); }
    // The order's tags that are not offered, then the ticked ones, each once.
    QStringList selectedPaymentTags();
    // The trimmed, upper-cased promo code field.
    QString promoCodeText() const;
    QString currentPromoCode() const { return promoCodeText(); }
    // The code in the field is the one reserved and its countdown still runs.
    bool hasPromoReservation() const;
    // The order number, card number and phone to show: the detail's, else the inputs'.
    QString shownOrderNumber() const;
    QString shownCardNumber() const;
    QString shownClientPhone() const;

    // --- operations ----------------------------------------------------------------------------
    // The start of the page before any request: payment types, password flag, shelf plan,
    // supplement, method.
    void initPaymentDialog(const std::optional<Json> &shopSettings);
    void loadCustomPaymentTypes(const std::optional<Json> &shopSettings);
    // Stores the detail (state update). Throws JsonReadError when "total_amount_paid",
    // "card_discount" or "balance" is not a number or an "occupied_shelves" element not a map;
    // what came before the bad key stays applied.
    void applyOrderDetail(const Json &detail);
    void storePayPreview(const Json &preview);
    void normalizePaymentMethod();
    // Writes max(0, payable - balance) into the supplement field with 2 decimals.
    void resetSupplementAmount();
    // The same, except when the cashier has typed a supplement since the page last wrote it:
    // what an answer arriving late recomputes never overwrites the cashier's amount.
    void refreshSupplementUnlessEdited();
    // Writes an amount of the page's own into the supplement field (2 decimals).
    void writeSupplementText(double amount) { writeSupplement(amount); emit changed(); }
    void setPaymentMethod(const QString &name);
    void setOnCredit(bool on);
    void setBusy(bool on);
    void setSyncing(bool on);
    void setReceiptChecked(bool on);
    void setWashTagsChecked(bool on);
    void setShowPasswordField(bool on);
    // The "连续上架" checkbox: stores the flag, then re-numbers the plan (replanShelfNumbers).
    void onConsecutiveShelvingChanged(bool on);
    // The custom shelf dialog answered a plan: it replaces the plan and consecutive goes off.
    void applyCustomShelfPlan(QList<ShelfAllocationEntry> entries);
    void setShelfPlan(std::optional<QList<ShelfAllocationEntry>> plan);
    // The one-off discount; 0 clears it. Then normalise and reset the supplement.
    void setOnceDiscount(double amount, QString remark);
    // The campaign list, then the method and the supplement follow the new payable amount.
    void setCampaignOptions(std::vector<CampaignEligibility> options);
    // The campaign list alone (the list watched by the page changed or its key did).
    void storeCampaignOptions(std::vector<CampaignEligibility> options);
    // The key of the campaign list the page watches: the order and whether the code passed.
    QString paymentCampaignKey() const { return campaignEligibilityKey(m_inputs.orderId, promoValid); }
    // Promo code state; the requests that change it are PaymentPromotions'.
    void onPromoCodeChanged();
    void clearPromoState();
    void applyPromoCheckAnswer(const QString &code, const Json &answer);
    void applyPromoCheckFailure(const QString &message);
    void applyCouponOptions(std::vector<Json> options, const QString &bestCode);
    void cancelReserveTimer();
    void markCheckingOn() { setFlag(checkingPromo, true); }
    void markCheckingOff() { setFlag(checkingPromo, false); }
    void markCouponsLoadingOn() { setFlag(loadingCoupons, true); }
    void markCouponsLoadingOff() { setFlag(loadingCoupons, false); }
    // Split channels; the sections add, remove and retype them and then call notifyChanged.
    void notifyChanged() { emit changed(); }
    // Disposal: the timer stopped, the password and the other fields emptied.
    void dispose();

signals:
    void changed();

private:
    void setFlag(bool &flag, bool on);
    void writeSupplement(double amount);

    OrderPaymentInputs m_inputs;
    std::unique_ptr<TextController> m_supplement;
    std::unique_ptr<TextController> m_password;
    std::unique_ptr<TextController> m_promoCode;
    std::unique_ptr<TextController> m_remark;
    std::optional<QStringList> m_tickedTags;
    bool m_writingSupplement = false;
};

// The text of a reason in a failed check or reservation answer: "reason", "reson", "error" or
// "message", the first present; "优惠码校验失败" otherwise.
QString couponFailureReason(const Json &answer);

// An amount with 2 decimals, halves away from zero (0.125 gives "0.13").
QString moneyTextFixed2(double amount);
