// The "print_receipt" command from the server to the printer: the poller over the fake server
// claims two reprint commands, the receipt of the known order goes through the private CUPS
// scheduler to a raw queue whose listener receives the PDF, and the results reach the server as
// "done" and, for the order the server does not know, "failed" with the reason. The executor's
// own refusals are checked without a printer.

#include "app/till_commands.h"

#include "tests/printing/printing_fixture.h"
#include "tests/receipts/pdf_tools.h"
#include "tests/testkit/print_rig.h"
#include "tests/receipts/receipt_fixture.h"

#include "app/app_scope.h"
#include "core/device_identity.h"
#include "core/local_database.h"
#include "server/auth_notifier.h"
#include "printing/print_service.h"
#include "server/session_models.h"
#include "server/till_command_poller.h"
#include "ui/money_format.h"

#include "tests/core/run_task.h"
#include "tests/testkit/fake_server.h"

#include <QCoreApplication>
#include <QSignalSpy>
#include <QTest>

using namespace printing_test;
using namespace receipts_test;

// Follows print commands through one rig that initTestCase() sets up with CUPS and that the tests
// before the last share, settings included. A test that changes a printer, a switch or the shop
// therefore affects those after it. The last test hides the shared rig behind a scripted one of
// its own.
class TestTillReceipt : public QObject {
    Q_OBJECT

    std::unique_ptr<PrintRig> rig;

    PosCommandExecutor executor()
    {
        return printReceiptExecutor(&rig->currentShop(), [this] { return &rig->service(); });
    }

    QString runExecutor(const Json &payload)
    {
        // The executor is kept in a local until runTask() returns, so its function object outlives
        // the coroutine it started. An absent error becomes <ok>, which lets one text comparison
        // cover success and refusal.
        PosCommandExecutor run = executor();
        const PosCommandResult result = runTask(run(payload));
        return result.error.value_or(QStringLiteral("<ok>"));
    }

private slots:
    void initTestCase()
    {
        MoneyDisplaySettings::current().currencySuffix = QString();
        Shop s;
        s.id = QStringLiteral("s-1");
        s.name = QStringLiteral("滨江店");
        PrintRigOptions cups;
        cups.plugin = PrintRigOptions::Plugin::Cups;
        cups.shop = s;
        cups.scanPause = std::chrono::milliseconds(50);
        rig = std::make_unique<PrintRig>(cups);
        // Print data is set up for two orders: o-7 can be printed, and o-404 is refused with a
        // message that later turns up in the command's report.
        rig->server().on("GET", QStringLiteral("/orders/o-7/print-data"), FakeResponse::data(samplePrintData()));
        rig->server().on("GET", QStringLiteral("/orders/o-404/print-data"),
                         FakeResponse::error(404, QStringLiteral("NOT_FOUND"), QStringLiteral("订单不存在")));
    }

    void cleanupTestCase() { rig.reset(); }

