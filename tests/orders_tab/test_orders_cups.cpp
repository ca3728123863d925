// Reprints from the orders tab and the slip after a cancellation travel through the host's
// printing plug-in and the private CUPS scheduler of scripts/test to a raw queue whose socket
// listener receives the PDFs; the reprinted receipt is left as a PNG under build/artifacts/receipts/.
#include "orders_rig.h"

#include "orders_tab/order_card.h"

#include "core/display_flags.h"
#include "payment/order_status_options.h"
#include "server/api_client.h"
#include "ui/overlay.h"

#include "tests/printing/printing_fixture.h"
#include "tests/receipts/pdf_tools.h"
#include "tests/testkit/fake_server.h"
#include "tests/testkit/print_rig.h"

#include <QCoreApplication>
#include <QPushButton>
#include <QTest>

using namespace orders_test;
using namespace receipts_test;

// Drives the orders tab by clicking the buttons of a card and checks the bytes that come out at
// the far end of a CUPS queue. The rig supplies server, settings and print service; the test
// builds the notifier and the tab environment around them. The steps build on one another: the
// first job is the reprinted receipt, the second the pickup ticket and the third the slip after
// the cancellation. Each job is awaited before the next click, which keeps that numbering firm.
class TestOrdersCups : public QObject {
    Q_OBJECT

private slots:
    void initTestCase()
    {
        REQUIRE_CUPS_SCHEDULER();
    }

    void reprintAndCancelSlipReachThePrinter()
    {
        CupsQueue queue(QStringLiteral("orders"));
        QVERIFY2(queue.problem().isEmpty(), qPrintable(queue.problem()));
        ByteListener &listener = queue.listener();
        const QString queueName = queue.name();
        PrintRigOptions cups;
        cups.plugin = PrintRigOptions::Plugin::Cups;
        PrintRig rig(printRigShop(QStringLiteral("S1"), QStringLiteral("演示一号店")), cups);
        rig.servePrintData(QStringLiteral("K1"), Json::parse(R"({
            "shop": {"name": "演示一号店"},
            "order": {"id": "K1", "order_number": "NO-K1", "client_name": "王女士", "client_phone": "13800001234",
                      "total_price": 40, "total_amount_paid": 40, "payment_type": "现金",
                      "order_line": [{"id": "K1-L1", "product_name": "羊毛大衣", "quantity": 1, "price": 40,
                                      "amount_paid": 40}]}})"));
        rig.setText("receipt_printer_name", queueName);
        // With the store copy off a reprint sends one job, which the counts of 1, 2 and 3 below
        // rely on.
        rig.setFlag("receipt_store_copy_enabled", false);
        rig.setFlag("receipt_raw_enabled", false); // through the driver: a PDF to look at
        rig.setFlag("pickup_print_enabled", true);
        rig.setFlag("cancel_print_enabled", true);
        FakeServer &server = rig.server();
        server.on("GET", QStringLiteral("/orders"),
                  FakeResponse::data(Json{{"orders", Json::array({orderJson(QStringLiteral("K1"), QStringLiteral("已支付"))})}}));
        server.on("POST", QStringLiteral("/orders/cancel"), FakeResponse::data(Json{{"success", true}}));

        ApiClient *api = &rig.api();
        OrderListNotifier orders([api] { return api; });
        OrdersTabEnv env;
        env.client = [api] { return api; };
        env.orders = &orders;
        env.shop = &rig.currentShop();
        env.printing = &rig.service();
        QWidget *window = rig.overlay().host();
        window->resize(1024, 768);
        window->show();
        auto *tab = new OrdersTab(env, window);
        tab->resize(window->size());
        tab->show();
        QTRY_COMPARE(tab->cards().size(), size_t(1));
        // The action buttons are looked up after this, because the card's lower part is built on
        // first expansion.
        tab->toggleOrderExpanded(QStringLiteral("K1"));
        OrderCard *card = tab->cardFor(QStringLiteral("K1"));

        named<QPushButton>(card, QStringLiteral("action_补打小票"))->click();
        // The job passes through the plug-in and the scheduler, whose pace the test cannot set,
        // hence the 30 seconds. The job list may be indexed only once the count is reached.
        QTRY_COMPARE_WITH_TIMEOUT(listener.jobs().size(), 1, 30000);
        const QByteArray receipt = listener.jobs().at(0);
        QVERIFY(receipt.startsWith("%PDF"));
        QVERIFY(pdfText(receipt).contains(QStringLiteral("NO-K1")));
        QVERIFY(!writePng(receipt, QStringLiteral("orders_reprint_receipt")).isEmpty());

        named<QPushButton>(card, QStringLiteral("action_打印取衣票"))->click();
        QTRY_COMPARE_WITH_TIMEOUT(listener.jobs().size(), 2, 30000);
        QVERIFY(pdfText(listener.jobs().at(1)).contains(QStringLiteral("NO-K1")));

        // This click only opens the dialog. The cancel request goes out after cancelConfirm, and
        // the slip follows because cancel_print_enabled was set above.
        named<QPushButton>(card, QStringLiteral("action_取消订单"))->click();
        QTRY_VERIFY(rig.overlay().topDialog());
        QPushButton *confirm = named<QPushButton>(rig.overlay().topDialog(), QStringLiteral("cancelConfirm"));
        QVERIFY(confirm);
        confirm->click();
        QTRY_COMPARE_WITH_TIMEOUT(listener.jobs().size(), 3, 30000);
        QVERIFY(pdfText(listener.jobs().at(2)).contains(QStringLiteral("NO-K1")));
        QVERIFY(!writePng(listener.jobs().at(2), QStringLiteral("orders_cancel_slip")).isEmpty());
        // The window belongs to the rig, which is declared earlier and so destroyed later. Left to
        // its parent, the tab would outlive orders, which it points to through env.
        delete tab;
    }
};

QTEST_MAIN(TestOrdersCups)
#include "test_orders_cups.moc"
