#pragma once
// The split payment panel "分开付": up to five channels that share what the card balance leaves
// to pay, each a method (the shop's own types first) and an amount; a summary line of how much
// is assigned. The channel rules are the free functions below, over the page state.

#include <QPointer>
#include <QStringList>
#include <QWidget>

class OrderPaymentDialogState;
class QLabel;
class QPushButton;
class QVBoxLayout;

inline constexpr int kMaxSplitChannels = 5;

// The shop's own types in their order, then the built-in methods but "余额支付".
QStringList splitPaymentMethods(const OrderPaymentDialogState &state);
// Adds a channel with the first method no channel uses yet (else the first one), prefilled with
// what is still unassigned when that is above a cent. Nothing at five channels.
void addSplitChannel(OrderPaymentDialogState &state);
void removeSplitChannel(OrderPaymentDialogState &state, int index);
void setSplitChannelType(OrderPaymentDialogState &state, int index, const QString &paymentType);
// The leading part of `text` that reads as an amount: digits, one point, two decimals.
QString filterSplitAmountText(const QString &text);

struct SplitSummary {
    QString text;  // "已分配 ¥x / 应付 ¥y（status）"
    bool complete; // assigned within a cent of the target
};
SplitSummary splitSummary(const OrderPaymentDialogState &state);

class SplitPaymentPanel : public QWidget {
    Q_OBJECT
public:
    explicit SplitPaymentPanel(OrderPaymentDialogState *state, QWidget *parent = nullptr);

private:
    void refresh();
    void rebuildRows();
    void refreshSummary();
    int font(double size) const;

    QPointer<OrderPaymentDialogState> m_state;
    bool m_large = false;
    QLabel *m_creditNote = nullptr;
    QWidget *m_body = nullptr;
    QPushButton *m_add = nullptr;
    QVBoxLayout *m_rows = nullptr;
    QLabel *m_summary = nullptr;
    QString m_rowsKey; // the channels as last built
};
