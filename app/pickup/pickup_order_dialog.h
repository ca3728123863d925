#pragma once
// The pickup page of one order, opened by the pickup tab in the overlay's page layer: the garment
// table in which the cashier ticks what the customer takes now, and the action bar with the
// paid-in-full box of a credit order, "收/退款", "全选", the conveyor and "确认取衣". A booked
// pickup prints the pickup ticket and closes the page with true.

#include "pickup/pickup_conveyor_run.h"
#include "pickup/pickup_settlement.h"

#include "core/json.h"

#include <QCoro/QCoroTask>
#include <QPointer>
#include <QWidget>

#include <functional>
#include <memory>
#include <optional>

class Clock;
class CurrentShopProvider;
class ElderModeNotifier;
class PickupNotifier;
class PrintService;
class QLabel;
class QPushButton;
class QScrollArea;
class QVBoxLayout;

// What the pickup screens take from the app.
struct PickupEnv {
    PickupNotifier *pickup = nullptr;
    CurrentShopProvider *shop = nullptr;
    ElderModeNotifier *elderMode = nullptr;
    PrintService *printing = nullptr; // no ticket and no garment codes without it
    std::function<std::optional<ConveyorSettings>()> conveyorSettings; // loadConveyorSettings when empty
    PickupConveyorIo conveyor;
    TemporaryDiscountOpener discount;  // showTemporaryDiscountDialog when empty
    AdjustmentOpener adjustment;       // the collect-or-refund dialog when empty
    Clock *clock = nullptr;            // Clock::current() when null
};

class PickupOrderDialog : public QWidget {
    Q_OBJECT
public:
    PickupOrderDialog(Json order, PickupEnv env, QWidget *parent = nullptr);
    ~PickupOrderDialog() override;

    PickupOrderDialogState &state() { return *m_state; }
    std::shared_ptr<PickupOrderDialogState> sharedState() const { return m_state; }
    bool confirming() const { return m_confirming; }

    // The controls, for tests (null while not shown).
    QPushButton *confirmButton() const { return m_confirm; }
    QPushButton *selectAllButton() const { return m_selectAll; }
    QPushButton *conveyorButton() const { return m_conveyorButton; }
    QPushButton *adjustmentButton() const { return m_adjustmentButton; }
    QPushButton *adjustmentClearButton() const { return m_adjustmentClear; }
    QWidget *paidInFullBox() const { return m_paidBox; }
    QLabel *paidInFullLabel() const { return m_paidLabel; }
    QLabel *pieceCountLabel() const { return m_pieceCount; }
    QWidget *actionBar() const { return m_actions; }
    // The garment rows in table order, each with the property "lineId".
    QList<QWidget *> rows() const;
    QWidget *rowOf(const QString &lineId) const;

    // The confirmation flow of "确认取衣" (also when the button looks disabled it only toasts).
    QCoro::Task<> confirmPickup();

private:
    void render();
    QWidget *buildPickupTable();
    QWidget *buildPickupLineRow(const Json &line, bool oddRow, bool withShelves, QWidget *parent);
    QWidget *buildPickupActions();
    bool largePrint() const;
    int font(double size) const;
    void tapConfirm();
    void tapConveyor();
    void loadPickupConveyorSettings();

    PickupEnv m_env;
    std::shared_ptr<PickupOrderDialogState> m_state;
    bool m_confirming = false;
    QScrollArea *m_scroll = nullptr;
    QVBoxLayout *m_bodyLayout = nullptr;
    QVBoxLayout *m_actionsHolder = nullptr;
    QWidget *m_actions = nullptr;
    QLabel *m_pieceCount = nullptr;
    QPushButton *m_confirm = nullptr;
    QPushButton *m_selectAll = nullptr;
    QPushButton *m_conveyorButton = nullptr;
    QPushButton *m_adjustmentButton = nullptr;
    QPushButton *m_adjustmentClear = nullptr;
    QWidget *m_paidBox = nullptr;
    QLabel *m_paidLabel = nullptr;
};

// The two questions of a confirmation: true only through the right-hand button.
QCoro::Task<bool> confirmNegotiationDialog(QWidget *host, bool largePrint);
QCoro::Task<bool> confirmUnshelvedDialog(QWidget *host, bool largePrint);

// The one opener of the collect-or-refund dialog for pickup.
QCoro::Task<std::optional<OrderAdjustment>> openPickupAdjustment(QWidget *host, Json order,
                                                                 std::optional<OrderAdjustment> initial);

// Opens the page for the order over the context's window and waits for it: true after a
// booked pickup.
QCoro::Task<bool> openPickupOrderDialog(QWidget *context, Json order, PickupEnv env);
