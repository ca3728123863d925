#pragma once
// The payment page over the shop rig: the order detail, pay preview, payment and tag routes of
// one order, and what the page asked of its opener.

#include "payment/order_payment_page.h"

#include "core/json.h"

#include "tests/testkit/shop_rig.h"

#include <QPointer>
#include <QStringList>
#include <QWidget>

#include <functional>
#include <memory>

class PrintService;

namespace payment_test {

class PaymentRig : public testkit::ShopRig {
public:
    // `paymentTypes`: the shop's own payment types ("payment_types" of its settings), none when
    // the list is empty.
    explicit PaymentRig(QStringList paymentTypes = {});
    ~PaymentRig() override;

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

    QStringList routesShown; // what showHomeTab was asked
    int paidCalls = 0;

private:
    bool m_closed = false;
};

// A child of `page` by object name, or null.
template <class W>
W *childNamed(QWidget *page, const char *name)
{
    return page->findChild<W *>(QString::fromLatin1(name));
}

} // namespace payment_test
