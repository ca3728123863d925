#pragma once
// The small modal dialogs of the order actions: the refund method, the last question before a
// cancellation, the credit settlement with its one-off discount, the remark, the photo delete, the
// restore to the stash and the tag editor. Each only shows the order's data and answers the
// cashier's choice; closed any other way than by its buttons it answers none.

#include "intake/order.h"
#include "orders_tab/order_actions_api.h" // CreditSettlement
#include "payment/order_status_options.h"

#include <QCoro/QCoroTask>
#include <QString>
#include <QStringList>
#include <QWidget>

#include <any>
#include <optional>

class QBoxLayout;
class QLabel;
class QPushButton;
class QVBoxLayout;

// The white card all of them are drawn on; its buttons close it with their value.
class OrderDialogCard : public QWidget {
    Q_OBJECT
public:
    OrderDialogCard(const QString &objectName, bool large, int width, QWidget *parent = nullptr);
    QLabel *addTitle(const QString &text, const QString &icon = {}, const QString &iconColor = {});
    QLabel *addText(const QString &name, const QString &text, const QString &style = {},
                    Qt::Alignment align = Qt::AlignLeft);
    // A button that closes the dialog with `value` (an empty value: no answer).
    QPushButton *addButton(const QString &name, const QString &text, const QString &style, std::any value,
                           QBoxLayout *row = nullptr);
    QVBoxLayout *column() const { return m_column; }
    int font(double size) const;
    void close(std::any value);

private:
    bool m_large;
    QVBoxLayout *m_column;
};

// "card", "cash" or none.
QCoro::Task<std::optional<QString>> askRefundMethod(QWidget *host, Order order, bool large);
// True after "确认取消".
QCoro::Task<bool> confirmCancelOrder(QWidget *host, Order order, bool large);
QCoro::Task<std::optional<CreditSettlement>> showCreditSettleDialog(QWidget *host, QString orderNumber, double creditAmount,
                                                                    double payableAmount, bool allowOnceDiscount,
                                                                    bool large);
// The trimmed text after "保存" (empty clears the remark), none after "取消".
QCoro::Task<std::optional<QString>> showOrderRemarkDialog(QWidget *host, QString remark);
// True only after "删除".
QCoro::Task<bool> confirmImageDelete(QWidget *host);
// True only after "确认恢复".
QCoro::Task<bool> confirmRestoreToStash(QWidget *host, QString orderNumber, int lineCount);

struct TagEditorAnswer {
    QStringList tags;
    QString deliveryNote; // empty unless "已配送" is chosen
};
// The tag editor over the offered options; an answer only after "保存".
QCoro::Task<std::optional<TagEditorAnswer>> showTagEditorDialog(QWidget *host, Order order,
                                                               QList<OrderTagOption> offered, bool large);
