#pragma once
// The page "换卡支付", pushed over the whole window for one order: it loads the client's other
// cards with the order's facts, shows the server's preview for the chosen card beside the
// original order, takes the three decisions (original order, refund, shelves) and submits the
// change. It gives no result; its opener's wait ends when it closes.

#include "payment/change_card_payment_state.h"

#include <QCoro/QCoroTask>
#include <QWidget>

#include <functional>
#include <memory>
#include <optional>

class ApiClient;
class ProgressRing;
class QComboBox;
class QLabel;
class QPushButton;
class QStackedWidget;
class QToolButton;
class QVBoxLayout;
class ChangeCardOptionTile;

// What the page uses of the rest of the application.
struct ChangeCardPaymentEnv {
    ApiClient *api = nullptr; // required for every request
};

class ChangeCardPaymentDialog : public QWidget {
    Q_OBJECT
public:
    ChangeCardPaymentDialog(ChangeCardPaymentEnv env, QString orderId, QWidget *parent = nullptr);
    ~ChangeCardPaymentDialog() override;

    ChangeCardPaymentDialogState &state() { return *m_state; }
    const QString &orderId() const { return m_orderId; }

    // Runs getTransferCards once (later calls do nothing).
    void initChangeCardPayment();
    QCoro::Task<> getTransferCards();
    // The drop-down's choice; none is ignored.
    QCoro::Task<> onNewCardSelected(std::optional<QString> cardId);
    QCoro::Task<> previewTransfer();
    // "确认换卡支付".
    QCoro::Task<> transferOrder();

    void closePage();
    bool isClosed() const { return m_closed; }
    QCoro::Task<> closedTask();

    // Asks the cashier to confirm that the cash was handed back, with the amount as text: true
    // for "已退款，继续", false for "取消", none when dismissed. Unset, the modal dialog of
    // confirmCashRefundDialog asks.
    std::function<QCoro::Task<std::optional<bool>>(QString amount)> confirmCashRefund;

    QComboBox *cardCombo() const { return m_cards; }
    QPushButton *confirmButton() const { return m_confirm; }
    QPushButton *cancelButton() const { return m_cancel; }
    QToolButton *closeButton() const { return m_close; }

signals:
    void closed();

private:
    QWidget *buildTitleBar();
    QWidget *buildErrorView();
    QWidget *buildForm();
    QWidget *buildBottomBar();
    void refresh();
    void refreshCards();
    void refreshBoxes();
    bool shown() const { return !m_closed; }

    std::unique_ptr<ChangeCardPaymentDialogState> m_state;
    ChangeCardPaymentEnv m_env;
    QString m_orderId;
    bool m_started = false;
    bool m_closed = false;
    QString m_shownCardsKey;

    QToolButton *m_close = nullptr;
    QStackedWidget *m_stack = nullptr;
    QLabel *m_errorText = nullptr;
    QComboBox *m_cards = nullptr;
    QLabel *m_noCards = nullptr;
    QWidget *m_clientRow = nullptr;
    QLabel *m_clientText = nullptr;
    QWidget *m_originalBox = nullptr;
    QLabel *m_originalHeading = nullptr;
    QLabel *m_originalCard = nullptr;
    QLabel *m_originalDiscount = nullptr;
    QLabel *m_originalAmount = nullptr;
    QWidget *m_previewBusy = nullptr;
    QWidget *m_newInfo = nullptr;
    QLabel *m_newCard = nullptr;
    QLabel *m_newDiscount = nullptr;
    QLabel *m_newAmount = nullptr;
    QLabel *m_diff = nullptr;
    ChangeCardOptionTile *m_cancelOriginal = nullptr;
    ChangeCardOptionTile *m_keepOriginal = nullptr;
    QWidget *m_creditNotice = nullptr;
    QWidget *m_refundSection = nullptr;
    ChangeCardOptionTile *m_refundCard = nullptr;
    ChangeCardOptionTile *m_refundCash = nullptr;
    std::vector<QPushButton *> m_shelfChips;
    QPushButton *m_cancel = nullptr;
    QPushButton *m_confirm = nullptr;
    ProgressRing *m_confirmBusy = nullptr;
};

// The modal confirmation "确认现金提现" over the window of `host`.
QCoro::Task<std::optional<bool>> confirmCashRefundDialog(QWidget *host, QString amount);

// Pushes the page for the order over the whole window of `host` and completes when it has
// closed.
QCoro::Task<> openChangeCardPayment(QWidget *host, ChangeCardPaymentEnv env, QString orderId);
