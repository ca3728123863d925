// The three print operations over a scripted printing plug-in and a fake server: the checks
// before printing and their toasts, one job per copy with its name, mode and document, the
// passive print mode, and failures after a payment shown to the cashier.
#include "pdf_tools.h"
#include "receipt_fixture.h"

#include "receipts/receipt_printing.h"

#include "printing/print_service.h"

#include "core/debug_console.h"
#include "core/kv_store.h"
#include "core/local_database.h"
#include "server/api_client.h"
#include "server/token_store.h"
#include "ui/money_format.h"

#include "tests/core/run_task.h"
#include "tests/support/fake_server.h"
#include "tests/support/temp_home.h"

#include <QtTest>

using namespace receipts_test;

namespace {

const QString kPrinter = QStringLiteral("前台小票");

enum class Answer { Print, NotAccepted, Fail };

struct Job {
    QVariantMap args;
    QByteArray pdf;
};

} // namespace

class TestReceiptPrinting : public QObject {
    Q_OBJECT

    std::unique_ptr<TempHome> home;
    std::unique_ptr<LocalDatabase> db;
    std::unique_ptr<TokenStore> tokens;
    std::unique_ptr<FakeServer> server;
    std::unique_ptr<ApiClient> api;
    Messenger messenger;
    std::unique_ptr<PrintService> service;
    std::unique_ptr<DebugConsoleCapture> capture;
    QStringList console;
    QList<Job> jobs;
    Answer answer = Answer::Print;
    Json printData;

    QCoro::Task<> finish(QVariantMap args)
    {
        const qint64 job = args.value(QStringLiteral("job")).toLongLong();
        QCoro::Task<MethodResult> layout = messenger.send(QString::fromLatin1(kPrintingCallbackChannel),
                                                          QStringLiteral("onLayout"), QVariantMap{{"job", job}});
        const MethodResult doc = co_await layout;
        jobs << Job{args, doc.value().toByteArray()};
        QVariantMap done{{QStringLiteral("job"), job}, {QStringLiteral("completed"), answer == Answer::Print}};
        if (answer == Answer::Fail)
            done.insert(QStringLiteral("error"), QStringLiteral("纸张用尽"));
        QCoro::Task<MethodResult> completed =
            messenger.send(QString::fromLatin1(kPrintingCallbackChannel), QStringLiteral("onCompleted"), done);
        co_await completed;
    }

    QStringList toasts() const
    {
        QStringList out;
        for (const QString &l : console)
            if (l.startsWith(QStringLiteral("[Printer] toast: ")))
                out << l.mid(17);
        return out;
    }
    QStringList jobNames() const
    {
        QStringList out;
        for (const Job &j : jobs)
            out << j.args.value(QStringLiteral("name")).toString();
        return out;
    }
    int fetches() const { return int(server->requestsTo(QStringLiteral("/orders/o-1/print-data")).size()); }
    bool logged(const QString &start) const
    {
        return std::any_of(console.begin(), console.end(), [&](const QString &l) { return l.startsWith(start); });
    }
    ReceiptOrderRef order(std::optional<QString> number = QStringLiteral("2024050112345")) const
    {
        return receiptOrderRefById(Json("o-1"), std::move(number), QStringLiteral("shop-9"));
    }

private slots:
    void initTestCase()
    {
        MoneyDisplaySettings::current().currencySuffix = QString();
        messenger.setHandler(QString::fromLatin1(kPrintingPluginChannel),
                             [this](QString method, QVariant arguments) -> QCoro::Task<MethodResult> {
                                 if (method == QLatin1String("printPdf")) {
                                     QCoro::Task<> run = finish(arguments.toMap());
                                     (void)run;
                                     co_return MethodResult::success(qint64(1));
                                 }
                                 if (method == QLatin1String("listPrinters"))
                                     co_return MethodResult::success(QVariantList{
                                         QVariantMap{{QStringLiteral("url"), kPrinter}, {QStringLiteral("name"), kPrinter}}});
                                 co_return MethodResult::success(qint64(1));
                             });
    }

