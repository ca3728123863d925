#include "orders_rig.h"

#include "core/debug_console.h"
#include "core/display_flags.h"
#include "core/kv_store.h"
#include "payment/order_status_options.h"
#include "server/api_client.h"
#include "server/current_shop_provider.h"
#include "server/session_models.h"
#include "ui/money_format.h"
#include "ui/overlay.h"

#include "tests/testkit/fake_server.h"
#include "tests/testkit/temp_home.h"

#include <QTest>

namespace orders_test {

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
    Json page = Json::array();
    for (int i = 1; i <= count; ++i)
        page.push_back(orderJson(prefix + QString::number(i), QStringLiteral("已支付")));
    return page;
}

struct OrdersRig::Capture {
    explicit Capture(QStringList *log) : capture([log](const QString &line) { *log << line; }) {}
    DebugConsoleCapture capture;
};

OrdersRig::OrdersRig(bool allowOnceDiscount)
{
    MoneyDisplaySettings::current() = MoneyDisplaySettings{};
    m_capture = std::make_unique<Capture>(&log);
    m_home = std::make_unique<TempHome>();
    KVStore::installForTesting(BoxKVStore::open(m_home->root()));
    m_server = std::make_unique<FakeServer>();
    m_server->listen();
    m_api = std::make_unique<ApiClient>(m_server->apiBase(), nullptr, [] { return QStringLiteral("S1"); });
    Shop shop;
    shop.id = QStringLiteral("S1");
    shop.name = QStringLiteral("演示一号店");
    shop.allowOnceDiscount = allowOnceDiscount;
    m_shop = std::make_unique<CurrentShopProvider>();
    m_shop->set(shop);
    m_elder = std::make_unique<ElderModeNotifier>();
    ApiClient *api = m_api.get();
    m_orders = std::make_unique<OrderListNotifier>([api] { return api; });
    m_options = std::make_unique<OrderStatusOptionsProvider>([api] { return api; }, m_shop.get());
    m_server->on("GET", QStringLiteral("/orders/status-options"),
                 FakeResponse::data(Json{{"statuses", Json::array({"待支付", "已支付", "赊账", "已完成", "已取消"})},
                                         {"tags", Json::array({Json{{"value", "加急"}},
                                                               Json{{"value", "已配送"}, {"only_status", "已完成"}}})}}));
    serveOrders(Json::array());
    m_window = std::make_unique<QWidget>();
    m_window->resize(1024, 768);
    m_overlay = Overlay::install(m_window.get());
    QObject::connect(m_overlay, &Overlay::toastShown, [this](const QString &text) { toasts << text; });
    m_window->show();
}

OrdersRig::~OrdersRig()
{
    m_window.reset();
    KVStore::resetForTesting();
}

void OrdersRig::serveOrders(const Json &orders, double creditTotal)
{
    m_server->on("GET", QStringLiteral("/orders"),
                 FakeResponse::data(Json{{"orders", orders}, {"total_credit_amount", creditTotal}}));
}

OrdersTab *OrdersRig::open(OrdersTabEnv extra, const std::function<void(OrdersTab *)> &built)
{
    ApiClient *api = m_api.get();
    extra.client = [api] { return api; };
    extra.orders = m_orders.get();
    extra.statusOptions = m_options.get();
    extra.shop = m_shop.get();
    extra.elder = m_elder.get();
    const int before = listRequests();
    m_tab = new OrdersTab(std::move(extra), m_window.get());
    if (built)
        built(m_tab);
    m_tab->resize(m_window->size());
    m_tab->show();
    if (!QTest::qWaitFor([&] { return listRequests() > before && m_orders->state().status != OrderListStatus::loading; }, 5000))
        return nullptr;
    return m_tab;
}

int OrdersRig::listRequests() const { return m_server->count("GET", QStringLiteral("/orders")); }

QString OrdersRig::lastQuery(const QString &key) const
{
    const auto sent = m_server->requestsTo(QStringLiteral("/orders"));
    return sent.isEmpty() ? QString() : sent.last().queryValue(key);
}

} // namespace orders_test
