#pragma once
// The "临时折扣" dialog over a TemporaryDiscountState: the mode buttons, the amount or rate field
// with its preview, the remark, and "取消" / "取消折扣" / "确认". It closes with a
// TemporaryDiscountResult or, on "取消", with nothing.

#include "payment/temporary_discount.h"

#include <QCoro/QCoroTask>
#include <QWidget>

#include <memory>
#include <optional>

class QLabel;
class QPushButton;
class PosTextField;

class TemporaryDiscountDialog : public QWidget {
    Q_OBJECT
public:
    TemporaryDiscountDialog(std::shared_ptr<TemporaryDiscountState> state, bool largeLayout, QWidget *parent = nullptr);

    TemporaryDiscountState &state() { return *m_state; }

private:
    void refresh();
    void confirm();
    void close(std::optional<TemporaryDiscountResult> result);
    int font(double size) const;

    std::shared_ptr<TemporaryDiscountState> m_state;
    bool m_large;
    QPushButton *m_fixedButton = nullptr;
    QPushButton *m_percentButton = nullptr;
    QWidget *m_fixedRow = nullptr;
    QWidget *m_percentRow = nullptr;
    PosTextField *m_amountField = nullptr;
    PosTextField *m_percentField = nullptr;
    QLabel *m_preview = nullptr;
};

// Opens the dialog over the window of `host` for `payable` (the amount before the discount in
// force, `initialAmount`) and waits for its answer; none when it was closed without one.
QCoro::Task<std::optional<TemporaryDiscountResult>> showTemporaryDiscountDialog(QWidget *host, double initialAmount,
                                                                                bool largeLayout, double payable);
