#pragma once
// The orders tab over the shop rig (a current shop that allows the one-off discount unless told),
// with the app-wide order list and status options, and builders of the server's order maps.

#include "orders_tab/orders_tab.h"

#include "core/json.h"

#include "tests/testkit/shop_rig.h"

#include <QStringList>
#include <QWidget>

#include <functional>

#include <memory>

class OrderStatusOptionsProvider;

namespace orders_test {

// An order map as GET "/orders" sends it, with one line of `lines` quantities 1.
Json orderJson(const QString &id, const QString &status, int lines = 1);
// `count` orders "<prefix>1".. as one page.
Json pageOf(const QString &prefix, int count);

class OrdersRig : public testkit::ShopRig {
public:
    explicit OrdersRig(bool allowOnceDiscount = true);
    ~OrdersRig() override;

    OrderListNotifier &orders() { return *m_orders; }

    // Answers GET "/orders" with these orders (one page) from now on.
    void serveOrders(const Json &orders, double creditTotal = 0);
    // Builds the tab and waits for its first page; `built` runs right after the tab is made,
    // before any event is handled (where the home screen reports the switch to the tab).
    OrdersTab *open(OrdersTabEnv extra = {}, const std::function<void(OrdersTab *)> &built = {});
    OrdersTab *tab() const { return m_tab; }

    int listRequests() const;
    QString lastQuery(const QString &key) const;

private:
    std::unique_ptr<OrderListNotifier> m_orders;
    std::unique_ptr<OrderStatusOptionsProvider> m_options;
    OrdersTab *m_tab = nullptr;
};

// A child of `root` by object name, or null.
template <class W>
W *named(QWidget *root, const QString &name)
{
    return root ? root->findChild<W *>(name) : nullptr;
}

} // namespace orders_test
