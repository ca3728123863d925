// The printed daily report end to end: the store report's button, the server's figures, the
// PDF on the receipt printer through the print queue and the private CUPS scheduler, arriving at
// a socket listener; the PDF is kept under build/artifacts/receipts/ with a PNG of it.
#include "tests/admin/admin_fixture.h"
#include "tests/core/run_task.h"
#include "tests/printing/printing_fixture.h"
#include "tests/testkit/print_rig.h"

#include "reports/daily_report.h"
#include "reports/store_report_page.h"

#include "core/error_handlers.h"
#include "printing/print_service.h"
#include "ui/calendar_picker_dialog.h"
#include "ui/overlay.h"

#include <QCoreApplication>
#include <QDir>
#include <QProcess>
#include <QRegularExpression>
#include <QSignalSpy>
#include <QTemporaryFile>
#include <QTest>

using fake::FakeResponse;
using namespace printing_test;

namespace {

// The answer the fake server gives for the daily print. Its values are chosen to be recognisable
// after formatting: 1580.5 has one decimal, offset_total is negative, generated_at is in UTC, and
// current_brand differs from the shop's own brand. Changing a value here means changing the
// expected strings in the one-day test.
Json dailyFigures()
{
    Json charge{{"total", 1580.5},
                {"offset_total", -50},
                {"by_payment", Json::array({{{"payment_type", "微信支付"}, {"total", 1280.5}}, {{"payment_type", "现金"}, {"total", 300}}})},
                {"categories", Json::array({{{"key", "recharge"}, {"label", "会员充值"}, {"total", 1000}, {"bonus_total", 100},
                                             {"new_member_count", 2}, {"by_payment", Json::array({{{"payment_type", "微信"}, {"total", 1000}}})}}})}};
    Json sales{{"total", 1228.8}, {"credit_total", 90}, {"credit_unsettled_total", 45},
               {"by_payment", Json::array({{{"payment_type", "余额"}, {"total", 860}}})}};
    return Json{{"shop_name", "演示一号店"}, {"operator_name", "店长"}, {"date", "2024-05-02"},
                {"generated_at", "2024-05-02T12:30:00Z"}, {"order_count", 3}, {"collect_total", 12},
                {"charge", charge}, {"sales", sales},
                {"collect_items", Json::array({{{"product_name", "西装上衣"}, {"quantity", 4}}, {{"product_name", "羊绒大衣"}, {"quantity", 8}}})},
                {"current_brand", {{"name", "服务器品牌"}}}};
}

// Writes the PDF to a temporary file and lets pdftotext print the text to standard output. The
// flush is needed because another process reads the file while this one still holds it open. If
// the tool yields nothing the result is empty, and the callers' checks for expected text fail.
QString pdfText(const QByteArray &pdf)
{
    QTemporaryFile file;
    file.open();
    file.write(pdf);
    file.flush();
    QProcess p;
    p.start(QStringLiteral("pdftotext"), {QStringLiteral("-layout"), file.fileName(), QStringLiteral("-")});
    p.waitForFinished(20000);
    // Some CJK glyphs read back as radical or variant code points; fold them.
    QString text = QString::fromUtf8(p.readAllStandardOutput()).normalized(QString::NormalizationForm_KC);
    // NFKC leaves these three code points as they are, so they are mapped by hand to 门, 长 and 户.
    // Expected strings are only normalised, not folded, so they must already use the common forms.
    text.replace(QChar(0x2ED4), QChar(0x95E8)).replace(QChar(0x2ED3), QChar(0x957F)).replace(QChar(0x6236), QChar(0x6237));
    return text;
}

} // namespace

class TestDailyReportPrint : public QObject {
    Q_OBJECT
    std::unique_ptr<AdminFixture> fx;
    // Holds pointers into fx (its shop and its API client), so it is created after fx and must be
    // gone before it.
    std::unique_ptr<PrintRig> rig;
    // Borrowed from rig and valid only between init() and cleanup().
    PrintService *printing = nullptr;

