// The coupon slip: its page (size, lines in order, the fallbacks, the time of printing, the
// spaced-out code) read back with pdftotext and pdfinfo, and its print runs through the scripted
// printer: every refusal and failure with its toast, the notice, the log line and the job name.
#include "pdf_tools.h"
#include "tests/testkit/print_rig.h"
#include "text_order.h"

#include "receipts/coupon_slip.h"
#include "receipts/receipt_page.h"

#include "core/clock.h"
#include "core/error_handlers.h"
#include "server/current_shop_provider.h"
#include "server/session_models.h"
#include "ui/overlay.h"
#include "tests/core/run_task.h"

#include <QTest>
#include <QTextLayout>

using namespace receipts_test;

namespace {

// The 59 seconds are deliberate input: the slip has to show 08:05, and rounding up to 08:06 would
// fail the tests.
QDateTime fixedNow()
{
    return QDateTime(QDate(2025, 3, 7), QTime(8, 5, 59));
}

} // namespace

// page() builds the slip directly and needs no rig; the other tests call start() first and send
// printCouponSlip through the scripted printer.
class CouponSlipTest : public QObject {
    Q_OBJECT

    std::unique_ptr<PrintRig> rig;

    // An empty `printer` leaves the receipt printer unbound. Calling this again replaces the rig,
    // and with it the recorded jobs, toasts and log.
    void start(const QString &printer = QStringLiteral("RCPT-1"))
    {
        rig = std::make_unique<PrintRig>(printRigShop(QStringLiteral("7"), QStringLiteral("演示一号店")));
        rig->setText("receipt_printer_name", printer);
    }
    // Matches by prefix because the rest of a line is error text. It looks at every line since the
    // rig was made, so a check that nothing was logged has to come before the step that logs.
    bool logged(const QString &start) const
    {
        return std::any_of(rig->log.begin(), rig->log.end(), [&](const QString &l) { return l.startsWith(start); });
    }

private slots:
    // Qt Test calls this after each test function and each data row, so no job, toast or setting
    // carries over. After page() the pointer is null and the reset does nothing.
    void cleanup() { rig.reset(); }

    void page_data()
    {
        QTest::addColumn<QString>("content");
        QTest::addColumn<QStringList>("expected");
        QTest::addColumn<QStringList>("absent");
        QTest::newRow("with content") << QStringLiteral("满100减20")
                                      << QStringList{"优惠码凭条", "门店: 演示一号店", "名称: 春季券", "内容: 满100减20",
                                                     "2025-03-07 08:05"}
                                      << QStringList{};
        // Empty content must drop the whole line, label included, which is why the label alone is
        // listed as absent.
        QTest::newRow("without content") << QString()
                                         << QStringList{"优惠码凭条", "门店: 演示一号店", "名称: 春季券", "2025-03-07 08:05"}
                                         << QStringList{"内容"};
    }
    void page()
    {
        QFETCH(QString, content);
        QFETCH(QStringList, expected);
        QFETCH(QStringList, absent);
        // The time is passed in here, so no clock needs replacing. The layout is kept beside the
        // PDF because the rule and the exact positions are checked on it further down.
        const ReceiptDocument doc = buildCouponSlip(QStringLiteral("演示一号店"), QStringLiteral("春季券"), content,
                                                    QStringLiteral("A8K2Q7"), receiptFamily(), fixedNow());
        const ReceiptPageLayout placed = layoutReceipt(doc);
        const QByteArray pdf = writeReceiptPdf(placed);
        const QString text = pdfText(pdf);
        QString missing;
        QVERIFY2(textInOrder(text, expected, &missing), qPrintable(QStringLiteral("missing: ") + missing + "\n" + text));
        for (const QString &a : absent)
            QVERIFY2(!text.contains(a), qPrintable(a));
        // The code is spaced out, so pdftotext may split it; its letters come after the name.
        QVERIFY(textInOrder(text, {QStringLiteral("名称: 春季券"), QStringLiteral("A"), QStringLiteral("7")}, &missing));
        // 80 x 120 mm; the PDF's media box holds whole points.
        const QSizeF size = pdfPageSizePt(pdf);
        // 80 / 25.4 * 72 = 226.77 and 120 / 25.4 * 72 = 340.16, so a tolerance of half a point
        // accepts the rounded 227 x 340.
        QVERIFY2(qAbs(size.width() - 226.77) < 0.5 && qAbs(size.height() - 340.16) < 0.5,
                 qPrintable(QStringLiteral("%1 x %2").arg(size.width()).arg(size.height())));

        // One rule, between the last info line and the code, inside the 6 mm margins (on the
        // right 8.5 mm: the head reaches 72 of the 80 mm).
        QCOMPARE(placed.lines.size(), size_t(1));
        const double ruleY = placed.lines[0].from.y();
        // The texts run title, shop, name, then content if there is some. The last info line is
        // therefore index 3 with content and 2 without, and the code is the next one.
        const auto &infoLine = placed.texts[content.isEmpty() ? 2 : 3];
        const auto &codeLine = placed.texts[content.isEmpty() ? 3 : 4];
        QVERIFY(infoLine.origin.y() < ruleY && ruleY < codeLine.origin.y());
        // 6 mm is 17.01 pt and 8.5 mm is 24.09 pt, so the rule has to run from 17.01 to 202.68.
        QVERIFY(qAbs(placed.lines[0].from.x() - 17.01) < 0.01 && qAbs(placed.lines[0].to.x() - (226.77 - 24.09)) < 0.02);
        QVERIFY(qAbs(placed.texts[0].origin.y() - 17.01) < 0.01);
        // Letter spacing 2 pt: the code line is wider than the same text set tight.
        const double spaced = codeLine.layout->lineAt(0).naturalTextWidth() / 10;
        // The same six letters at the same 22 pt without spacing, as the base to measure the
        // spacing from.
        const double tight = receiptTextWidth(receiptFamily(), QStringLiteral("A8K2Q7"), 22);
        // Six letters at 2 pt each add 12 pt, and the window is 11 to 13. Spacing counted only
        // between the letters would add 10 and fail.
        QVERIFY2(spaced > tight + 6 * 2 - 1 && spaced < tight + 6 * 2 + 1, qPrintable(QStringLiteral("%1 vs %2").arg(spaced).arg(tight)));
        // The row's tag becomes part of the file name, e.g. coupon_slip_with_content, so the two
        // rows don't overwrite each other's picture.
        writePng(pdf, QStringLiteral("coupon_slip_") + QString::fromLatin1(QTest::currentDataTag()).replace(' ', '_'));
    }

