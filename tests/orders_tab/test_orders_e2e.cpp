// The orders tab through the whole program: the root page over a temporary home and the fake
// server, a login with a shop choice, the rail's 订单 item: the tab's first display loads page 1
// once, a return to the tab loads again, and the tab shows its background in both print sizes.
#include "orders_rig.h"
#include "testkit/e2e_app.h"

#include "core/display_flags.h"
#include "intake_tab/intake_tab.h"
#include "orders_tab/orders_tab.h"
#include "testkit/screenshots.h"
#include "ui/palette.h"

#include <QImage>
#include <QTest>

using namespace orders_test;

class OrdersEndToEnd : public QObject {
    Q_OBJECT

    std::unique_ptr<E2eApp> app;

    int listRequests() const { return app->server().count("GET", QStringLiteral("/orders")); }

private slots:
    void init()
    {
        app = std::make_unique<E2eApp>();
        app->serveCatalogue();
        FakeServer &server = app->server();
        server.on("GET", QStringLiteral("/orders"),
                  FakeResponse::data(Json{{"orders", pageOf(QStringLiteral("O"), 2)}, {"total_credit_amount", 0}}));
        server.on("GET", QStringLiteral("/orders/status-options"),
                  FakeResponse::data(Json{{"statuses", Json::array({"待支付", "已支付"})}, {"tags", Json::array()}}));
        app->show();
        app->logIn();
    }
    void cleanup() { app.reset(); }

    // The home shell builds the tab as the rail switches to it and reports the switch: page 1
    // goes out once, and once more on every later return to the tab.
    void theFirstDisplayLoadsOnce()
    {
        QVERIFY(!QTest::currentTestFailed());
        OrdersTab *tab = app->openFromRail<OrdersTab>("sideNavItem_orders");
        QVERIFY(tab);
        QTRY_COMPARE(tab->rowCount(), 2);
        QVERIFY(app->server().sentinel());
        QCOMPARE(listRequests(), 1);
        QVERIFY(app->openFromRail<IntakeTab>("sideNavItem_intake"));
        QCOMPARE(app->openFromRail<OrdersTab>("sideNavItem_orders"), tab);
        QTRY_COMPARE(listRequests(), 2);
        QVERIFY(app->server().sentinel());
        QCOMPARE(listRequests(), 2);
    }

    // Pale grey-green behind the cards, white in large print.
    void theBackgroundInBothPrintSizes()
    {
        QVERIFY(!QTest::currentTestFailed());
        OrdersTab *tab = app->openFromRail<OrdersTab>("sideNavItem_orders");
        QVERIFY(tab);
        QTRY_COMPARE(tab->rowCount(), 2);
        for (const bool large : {false, true}) {
            app->scope().elderMode().setValue(large);
            flushWidgetEvents();
            saveScreenshot(tab, large ? QStringLiteral("orders_tab_large.png") : QStringLiteral("orders_tab.png"));
            const QImage shot = tab->grab().toImage();
            // The left edge beside the list, where no card or header reaches.
            const QColor seen = shot.pixelColor(1, shot.height() - 2);
            QCOMPARE(seen.name(QColor::HexRgb).toUpper(), large ? QStringLiteral("#FFFFFF") : QStringLiteral("#EFF6F6"));
        }
    }
};

QTEST_MAIN(OrdersEndToEnd)
#include "test_orders_e2e.moc"
