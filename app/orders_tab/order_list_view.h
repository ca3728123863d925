#pragma once
// The scrolling column of order cards. Only the cards in or near the viewport exist: a row's
// height is known once its card has been measured at the current width, and a row not measured
// yet counts with the height of the last collapsed card measured. So a page appended below the
// viewport builds and lays out nothing; scrolling builds the cards that come into view and drops
// those a viewport's height out of it. The row at the top of the viewport keeps its place while
// the rows around it are measured, and a card that grows or shrinks (expanding) moves the rows
// below it.

#include "orders_tab/order_list.h"

#include <QAbstractScrollArea>

#include <functional>
#include <vector>

class OrderCard;

class OrderListView : public QAbstractScrollArea {
    Q_OBJECT
public:
    using CardFactory = std::function<OrderCard *(const OrderPtr &order, QWidget *parent)>;
    // `footer` (owned by the view) is the row after the last order while it is shown.
    OrderListView(CardFactory factory, QWidget *footer, QWidget *parent = nullptr);
    ~OrderListView() override;

    // The rows of these orders. An order that is the same object as before keeps its card and
    // its height; the cards of orders no longer listed go.
    void setOrders(const std::vector<OrderPtr> &orders, bool showFooter);
    // Drops every card and height (sizes or contents changed for all); the visible ones are built
    // again at once.
    void rebuildCards();

    int rowCount() const { return int(m_rows.size()); }
    // The cards that exist now, in row order.
    std::vector<OrderCard *> cards() const;
    OrderCard *cardFor(const QString &orderId) const;
    // The order's card changed height while it was not built (expanded or collapsed from outside).
    void forgetHeight(const QString &orderId);
    QWidget *footer() const { return m_footer; }

protected:
    void resizeEvent(QResizeEvent *event) override;
    void scrollContentsBy(int dx, int dy) override;
    bool eventFilter(QObject *watched, QEvent *event) override;

private:
    struct Row {
        OrderPtr order;
        int height = -1; // measured at m_width; -1 until then
        OrderCard *card = nullptr;
    };

    void layoutRows();
    void placeRows(int first, int last, int firstTop);
    void scheduleLayout();
    void ensureCard(Row &row);
    void dropCard(Row &row);
    int measure(OrderCard *card) const;
    int heightOf(const Row &row) const { return row.height >= 0 ? row.height : m_typical; }
    int contentWidth() const;

    CardFactory m_factory;
    QWidget *m_footer = nullptr;
    bool m_footerShown = false;
    std::vector<Row> m_rows;
    int m_width = -1;
    int m_typical;
    bool m_inLayout = false;
    bool m_again = false;
    bool m_scheduled = false;
    bool m_remeasure = false;
};