    // Each row must end in exactly one toast, with no job handed to the plug-in and no notice left
    // on screen.
    void refusals_data()
    {
        QTest::addColumn<QString>("printer");
        QTest::addColumn<QString>("code");
        QTest::addColumn<QString>("toast");
        QTest::newRow("no printer") << QString() << QStringLiteral("A8K2") << QStringLiteral("未绑定小票打印机，请在设置中配置");
        // The printer is checked before the code.
        QTest::newRow("no printer, no code") << QString() << QStringLiteral("  ") << QStringLiteral("未绑定小票打印机，请在设置中配置");
        QTest::newRow("blank code") << QStringLiteral("RCPT-1") << QStringLiteral("  ") << QStringLiteral("优惠码为空，无法打印");
        QTest::newRow("offline") << QStringLiteral("RCPT-9") << QStringLiteral("A8K2") << QStringLiteral("打印机 [RCPT-9] 离线");
    }
    void refusals()
    {
        QFETCH(QString, printer);
        QFETCH(QString, code);
        QFETCH(QString, toast);
        start(printer);
        runTask(printCouponSlip(rig->service(), rig->reporter(), QStringLiteral("春季券"), code, QString()));
        // Comparing the whole list also catches a second toast after the right one.
        QCOMPARE(rig->toasts, QStringList{toast});
        QVERIFY(rig->jobs.isEmpty());
        QVERIFY(!rig->overlay().isLoadingShown());
    }

    // A blank name becomes 优惠码, while the code and the content are trimmed: " A8K2Q7 " gives the
    // job name Promo_A8K2Q7.
    void printsWithFallbacks()
    {
        start();
        // printCouponSlip takes no time argument, so the clock itself is replaced for the length
        // of this test.
        ManualClock clock;
        clock.setLocal(fixedNow());
        ScopedClock scoped(clock);
        runTask(printCouponSlip(rig->service(), rig->reporter(), QStringLiteral("  "), QStringLiteral(" A8K2Q7 "), QStringLiteral(" 九折 ")));
        QCOMPARE(rig->jobs, QStringList{QStringLiteral("Promo_A8K2Q7")});
        QCOMPARE(rig->toasts, QStringList{QStringLiteral("优惠码已发送打印")});
        QVERIFY(!rig->overlay().isLoadingShown());
        QString missing;
        const QString text = pdfText(rig->pdfs[0]);
        QVERIFY2(textInOrder(text, {"门店: 演示一号店", "名称: 优惠码", "内容: 九折", "2025-03-07 08:05"}, &missing),
                 qPrintable(missing + "\n" + text));

        // With no current shop the name falls back to 门店, the same word as the label. The printer
        // bound earlier stays in use, so the job still goes out.
        rig->currentShop().set(std::nullopt);
        runTask(printCouponSlip(rig->service(), rig->reporter(), QStringLiteral("春季券"), QStringLiteral("B7"), QString()));
        QCOMPARE(rig->jobs.last(), QStringLiteral("Promo_B7"));
        QVERIFY(pdfText(rig->pdfs.last()).contains(QStringLiteral("门店: 门店")));
    }