    // Shows a store report for the given range with "today" pinned to 2024-05-09, so the day the
    // date picker starts on does not depend on the clock.
    StoreReportPage *page(QDate first, QDate last)
    {
        StoreReportPage::Options options;
        options.printing = printing;
        options.today = [] { return QDate(2024, 5, 9); };
        auto *p = fx->show(new StoreReportPage(fx->env, options));
        p->setStoreReportRange(first, last);
        return p;
    }
    // Clicks print and returns the toast that the attempt ends with, for success and refusal
    // alike. The spy is connected before the click, and the wait runs the event loop for up to 30
    // seconds. A time-out returns a marker that equals no expected toast, so the comparison in the
    // caller fails with a readable value.
    QString printPage(StoreReportPage *p)
    {
        QSignalSpy ended(p, &StoreReportPage::dailyPrintEnded);
        AdminFixture::click(p, QStringLiteral("storeReportPrint"));
        if (!ended.wait(30000))
            return QStringLiteral("(no end)");
        return fx->toast();
    }

private slots:
    void initTestCase()
    {
        REQUIRE_CUPS_SCHEDULER();
    }
    // Runs before each test function, so request counts, the print queue and the chosen printer do
    // not carry over from one test to the next.
    void init()
    {
        fx = std::make_unique<AdminFixture>();
        Shop shop;
        shop.id = QStringLiteral("s1");
        shop.name = QStringLiteral("演示一号店");
        // Differs from current_brand in the server's answer, which lets the one-day test tell
        // which of the two was printed.
        shop.brandName = QStringLiteral("洁衣坊");
        fx->shop.set(shop);
        // The summary and the diagnostics post get empty objects; only daily-print carries figures
        // here.
        fx->server.on("GET", QStringLiteral("/admin/reports/summary"), FakeResponse::data(Json::object()));
        fx->server.on("GET", QStringLiteral("/admin/reports/daily-print"), FakeResponse::data(dailyFigures()));
        fx->server.on("POST", QStringLiteral("/diagnostics/report"), FakeResponse::data(Json::object()));
        PrintRigOptions cups;
        cups.plugin = PrintRigOptions::Plugin::Cups;
        cups.ownHome = false;
        cups.currentShop = &fx->shop;
        cups.api = fx->client.get();
        cups.cacheWait = std::chrono::milliseconds(200);
        cups.scanWait = std::chrono::milliseconds(2000);
        cups.scanPause = std::chrono::milliseconds(50);
        cups.loadSettings = false;
        cups.captureLog = false;
        rig = std::make_unique<PrintRig>(cups);
        printing = &rig->service();
    }
    void cleanup()
    {
        // The rig goes first because it still points at the shop and the client owned by fx.
        rig.reset();
        fx.reset();
    }

    void aOneDayRangePrintsThatDayOnTheReceiptPrinter()
    {
        // A set-up problem is compared as text first, so a queue that could not be made is
        // reported by its reason and not by a time-out further down.
        CupsQueue printer(QStringLiteral("daily"));
        QCOMPARE(printer.problem(), QString());
        ByteListener &listener = printer.listener();
        const QString queue = printer.name();
        runTask(printing->setReceiptPrinterName(queue));
        runTask(printing->setReceiptPaperWidthMm(58));

        StoreReportPage *p = page(QDate(2024, 5, 2), QDate(2024, 5, 2));
        QCOMPARE(printPage(p), QStringLiteral("日报已发送打印"));
        QVERIFY(!fx->topDialog()); // no date dialog, and the notice is gone
        QVERIFY(!p->dailyPrinting());
        QVERIFY(AdminFixture::button(p, QStringLiteral("storeReportPrint"))->isEnabled());
        const auto requests = fx->server.requestsTo(QStringLiteral("/admin/reports/daily-print"));
        QCOMPARE(requests.size(), 1);
        QCOMPARE(requests[0].queryValue(QStringLiteral("date")), QStringLiteral("2024-05-02"));

        // The toast only says that the job was handed over. The scheduler delivers it to the
        // socket in its own time, hence the polling.
        QTRY_VERIFY_WITH_TIMEOUT(listener.jobs().size() == 1, 20000);
        const QByteArray pdf = listener.jobs().first();
        QVERIFY(pdf.startsWith("%PDF"));
        // DRAVIX_BUILD_DIR has to be set in the environment of the test run, since the path is
        // built directly on it.
        const QString dir = qEnvironmentVariable("DRAVIX_BUILD_DIR") + QStringLiteral("/artifacts/receipts");
        QDir().mkpath(dir);
        QFile out(dir + QStringLiteral("/daily_report_2024-05-02.pdf"));
        QVERIFY(out.open(QIODevice::WriteOnly));
        out.write(pdf);
        // Closed before pdftoppm and pdfinfo open the same file by name; otherwise buffered bytes
        // could be missing from what they read.
        out.close();
        // With -singlefile the PNG gets no page number in its name. A zero exit code also shows
        // that a separate renderer accepts the PDF.
        QCOMPARE(QProcess::execute(QStringLiteral("pdftoppm"), {QStringLiteral("-png"), QStringLiteral("-r"), QStringLiteral("150"),
                                                                 QStringLiteral("-singlefile"), out.fileName(),
                                                                 dir + QStringLiteral("/daily_report_2024-05-02")}),
                 0);

        const QString text = pdfText(pdf);
        // A value too long for what its label leaves of a 58 mm row wraps inside its cell.
        const QString compact = QString(text).remove(QRegularExpression(QStringLiteral("\\s")));
        // Expected strings go through the same NFKC step and lose their spaces to match the
        // compacted text; NFKC turns the fullwidth brackets into ASCII ones. The time shows the
        // change to local time: 12:30 UTC is printed as 20:30:00, which needs a UTC+8 machine.
        for (const char *expected : {"演示一号店", "门店日报", "2024-05-02 20:30:00", "收款总额合计", "1580.50元", "微信扫码收款",
                                     "1280.50元", "现金收款", "其中 会员充值", "赠送金额（不计入收款）", "2笔", "-50元",
                                     "账户余额扣款", "其中赊账（未计入）", "未结清", "收衣明细", "西装上衣", "羊绒大衣", "合计"})
            QVERIFY2(compact.contains(QString::fromUtf8(expected).normalized(QString::NormalizationForm_KC).remove(QLatin1Char(' '))),
                     qPrintable(QString::fromUtf8(expected) + QStringLiteral(" missing in:\n") + text));
        // The shop's brand wins over the server's.
        QVERIFY(text.contains(QStringLiteral("洁衣坊").normalized(QString::NormalizationForm_KC)));
        QVERIFY(!text.contains(QStringLiteral("服务器品牌").normalized(QString::NormalizationForm_KC)));
        // The page is the 58 mm roll: 164.4 points wide.
        QProcess info;
        info.start(QStringLiteral("pdfinfo"), {out.fileName()});
        info.waitForFinished(10000);
        const QString infoText = QString::fromUtf8(info.readAllStandardOutput());
        // 58 mm / 25.4 * 72 = 164.41 points; the pattern accepts 164 or 165 with any decimals.
        QVERIFY2(infoText.contains(QRegularExpression(QStringLiteral("Page size:\\s+16[45](\\.\\d+)? x"))), qPrintable(infoText));
    }

