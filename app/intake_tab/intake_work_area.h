#pragma once
// The lower part of the intake tab: "添加衣物", "团单收衣" for an organisation's card, the
// table of cart lines and the totals band. A view only: the tab sets its inputs after every
// change and every control calls back into the tab.

#include "intake/cart_line.h"

#include <QWidget>

#include <functional>

class OrderLineTable;
class OrderTotalsPanel;
class QPushButton;
class QSpacerItem;
class QVBoxLayout;

struct IntakeWorkAreaInputs {
    Json card; // null: none
    CartLines lines;
    bool submitting = false;
    bool submitBlocked = false; // a card search runs: the cart may not match the card yet
    std::function<void(int)> onDeleteLine;
    std::function<void(bool)> onSubmit;
    std::function<void()> onEditLines;
    std::function<void()> onGroupIntake; // empty: no group-order button
    bool largePrint = false;
    bool discountVoid = false;
};

class IntakeWorkArea : public QWidget {
    Q_OBJECT
public:
    explicit IntakeWorkArea(QWidget *parent = nullptr);

    void setInputs(IntakeWorkAreaInputs inputs);

    QPushButton *addButton() const { return m_add; }
    QPushButton *groupButton() const { return m_group; }
    OrderLineTable *table() const { return m_table; }
    OrderTotalsPanel *totals() const { return m_totals; }

private:
    void styleButtons();
    OrderLineTable *makeTable(bool large);

    IntakeWorkAreaInputs m_inputs;
    bool m_builtLarge = false;
    QVBoxLayout *m_layout = nullptr;
    QSpacerItem *m_addGap = nullptr;
    QSpacerItem *m_groupGap = nullptr;
    QSpacerItem *m_tableGap = nullptr;
    QPushButton *m_add = nullptr;
    QPushButton *m_group = nullptr;
    OrderLineTable *m_table = nullptr;
    OrderTotalsPanel *m_totals = nullptr;
};