    void init()
    {
        home = std::make_unique<TempHome>();
        KVStore::installForTesting(BoxKVStore::open(home->root()));
        db = LocalDatabase::open(home->dataFolder());
        tokens = std::make_unique<TokenStore>([this]() -> LocalDatabase & { return *db; });
        runTask(tokens->save(QStringLiteral("tok"), QStringLiteral("refresh")));
        server = std::make_unique<FakeServer>();
        QVERIFY(server->listen());
        printData = samplePrintData();
        server->on("GET", QStringLiteral("/orders/o-1/print-data"),
                   [this](const RecordedRequest &) { return FakeResponse::data(printData); });
        api = std::make_unique<ApiClient>(server->apiBase(), tokens.get(), [] { return QString(); });
        PrintService::Deps deps;
        deps.api = api.get();
        deps.messenger = &messenger;
        deps.startHooks = false;
        deps.queueTiming.pause = std::chrono::milliseconds(1);
        deps.scanWait = std::chrono::milliseconds(300);
        deps.scanPause = std::chrono::milliseconds(10);
        service = std::make_unique<PrintService>(std::move(deps));
        runTask(service->ensureSettingsLoaded());
        runTask(service->setReceiptPrinterName(kPrinter));
        console.clear();
        jobs.clear();
        answer = Answer::Print;
        capture = std::make_unique<DebugConsoleCapture>([this](const QString &line) { console << line; });
    }

    void cleanup()
    {
        capture.reset();
        service.reset();
        api.reset();
        server.reset();
        tokens.reset();
        db.reset();
        KVStore::resetForTesting();
        home.reset();
    }

    // Customer copy, then store copy, each its own raw job with the feed setting, each built
    // from the fetched data with its own title.
    void orderReceiptPrintsBothCopies()
    {
        runTask(service->setReceiptFeedLines(4));
        runTask(printOrderReceipt(service.get(), order(), true));
        QCOMPARE(jobNames(), (QStringList{"Order_2024050112345_0", "Order_2024050112345_1"}));
        QCOMPARE(fetches(), 1);
        for (const Job &j : jobs) {
            QCOMPARE(j.args.value(QStringLiteral("printer")).toString(), kPrinter);
            QVERIFY(j.args.value(QStringLiteral("raw")).toBool());
            QCOMPARE(j.args.value(QStringLiteral("rawFeedLines")).toInt(), 4);
        }
        const QString customer = pdfText(jobs.at(0).pdf);
        const QString store = pdfText(jobs.at(1).pdf);
        QVERIFY2(customer.contains(QStringLiteral("洗衣单 客户联")) && customer.contains(QStringLiteral("请凭此单取衣")),
                 qPrintable(customer));
        QVERIFY(store.contains(QStringLiteral("洗衣单 存根联")) && store.contains(QStringLiteral("客户签字: _______________")));
        QVERIFY(logged(QStringLiteral("0xP20: 准备打印订单 2024050112345")));
        QVERIFY(toasts().isEmpty());
    }

    // The settings of the moment pick the builder; no store copy means one job; no order
    // number names the job by the id.
    void settingsOfTheMoment()
    {
        runTask(service->setReceiptStoreCopyEnabled(false));
        runTask(service->setReceiptEngine(QStringLiteral("adaptive")));
        runTask(service->setReceiptTemplate(QStringLiteral("v2")));
        runTask(service->setReceiptRawEnabled(false));
        runTask(printOrderReceipt(service.get(), order(std::nullopt), true));
        QCOMPARE(jobNames(), QStringList{"Order_o_1_0"}); // the channel is given the sanitised key
        QVERIFY(!jobs.at(0).args.contains(QStringLiteral("raw")));
        const QString text = pdfText(jobs.at(0).pdf);
        QVERIFY2(text.contains(QStringLiteral("清洗列表:")) && text.contains(QStringLiteral("支付前余额:")), qPrintable(text));
    }

    // Pickup and refund confirmations: their titles, the refund flag on the store copy, and the
    // refund slip as a plain PDF job with 6 feed lines.
    void pickupAndRefund()
    {
        runTask(service->setPickupPrintEnabled(true));
        runTask(service->setCancelPrintEnabled(true));
        runTask(printPickupReceipt(service.get(), order(), false));
        runTask(printCancelSlip(service.get(), order()));
        QCOMPARE(jobNames(), (QStringList{"Pickup_2024050112345_0", "Pickup_2024050112345_1", "Cancel_2024050112345_0",
                                          "Cancel_2024050112345_1"}));
        QVERIFY(pdfText(jobs.at(1).pdf).contains(QStringLiteral("取衣确认单 存根联")));
        QVERIFY(!jobs.at(2).args.contains(QStringLiteral("raw")));
        const QString refundStore = pdfText(jobs.at(3).pdf);
        QVERIFY(refundStore.contains(QStringLiteral("退款确认单 存根联")));
        QVERIFY(refundStore.contains(QStringLiteral("经手人签字: _______________")));
    }

