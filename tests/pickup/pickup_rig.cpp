/*
 * Sets up the pickup tests around the shared demo store: the rig resets it, answers searches and
 * confirmations from it, then creates the notifier that talks to that server. A confirmation
 * changes what later searches return within the same rig. Stepped waits replace timers, so a
 * countdown moves only when a test releases a signal.
 */
#include "pickup_rig.h"

#include "tools/devserver/pickup_data.h"

#include "ui/overlay.h"

#include <QCoro/QCoroSignal>
#include <QTest>

namespace {

// The task starts eagerly, so it is already listening for the signal when the caller gets it back.
QCoro::Task<> waitForStep(SteppedWaits *waits)
{
    co_await qCoro(waits, &SteppedWaits::stepped);
}

} // namespace

PickupWait SteppedWaits::wait()
{
    return [this](std::chrono::milliseconds span) {
        lengthsMs << qint64(span.count());
        ++pending;
        return waitForStep(this);
    };
}

void SteppedWaits::step()
{
    // A step with no wait pending is ignored, so the count cannot go below zero here.
    if (pending == 0)
        return;
    --pending;
    emit stepped();
}

PickupRig::PickupRig(bool allowOnceDiscount)
    : ShopRig({.shopId = QStringLiteral("s1"),
               .allowOnceDiscount = allowOnceDiscount,
               .paymentTypes = {},
               .screenSize = QSizeF(1024, 768),
               .showWindow = false})
{
    demoPickups().reset();
    server().on("GET", QStringLiteral("/pickup/orders"), [](const RecordedRequest &r) {
        const bool ascending = r.queryValue(QStringLiteral("sort_order")) == QLatin1String("asc");
        const Json orders = demoPickups().search(r.queryValue(QStringLiteral("skey")).trimmed(), ascending);
        return FakeResponse::data(Json{{"orders", orders}, {"cards", demoPickups().cardsFor(orders)}});
    });
    server().on("POST", QStringLiteral("/pickup/confirm"), [](const RecordedRequest &r) {
        const QString problem = demoPickups().confirm(r.json());
        return problem.isEmpty() ? FakeResponse::data(Json{{"success", true}})
                                 : FakeResponse::error(400, QStringLiteral("INVALID_PARAMS"), problem);
    });
    pickup = std::make_unique<PickupNotifier>(access());
}

PickupRig::~PickupRig()
{
    // The window closes first and the notifier goes next, while the base class still holds the
    // server and API access.
    closeWindow();
    pickup.reset();
}

PickupEnv PickupRig::env()
{
    PickupEnv e;
    e.pickup = pickup.get();
    e.shop = &shop();
    e.elderMode = &elder();
    e.conveyorSettings = [] { return std::optional<ConveyorSettings>(); };
    return e;
}

Json PickupRig::demoOrder(const char *id)
{
    // A fresh store keeps the order untouched by confirmations made on the shared one; an unknown
    // id gives an empty object.
    const DemoPickupStore fresh;
    for (const Json &order : fresh.orders())
        if (order.value("id", "") == id)
            return order;
    return Json::object();
}

QWidget *shownDialog(Overlay *overlay, const char *objectName)
{
    QWidget *top = overlay ? overlay->topDialog() : nullptr;
    if (!top)
        return nullptr;
    // findChild looks only at descendants, so the top dialog's own name is compared first.
    if (top->objectName() == QLatin1String(objectName))
        return top;
    return top->findChild<QWidget *>(QString::fromLatin1(objectName));
}
