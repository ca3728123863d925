// The payment page's drawer button against the private CUPS scheduler (the pulse's bytes at the
// printer's socket), and its shelf button: the custom shelf dialog over the order's lines with
// the shop's rules, whose plan replaces the page's.
#include "tests/printing/printing_fixture.h"
#include "tests/testkit/print_rig.h"

#include "payment/order_payment_state.h"
#include "payment/payment_page_actions.h"

#include "core/preferences_store.h"
#include "printing/cash_drawer.h"
#include "printing/print_service.h"
#include "core/error_handlers.h"
#include "shelving/shelf_service.h"
#include "shelving/shelf_assign_dialog.h"
#include "ui/overlay.h"
#include "ui/screen_adapt.h"

#include "tests/core/run_task.h"
#include "tests/testkit/fake_server.h"

#include <QCoreApplication>
#include <QTest>

using namespace printing_test;

namespace {

// Card and balance are left unset, because neither the drawer nor the shelf dialog needs them
// here. The shop id is the one value that varies: the shelf test passes an empty one to see that
// no rules are requested.
OrderPaymentInputs pageInputs(QString shopId)
{
    OrderPaymentInputs in;
    in.shopId = std::move(shopId);
    in.orderId = QStringLiteral("o-7");
    in.orderNumber = QStringLiteral("NO-7");
    in.amountDue = 30;
    in.orderStatus = QStringLiteral("待支付");
    return in;
}

} // namespace

// The rig with its server is shared by all the tests, while init() gives each test a new window
// and overlay. Request counts and the receipt printer's name therefore carry over from one test to
// the next, so a test must set or measure them itself.
class TestPaymentPageActions : public QObject {
    Q_OBJECT

    std::unique_ptr<PrintRig> rig;
    std::unique_ptr<QWidget> window;
    Overlay *overlay = nullptr;

private slots:
    void initTestCase()
    {
        PrintRigOptions cups;
        cups.plugin = PrintRigOptions::Plugin::Cups;
        cups.cashDrawer = true;
        cups.apiShopId = QStringLiteral("shop-1");
        rig = std::make_unique<PrintRig>(cups);
        PreferencesStore::resetShared();
        // The same size as the window that init() builds, so the layout is scaled for the space it
        // really gets.
        ScreenAdapt::instance().setScreenSize(QSizeF(1280, 800));
    }
    void cleanupTestCase()
    {
        rig.reset();
        PreferencesStore::resetShared();
    }
    void init()
    {
        window = std::make_unique<QWidget>();
        window->resize(1280, 800);
        overlay = Overlay::install(window.get());
        window->show();
    }
    void cleanup() { window.reset(); }

    void drawerPulseReachesTheReceiptPrinter()
    {
        REQUIRE_CUPS_SCHEDULER();
        OrderPaymentDialogState state(pageInputs(QStringLiteral("shop-1")));
        auto *button = new CashDrawerButton(&state, &rig->service(), &rig->messenger(), window.get());
        button->show();
        QCOMPARE(button->toolTip(), QStringLiteral("打开钱箱"));

        // The printer's name lives in the shared rig, so it is cleared here instead of being taken
        // as unset. The click must then end in the toast that asks for a printer.
        runTask(rig->service().setReceiptPrinterName(std::nullopt));
        QTest::mouseClick(button, Qt::LeftButton);
        QTRY_COMPARE(overlay->currentToastText(), QStringLiteral("打开钱箱失败：未配置小票打印机，请先到「打印设置」绑定"));

        CupsQueue queue(QStringLiteral("drawer"));
        QVERIFY2(queue.problem().isEmpty(), qPrintable(queue.problem()));
        ByteListener &listener = queue.listener();
        const QString name = queue.name();
        runTask(rig->service().setReceiptPrinterName(name));
        overlay->hideToast();
        QTest::mouseClick(button, Qt::LeftButton);
        QTRY_COMPARE(overlay->currentToastText(), QStringLiteral("钱箱已打开"));
        // The toast and the bytes at the socket arrive separately, since the job passes through
        // the scheduler. The listener is polled as well, because the toast alone does not show
        // that a job came out.
        QTRY_COMPARE(listener.jobs().size(), 1);
        // The length 5 must be given: the third byte is zero, and a QByteArray made from the bare
        // literal would stop there with two bytes. Each 0x32 is 50 in units of 2 ms, hence the 100
        // ms.
        QCOMPARE(listener.jobs().at(0), QByteArray("\x1B\x70\x00\x32\x32", 5)); // pin 0, 100 ms on and off

        state.setBusy(true);
        QVERIFY(!button->isEnabled());
    }

    void drawerWithoutTheHostChannel()
    {
        OrderPaymentDialogState state(pageInputs(QStringLiteral("shop-1")));
        Messenger bare;
        // Any name will do, as no queue is reached. It takes the call past the missing-printer
        // answer seen in the test above, so that the toast tells of the bare messenger instead.
        runTask(rig->service().setReceiptPrinterName(QStringLiteral("任意")));
        runTask(openCashDrawerFromPayment(window.get(), &rig->service(), &bare));
        QCOMPARE(overlay->currentToastText(), QStringLiteral("打开钱箱失败：当前收银端版本不支持打开钱箱，请升级客户端"));
    }