    void jobOutcomes()
    {
        start();
        // Endings are keyed by job name, which is the code behind the prefix Promo_.
        rig->endings[QStringLiteral("Promo_N1")] = JobEnd::NotAccepted;
        runTask(printCouponSlip(rig->service(), rig->reporter(), QStringLiteral("券"), QStringLiteral("N1"), QString()));
        QCOMPARE(rig->toasts.last(), QStringLiteral("打印任务发送失败"));
        // A job that is not accepted gets a toast but no log line. This must be checked before the
        // failing job below, which does log.
        QVERIFY(!logged(QStringLiteral("0xP_PROMO")));

        rig->endings[QStringLiteral("Promo_F1")] = JobEnd::Fail;
        runTask(printCouponSlip(rig->service(), rig->reporter(), QStringLiteral("券"), QStringLiteral("F1"), QString()));
        QVERIFY2(rig->toasts.last().startsWith(QStringLiteral("打印异常: ")), qPrintable(rig->toasts.last()));
        QVERIFY(logged(QStringLiteral("0xP_PROMO: 优惠码打印异常: ")));
        QVERIFY(!rig->overlay().isLoadingShown());
    }

    // Printing is spawned instead of run with runTask, which would return only after the job had
    // ended, too late to see the notice.
    void noticeWhileWaitingAndTimeOut()
    {
        start();
        rig->endings[QStringLiteral("Promo_H1")] = JobEnd::Hang;
        bool done = false;
        // The lambda is a temporary, so the coroutine gets what it needs as parameters and
        // captures nothing.
        spawnGuarded([](PrintService *s, PrintReporter report, bool *flag) -> QCoro::Task<> {
            QCoro::Task<> printing = printCouponSlip(*s, std::move(report), QStringLiteral("券"), QStringLiteral("H1"), QString());
            co_await printing;
            *flag = true;
        }(&rig->service(), rig->reporter(), &done));
        // Once the PDF has been fetched the job is with the plug-in and just its ending is
        // outstanding, so the notice must be up at this point.
        QTRY_COMPARE(rig->pdfs.size(), 1);
        QVERIFY(rig->overlay().isLoadingShown());
        QVERIFY2(rig->overlay().loadingText().startsWith(QStringLiteral("正在发送打印...")),
                 qPrintable(rig->overlay().loadingText()));
        // The queue gives up on the job; the cashier is told and the notice goes.
        QTRY_VERIFY_WITH_TIMEOUT(done, 5000);
        QVERIFY2(rig->toasts.last().startsWith(QStringLiteral("打印异常: ")), qPrintable(rig->toasts.last()));
        QVERIFY(logged(QStringLiteral("0xP_PROMO: 优惠码打印异常: ")));
        QVERIFY(!rig->overlay().isLoadingShown());
    }

    // The second press starts while the first is still under way. Both callers finish and both
    // show the success toast, yet the plug-in is asked once.
    void samePressTwiceIsOneJob()
    {
        start();
        int finished = 0;
        auto press = [](PrintService *s, PrintReporter report, int *count) -> QCoro::Task<> {
            QCoro::Task<> printing = printCouponSlip(*s, std::move(report), QStringLiteral("券"), QStringLiteral("D1"), QString());
            co_await printing;
            ++*count;
        };
        spawnGuarded(press(&rig->service(), rig->reporter(), &finished));
        spawnGuarded(press(&rig->service(), rig->reporter(), &finished));
        // Waits for both presses; checking after the first would miss a second job that came late.
        QTRY_COMPARE(finished, 2);
        QCOMPARE(rig->jobs, QStringList{QStringLiteral("Promo_D1")});
        QCOMPARE(rig->toasts, (QStringList{QStringLiteral("优惠码已发送打印"), QStringLiteral("优惠码已发送打印")}));
    }
};

// The rig's host is a QWidget, which needs the QApplication that QTEST_MAIN sets up when Qt
// Widgets is linked in.
QTEST_MAIN(CouponSlipTest)
#include "test_coupon_slip.moc"
