#pragma once
// "打开钱箱" beside the amount due, which pulses the cash drawer of the receipt printer, and what
// the title bar's shelf button runs: the custom shelf dialog over the order's lines, whose plan
// goes to the page.

#include <QCoro/QCoroTask>
#include <QPointer>
#include <QPushButton>

class Messenger;
class OrderPaymentDialogState;
class PrintService;
class ShelfService;

// Opens the drawer of the current receipt printer through the host's printer channel; toasts
// "钱箱已打开" or "打开钱箱失败：" and why.
QCoro::Task<> openCashDrawerFromPayment(QWidget *host, PrintService *printing, Messenger *messenger);

// "订单暂无明细数据" without order lines; otherwise the shop's shelf rules (none when they cannot
// be read) and the custom shelf dialog, whose plan replaces the page's and unticks "连续上架".
QCoro::Task<> openShelfAllocation(QWidget *host, QPointer<OrderPaymentDialogState> state, ShelfService *shelves);

class CashDrawerButton : public QPushButton {
    Q_OBJECT
public:
    CashDrawerButton(OrderPaymentDialogState *state, PrintService *printing, Messenger *messenger,
                     QWidget *parent = nullptr);

private:
    QPointer<OrderPaymentDialogState> m_state;
    QPointer<PrintService> m_printing;
    Messenger *m_messenger;
};