    void commandReprintsAndReportsThroughThePrinter()
    {
        REQUIRE_CUPS_SCHEDULER();
        CupsQueue queue(QStringLiteral("till"));
        QVERIFY2(queue.problem().isEmpty(), qPrintable(queue.problem()));
        ByteListener &listener = queue.listener();
        runTask(rig->service().setReceiptPrinterName(queue.name()));
        runTask(rig->service().setReceiptRawEnabled(false));
        runTask(rig->service().setReceiptStoreCopyEnabled(false));
        runTask(rig->service().setIntakePrintEnabled(true));

        int waits = 0;
        // The first wait is answered with seq 1 and sends the poller to the pending list. Later
        // waits get no answer, since that list is fixed and would offer the same two commands
        // again.
        rig->server().on("GET", QStringLiteral("/pos/commands/wait"), [&](const RecordedRequest &) {
            return ++waits == 1 ? FakeResponse::data(Json{{"seq", 1}}) : FakeResponse::silence();
        });
        // The payload comes in both forms the poller must take: an object for command 11 and a
        // string of JSON text for command 12.
        rig->server().on("GET", QStringLiteral("/pos/commands/pending"),
                   FakeResponse::data(Json::array(
                       {Json{{"id", 11}, {"kind", "print_receipt"}, {"payload", {{"order_id", "o-7"}, {"order_number", "2024050112345"}}}},
                        Json{{"id", 12}, {"kind", "print_receipt"}, {"payload", R"({"order_id": "o-404"})"}}})));
        // One handler serves both calls made for a command: a path such as /pos/commands/11/claim
        // gets the claim, and /pos/commands/11/result gets an empty object.
        rig->server().onPrefix("POST", QStringLiteral("/pos/commands/"), [](const RecordedRequest &r) {
            return r.path.endsWith(QLatin1String("/claim")) ? FakeResponse::data(Json{{"status", "claimed"}})
                                                           : FakeResponse::data(Json::object());
        });

        PosCommandPoller poller([] { return QStringLiteral("dev-till"); });
        // The executor, the transport and the spy are all in place before start(), so no command
        // meets a poller without them and no report goes uncounted.
        registerPrintReceiptExecutor(poller, &rig->currentShop(), [this] { return &rig->service(); });
        poller.setTransport(posCommandTransport(rig->api()));
        QSignalSpy reported(&poller, &PosCommandPoller::commandReported);
        poller.start();
        QTRY_COMPARE_WITH_TIMEOUT(reported.size(), 2, 60000);
        poller.stop();

        QCOMPARE(rig->server().requestsTo(QStringLiteral("/pos/commands/11/result")).constFirst().json(),
                 (Json{{"device_id", "dev-till"}, {"status", "done"}}));
        QCOMPARE(rig->server().requestsTo(QStringLiteral("/pos/commands/12/result")).constFirst().json(),
                 (Json{{"device_id", "dev-till"}, {"status", "failed"}, {"error", "打印异常：订单不存在"}}));

        // Being reported as done does not mean that the listener has the bytes yet, so the arrival
        // has its own wait. With the store copy off, one job in all also shows that the failed
        // order printed nothing.
        QTRY_COMPARE_WITH_TIMEOUT(listener.jobs().size(), 1, 30000);
        const QByteArray pdf = listener.jobs().constFirst();
        QVERIFY(pdf.startsWith("%PDF"));
        QVERIFY(pdfText(pdf).contains(QStringLiteral("洗衣单 客户联")));
        QCOMPARE(decodeBarcodes(writePng(pdf, QStringLiteral("till_command_receipt"))),
                 QStringList{QStringLiteral("CODE-128:2024050112345")});
    }

    // The session's hooks as the main application fills them: registration, then the loop with
    // the receipt executor and the REST transport, then the stop that ends the held wait.
    void sessionHooksRegisterStartAndStop()
    {
        DeviceIdentity::resetCacheForTesting();
        const QString id = DeviceIdentity::get();
        AppScope scope;
        scope.setDatabase(LocalDatabase::open(rig->home().dataFolder()));
        SessionServices::Options options;
        options.database = [&scope]() -> LocalDatabase & { return scope.database(); };
        options.apiBaseUrl = rig->server().apiBase();
        options.diagnosticsFolder = rig->home().root() + QStringLiteral("/diagnostics");
        scope.session = std::make_shared<SessionServices>(std::move(options));
        // The session has to exist by now, because installTillCommands() fills its hooks and
        // leaves the poller in scope.tillCommands.
        installTillCommands(scope);
        QVERIFY(scope.tillCommands);
        // The server is shared with the other tests; without this, the waits of the command test
        // would spoil the count of one below.
        rig->server().clearRequests();
        rig->server().on("POST", QStringLiteral("/pos/devices/register"), FakeResponse::data(Json::object()));
        // An unanswered wait holds the loop in the middle of a cycle, which is the state the stop
        // is tested in.
        rig->server().on("GET", QStringLiteral("/pos/commands/wait"), FakeResponse::silence());

        scope.session->hooks().registerDevice();
        QTRY_COMPARE(rig->server().count("POST", QStringLiteral("/pos/devices/register")), 1);
        QCOMPARE(rig->server().requestsTo(QStringLiteral("/pos/devices/register")).constFirst().json().value("device_id", ""),
                 id.toStdString());

        PosCommandPoller &poller = *scope.tillCommands;
        scope.session->hooks().onLoggedIn();
        QVERIFY(poller.running());
        QVERIFY(poller.hasExecutor(QStringLiteral("print_receipt")));
        QTRY_COMPARE(rig->server().count(QStringLiteral("/pos/commands/wait")), 1);
        QTRY_VERIFY(poller.polling());
        // After the stop, running() is false at once, but the cycle ends later, when the held wait
        // is let go. The spy is set before the stop so that this signal cannot be missed.
        QSignalSpy cycles(&poller, &PosCommandPoller::cycleEnded);
        scope.session->hooks().stopPoller();
        QVERIFY(!poller.running());
        QTRY_COMPARE_WITH_TIMEOUT(cycles.size(), 1, 10000);
    }

