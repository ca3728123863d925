// Labels, a voucher and a coupon slip end to end against the private CUPS scheduler of scripts/test: the
// host's printing plug-in over libcups, a raw queue to a socket on 127.0.0.1, and the PDFs that
// arrive there, one per job, with their text.
#include "pdf_tools.h"
#include "tests/testkit/print_rig.h"
#include "text_order.h"
#include "tests/printing/printing_fixture.h"

#include "receipts/coupon_slip.h"
#include "receipts/label_printing.h"
#include "receipts/voucher_printing.h"

#include "server/session_models.h"
#include "tests/core/run_task.h"

#include <QCoreApplication>
#include <QTest>

using namespace receipts_test;

// One test walks through all three kinds of print on one queue. The listener's list keeps growing,
// so the positions are fixed: 0 to 3 are the tags, 4 and 5 the voucher, 6 the coupon slip. A stage
// added in between shifts those after it.
class LabelCupsTest : public QObject {
    Q_OBJECT


private slots:
    void initTestCase()
    {
        REQUIRE_CUPS_SCHEDULER();
    }

    void tagsAndVoucherArriveAtThePrinter()
    {
        // Declared ahead of the rig, so the queue and its listener are still there while the rig
        // is torn down.
        CupsQueue queue(QStringLiteral("labels"));
        QVERIFY2(queue.problem().isEmpty(), qPrintable(queue.problem()));
        ByteListener &listener = queue.listener();
        const QString queueName = queue.name();
        PrintRigOptions cups;
        cups.plugin = PrintRigOptions::Plugin::Cups;
        PrintRig rig(printRigShop(QStringLiteral("7"), QStringLiteral("演示一号店")), cups);
        rig.servePrintData(QStringLiteral("o-5"), Json::parse(R"({
            "shop": {"name": "演示一号店"},
            "order": {"id": "o-5", "order_number": "50001", "client_name": "王小明", "client_phone": "13812345678",
                      "order_line": [{"id": "l1", "product_name": "大衣", "quantity": 2, "parts": "腰带",
                                      "shelf_names": ["7-01", "7-02"]}]}})"));
        // Tags and receipts are bound to the same queue, so one listener sees all the jobs in
        // order.
        rig.setText("wash_tag_printer_name", queueName);
        rig.setText("receipt_printer_name", queueName);

        runTask(printWashTags(rig.service(), rig.reporter(), {QStringLiteral("o-5"), QStringLiteral("50001"), QStringLiteral("7")}));
        QCOMPARE(rig.toasts, QStringList{QStringLiteral("水洗标开始输出...")});
        // The toast above says that output has begun, not that it has arrived; the jobs are
        // therefore polled for, up to 20 s.
        QTRY_COMPARE_WITH_TIMEOUT(listener.jobs().size(), 4, 20000);
        // Quantity 2 makes pieces 1/2 and 2/2, which take the shelves 7-01 and 7-02 in turn. Two
        // tags per piece arrive one after the other, hence four jobs.
        const QStringList expected{"架:7-01 序:1/2", "架:7-01 序:1/2", "架:7-02 序:2/2", "架:7-02 序:2/2"};
        for (int i = 0; i < 4; ++i) {
            const QByteArray arrived = listener.jobs().at(i);
            QVERIFY(arrived.startsWith("%PDF"));
            QVERIFY2(looseBlanks(pdfText(arrived)).contains(expected[i]), qPrintable(pdfText(arrived)));
        }

        RechargeVoucherArgs recharge;
        recharge.card = Json{{"number", "88001"}};
        recharge.client = Json{{"name", "王小明"}, {"phone", "13812345678"}};
        recharge.paymentType = QStringLiteral("现金");
        recharge.amount = 100;
        recharge.fundsBalance = 100;
        runTask(printRechargeVoucher(rig.service(), rig.reporter(), recharge));
        QCOMPARE(rig.toasts.last(), QStringLiteral("充值凭证已发送打印"));
        // Two copies of the voucher follow the four tags: the customer's at index 4, the one with
        // the handler's signature line at index 5.
        QTRY_COMPARE_WITH_TIMEOUT(listener.jobs().size(), 6, 20000);
        QString missing;
        QVERIFY(pdfText(listener.jobs().at(4)).contains(QStringLiteral("充值凭证 客户联")));
        QVERIFY(pdfText(listener.jobs().at(5)).contains(QStringLiteral("经手人签字: _______________")));

        // The coupon slip keeps its own small page through the scheduler.
        runTask(printCouponSlip(rig.service(), rig.reporter(), QStringLiteral("春季券"), QStringLiteral("A8K2Q7"), QStringLiteral("九折")));
        QCOMPARE(rig.toasts.last(), QStringLiteral("优惠码已发送打印"));
        QTRY_COMPARE_WITH_TIMEOUT(listener.jobs().size(), 7, 20000);
        const QByteArray slip = listener.jobs().at(6);
        QVERIFY2(textInOrder(pdfText(slip), {"优惠码凭条", "名称: 春季券", "内容: 九折"}, &missing), qPrintable(missing));
        const QSizeF page = pdfPageSizePt(slip);
        // These are 80 x 120 mm in points; a page refitted to a larger paper on the way would fail
        // here.
        QVERIFY2(qAbs(page.width() - 226.77) < 0.5 && qAbs(page.height() - 340.16) < 0.5,
                 qPrintable(QStringLiteral("%1 x %2").arg(page.width()).arg(page.height())));
    }
};

// Fonts are laid out in this process, which needs the application object that QTEST_MAIN creates.
QTEST_MAIN(LabelCupsTest)
#include "test_label_cups.moc"
