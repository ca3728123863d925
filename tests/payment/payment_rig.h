#pragma once
// The payment page over a fake server: the order detail, pay preview, payment and tag routes of
// one order, the current shop, a window with its overlay, and what the page showed and logged.

#include "payment/order_payment_page.h"

#include "core/json.h"

#include <QPointer>
#include <QStringList>
#include <QWidget>

#include <functional>
#include <memory>

class ApiClient;
class CurrentShopProvider;
class TempHome;
class Overlay;
class PrintService;
namespace fake {
class FakeServer;
}

namespace payment_test {

class PaymentRig {
public:
    // `paymentTypes`: the shop's own payment types ("payment_types" of its settings), none when
    // the list is empty.
    explicit PaymentRig(QStringList paymentTypes = {});
    ~PaymentRig();

    fake::FakeServer &server() { return *m_server; }
    ApiClient &api() { return *m_api; }
    Overlay &overlay() { return *m_overlay; }
    QWidget &window() { return *m_window; }
    CurrentShopProvider &shop() { return *m_shop; }

    // The answers of the order "O1": GET "/orders/detail" gives `detail`, the preview `preview`.
    void serveOrder(const Json &detail, const Json &preview = Json::object());
    // POST "/orders/pay" answers `answer` (inside the envelope).
    void answerPayment(const Json &answer);

    // Inputs of the order "O1" of shop "S1".
    static OrderPaymentInputs inputs(double amountDue, std::optional<double> knownBalance = std::nullopt);
    // Opens the page as an opener does and waits until its detail is applied.
    OrderPaymentDialog *open(OrderPaymentInputs inputs, PrintService *printing = nullptr);
    bool pageClosed() const { return m_closed; }

    // The body of the last POST "/orders/pay", null before.
    Json lastPayBody() const;
    int payCount() const;

    // Adjusts the page's environment before each open (a campaign provider, a manual ticker).
    std::function<void(OrderPaymentEnv &)> configureEnv;

    QStringList toasts;
    QStringList log;
    QStringList routesShown; // what showHomeTab was asked
    QStringList dialogs;     // tags of the dialogs shown
    int paidCalls = 0;

private:
    std::unique_ptr<TempHome> m_home;
    std::unique_ptr<fake::FakeServer> m_server;
    std::unique_ptr<ApiClient> m_api;
    std::unique_ptr<CurrentShopProvider> m_shop;
    std::unique_ptr<QWidget> m_window;
    Overlay *m_overlay = nullptr;
    struct Capture;
    std::unique_ptr<Capture> m_capture;
    bool m_closed = false;
};

// A child of `page` by object name, or null.
template <class W>
W *childNamed(QWidget *page, const char *name)
{
    return page->findChild<W *>(QString::fromLatin1(name));
}

} // namespace payment_test