    // What the executor refuses before anything is printed, with the text the server is told.
    void executorRefusals()
    {
        // This printer does not exist, so the two calls without a usable order_id show that the id
        // is checked before the printer; three spaces count as missing.
        runTask(rig->service().setReceiptPrinterName(QStringLiteral("NOPE-PRINTER")));
        QCOMPARE(runExecutor(Json::object()), QStringLiteral("缺少 order_id"));
        QCOMPARE(runExecutor(Json{{"order_id", "   "}}), QStringLiteral("缺少 order_id"));
        QCOMPARE(runExecutor(Json{{"order_id", "o-7"}}), QStringLiteral("打印机 [NOPE-PRINTER] 离线"));
        // The server has no print data for o-1. That error comes instead of the offline one, so
        // the data is fetched before the printer is tried. Only the prefix, five characters long,
        // is compared, as the rest depends on the server's reply.
        QCOMPARE(runExecutor(Json{{"order_id", "o-1"}}).left(5), QStringLiteral("打印异常："));

        runTask(rig->service().setReceiptPrinterName(std::nullopt));
        // A numeric id is accepted: 7 gets past the missing-id check and stops at the unset
        // printer.
        QCOMPARE(runExecutor(Json{{"order_id", 7}}), QStringLiteral("本机未绑定小票打印机"));
        runTask(rig->service().setIntakePrintEnabled(false));
        // The printer is still unset, so this text shows that the switch is looked at first.
        QCOMPARE(runExecutor(Json{{"order_id", 7}}), QStringLiteral("本机未启用小票打印"));
        runTask(rig->service().setIntakePrintEnabled(true));

        const std::optional<Shop> kept = rig->currentShop().value();
        rig->currentShop().set(std::nullopt);
        QCOMPARE(runExecutor(Json{{"order_id", 7}}), QStringLiteral("收银端未选择门店"));
        rig->currentShop().set(kept);
    }

    // The copies and their job names through the scripted plug-in, which can refuse a job. Last
    // of the tests: the rig brings its own settings box and takes it away when it ends.
    void copiesAndTheirJobNames_data()
    {
        QTest::addColumn<bool>("storeCopy");
        QTest::addColumn<QString>("number");   // the payload's "order_number"
        QTest::addColumn<QString>("refused");  // the job the printer does not accept
        QTest::addColumn<QStringList>("jobs");
        QTest::addColumn<QString>("outcome");
        const QString n = QStringLiteral("2024050112345");
        QTest::newRow("customer copy") << false << n << QString() << QStringList{"Order_" + n + "_0"} << "<ok>";
        QTest::newRow("both copies") << true << n << QString() << QStringList{"Order_" + n + "_0", "Order_" + n + "_1"}
                                     << "<ok>";
        // The plug-in sees the queue's job key, in which "-" is written "_".
        QTest::newRow("no number: the id") << false << QString() << QString() << QStringList{"Order_o_7_0"} << "<ok>";
        // A refused store copy is still an attempt, so both jobs are listed, though the outcome is
        // an error.
        QTest::newRow("store copy refused") << true << n << "Order_" + n + "_1"
                                            << QStringList{"Order_" + n + "_0", "Order_" + n + "_1"}
                                            << "打印机 [RCPT-1] 未接受任务";
        // When the customer copy is refused the store copy is not tried, hence a single job.
        QTest::newRow("customer copy refused") << true << n << "Order_" + n + "_0" << QStringList{"Order_" + n + "_0"}
                                               << "打印机 [RCPT-1] 未接受任务";
    }

    void copiesAndTheirJobNames()
    {
        QFETCH(bool, storeCopy);
        QFETCH(QString, number);
        QFETCH(QString, refused);
        QFETCH(QStringList, jobs);
        QFETCH(QString, outcome);
        PrintRig rig(printRigShop(QStringLiteral("s-9"), QStringLiteral("滨江店")));
        rig.servePrintData(QStringLiteral("o-7"), samplePrintData());
        rig.setText("receipt_printer_name", QStringLiteral("RCPT-1"));
        rig.setFlag("receipt_store_copy_enabled", storeCopy);
        if (!refused.isEmpty())
            rig.endings[refused] = JobEnd::NotAccepted;
        PosCommandExecutor run = printReceiptExecutor(&rig.currentShop(), [&rig] { return &rig.service(); });
        Json payload{{"order_id", "o-7"}};
        // For an empty number the key is left out altogether, and the job is then named after the
        // id: o-7 gives Order_o_7_0.
        if (!number.isEmpty())
            payload["order_number"] = number.toStdString();
        const PosCommandResult result = runTask(run(payload));
        QCOMPARE(result.error.value_or(QStringLiteral("<ok>")), outcome);
        QCOMPARE(rig.jobs, jobs);
    }
};

QTEST_MAIN(TestTillReceipt)
#include "test_till_receipt.moc"
