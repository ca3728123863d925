#pragma once
// "团单收衣": for an organisation's card, the cashier picks from the organisation's fixed-price
// garments; every line is priced at the organisation's price as "团单价". On the left the garments
// with a search field, on the right the selection with quantities and subtotals, at the bottom
// the totals, "取消" and "加入清单". It talks to no server and only builds cart lines.

#include "add_garments/group_order_rules.h"

#include <QCoro/QCoroTask>
#include <QSet>
#include <QWidget>

#include <optional>

class PosTextField;
class QLabel;
class QPushButton;
class QVBoxLayout;
class TextController;

class GroupOrderIntakePage : public QWidget {
    Q_OBJECT
public:
    // context: the organisation context map; garments: its "products" list; idsInCart: the ids
    // of the lines already in the intake's cart.
    GroupOrderIntakePage(Json context, Json garments, QSet<QString> idsInCart, bool largePrint,
                         QWidget *parent = nullptr);

    // Shows the page over the window of `host`: the lines after "加入清单", none after "取消"
    // or the back arrow.
    static QCoro::Task<std::optional<CartLines>> open(QWidget *host, Json context, Json garments,
                                                      QSet<QString> idsInCart, bool largePrint);
    QCoro::Task<std::optional<CartLines>> result();
    bool isClosed() const { return m_closed; }

    // Actions.
    void setSearchText(const QString &text);
    void tapGarment(int position); // position in the filtered list
    void plus(int entry);
    void minus(int entry);
    void removeEntry(int entry);
    void confirm();
    void close(std::optional<CartLines> lines);

    // What the page shows, for tests.
    const GroupSelection &selection() const { return m_selection; }
    const std::vector<int> &shownGarments() const { return m_filtered; }
    QString leftHeading() const;
    QString rightHeading() const;
    QString leftEmptyText() const;  // empty when garments are shown
    QString rightEmptyText() const; // empty when entries are shown
    QString totalText() const;      // "合计（3 件）" and the amount on the next line
    QString garmentStatus(int position) const;
    QWidget *garmentRow(int position) const;
    QPushButton *entryButton(int entry, const QString &which) const; // "minus", "plus", "remove"
    QString entrySubtotal(int entry) const;
    PosTextField *searchField() const { return m_search; }
    QPushButton *confirmButton() const { return m_confirm; }
    QPushButton *cancelButton() const { return m_cancel; }

signals:
    void closed();

protected:
    bool eventFilter(QObject *watched, QEvent *event) override;

private:
    void refresh();
    void rebuildLeft();
    void rebuildRight();

    const Json m_context;
    const std::vector<OrgGarmentView> m_garments;
    const QSet<QString> m_idsInCart;
    const bool m_largePrint;
    TextController *m_searchText;
    GroupSelection m_selection;
    std::vector<int> m_filtered;
    bool m_closed = false;
    std::optional<CartLines> m_result;

    PosTextField *m_search = nullptr;
    QLabel *m_leftHeading = nullptr;
    QLabel *m_rightHeading = nullptr;
    QLabel *m_leftEmpty = nullptr;
    QLabel *m_rightEmpty = nullptr;
    QVBoxLayout *m_leftRows = nullptr;
    QVBoxLayout *m_rightRows = nullptr;
    QList<QWidget *> m_garmentRows;
    QList<QWidget *> m_garmentWraps;
    QList<QWidget *> m_entryRows;
    QLabel *m_totalQuantity = nullptr;
    QLabel *m_totalAmount = nullptr;
    QPushButton *m_cancel = nullptr;
    QPushButton *m_confirm = nullptr;
};
