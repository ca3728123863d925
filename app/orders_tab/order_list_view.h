#pragma once
// The scrolling column of order cards (a LazyRowList): only the cards in or near the viewport
// exist, a viewport's height above and below it. A row not measured yet counts with the height of
// the last collapsed card measured, and a card that grows or shrinks (expanding) moves the rows
// below it.

#include "orders_tab/order_list.h"

#include "ui/lazy_row_list.h"

#include <functional>
#include <vector>

class OrderCard;

class OrderListView : public LazyRowList {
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
    void rebuildCards() { rebuildRows(); }

    // The cards that exist now, in row order.
    std::vector<OrderCard *> cards() const;
    OrderCard *cardFor(const QString &orderId) const;
    // The order's card changed height while it was not built (expanded or collapsed from outside).
    void forgetHeight(const QString &orderId);

protected:
    bool isTypical(QWidget *row) const override;

private:
    CardFactory m_cardFactory;
    std::vector<OrderPtr> m_orders;
};
