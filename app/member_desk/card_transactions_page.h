#pragma once
// "会员卡交易流水": one card's transactions, page by page, with the balances after each. The rows
// are painted by a delegate over a list model, so appending a page to a long list only lays out
// what is visible. The undo and reprint of a row come through MemberCardDialogs and are hidden
// without it.

#include "core/display_flags.h"
#include "members/card_flows.h"
#include "members/member_card.h"

#include <QAbstractListModel>
#include <QCoro/QCoroTask>
#include <QPointer>
#include <QStyledItemDelegate>
#include <QWidget>

#include <functional>
#include <vector>

class MemberCardDialogs;
class QLabel;
class QListView;
class QPushButton;
class QStackedWidget;

class CardFlowListModel : public QAbstractListModel {
    Q_OBJECT
public:
    using QAbstractListModel::QAbstractListModel;
    // Appends when `flows` extends the rows held, else resets; a progress row follows while
    // `hasMore`.
    void show(const QList<CardFlow> &flows, bool hasMore);
    int rowCount(const QModelIndex &parent = {}) const override;
    QVariant data(const QModelIndex &index, int role) const override;
    const CardFlow *flowAt(int row) const;
    bool isProgressRow(int row) const { return m_hasMore && row == m_flows.size(); }

private:
    QList<CardFlow> m_flows;
    bool m_hasMore = false;
};

// The texts of one row's amount column: the recharge change and the bonus change, or "0.00".
struct FlowAmountLine {
    QString text;
    bool increase = false;
    bool bonus = false;
};
QList<FlowAmountLine> flowAmountLines(const CardFlow &flow);

class CardFlowDelegate : public QStyledItemDelegate {
    Q_OBJECT
public:
    CardFlowDelegate(const CardFlowListModel *model, bool actions, double scale, QObject *parent = nullptr);
    void setScale(double scale) { m_scale = scale; }
    void paint(QPainter *painter, const QStyleOptionViewItem &option, const QModelIndex &index) const override;
    QSize sizeHint(const QStyleOptionViewItem &option, const QModelIndex &index) const override;
    // Where a row's undo (0) and reprint (1) buttons are painted; empty when the row has none.
    QRect actionRect(const QRect &row, const CardFlow &flow, int which) const;

signals:
    void undoClicked(int row);
    void reprintClicked(int row);

protected:
    bool editorEvent(QEvent *event, QAbstractItemModel *model, const QStyleOptionViewItem &option,
                     const QModelIndex &index) override;

private:
    QRect column(const QRect &row, int which) const;
    const CardFlowListModel *m_model;
    bool m_actions;
    double m_scale;
};

class CardTransactionsPage : public QWidget {
    Q_OBJECT
public:
    // `elderMode` (none: never large) is followed while the page is open.
    CardTransactionsPage(MemberCard card, CardFlowsNotifier *flows, MemberCardDialogs *dialogs, ElderModeNotifier *elderMode,
                         QWidget *parent = nullptr);
    // Opens the page as a dialog over `host` and waits until it closes.
    static QCoro::Task<> open(QWidget *host, MemberCard card, CardFlowsNotifier *flows, MemberCardDialogs *dialogs,
                              ElderModeNotifier *elderMode);

    void refresh();
    void loadMoreWhenAtEnd();

    QListView *table() const { return m_table; }
    CardFlowListModel *model() const { return m_model; }
    CardFlowDelegate *delegate() const { return m_delegate; }
    QLabel *footerCount() const { return m_footerCount; }
    QLabel *footerMore() const { return m_footerMore; }
    QLabel *errorText() const { return m_errorText; }
    QPushButton *reloadButton() const { return m_reload; }
    QPushButton *refreshButton() const { return m_refresh; }
    QStackedWidget *body() const { return m_body; }

protected:
    void showEvent(QShowEvent *event) override;

private:
    void render();
    bool largePrint() const;
    void applySizes();

    MemberCard m_card;
    QPointer<CardFlowsNotifier> m_flows;
    MemberCardDialogs *m_dialogs;
    QPointer<ElderModeNotifier> m_elderMode;
    std::vector<std::function<void(double scale)>> m_sizes;
    bool m_started = false;
    CardFlowListModel *m_model = nullptr;
    CardFlowDelegate *m_delegate = nullptr;
    QListView *m_table = nullptr;
    QStackedWidget *m_body = nullptr;
    QLabel *m_errorText = nullptr;
    QLabel *m_footerCount = nullptr;
    QLabel *m_footerMore = nullptr;
    QPushButton *m_reload = nullptr;
    QPushButton *m_refresh = nullptr;
};
