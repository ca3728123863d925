/*
 * Builds order JSON and opens a working orders tab over a fake server. The constructor registers
 * the GET answers before a tab exists; open() then creates the tab, hands it pointers to the rig's
 * own objects and waits for the first list answer. The requests recorded by the server serve
 * twice: as part of the wait in open(), and as the evidence read by listRequests() and
 * lastQuery().
 */
#include "orders_rig.h"

#include "payment/order_status_options.h"

#include "tests/testkit/fake_server.h"

#include <QTest>

namespace orders_test {

// Each line costs 40 at quantity 1, so the order totals follow from the line count: 3 lines give
// 120.0. Line ids are derived from the order id, as in "C1-L1".
Json orderJson(const QString &id, const QString &status, int lines)
{
    Json orderLines = Json::array();
    for (int i = 1; i <= lines; ++i)
        orderLines.push_back(Json{{"id", (id + QStringLiteral("-L") + QString::number(i)).toStdString()},
                                  {"order_id", id.toStdString()},
                                  {"product_id", "P" + std::to_string(i)},
                                  {"product_name", i == 1 ? "羊毛大衣" : "衬衫"},
                                  {"price", 40},
                                  {"discount", 0},
                                  {"amount_paid", 40},
                                  {"quantity", 1},
                                  {"unit", "件"},
                                  {"total_price", 40},
                                  {"created_at", "2026-12-01T10:00:00"},
                                  {"status", "待取衣"},
                                  {"is_virtual", false}});
    // Status "待支付" zeroes the paid total of the order alone; the lines keep their amount_paid of
    // 40 and their own status.
    return Json{{"id", id.toStdString()},
                {"order_number", ("NO-" + id).toStdString()},
                {"operator_id", "U1"},
                {"operator_name", "小周"},
                {"shop_id", "S1"},
                {"client_name", "王女士"},
                {"client_phone", "13800001234"},
                {"card_number", "VIP0001"},
                {"total_price", 40.0 * lines},
                {"total_discount", 0},
                {"total_amount_paid", status == QStringLiteral("待支付") ? 0.0 : 40.0 * lines},
                {"created_at", "2026-12-01T10:00:00"},
                {"status", status.toStdString()},
                {"order_lines", orderLines}};
}

Json pageOf(const QString &prefix, int count)
{
    // Made an array explicitly, so a count of 0 gives an empty list and not a JSON null.
    Json page = Json::array();
    for (int i = 1; i <= count; ++i)
        page.push_back(orderJson(prefix + QString::number(i), QStringLiteral("已支付")));
    return page;
}

OrdersRig::OrdersRig(bool allowOnceDiscount) : ShopRig({.shopId = QStringLiteral("S1"),
                                                        .allowOnceDiscount = allowOnceDiscount,
                                                        .paymentTypes = {},
                                                        .screenSize = std::nullopt,
                                                        .showWindow = true})
{
    m_orders = std::make_unique<OrderListNotifier>(access());
    m_options = std::make_unique<OrderStatusOptionsProvider>(access(), &shop());
    server().on("GET", QStringLiteral("/orders/status-options"),
                FakeResponse::data(Json{{"statuses", Json::array({"待支付", "已支付", "赊账", "已完成", "已取消"})},
                                        {"tags", Json::array({Json{{"value", "加急"}},
                                                              Json{{"value", "已配送"}, {"only_status", "已完成"}}})}}));
    // A default empty page, so that open() gets an answer even if the test sets no orders.
    serveOrders(Json::array());
}

// Runs before m_options and m_orders are destroyed, while the tab's pointers to them are still
// valid; the base class destructor would come too late.
OrdersRig::~OrdersRig() { closeWindow(); }

void OrdersRig::serveOrders(const Json &orders, double creditTotal)
{
    server().on("GET", QStringLiteral("/orders"),
                 FakeResponse::data(Json{{"orders", orders}, {"total_credit_amount", creditTotal}}));
}

// Overwrites five fields of `extra`; whatever else the caller set there passes through. Returns
// null if the first page does not settle within 5 seconds.
OrdersTab *OrdersRig::open(OrdersTabEnv extra, const std::function<void(OrdersTab *)> &built)
{
    extra.client = access();
    extra.orders = m_orders.get();
    extra.statusOptions = m_options.get();
    extra.shop = &shop();
    extra.elder = &elder();
    // Counted before the tab is made, so a request sent from its constructor or from `built` is
    // noticed too.
    const int before = listRequests();
    m_tab = new OrdersTab(std::move(extra), &window());
    if (built)
        built(m_tab);
    m_tab->resize(window().size());
    m_tab->show();
    // Both conditions are needed: the state may not be loading yet before the request goes out,
    // and the request is counted while its answer is still under way. A failed load also ends the
    // wait.
    if (!QTest::qWaitFor([&] { return listRequests() > before && m_orders->state().status != OrderListStatus::loading; }, 5000))
        return nullptr;
    return m_tab;
}

int OrdersRig::listRequests() const { return server().count("GET", QStringLiteral("/orders")); }

QString OrdersRig::lastQuery(const QString &key) const
{
    // Gives an empty string while no list request has been sent.
    const auto sent = server().requestsTo(QStringLiteral("/orders"));
    return sent.isEmpty() ? QString() : sent.last().queryValue(key);
}

} // namespace orders_test