    void shelfDialogWithoutLines()
    {
        OrderPaymentDialogState state(pageInputs(QStringLiteral("shop-1")));
        ShelfService shelves([this] { return &rig->api(); });
        state.applyOrderDetail(Json{{"order_lines", Json::array()}});
        runTask(openShelfAllocation(window.get(), &state, &shelves));
        QCOMPARE(overlay->currentToastText(), QStringLiteral("订单暂无明细数据"));
        QVERIFY(!window->findChild<ShelfAssignDialog *>());
    }

    void shelfDialogPlanReplacesThePages_data()
    {
        QTest::addColumn<QString>("shopId");
        // Serves as two expectations: how many requests for rules go out, and how many rules the
        // dialog gets. With a shop both are 1, since one of the two served entries is an object
        // and the other is plain text.
        QTest::addColumn<int>("ruleRequests");
        QTest::newRow("with rules") << "shop-1" << 1;
        QTest::newRow("no shop: no rules asked") << "" << 0;
    }
    void shelfDialogPlanReplacesThePages()
    {
        QFETCH(QString, shopId);
        QFETCH(int, ruleRequests);
        // The counter belongs to the shared server and keeps the requests of the earlier row, so
        // the test compares the difference and not the total.
        const int before = rig->server().count(QStringLiteral("/shelf-rules"));
        rig->server().on("GET", QStringLiteral("/shelf-rules"),
                   FakeResponse::data(Json{{"rules", Json::array({Json{{"id", "r1"}, {"name", "长衣区"}}, Json("bad")})}}));
        rig->server().on("GET", QStringLiteral("/shelves/occupied-lines"), FakeResponse::data(Json{{"shelves", Json::array()}}));

        OrderPaymentDialogState state(pageInputs(shopId));
        state.initPaymentDialog(std::nullopt);
        QVERIFY(state.consecutiveShelving);
        Json lines = Json::array();
        lines.push_back(Json{{"id", "l1"}, {"product_name", "大衣"}, {"quantity", 2}});
        // Only an id, to make the page fill in the rest: the name becomes "未知" and the quantity 1
        // in the dialog's inputs below.
        lines.push_back(Json{{"id", "l2"}});
        state.applyOrderDetail(Json{{"order_lines", lines},
                                    {"occupied_shelves", Json::array({Json{{"position", 1}, {"item_count", 3}}})}});
        ShelfService shelves([this] { return &rig->api(); });
        // Started without waiting, because the task ends only after the dialog closes. Running it
        // to its end here would block before the test could confirm anything.
        spawnGuarded(openShelfAllocation(window.get(), &state, &shelves));
        QTRY_VERIFY(window->findChild<ShelfAssignDialog *>());
        // The guarded pointer turns null when the dialog is deleted, which is what the test polls
        // for after confirming. A plain pointer would be left dangling.
        QPointer<ShelfAssignDialog> dialog = window->findChild<ShelfAssignDialog *>();
        QCOMPARE(rig->server().count(QStringLiteral("/shelf-rules")) - before, ruleRequests);
        // The lines as the page plans them, the occupied shelves as sent, the rules that are maps.
        const ShelfAssignInputs &given = dialog->state().inputs();
        QCOMPARE(given.orderLines.size(), size_t(2));
        QCOMPARE(given.orderLines[0]["quantity"], Json(2));
        QCOMPARE(given.orderLines[1]["product_name"], Json("未知"));
        QCOMPARE(given.orderLines[1]["quantity"], Json(1));
        QCOMPARE(given.occupiedShelves.size(), size_t(1));
        QCOMPARE(given.shelfRules.size(), size_t(ruleRequests));
        QVERIFY(given.contiguous);
        // From here on the reference to the inputs must not be read, since it points into the
        // dialog, which goes away once it is confirmed.
        dialog->confirmAssign();
        QTRY_VERIFY(state.shelfPlan.has_value());
        QTRY_VERIFY(!dialog);
        // Taking over a plan also switches consecutive shelving off. The second half of the test
        // relies on this to notice a plan that was applied by mistake.
        QVERIFY(!state.consecutiveShelving);

        // Closed without a plan: nothing changes.
        state.onConsecutiveShelvingChanged(true);
        spawnGuarded(openShelfAllocation(window.get(), &state, &shelves));
        QTRY_VERIFY(window->findChild<ShelfAssignDialog *>());
        window->findChild<ShelfAssignDialog *>()->cancelAssign();
        QTRY_VERIFY(!window->findChild<ShelfAssignDialog *>());
        // The plan from the first dialog is still in the state, so its presence would prove
        // nothing. The flag does: it was set to true by hand, and an applied plan would have
        // turned it off again.
        QVERIFY(state.consecutiveShelving);
    }
};

QTEST_MAIN(TestPaymentPageActions)
#include "test_payment_page_actions.moc"
