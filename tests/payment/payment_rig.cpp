/*
 * Opens the payment page against a fake server and records what the page does to its opener. The
 * constructor registers default answers for one order, which a test may replace through
 * serveOrder() and answerPayment() before calling open(). open() starts the page as a coroutine,
 * waits for the order detail to be applied, and returns null if that does not happen in time.
 * Afterwards the counters and the last payment body tell what the page sent.
 */
#include "payment_rig.h"

#include "core/error_handlers.h"

#include "tests/testkit/fake_server.h"

#include <QTest>

namespace payment_test {

PaymentRig::PaymentRig(QStringList paymentTypes)
    : ShopRig({.shopId = QStringLiteral("S1"),
               .allowOnceDiscount = false,
               .paymentTypes = std::move(paymentTypes),
               .screenSize = std::nullopt,
               .showWindow = true})
{
    // Echoes the tags it was sent, so the page sees its own choice confirmed.
    server().on("POST", QStringLiteral("/orders/tags"), [](const RecordedRequest &r) {
        return FakeResponse::data(Json{{"tags", r.json().value("tags", Json::array())}, {"remark", ""}});
    });
    answerPayment(Json{{"success", true}});
    serveOrder(Json{{"total_amount_paid", 0}});
}

PaymentRig::~PaymentRig() { closeWindow(); }

void PaymentRig::serveOrder(const Json &detail, const Json &preview)
{
    server().on("GET", QStringLiteral("/orders/detail"), FakeResponse::data(detail));
    server().on("POST", QStringLiteral("/orders/pay/preview"), FakeResponse::data(Json{{"preview", preview}}));
}

void PaymentRig::answerPayment(const Json &answer)
{
    server().on("POST", QStringLiteral("/orders/pay"), FakeResponse::data(answer));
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
    env.api = &api();
    env.shop = &shop();
    env.printing = printing;
    env.showHomeTab = [this](const QString &key) { routesShown << key; };
    inputs.onPaid = [this] { ++paidCalls; };
    // Runs after the defaults are set, so a test can override any of them.
    if (configureEnv)
        configureEnv(env);
    m_closed = false;
    // Counted before the page starts, so that an earlier opening's request cannot end the wait
    // below.
    const int before = server().count(QStringLiteral("/orders/detail"));
    // Everything is passed as parameters, which live in the coroutine frame; captures would die
    // with the temporary lambda.
    spawnGuarded([](PaymentRig *rig, QWidget *host, OrderPaymentEnv e, OrderPaymentInputs in) -> QCoro::Task<> {
        auto opened = openOrderPaymentPage(host, std::move(e), std::move(in));
        co_await opened;
        rig->m_closed = true;
    }(this, &window(), std::move(env), std::move(inputs)));
    auto *page = window().findChild<OrderPaymentDialog *>();
    if (!page)
        return nullptr;
    // Without an order id there is no detail to wait for.
    if (!page->inputs().orderId.isEmpty()) {
        if (!QTest::qWaitFor([&] { return server().count(QStringLiteral("/orders/detail")) > before && !page->state().syncing; },
                             5000))
            return nullptr;
    }
    return page;
}

Json PaymentRig::lastPayBody() const
{
    const auto sent = server().requestsTo(QStringLiteral("/orders/pay"));
    return sent.isEmpty() ? Json() : sent.last().json();
}

int PaymentRig::payCount() const
{
    return server().count(QStringLiteral("/orders/pay"));
}

} // namespace payment_test
