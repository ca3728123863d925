#pragma once
// The band at the foot of the intake tab: pieces, tag total, discount, count-card uses, what the
// card balance covers and the cash left to pay, with the walk-in switch and "提交订单". It
// computes for display only; the order sent is worked out again by the submission. Its one
// state is the walk-in switch, which goes back off when the cart empties.

#include "intake/cart_line.h"

#include <QWidget>

#include <functional>

class PosCheckBox;
class QPushButton;

struct OrderTotalsInputs {
    CartLines lines;                    // the cart as priced for the card
    Json card;                          // the selected card; null: none
    std::function<void(bool)> onSubmit; // takes the walk-in flag; empty: no switch and no button
    bool submitting = false;
    bool submitBlocked = false; // disabled without the busy text (a card search runs)
    bool largePrint = false;
    bool discountVoid = false;
};

// The figures of the band, unrounded.
struct OrderTotals {
    long long pieces = 0;
    double tagTotal = 0;
    double discountTotal = 0;
    long long countUses = 0;
    double cardBalance = 0;
    double payable = 0;
    bool short_ = false; // payable above the card balance
    double cardDeduction = 0;
    double cash = 0;
};
OrderTotals orderTotals(const CartLines &lines, const Json &card);

class OrderTotalsPanel : public QWidget {
    Q_OBJECT
public:
    explicit OrderTotalsPanel(QWidget *parent = nullptr);

    // New inputs from the work area; a cart that became empty turns the walk-in switch off.
    void setInputs(OrderTotalsInputs inputs);

    bool walkIn() const { return m_walkIn; }
    void setWalkIn(bool on);
    const OrderTotals &totals() const { return m_totals; }

    // What the band shows, for tests: (label, value) of each row in order, the cash last.
    QList<std::pair<QString, QString>> shownRows() const;
    QPushButton *submitButton() const { return m_submit; }
    PosCheckBox *walkInBox() const { return m_walkInBox; }
    QWidget *walkInLabel() const { return m_walkInLabel; }

private:
    void rebuild();

    OrderTotalsInputs m_inputs;
    OrderTotals m_totals;
    bool m_walkIn = false;
    QWidget *m_content = nullptr;
    QPushButton *m_submit = nullptr;
    PosCheckBox *m_walkInBox = nullptr;
    QWidget *m_walkInLabel = nullptr;
};
