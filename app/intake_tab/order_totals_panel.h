#pragma once
// The band at the foot of the intake tab: pieces, tag total, discount, count-card uses, what the
// card balance covers and the cash left to pay, with the walk-in switch and "提交订单". Its
// amounts are those the submission posts (orderAmounts), so the band never promises other money
// than the order charges. Its one state is the walk-in switch, which goes back off when the cart
// empties.

#include "intake/cart_line.h"
#include "intake_tab/order_submission_body.h"

#include <QWidget>

#include <functional>

class PosCheckBox;
class QLabel;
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

// The figures of the band: the pieces, and the amounts exactly as the order posts them.
struct OrderTotals {
    long long pieces = 0;
    OrderAmounts amounts;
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
    // The switch and the button; none until inputs with onSubmit came, hidden while they lack it.
    QPushButton *submitButton() const { return m_submit; }
    PosCheckBox *walkInBox() const { return m_walkInBox; }
    QLabel *walkInLabel() const { return m_walkInLabel; }

private:
    void rebuild();
    void buildSubmitControls();
    void updateSubmitControls();

    OrderTotalsInputs m_inputs;
    OrderTotals m_totals;
    bool m_walkIn = false;
    QWidget *m_band = nullptr;
    QWidget *m_content = nullptr; // the figures, drawn anew on every update
    // Kept across updates: a press that lands while the figures are redrawn still counts.
    QPushButton *m_submit = nullptr;
    PosCheckBox *m_walkInBox = nullptr;
    QLabel *m_walkInLabel = nullptr;
    int m_standardBoxSide = 0;
};
