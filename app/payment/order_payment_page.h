#pragma once
// The page "订单支付" of one order, pushed over the whole window by its opener: the sync screen
// while the detail loads, then the sections top to bottom (summary, balance notice and the two
// panels scrolling together; tags, payment methods and the split panel fixed below), the title
// bar and the bottom bar. The sections are widgets of their own over the page's state, each put
// into its slot. The page gives no result; a payment reaches the opener through onPaid.

#include "payment/order_payment_state.h"

#include <QCoro/QCoroTask>
#include <QPointer>
#include <QWidget>

#include <functional>

class ApiClient;
class CampaignEligibilityProvider;
class CurrentShopProvider;
class Messenger;
class PrintService;
class QBoxLayout;
class QHBoxLayout;
class QLabel;
class QPushButton;
class QStackedWidget;
class QToolButton;
class QVBoxLayout;
class PosCheckBox;
class ShelfService;
class OrderStatusOptionsProvider;

// What the page uses of the rest of the application.
struct OrderPaymentEnv {
    ApiClient *api = nullptr;               // required for every request
    CurrentShopProvider *shop = nullptr;    // the shop's own payment types
    PrintService *printing = nullptr;       // receipt, wash tags, the drawer's printer
    ShelfService *shelves = nullptr;        // the custom shelf dialog
    Messenger *messenger = nullptr;         // the host's printer channel (the cash drawer)
    // Switches the home screen to the tab of the route key ("orders"); unset: nothing happens.
    std::function<void(const QString &routeKey)> showHomeTab;
    // The app-wide order tag options; none: the page loads its own.
    OrderStatusOptionsProvider *statusOptions = nullptr;
    // The 1 s ticks of the promo-code reservation countdown; unset: Qt timers.
    PaymentTickerFactory reserveTicker;
    // The campaigns offered for the order; none: the page offers no campaign.
    CampaignEligibilityProvider *campaigns = nullptr;
};

// Where the sections go.
enum class PaymentSlot {
    summary,        // the summary block (order number, amount, card row, supplement)
    balanceNotice,  // below the summary, shown by its section when the discount does not apply
    details,        // left column: the order detail panel
    promotions,     // right column: promo code, coupons, campaigns, remark
    tags,           // "订单标签"
    methods,        // "选择支付方式" with the password field
    split,          // "分开付" (the page shows the slot only when the shop has its own types)
    titleActions,   // title bar, right: the one-off discount button before the shelf button
};

class OrderPaymentDialog : public QWidget {
    Q_OBJECT
public:
    OrderPaymentDialog(OrderPaymentInputs inputs, OrderPaymentEnv env, QWidget *parent = nullptr);
    ~OrderPaymentDialog() override;

    OrderPaymentDialogState &state() { return *m_state; }
    const OrderPaymentEnv &env() const { return m_env; }
    const OrderPaymentInputs &inputs() const { return m_state->inputs(); }

    // The layout of a slot; a section widget is added to it (the page keeps the order).
    QBoxLayout *slotLayout(PaymentSlot slot) const;
    void addSection(PaymentSlot slot, QWidget *section);

    // Starts the page: the state's start, then the detail and the preview requests.
    void start();
    QCoro::Task<> loadOrderDetail();
    QCoro::Task<> loadPayPreview();
    // The confirm button's handler (see payment_submission.h).
    QCoro::Task<> submitPayment();
    // Closes the page (no result); the opener's wait ends.
    void closePage();
    bool isClosed() const { return m_closed; }
    QCoro::Task<> closedTask();

    QPushButton *confirmButton() const { return m_confirm; }
    QPushButton *cancelButton() const { return m_cancel; }
    QToolButton *closeButton() const { return m_close; }
    QPushButton *shelfButton() const { return m_shelfButton; }
    bool isSyncScreenShown() const;

    // The shelf button's handler; the sections put the custom shelf dialog behind it.
    std::function<QCoro::Task<>()> openShelfAllocation;
    // The reminder that the supplement was received (true: confirmed); unset, a plain confirm
    // dialog with the same texts asks.
    std::function<QCoro::Task<bool>(double amount)> confirmSupplementCollected;
    // Reserves the typed promo code before paying (set by the promotions); unset, a typed code fails.
    std::function<QCoro::Task<bool>(bool silent)> reservePromoCode;
    // The promotions' part of the start: `startPromotions` as the page starts, `afterDetailLoaded`
    // once the detail request has ended (either way) while the page is shown.
    std::function<void()> startPromotions;
    std::function<void()> afterDetailLoaded;

signals:
    void closed();

private:
    void buildLayout();
    QWidget *buildTitleBar();
    QWidget *buildBottomBar();
    QWidget *buildSyncScreen();
    void refresh();

    std::unique_ptr<OrderPaymentDialogState> m_state;
    OrderPaymentEnv m_env;
    bool m_closed = false;
    bool m_started = false;
    bool m_submitting = false;
    QStackedWidget *m_stack = nullptr;
    QVBoxLayout *m_summarySlot = nullptr;
    QVBoxLayout *m_noticeSlot = nullptr;
    QVBoxLayout *m_detailsSlot = nullptr;
    QVBoxLayout *m_promotionsSlot = nullptr;
    QVBoxLayout *m_tagsSlot = nullptr;
    QVBoxLayout *m_methodsSlot = nullptr;
    QWidget *m_splitHolder = nullptr;
    QVBoxLayout *m_splitSlot = nullptr;
    QHBoxLayout *m_titleActions = nullptr;
    QWidget *m_titleActionsHolder = nullptr;
    QLabel *m_title = nullptr;
    QToolButton *m_close = nullptr;
    QPushButton *m_shelfButton = nullptr;
    QPushButton *m_cancel = nullptr;
    QPushButton *m_confirm = nullptr;
    PosCheckBox *m_receipt = nullptr;
    PosCheckBox *m_washTags = nullptr;
    PosCheckBox *m_consecutive = nullptr;
    QToolButton *m_info = nullptr;
};

// Pushes the page over the whole window of `host` and completes when it has closed.
QCoro::Task<> openOrderPaymentPage(QWidget *host, OrderPaymentEnv env, OrderPaymentInputs inputs);
