#pragma once
// What the pickup tests share: the fake server answering "/pickup/orders" and "/pickup/confirm"
// over the development server's demo orders (reset for each rig), the app-wide pickup search over
// it, a current shop, a window with its overlay, and waits that a test releases one by one.

#include "pickup/pickup_notifier.h"
#include "pickup/pickup_order_dialog.h"

#include "core/display_flags.h"
#include "server/api_client.h"
#include "server/current_shop_provider.h"
#include "testkit/fake_server.h"
#include "testkit/temp_home.h"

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

class PickupRig {
public:
    explicit PickupRig(bool allowOnceDiscount = true);
    ~PickupRig();

    FakeServer server;
    std::unique_ptr<ApiClient> client;
    std::unique_ptr<PickupNotifier> pickup;
    CurrentShopProvider shop;
    ElderModeNotifier elder;
    std::unique_ptr<QWidget> window;
    Overlay *overlay = nullptr;

    // The screens' environment: no printing, no conveyor unless the test adds them.
    PickupEnv env();
    // A demo order by id, as the search answers it.
    static Json demoOrder(const char *id);

private:
    std::unique_ptr<TempHome> m_home;
};

// The confirm dialogs and pages on the overlay, by object name; null when none is shown.
QWidget *shownDialog(Overlay *overlay, const char *objectName);
