#pragma once
// The start of the dialog "收/退款", which collects an extra amount for an order or refunds part
// of it: its answer `OrderAdjustment`, and the dialog state it starts from (the selected tab,
// the amount and remark fields, the payment method and the error text under the form).

#include <QObject>
#include <QString>

#include <memory>
#include <optional>

class TextController;

inline constexpr const char *kAdjustmentCollect = "collect";
inline constexpr const char *kAdjustmentRefund = "refund";

// The dialog's answer, and what it is reopened with to edit an earlier answer.
struct OrderAdjustment {
    QString type;                       // "collect" (收款) or "refund" (退款)
    double amount = 0;                  // in yuan, as typed; above 0
    std::optional<QString> paymentType; // the chosen payment method of a collection
    std::optional<QString> remark;      // without surrounding blanks; none when nothing is left
    bool operator==(const OrderAdjustment &) const = default;
};

class CollectRefundDialogState : public QObject {
    Q_OBJECT
public:
    static constexpr int kCollectTab = 0; // "收款"
    static constexpr int kRefundTab = 1;  // "退款"
    static constexpr int kTabCount = 2;

    explicit CollectRefundDialogState(QObject *parent = nullptr);
    ~CollectRefundDialogState() override;

    int modeIndex() const { return m_modeIndex; }
    bool isRefund() const { return m_modeIndex == kRefundTab; }
    TextController *adjustmentAmountField() const { return m_amount.get(); }
    TextController *adjustmentRemarkField() const { return m_remark.get(); }
    std::optional<QString> adjustmentPaymentType;
    std::optional<QString> adjustmentError;

    // Prepares the dialog: the refund tab for an earlier refund, else the collect tab; an earlier
    // answer fills the amount, the method and the remark.
    void initCollectRefundDialog(const std::optional<OrderAdjustment> &initial);
    // The tabs' listener: any change of the selected tab clears the error text.
    void onAdjustmentModeChanged(int index);
    void clearAmountError();
    void setAdjustmentError(const QString &message);

signals:
    void changed();

private:
    int m_modeIndex = kCollectTab;
    std::unique_ptr<TextController> m_amount;
    std::unique_ptr<TextController> m_remark;
};

// A whole amount without decimals ("50"), any other in its shortest exact form ("12.5", "0.1").
QString formatAdjustmentAmount(double amount);