    // Passive mode stops the automatic prints and the refund slip; the cashier's reprint
    // passes. A switch that is off stops even the reprint.
    void passiveModeAndSwitches()
    {
        runTask(service->setPassivePrintEnabled(true));
        runTask(service->setCancelPrintEnabled(true));
        runTask(service->setPickupPrintEnabled(true));
        runTask(printOrderReceipt(service.get(), order(), false));
        QVERIFY(logged(QStringLiteral("[Printer] 被动打印模式：已拦截自动打印小票")));
        runTask(printPickupReceipt(service.get(), order(), false));
        QVERIFY(logged(QStringLiteral("0xP28_SKIP: 被动打印模式拦截取衣单自动打印")));
        runTask(printCancelSlip(service.get(), order()));
        QCOMPARE(fetches(), 0);
        runTask(printOrderReceipt(service.get(), order(), true));
        QCOMPARE(jobs.size(), 2);

        runTask(service->setPassivePrintEnabled(false));
        runTask(service->setIntakePrintEnabled(false));
        runTask(printOrderReceipt(service.get(), order(), true));
        QVERIFY(logged(QStringLiteral("[Printer] ⚠️ 小票打印已禁用，跳过")));
        QCOMPARE(jobs.size(), 2);
    }

    // What stops an operation before printing, and the toast of each (the pickup and refund
    // operations stop silently where the table says so).
    void stopsBeforePrinting()
    {
        runTask(printOrderReceipt(service.get(), receiptOrderRefById(Json("o-1")), true));
        QCOMPARE(toasts(), QStringList{"缺少店铺ID信息"});

        console.clear();
        printData.erase("shop");
        runTask(printOrderReceipt(service.get(), order(), true));
        QCOMPARE(toasts(), QStringList{"获取打印数据异常"});
        runTask(service->setPickupPrintEnabled(true));
        console.clear();
        runTask(printPickupReceipt(service.get(), order(), true));
        QVERIFY(toasts().isEmpty());

        console.clear();
        printData = samplePrintData();
        runTask(service->setReceiptPrinterName(QStringLiteral("后台")));
        runTask(printOrderReceipt(service.get(), order(), true));
        QCOMPARE(toasts(), QStringList{"打印机 [后台] 离线"});

        console.clear();
        runTask(service->setReceiptPrinterName(std::nullopt));
        runTask(printOrderReceipt(service.get(), order(), true));
        runTask(printPickupReceipt(service.get(), order(), true));
        QCOMPARE(toasts(), (QStringList{"未绑定小票打印机，请在设置中配置", "未绑定小票打印机，无法打印取衣单"}));
        QVERIFY(jobs.isEmpty());
    }

    // A receipt that did not print after a payment is shown: the printer refused, the job
    // failed (and the breaker then refuses the rest), the server did not answer.
    void failuresAfterPaymentAreShown()
    {
        answer = Answer::NotAccepted;
        runTask(printOrderReceipt(service.get(), order(), false));
        QCOMPARE(jobs.size(), 2);
        QCOMPARE(toasts(), QStringList{"小票打印失败：打印机未接受任务"});

        console.clear();
        jobs.clear();
        answer = Answer::Fail;
        runTask(printOrderReceipt(service.get(), order(std::optional<QString>(QStringLiteral("N2"))), false));
        QCOMPARE(jobs.size(), 1);
        QCOMPARE(toasts().size(), 1);
        QVERIFY2(toasts().first().startsWith(QStringLiteral("小票打印失败：")) && toasts().first().contains(QStringLiteral("纸张用尽")),
                 qPrintable(toasts().first()));
        QVERIFY(logged(QStringLiteral("0xP23: 打印异常: ")));

        console.clear();
        server->failNext(QStringLiteral("/orders/o-1/print-data"), 500);
        runTask(printOrderReceipt(service.get(), order(), true));
        QCOMPARE(toasts().size(), 1);
        QVERIFY(toasts().first().startsWith(QStringLiteral("小票打印失败：")));
    }
};

QTEST_MAIN(TestReceiptPrinting)
#include "test_receipt_printing.moc"
