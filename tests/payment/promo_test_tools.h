#pragma once
// What the promo-code and coupon tests share: a countdown ticker the test steps by hand, the
// coupon routes of the fake server with answers per code, and small readers of the panel.

#include "payment_rig.h"

#include "payment/order_payment_state.h"
#include "ui/pos_text_field.h"

#include "tests/testkit/fake_server.h"

#include <QHash>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QRegularExpression>
#include <QTest>

#include <memory>

namespace payment_test {

// Stands in for the 1 s timer: fire() runs the running ticker's tick.
class ManualTicks {
public:
    PaymentTickerFactory factory()
    {
        auto shared = m_shared;
        return [shared](std::chrono::milliseconds period, std::function<void()> tick) -> std::unique_ptr<PaymentTicker> {
            shared->period = period;
            shared->tick = std::move(tick);
            ++shared->started;
            return std::make_unique<Ticker>(shared, shared->started);
        };
    }
    bool running() const { return static_cast<bool>(m_shared->tick); }
    std::chrono::milliseconds period() const { return m_shared->period; }
    int started() const { return m_shared->started; }
    void fire(int times = 1)
    {
        for (int i = 0; i < times && running(); ++i) {
            const auto tick = m_shared->tick; // the tick may stop its own ticker
            tick();
        }
    }

private:
    struct Shared {
        std::function<void()> tick;
        std::chrono::milliseconds period{0};
        int started = 0;
    };
    struct Ticker : PaymentTicker {
        Ticker(std::shared_ptr<Shared> s, int id) : shared(std::move(s)), id(id) {}
        ~Ticker() override
        {
            if (shared->started == id)
                shared->tick = nullptr;
        }
        std::shared_ptr<Shared> shared;
        int id;
    };
    std::shared_ptr<Shared> m_shared = std::make_shared<Shared>();
};

// POST "/coupons/check" answers per code (refused without a reason when not told), POST
// "/coupons/<code>/reserve" {"valid": true} unless told otherwise.
class CouponRoutes {
public:
    explicit CouponRoutes(FakeServer &server) : m_server(server)
    {
        server.on("POST", QStringLiteral("/coupons/check"), [this](const RecordedRequest &r) {
            const QString code = QString::fromStdString(r.json().value("code", std::string()));
            return checks.value(code, FakeResponse::data(Json{{"valid", false}}));
        });
        server.onPattern("POST", QRegularExpression(QStringLiteral("^/coupons/[^/]+/reserve$")),
                         [this](const RecordedRequest &) { return reserve; });
    }
    // A passing check of `code` with the payable amount and the discount.
    void pass(const QString &code, double payable, double discount, int delayMs = 0)
    {
        checks[code] = FakeResponse::data(Json{{"valid", true}, {"payable_amount", payable}, {"discount_amount", discount}})
                           .after(delayMs);
    }
    QList<RecordedRequest> checksSent() const { return m_server.requestsTo(QStringLiteral("/coupons/check")); }
    QList<RecordedRequest> reservesSent() const
    {
        QList<RecordedRequest> sent;
        for (const RecordedRequest &r : m_server.requests())
            if (r.route.startsWith(QLatin1String("/coupons/")) && r.route.endsWith(QLatin1String("/reserve")))
                sent << r;
        return sent;
    }

    QHash<QString, FakeResponse> checks;
    FakeResponse reserve = FakeResponse::data(Json{{"valid", true}});

private:
    FakeServer &m_server;
};

inline QLineEdit *promoEdit(QWidget *page)
{
    auto *field = page->findChild<PosTextField *>(QStringLiteral("promoCodeField"));
    return field ? field->lineEdit() : nullptr;
}

inline void typePromo(QWidget *page, const QString &text)
{
    QLineEdit *edit = promoEdit(page);
    edit->setFocus();
    QTest::keyClicks(edit, text);
}

inline QString labelText(QWidget *page, const char *name)
{
    auto *label = page->findChild<QLabel *>(QString::fromLatin1(name));
    return label ? label->text() : QStringLiteral("<missing %1>").arg(QString::fromLatin1(name));
}

// The label's text while it would be seen, the empty text while hidden.
inline QString shownText(QWidget *page, const char *name)
{
    auto *label = page->findChild<QLabel *>(QString::fromLatin1(name));
    return label && label->isVisibleTo(page) ? label->text() : QString();
}

inline QPushButton *buttonNamed(QWidget *page, const char *name)
{
    return page->findChild<QPushButton *>(QString::fromLatin1(name));
}

// Compares a request body key by key, in order.
inline void compareKeys(const Json &body, const Json &expected)
{
    QVERIFY2(body.is_object(), body.dump().c_str());
    QStringList got, want;
    for (auto it = body.begin(); it != body.end(); ++it)
        got << QString::fromStdString(it.key());
    for (auto it = expected.begin(); it != expected.end(); ++it)
        want << QString::fromStdString(it.key());
    QCOMPARE(got, want);
    for (auto it = expected.begin(); it != expected.end(); ++it)
        QVERIFY2(body[it.key()] == it.value(), (it.key() + ": " + body[it.key()].dump() + " != " + it.value().dump()).c_str());
}

} // namespace payment_test
