#include "pickup_rig.h"

#include "tools/devserver/pickup_data.h"

#include "core/kv_store.h"
#include "server/session_models.h"
#include "ui/money_format.h"
#include "ui/overlay.h"
#include "ui/screen_adapt.h"

#include <QCoro/QCoroSignal>
#include <QTest>

namespace {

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
    if (pending == 0)
        return;
    --pending;
    emit stepped();
}

PickupRig::PickupRig(bool allowOnceDiscount) : m_home(std::make_unique<TempHome>())
{
    KVStore::installForTesting(BoxKVStore::open(m_home->documents()));
    ScreenAdapt::instance().setScreenSize(QSizeF(1024, 768));
    MoneyDisplaySettings::current() = MoneyDisplaySettings{};
    demoPickups().reset();
    server.on("GET", QStringLiteral("/pickup/orders"), [](const RecordedRequest &r) {
        const bool ascending = r.queryValue(QStringLiteral("sort_order")) == QLatin1String("asc");
        const Json orders = demoPickups().search(r.queryValue(QStringLiteral("skey")).trimmed(), ascending);
        return FakeResponse::data(Json{{"orders", orders}, {"cards", demoPickups().cardsFor(orders)}});
    });
    server.on("POST", QStringLiteral("/pickup/confirm"), [](const RecordedRequest &r) {
        const QString problem = demoPickups().confirm(r.json());
        return problem.isEmpty() ? FakeResponse::data(Json{{"success", true}})
                                 : FakeResponse::error(400, QStringLiteral("INVALID_PARAMS"), problem);
    });
    QVERIFY(server.listen());
    client = std::make_unique<ApiClient>(server.apiBase(), nullptr, [] { return QStringLiteral("s1"); });
    ApiClient *raw = client.get();
    pickup = std::make_unique<PickupNotifier>([raw] { return raw; });
    Shop current;
    current.id = QStringLiteral("s1");
    current.name = QStringLiteral("演示一号店");
    current.allowOnceDiscount = allowOnceDiscount;
    shop.set(current);
    window = std::make_unique<QWidget>();
    window->resize(1024, 768);
    overlay = Overlay::install(window.get());
}

PickupRig::~PickupRig()
{
    window.reset();
    pickup.reset();
    client.reset();
    KVStore::resetForTesting();
}

PickupEnv PickupRig::env()
{
    PickupEnv e;
    e.pickup = pickup.get();
    e.shop = &shop;
    e.elderMode = &elder;
    e.conveyorSettings = [] { return std::optional<ConveyorSettings>(); };
    return e;
}

Json PickupRig::demoOrder(const char *id)
{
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
    if (top->objectName() == QLatin1String(objectName))
        return top;
    return top->findChild<QWidget *>(QString::fromLatin1(objectName));
}
