#pragma once
// The orders tab over a fake server: the session's client, a current shop that allows the one-off
// discount, the app-wide order list and status options, a window with its overlay, and builders
// of the server's order maps.

#include "orders_tab/orders_tab.h"

#include "core/json.h"

#include <QStringList>
#include <QWidget>

#include <functional>

#include <memory>

class ApiClient;
class CurrentShopProvider;
class ElderModeNotifier;
class Overlay;
class OrderStatusOptionsProvider;
class TempHome;
namespace fake {
class FakeServer;
}

namespace orders_test {

// An order map as GET "/orders" sends it, with one line of `lines` quantities 1.
Json orderJson(const QString &id, const QString &status, int lines = 1);
// `count` orders "<prefix>1".. as one page.
Json pageOf(const QString &prefix, int count);

class OrdersRig {
public:
    explicit OrdersRig(bool allowOnceDiscount = true);
    ~OrdersRig();

    fake::FakeServer &server() { return *m_server; }
    Overlay &overlay() { return *m_overlay; }
    QWidget &window() { return *m_window; }
    OrderListNotifier &orders() { return *m_orders; }
    ElderModeNotifier &elder() { return *m_elder; }

    // Answers GET "/orders" with these orders (one page) from now on.
    void serveOrders(const Json &orders, double creditTotal = 0);
    // Builds the tab and waits for its first page; `built` runs right after the tab is made,
    // before any event is handled (where the home screen reports the switch to the tab).
    OrdersTab *open(OrdersTabEnv extra = {}, const std::function<void(OrdersTab *)> &built = {});
    OrdersTab *tab() const { return m_tab; }

    int listRequests() const;
    QString lastQuery(const QString &key) const;

    QStringList toasts;
    QStringList log;

private:
    std::unique_ptr<TempHome> m_home;
    std::unique_ptr<fake::FakeServer> m_server;
    std::unique_ptr<ApiClient> m_api;
    std::unique_ptr<CurrentShopProvider> m_shop;
    std::unique_ptr<ElderModeNotifier> m_elder;
    std::unique_ptr<OrderListNotifier> m_orders;
    std::unique_ptr<OrderStatusOptionsProvider> m_options;
    std::unique_ptr<QWidget> m_window;
    Overlay *m_overlay = nullptr;
    OrdersTab *m_tab = nullptr;
    struct Capture;
    std::unique_ptr<Capture> m_capture;
};

// A child of `root` by object name, or null.
template <class W>
W *named(QWidget *root, const QString &name)
{
    return root ? root->findChild<W *>(name) : nullptr;
}

} // namespace orders_test
