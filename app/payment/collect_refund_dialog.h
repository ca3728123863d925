#pragma once
// The dialog "收/退款" over a CollectRefundDialogState: the tabs "收款" and "退款", the amount, the
// payment method of a collection (or the open-credit notice), the refund limit and the remark.
// It sends nothing: it closes with an OrderAdjustment, or with none from its close button. The
// orders tab posts the answer at once; the pickup screens keep it and reopen the dialog with it.

#include "core/json.h"
#include "payment/collect_refund_rules.h"
#include "payment/collect_refund_state.h"

#include <QCoro/QCoroTask>
#include <QWidget>

#include <memory>
#include <optional>
#include <vector>

class QLabel;
class QPushButton;
class QTabBar;

class CollectRefundDialog : public QWidget {
    Q_OBJECT
public:
    CollectRefundDialog(Json order, std::shared_ptr<CollectRefundDialogState> state, QWidget *parent = nullptr);

    CollectRefundDialogState &state() { return *m_state; }

private:
    void refresh();
    void confirm();
    void close(std::optional<OrderAdjustment> result);

    Json m_order;
    std::shared_ptr<CollectRefundDialogState> m_state;
    QTabBar *m_tabs = nullptr;
    QWidget *m_collectPart = nullptr;
    QWidget *m_refundPart = nullptr;
    std::vector<QPushButton *> m_methods;
    QLabel *m_error = nullptr;
    QPushButton *m_confirm = nullptr;
};

// Opens the dialog centred over the window of `host` for the order's JSON map, starting from
// `initial` when given, and waits for its answer; none when it was closed without one.
QCoro::Task<std::optional<OrderAdjustment>> showCollectRefundDialog(QWidget *host, Json order,
                                                                    std::optional<OrderAdjustment> initial = std::nullopt);
