// After a payment the page prints the receipt and the wash tags by itself: here they travel
// through the host's printing plug-in and the private CUPS scheduler of scripts/test to a raw
// queue whose socket listener receives the PDFs.
#include "payment/order_payment_page.h"

#include "tests/printing/printing_fixture.h"
#include "tests/receipts/pdf_tools.h"
#include "tests/testkit/print_rig.h"


#include "server/api_client.h"
#include "server/session_models.h"
#include "ui/overlay.h"

#include "core/error_handlers.h"
#include "tests/testkit/fake_server.h"

#include <QCoreApplication>
#include <QPushButton>
#include <QTest>

using namespace receipts_test;

// Pays one order on the payment page and checks the print jobs that follow without a print button
// being pressed. The print rig supplies the printing service and the fake server, and the queue's
// listener collects the raw bytes of each job. Queue, printer settings and routes are set up
// before the page opens, since the payment alone starts the printing.
class TestPaymentCups : public QObject {
    Q_OBJECT

private slots:
    void initTestCase()
    {
        // Runs once before the test slot, so the scheduler is dealt with before a queue is
        // created.
        REQUIRE_CUPS_SCHEDULER();
    }

    void receiptAndWashTagsFollowThePayment()
    {
        CupsQueue queue(QStringLiteral("pay"));
        QVERIFY2(queue.problem().isEmpty(), qPrintable(queue.problem()));
        ByteListener &listener = queue.listener();
        const QString queueName = queue.name();
        PrintRigOptions cups;
        cups.plugin = PrintRigOptions::Plugin::Cups;
        PrintRig rig(printRigShop(QStringLiteral("S1"), QStringLiteral("演示一号店")), cups);
        // A quantity of 2 on the one order line is what leads to two wash tags, 1/2 and 2/2.
        rig.servePrintData(QStringLiteral("O1"), Json::parse(R"({
            "shop": {"name": "演示一号店"},
            "order": {"id": "O1", "order_number": "20240501001", "client_name": "王小明", "client_phone": "13812345678",
                      "total_price": 60, "total_amount_paid": 60,
                      "order_line": [{"id": "L1", "product_name": "大衣", "quantity": 2, "shelf_names": ["5", "6"]}]}})"));
        // Tags and receipt go to the same queue, so one listener sees every job.
        rig.setText("wash_tag_printer_name", queueName);
        rig.setText("receipt_printer_name", queueName);
        // Without the store copy there is one receipt, which makes 1 + 2 tags = 3 jobs.
        rig.setFlag("receipt_store_copy_enabled", false);
        FakeServer &server = rig.server();
        server.on("GET", QStringLiteral("/orders/detail"),
                  FakeResponse::data(Json::parse(R"({"order_number": "20240501001", "card_number": "VIP1",
                      "total_amount_paid": 60, "balance": 100,
                      "order_lines": [{"id": "L1", "product_name": "大衣", "quantity": 2}]})")));
        server.on("POST", QStringLiteral("/orders/pay/preview"), FakeResponse::data(Json{{"preview", Json::object()}}));
        server.on("POST", QStringLiteral("/orders/pay"), FakeResponse::data(Json{{"success", true}}));
        ApiClient api(server.apiBase(), nullptr, [] { return QStringLiteral("S1"); });

        QWidget *window = rig.overlay().host();
        window->show();
        OrderPaymentEnv env;
        env.api = &api;
        env.printing = &rig.service();
        OrderPaymentInputs in;
        in.shopId = QStringLiteral("S1");
        in.orderId = QStringLiteral("O1");
        in.orderNumber = QStringLiteral("20240501001");
        in.amountDue = 60;
        in.knownBalance = 100;
        bool closed = false;
        // Everything is passed as a parameter because parameters live in the coroutine frame,
        // while captures would vanish with the temporary lambda at the first suspension. The flag
        // is written through a pointer once the page has closed.
        spawnGuarded([](QWidget *host, OrderPaymentEnv e, OrderPaymentInputs i, bool *done) -> QCoro::Task<> {
            auto opened = openOrderPaymentPage(host, std::move(e), std::move(i));
            co_await opened;
            *done = true;
        }(window, env, in, &closed));
        auto *page = window->findChild<OrderPaymentDialog *>();
        QVERIFY(page);
        // The button may be enabled while the order detail is still syncing, so both are awaited.
        QTRY_VERIFY(page->confirmButton()->isEnabled() && !page->state().syncing);
        QTest::mouseClick(page->confirmButton(), Qt::LeftButton);
        QTRY_VERIFY(closed);

        // One receipt copy (ESC/POS raster, the till's default) and one tag PDF per piece reach
        // the printer, in any order.
        QTRY_COMPARE_WITH_TIMEOUT(listener.jobs().size(), 3, 30000);
        int receipts = 0;
        QStringList tags;
        for (const QByteArray &job : listener.jobs()) {
            // The length is given because the prefix ends in a zero byte, at which a QByteArray
            // built from a plain literal would stop.
            if (job.startsWith(QByteArray("\x1B\x40\x1D\x76\x30\x00", 6))) {
                ++receipts;
                continue;
            }
            QVERIFY(job.startsWith("%PDF"));
            const QString text = pdfText(job);
            QVERIFY2(text.contains(QStringLiteral("20240501001")), qPrintable(text));
            // A tag with neither number is kept as its full text, so the failed comparison shows
            // what was printed.
            tags << (text.contains(QStringLiteral("1/2")) ? QStringLiteral("1/2") : text.contains(QStringLiteral("2/2")) ? QStringLiteral("2/2") : text);
        }
        QCOMPARE(receipts, 1);
        // Jobs may arrive in any order, so the tags are sorted before comparing.
        tags.sort();
        QCOMPARE(tags, (QStringList{QStringLiteral("1/2"), QStringLiteral("2/2")}));
    }
};

QTEST_MAIN(TestPaymentCups)
#include "test_payment_cups.moc"
