#pragma once
// The add-garments page's top bar (back, the title "收衣", the stash slot chips, the reload of
// the product list) and bottom bar (the cart's summary, "清空", "暂存", "取消并返回" and
// "完成"). Views only: the page hands them its stash and lines, each control calls a page action.

#include "intake/cart_line.h"
#include "intake/stash_slots.h"

#include <QCoro/QCoroTask>
#include <QWidget>

#include <functional>

class QHBoxLayout;
class QLabel;
class QPushButton;
class QToolButton;

struct AddGarmentsTopBarActions {
    std::function<void()> refresh;
    std::function<void()> back;
    std::function<void(int)> switchStash;
    std::function<void(int)> deleteStash;
};

class AddGarmentsTopBar : public QWidget {
    Q_OBJECT
public:
    AddGarmentsTopBar(AddGarmentsTopBarActions actions, bool largePrint, QWidget *parent = nullptr);

    void setSlots(const StashSlots &stash);

    // For tests: the chips' labels, a chip and its close button by slot index.
    QStringList chipLabels() const;
    QPushButton *chip(int index) const;
    QToolButton *chipClose(int index) const;
    QToolButton *backButton() const { return m_back; }
    QToolButton *refreshButton() const { return m_refresh; }

private:
    AddGarmentsTopBarActions m_actions;
    const bool m_largePrint;
    QToolButton *m_back = nullptr;
    QToolButton *m_refresh = nullptr;
    QHBoxLayout *m_chips = nullptr;
    QList<QWidget *> m_chipWidgets;
    StashSlots m_slots;
};

// What the bottom bar sums up of the existing and the added lines.
struct CartSummary {
    long long pieces = 0;       // "quantity", 1 when missing
    double amount = 0;          // "actualAmount", 0 when missing
    int lines = 0;
    long long addedPieces = 0;
    int addedLines = 0;
};
CartSummary cartSummary(const CartLines &existing, const CartLines &added);

struct AddGarmentsBottomBarActions {
    std::function<void()> stash;
    std::function<void()> clear;
    std::function<void()> cancel; // closePage without a result
    std::function<void()> finish;
};

class AddGarmentsBottomBar : public QWidget {
    Q_OBJECT
public:
    AddGarmentsBottomBar(AddGarmentsBottomBarActions actions, bool largePrint, QWidget *parent = nullptr);

    void setLines(const CartLines &existing, const CartLines &added);
    // "取消并返回": leaves at once without added lines, else asks first.
    QCoro::Task<> cancel();

    QString summaryText() const;
    QPushButton *clearButton() const { return m_clear; }
    QPushButton *stashButton() const { return m_stash; }
    QPushButton *cancelButton() const { return m_cancel; }
    QPushButton *finishButton() const { return m_finish; }

private:
    AddGarmentsBottomBarActions m_actions;
    const bool m_largePrint;
    CartSummary m_summary;
    QLabel *m_text = nullptr;
    QPushButton *m_clear = nullptr;
    QPushButton *m_stash = nullptr;
    QPushButton *m_cancel = nullptr;
    QPushButton *m_finish = nullptr;
};
