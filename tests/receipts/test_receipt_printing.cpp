// The three print operations over the print rig's scripted plug-in and fake server: the checks
// before printing and their toasts, one job per copy with its name, mode and document, the
// passive print mode, and failures after a payment shown to the cashier.
#include "pdf_tools.h"
#include "receipt_fixture.h"

#include "receipts/receipt_printing.h"

#include "ui/money_format.h"

#include "tests/core/run_task.h"
#include "tests/testkit/fake_server.h"
#include "tests/testkit/print_rig.h"

#include <QTest>

using namespace receipts_test;

namespace {

const QString kPrinter = QStringLiteral("前台小票");

} // namespace

class TestReceiptPrinting : public QObject {
    Q_OBJECT

    std::unique_ptr<PrintRig> rig;
    Json printData;

    QStringList jobNames() const { return rig->jobs; }
    int fetches() const { return int(rig->server().requestsTo(QStringLiteral("/orders/o-1/print-data")).size()); }
    bool logged(const QString &start) const
    {
        return std::any_of(rig->log.begin(), rig->log.end(), [&](const QString &l) { return l.startsWith(start); });
    }
    void forgetReports()
    {
        rig->toasts.clear();
        rig->log.clear();
    }
    void forgetJobs()
    {
        rig->jobs.clear();
        rig->jobArgs.clear();
        rig->pdfs.clear();
    }
    ReceiptOrderRef order(std::optional<QString> number = QStringLiteral("2024050112345")) const
    {
        return receiptOrderRefById(Json("o-1"), std::move(number), QStringLiteral("shop-9"));
    }

private slots:
    void initTestCase() { MoneyDisplaySettings::current().currencySuffix = QString(); }

    void init()
    {
        PrintRigOptions options;
        options.printers = {kPrinter};
        options.sessionToken = QStringLiteral("tok");
        PrintQueue::Timing timing;
        timing.pause = std::chrono::milliseconds(1);
        options.queueTiming = timing;
        options.cacheWait = std::chrono::milliseconds(5000);
        options.scanWait = std::chrono::milliseconds(300);
        options.scanPause = std::chrono::milliseconds(10);
        rig = std::make_unique<PrintRig>(options);
        printData = samplePrintData();
        rig->server().on("GET", QStringLiteral("/orders/o-1/print-data"),
                         [this](const RecordedRequest &) { return FakeResponse::data(printData); });
        runTask(rig->service().setReceiptPrinterName(kPrinter));
        forgetReports();
    }

    void cleanup() { rig.reset(); }

    // Customer copy, then store copy, each its own raw job with the feed setting, each built
    // from the fetched data with its own title.
    void orderReceiptPrintsBothCopies()
    {
        runTask(rig->service().setReceiptFeedLines(4));
        runTask(printOrderReceipt(&rig->service(), rig->reporter(), order(), true));
        QCOMPARE(jobNames(), (QStringList{"Order_2024050112345_0", "Order_2024050112345_1"}));
        QCOMPARE(fetches(), 1);
        for (const QVariantMap &args : rig->jobArgs) {
            QCOMPARE(args.value(QStringLiteral("printer")).toString(), kPrinter);
            QVERIFY(args.value(QStringLiteral("raw")).toBool());
            QCOMPARE(args.value(QStringLiteral("rawFeedLines")).toInt(), 4);
        }
        const QString customer = pdfText(rig->pdfs.at(0));
        const QString store = pdfText(rig->pdfs.at(1));
        QVERIFY2(customer.contains(QStringLiteral("洗衣单 客户联")) && customer.contains(QStringLiteral("请凭此单取衣")),
                 qPrintable(customer));
        QVERIFY(store.contains(QStringLiteral("洗衣单 存根联")) && store.contains(QStringLiteral("客户签字: _______________")));
        QVERIFY(logged(QStringLiteral("0xP20: 准备打印订单 2024050112345")));
        QVERIFY(rig->toasts.isEmpty());
    }

    // The settings of the moment pick the builder; no store copy means one job; no order
    // number names the job by the id.
    void settingsOfTheMoment()
    {
        runTask(rig->service().setReceiptStoreCopyEnabled(false));
        runTask(rig->service().setReceiptEngine(QStringLiteral("adaptive")));
        runTask(rig->service().setReceiptTemplate(QStringLiteral("v2")));
        runTask(rig->service().setReceiptRawEnabled(false));
        runTask(printOrderReceipt(&rig->service(), rig->reporter(), order(std::nullopt), true));
        QCOMPARE(jobNames(), QStringList{"Order_o_1_0"}); // the channel is given the sanitised key
        QVERIFY(!rig->jobArgs.at(0).contains(QStringLiteral("raw")));
        const QString text = pdfText(rig->pdfs.at(0));
        QVERIFY2(text.contains(QStringLiteral("清洗列表:")) && text.contains(QStringLiteral("支付前余额:")), qPrintable(text));
    }

