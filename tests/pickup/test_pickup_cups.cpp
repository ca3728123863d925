// A confirmed pickup prints its ticket: the pickup page books the garments on the fake server,
// then the pickup confirmation goes through the print queue and the private CUPS scheduler
// (CUPS_SERVER) to a raw queue whose socket listener takes each copy's PDF; pdftoppm renders the
// customer copy into build/artifacts/receipts/.
#include "tools/devserver/pickup_data.h"

#include "pickup/pickup_notifier.h"
#include "pickup/pickup_order_dialog.h"

#include "core/error_handlers.h"
#include "tests/printing/printing_fixture.h"
#include "tests/receipts/pdf_tools.h"
#include "tests/receipts/receipt_fixture.h"
#include "tests/testkit/fake_server.h"
#include "tests/testkit/print_rig.h"
#include "tests/core/run_task.h"
#include "ui/money_format.h"
#include "ui/overlay.h"
#include "ui/screen_adapt.h"

#include <QCoreApplication>
#include <QFileInfo>
#include <QPushButton>
#include <QTest>

using namespace printing_test;
using namespace receipts_test;

namespace {

// Writes the page's result through the pointer when the page closes, so the flag must live at
// least that long. It stays false both while the page is open and after a cancel.
QCoro::Task<> openAndKeep(QWidget *host, Json order, PickupEnv env, bool *confirmed)
{
    auto opened = openPickupOrderDialog(host, std::move(order), std::move(env));
    *confirmed = co_await opened;
}

} // namespace

// One rig serves the whole class, built once in initTestCase(). The test then drives the chain end
// to end: the page confirms against the demo store, the print service fetches the order's print
// data, and the queue's listener receives the finished jobs.
class TestPickupCups : public QObject {
    Q_OBJECT
    std::unique_ptr<PrintRig> rig;

private slots:
    void initTestCase()
    {
        REQUIRE_CUPS_SCHEDULER();
        // The same size as the test window below, so scaled widths suit the window they are shown
        // in.
        ScreenAdapt::instance().setScreenSize(QSizeF(1024, 768));
        MoneyDisplaySettings::current().currencySuffix = QString();
        PrintRigOptions cups;
        cups.plugin = PrintRigOptions::Plugin::Cups;
        cups.sessionToken = QStringLiteral("tok");
        rig = std::make_unique<PrintRig>(printRigShop(QStringLiteral("s1"), QStringLiteral("演示一号店")), cups);
        Json data = samplePrintData();
        // The sample data is relabelled as po-3, the demo order that the test confirms, and served
        // under that id.
        data["order"]["id"] = "po-3";
        data["order"]["order_number"] = "XD202405030303";
        rig->servePrintData(QStringLiteral("po-3"), data);
        // The demo store is shared by the process, so it is reset before the confirmation marks
        // garments as collected.
        demoPickups().reset();
        // This rig is not the pickup rig, so it needs its own handler. A problem text from the
        // store becomes a 400 answer; an empty one means success.
        rig->server().on("POST", QStringLiteral("/pickup/confirm"), [](const RecordedRequest &r) {
            const QString problem = demoPickups().confirm(r.json());
            return problem.isEmpty() ? FakeResponse::data(Json{{"success", true}})
                                     : FakeResponse::error(400, QStringLiteral("INVALID_PARAMS"), problem);
        });
    }

    void cleanupTestCase() { rig.reset(); }

    void confirmedPickupPrintsBothCopies()
    {
        CupsQueue queue(QStringLiteral("pickup"));
        QVERIFY2(queue.problem().isEmpty(), qPrintable(queue.problem()));
        ByteListener &listener = queue.listener();
        runTask(rig->service().setReceiptPrinterName(queue.name()));
        // Raw output is off so that the jobs arrive as PDF, which the checks on the header and the
        // text depend on.
        runTask(rig->service().setReceiptRawEnabled(false));
        runTask(rig->service().setPickupPrintEnabled(true));
        // The store copy is what makes a second job; the listener below waits for exactly two.
        runTask(rig->service().setReceiptStoreCopyEnabled(true));

        ApiClient *api = &rig->api();
        // Declared before the window, so it is destroyed after it and outlives the page that keeps
        // a pointer to it.
        PickupNotifier pickup([api] { return api; });
        QWidget window;
        window.resize(1024, 768);
        Overlay *overlay = Overlay::install(&window);
        window.show();
        PickupEnv env;
        env.pickup = &pickup;
        env.shop = &rig->currentShop();
        env.printing = &rig->service();
        env.conveyorSettings = [] { return std::optional<ConveyorSettings>(); };
        Json order;
        for (const Json &o : demoPickups().orders())
            if (o.value("id", "") == "po-3")
                order = o;
        bool confirmed = false;
        spawnGuarded(openAndKeep(&window, order, env, &confirmed));
        auto *page = qobject_cast<PickupOrderDialog *>(overlay->topPage());
        QVERIFY(page);
        // Ticks through the state rather than by a click on the row; only the confirm button is
        // clicked here.
        page->state().toggleLine(QStringLiteral("pl-301"));
        QTest::mouseClick(page->confirmButton(), Qt::LeftButton);
        QTRY_VERIFY(confirmed);

        // The page reports success without this test knowing whether printing is done. The jobs
        // pass through the queue and the scheduler, so the wait is a generous 30 seconds.
        QTRY_COMPARE_WITH_TIMEOUT(listener.jobs().size(), 2, 30000);
        // The customer copy comes first and the store copy second; the checks rely on that order.
        const QByteArray customer = listener.jobs().at(0);
        QVERIFY(customer.startsWith("%PDF"));
        QVERIFY(pdfText(customer).contains(QStringLiteral("取衣确认单 客户联")));
        QVERIFY(pdfText(listener.jobs().at(1)).contains(QStringLiteral("取衣确认单 存根联")));
        const QString png = writePng(customer, QStringLiteral("pickup_ticket_customer"));
        QVERIFY(QFileInfo(png).size() > 0);
        QVERIFY(png.contains(QStringLiteral("artifacts/receipts/")));
        // Both copies are made from a single fetch of the print data.
        QCOMPARE(rig->server().requestsTo(QStringLiteral("/orders/po-3/print-data")).size(), 1);
    }
};

QTEST_MAIN(TestPickupCups)
#include "test_pickup_cups.moc"