    // A range of several days names no single day to print, so the page asks. The picker starts on
    // the pinned 9 May and not on either end of the range, 1 or 7 May. Cancelling must leave no
    // request, no busy state and no toast.
    void severalDaysAskForTheDayStartingToday()
    {
        StoreReportPage *p = page(QDate(2024, 5, 1), QDate(2024, 5, 7));
        AdminFixture::click(p, QStringLiteral("storeReportPrint"));
        QTRY_VERIFY(qobject_cast<CalendarPickerDialog *>(fx->topDialog()));
        auto *picker = qobject_cast<CalendarPickerDialog *>(fx->topDialog());
        QCOMPARE(picker->state().selectedDate(), QDate(2024, 5, 9));
        QCOMPARE(picker->state().minDate(), std::optional<QDate>(QDate(2020, 1, 1)));
        QVERIFY(AdminFixture::labels(picker).contains(QStringLiteral("选择要打印的日报日期")));
        emit picker->cancelled();
        QTRY_VERIFY(!fx->topDialog());
        // Comes before the zero count, because a request still on its way would not be counted
        // yet.
        QVERIFY(fx->server.sentinel());
        QCOMPARE(fx->server.count(QStringLiteral("/admin/reports/daily-print")), 0);
        QVERIFY(!p->dailyPrinting());
        QVERIFY(fx->toast().isEmpty());
    }

    // Runs four refusals on one page, so each print also shows that the one before left the page
    // usable. The case without a printer has to come first, since the later ones set a printer
    // name.
    void refusalsAreShown()
    {
        // No receipt printer: the figures are fetched, nothing is queued.
        StoreReportPage *p = page(QDate(2024, 5, 2), QDate(2024, 5, 2));
        QCOMPARE(printPage(p), QStringLiteral("未配置小票打印机，请先到「打印设置」绑定"));
        QCOMPARE(fx->server.count(QStringLiteral("/admin/reports/daily-print")), 1);
        QCOMPARE(printing->queue().pendingCount(), 0);

        fx->server.answerNext(QStringLiteral("/admin/reports/daily-print"), FakeResponse::error(500, "INTERNAL", "日报生成失败"));
        QCOMPARE(printPage(p), QStringLiteral("打印失败: 日报生成失败"));

        // A malformed answer fails while the receipt is built, before anything is queued.
        CupsQueue printer(QStringLiteral("daily_bad"));
        QCOMPARE(printer.problem(), QString());
        ByteListener &listener = printer.listener();
        const QString queue = printer.name();
        runTask(printing->setReceiptPrinterName(queue));
        // collect_items is a string where an array belongs. The queue is a real one, so the zero
        // connections below mean that nothing was sent, not that nothing could arrive. Only the
        // prefix of the toast is compared; the detail after it is left open.
        fx->server.answerNext(QStringLiteral("/admin/reports/daily-print"), FakeResponse::data(Json{{"collect_items", "none"}}));
        QVERIFY(printPage(p).startsWith(QStringLiteral("打印失败: ")));
        QCOMPARE(listener.connections(), 0);

        // A name with no queue behind it: the refusal quotes it in brackets, and the button is
        // enabled again afterwards.
        runTask(printing->setReceiptPrinterName(QStringLiteral("dravix_no_such_printer")));
        QCOMPARE(printPage(p), QStringLiteral("打印机 [dravix_no_such_printer] 离线"));
        QVERIFY(AdminFixture::button(p, QStringLiteral("storeReportPrint"))->isEnabled());
    }
};

QTEST_MAIN(TestDailyReportPrint)
#include "test_daily_report_print.moc"