    // Pickup and refund confirmations: their titles, the refund flag on the store copy, and the
    // refund slip as a plain PDF job with 6 feed lines.
    void pickupAndRefund()
    {
        runTask(rig->service().setPickupPrintEnabled(true));
        runTask(rig->service().setCancelPrintEnabled(true));
        runTask(printPickupReceipt(&rig->service(), rig->reporter(), order(), false));
        runTask(printCancelSlip(&rig->service(), rig->reporter(), order()));
        QCOMPARE(jobNames(), (QStringList{"Pickup_2024050112345_0", "Pickup_2024050112345_1", "Cancel_2024050112345_0",
                                          "Cancel_2024050112345_1"}));
        QVERIFY(pdfText(rig->pdfs.at(1)).contains(QStringLiteral("取衣确认单 存根联")));
        QVERIFY(!rig->jobArgs.at(2).contains(QStringLiteral("raw")));
        const QString refundStore = pdfText(rig->pdfs.at(3));
        QVERIFY(refundStore.contains(QStringLiteral("退款确认单 存根联")));
        QVERIFY(refundStore.contains(QStringLiteral("经手人签字: _______________")));
    }

    // Passive mode stops the automatic prints and the refund slip; the cashier's reprint
    // passes. A switch that is off stops even the reprint.
    void passiveModeAndSwitches()
    {
        runTask(rig->service().setPassivePrintEnabled(true));
        runTask(rig->service().setCancelPrintEnabled(true));
        runTask(rig->service().setPickupPrintEnabled(true));
        runTask(printOrderReceipt(&rig->service(), rig->reporter(), order(), false));
        QVERIFY(logged(QStringLiteral("[Printer] 被动打印模式：已拦截自动打印小票")));
        runTask(printPickupReceipt(&rig->service(), rig->reporter(), order(), false));
        QVERIFY(logged(QStringLiteral("0xP28_SKIP: 被动打印模式拦截取衣单自动打印")));
        runTask(printCancelSlip(&rig->service(), rig->reporter(), order()));
        QCOMPARE(fetches(), 0);
        runTask(printOrderReceipt(&rig->service(), rig->reporter(), order(), true));
        QCOMPARE(rig->jobs.size(), 2);

        runTask(rig->service().setPassivePrintEnabled(false));
        runTask(rig->service().setIntakePrintEnabled(false));
        runTask(printOrderReceipt(&rig->service(), rig->reporter(), order(), true));
        QVERIFY(logged(QStringLiteral("[Printer] ⚠️ 小票打印已禁用，跳过")));
        QCOMPARE(rig->jobs.size(), 2);
    }

    // What stops an operation before printing, and the toast of each (the pickup and refund
    // operations stop silently where the table says so).
    void stopsBeforePrinting()
    {
        runTask(printOrderReceipt(&rig->service(), rig->reporter(), receiptOrderRefById(Json("o-1")), true));
        QCOMPARE(rig->toasts, QStringList{"缺少店铺ID信息"});

        forgetReports();
        printData.erase("shop");
        runTask(printOrderReceipt(&rig->service(), rig->reporter(), order(), true));
        QCOMPARE(rig->toasts, QStringList{"获取打印数据异常"});
        runTask(rig->service().setPickupPrintEnabled(true));
        forgetReports();
        runTask(printPickupReceipt(&rig->service(), rig->reporter(), order(), true));
        QVERIFY(rig->toasts.isEmpty());

        forgetReports();
        printData = samplePrintData();
        runTask(rig->service().setReceiptPrinterName(QStringLiteral("后台")));
        runTask(printOrderReceipt(&rig->service(), rig->reporter(), order(), true));
        QCOMPARE(rig->toasts, QStringList{"打印机 [后台] 离线"});

        forgetReports();
        runTask(rig->service().setReceiptPrinterName(std::nullopt));
        runTask(printOrderReceipt(&rig->service(), rig->reporter(), order(), true));
        runTask(printPickupReceipt(&rig->service(), rig->reporter(), order(), true));
        QCOMPARE(rig->toasts, (QStringList{"未绑定小票打印机，请在设置中配置", "未绑定小票打印机，无法打印取衣单"}));
        QVERIFY(rig->jobs.isEmpty());
    }

    // A receipt that did not print after a payment is shown: the printer refused, the job
    // failed (and the breaker then refuses the rest), the server did not answer.
    void failuresAfterPaymentAreShown()
    {
        rig->otherJobs = JobEnd::NotAccepted;
        runTask(printOrderReceipt(&rig->service(), rig->reporter(), order(), false));
        QCOMPARE(rig->jobs.size(), 2);
        QCOMPARE(rig->toasts, QStringList{"小票打印失败：打印机未接受任务"});

        forgetReports();
        forgetJobs();
        rig->otherJobs = JobEnd::Fail;
        runTask(printOrderReceipt(&rig->service(), rig->reporter(), order(std::optional<QString>(QStringLiteral("N2"))), false));
        QCOMPARE(rig->jobs.size(), 1);
        QCOMPARE(rig->toasts.size(), 1);
        QVERIFY2(rig->toasts.first().startsWith(QStringLiteral("小票打印失败：")) && rig->toasts.first().contains(QStringLiteral("纸张用尽")),
                 qPrintable(rig->toasts.first()));
        QVERIFY(logged(QStringLiteral("0xP23: 打印异常: ")));

        forgetReports();
        rig->server().failNext(QStringLiteral("/orders/o-1/print-data"), 500);
        runTask(printOrderReceipt(&rig->service(), rig->reporter(), order(), true));
        QCOMPARE(rig->toasts.size(), 1);
        QVERIFY(rig->toasts.first().startsWith(QStringLiteral("小票打印失败：")));
    }
};

QTEST_MAIN(TestReceiptPrinting)
#include "test_receipt_printing.moc"
