#pragma once
// What the pickup tests share: the shop rig's server answering "/pickup/orders" and
// "/pickup/confirm" over the development server's demo orders (reset for each rig), the app-wide
// pickup search over it, and waits that a test releases one by one. The test shows the window.

#include "pickup/pickup_notifier.h"
#include "pickup/pickup_order_dialog.h"

#include "core/display_flags.h"
#include "server/api_client.h"
#include "server/current_shop_provider.h"
#include "testkit/fake_server.h"
#include "testkit/shop_rig.h"

#include <QObject>
#include <QWidget>

#include <chrono>
#include <memory>

class Overlay;

// Waits that end only when the test says so; each records its length.
class SteppedWaits : public QObject {
    Q_OBJECT
public:
    PickupWait wait();
    QList<qint64> lengthsMs;
    int pending = 0;
    // Ends the oldest wait.
    void step();

signals:
    void stepped();
};

class PickupRig : public testkit::ShopRig {
public:
    explicit PickupRig(bool allowOnceDiscount = true);
    ~PickupRig() override;

    std::unique_ptr<PickupNotifier> pickup;

    // The screens' environment: no printing, no conveyor unless the test adds them.
    PickupEnv env();
    // A demo order by id, as the search answers it.
    static Json demoOrder(const char *id);
};

// The confirm dialogs and pages on the overlay, by object name; null when none is shown.
QWidget *shownDialog(Overlay *overlay, const char *objectName);
