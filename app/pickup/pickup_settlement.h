#pragma once
// Settlement at pickup: the dialog "选择结算支付方式" in which the cashier picks how a credit
// order's customer pays what is owed (after a one-off discount where the shop allows one), the
// paid-in-full box that opens it or forgets it, and "收/退款" of the pickup page. Nothing here
// calls the server: the choice travels with the pickup confirmation.

#include "pickup/pickup_dialog_state.h"

#include "payment/temporary_discount.h"

#include <QCoro/QCoroTask>
#include <QPointer>
#include <QString>
#include <QWidget>

#include <functional>
#include <memory>
#include <optional>

class QLabel;
class QPushButton;
class QVBoxLayout;

struct PickupSettlementInput {
    QString orderNumber;
    double payable = 0;
    bool allowDiscount = false;
    double credit = 0;
    double adjustment = 0; // signed
    bool largePrint = false;
};

using TemporaryDiscountOpener =
    std::function<QCoro::Task<std::optional<TemporaryDiscountResult>>(QWidget *host, double current, bool large, double payable)>;
using AdjustmentOpener = std::function<QCoro::Task<std::optional<OrderAdjustment>>(
    QWidget *host, Json order, std::optional<OrderAdjustment> initial)>;

// "订单 … 挂账 … 元" with the collection or refund and the payable, or the plain prompt.
QString settlementSummaryText(const PickupSettlementInput &input);
// Amounts in the dialog: two decimals, no prefix, no grouping.
QString settlementAmountText(double amount);

class PickupSettlementDialog : public QWidget {
    Q_OBJECT
public:
    PickupSettlementDialog(PickupSettlementInput input, TemporaryDiscountOpener discount, QWidget *parent = nullptr);

    double discountAmount() const { return m_discount; }
    QString discountRemark() const { return m_remark; }
    QLabel *summaryLabel() const { return m_summary; }
    QLabel *amountLabel() const { return m_amount; }
    QLabel *discountLine() const { return m_discountLine; } // null while no discount is taken
    QPushButton *discountButton() const { return m_discountButton; } // null without the shop's flag
    QPushButton *methodButton(const QString &label) const;
    QPushButton *cancelButton() const { return m_cancel; }

private:
    void render();
    QCoro::Task<> editDiscount();
    void choose(const QString &method);

    PickupSettlementInput m_input;
    TemporaryDiscountOpener m_openDiscount;
    double m_discount = 0;
    QString m_remark;
    QVBoxLayout *m_discountArea = nullptr;
    QLabel *m_summary = nullptr;
    QLabel *m_amount = nullptr;
    QLabel *m_discountLine = nullptr;
    QPushButton *m_discountButton = nullptr;
    QPushButton *m_cancel = nullptr;
};

QCoro::Task<std::optional<PickupSettlement>> showPickupSettlementDialog(QWidget *host, PickupSettlementInput input,
                                                                        TemporaryDiscountOpener discount = {});

struct PickupSettlementEnv {
    bool allowOnceDiscount = false; // the current shop's "allow_once_discount"
    bool largePrint = false;        // read once, as the dialog opens
    TemporaryDiscountOpener discount;
};

// The paid-in-full box: a settled box is cleared at once; otherwise the dialog opens and a
// chosen method settles it.
QCoro::Task<> settleAtPickup(std::shared_ptr<PickupOrderDialogState> state, QPointer<QWidget> host, PickupSettlementEnv env);
// "收/退款": the collect-or-refund dialog for a copy of the order; its answer becomes the adjustment.
QCoro::Task<> editPickupAdjustment(std::shared_ptr<PickupOrderDialogState> state, QPointer<QWidget> host,
                                   AdjustmentOpener open);
