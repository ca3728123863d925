#include "payment_rig.h"

#include "core/debug_console.h"
#include "core/error_handlers.h"
#include "core/kv_store.h"
#include "server/api_client.h"
#include "server/current_shop_provider.h"
#include "server/session_models.h"
#include "ui/money_format.h"
#include "ui/overlay.h"

#include "tests/testkit/fake_server.h"
#include "tests/testkit/temp_home.h"

#include <QTest>

namespace payment_test {

struct PaymentRig::Capture {
    explicit Capture(QStringList *log) : capture([log](const QString &line) { *log << line; }) {}
    DebugConsoleCapture capture;
};

PaymentRig::PaymentRig(QStringList paymentTypes)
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
    if (!paymentTypes.isEmpty()) {
        Json types = Json::array();
        for (const QString &t : paymentTypes)
            types.push_back(t.toStdString());
        shop.shopSettings = Json{{"payment_types", types}};
    }
    m_shop = std::make_unique<CurrentShopProvider>();
    m_shop->set(shop);
    m_window = std::make_unique<QWidget>();
    m_window->resize(1024, 768);
    m_overlay = Overlay::install(m_window.get());
    QObject::connect(m_overlay, &Overlay::toastShown, [this](const QString &text) { toasts << text; });
    QObject::connect(m_overlay, &Overlay::dialogShown, [this](const QString &tag) { dialogs << tag; });
    m_window->show();
    m_server->on("POST", QStringLiteral("/orders/tags"), [](const RecordedRequest &r) {
        return FakeResponse::data(Json{{"tags", r.json().value("tags", Json::array())}, {"remark", ""}});
    });
    answerPayment(Json{{"success", true}});
    serveOrder(Json{{"total_amount_paid", 0}});
}

PaymentRig::~PaymentRig()
{
    m_window.reset();
    KVStore::resetForTesting();
}

void PaymentRig::serveOrder(const Json &detail, const Json &preview)
{
    m_server->on("GET", QStringLiteral("/orders/detail"), FakeResponse::data(detail));
    m_server->on("POST", QStringLiteral("/orders/pay/preview"), FakeResponse::data(Json{{"preview", preview}}));
}

void PaymentRig::answerPayment(const Json &answer)
{
    m_server->on("POST", QStringLiteral("/orders/pay"), FakeResponse::data(answer));
}

OrderPaymentInputs PaymentRig::inputs(double amountDue, std::optional<double> knownBalance)
{
    OrderPaymentInputs in;
    in.shopId = QStringLiteral("S1");
    in.orderId = QStringLiteral("O1");
    in.orderNumber = QStringLiteral("20240501001");
    in.amountDue = amountDue;
    in.knownBalance = knownBalance;
    in.orderStatus = QStringLiteral("待支付");
    return in;
}

OrderPaymentDialog *PaymentRig::open(OrderPaymentInputs inputs, PrintService *printing)
{
    OrderPaymentEnv env;
    env.api = m_api.get();
    env.shop = m_shop.get();
    env.printing = printing;
    env.showHomeTab = [this](const QString &key) { routesShown << key; };
    inputs.onPaid = [this] { ++paidCalls; };
    if (configureEnv)
        configureEnv(env);
    m_closed = false;
    const int before = m_server->count(QStringLiteral("/orders/detail"));
    spawnGuarded([](PaymentRig *rig, QWidget *host, OrderPaymentEnv e, OrderPaymentInputs in) -> QCoro::Task<> {
        auto opened = openOrderPaymentPage(host, std::move(e), std::move(in));
        co_await opened;
        rig->m_closed = true;
    }(this, m_window.get(), std::move(env), std::move(inputs)));
    auto *page = m_window->findChild<OrderPaymentDialog *>();
    if (!page)
        return nullptr;
    if (!page->inputs().orderId.isEmpty()) {
        if (!QTest::qWaitFor([&] { return m_server->count(QStringLiteral("/orders/detail")) > before && !page->state().syncing; },
                             5000))
            return nullptr;
    }
    return page;
}

Json PaymentRig::lastPayBody() const
{
    const auto sent = m_server->requestsTo(QStringLiteral("/orders/pay"));
    return sent.isEmpty() ? Json() : sent.last().json();
}

int PaymentRig::payCount() const
{
    return m_server->count(QStringLiteral("/orders/pay"));
}

} // namespace payment_test
