// The print path end to end against the private CUPS scheduler: the host's printing plug-in
// and printer channel over libcups, the application's queue and channel client, and a socket
// listener that receives every byte the printer would.
#include "printing_fixture.h"

#include "printing/cash_drawer.h"
#include "printing/print_service.h"

#include "core/clock.h"

#include "tests/core/run_task.h"
#include "tests/testkit/fake_server.h"
#include "tests/testkit/print_rig.h"

#include <QCoreApplication>
#include <QElapsedTimer>
#include <QTemporaryFile>
#include <QTest>

using namespace printing_test;

namespace {

// The end of one submitted job. done is set last, after either value or error, so a test waits for
// done before it reads the other two.
struct Outcome {
    bool done = false;
    bool value = false;
    QString error;
};

// Runs a job beside the test and turns an exception into text. A QCoro task starts at once and
// goes on after its handle is dropped, so callers ignore the returned task. The coroutine shares
// ownership of out, which keeps the result valid even if the test has already returned.
QCoro::Task<> collect(QCoro::Task<bool> task, std::shared_ptr<Outcome> out)
{
    try {
        out->value = co_await std::move(task);
    } catch (const std::exception &e) {
        out->error = QString::fromUtf8(e.what());
    }
    out->done = true;
}

// A layout that ignores the page format and hands over fixed bytes. With calls given, it counts
// how often a document was really asked for; the counter must outlive the job.
PrintLayout bytesLayout(QByteArray bytes, int *calls = nullptr)
{
    // The captures belong to the closure, not to the coroutine's frame. They are read without any
    // suspension before co_return, while the closure is still being called.
    return [bytes, calls](PageFormat) -> QCoro::Task<QByteArray> {
        if (calls)
            ++*calls;
        co_return bytes;
    };
}

// Runs a PDF command-line tool on the bytes and returns what it prints. A tool that cannot start
// gives an empty string, which then fails the caller's contains() checks.
QString pdfTool(const QString &tool, const QByteArray &pdf)
{
    QTemporaryFile file;
    file.open();
    file.write(pdf);
    // The tool is another process that opens the file by name, so buffered bytes have to be
    // written out before it starts.
    file.flush();
    QProcess p;
    QStringList args{file.fileName()};
    // pdftotext writes to a file beside its input unless the output name is a dash; pdffonts
    // prints to standard output by itself.
    if (tool == QLatin1String("pdftotext"))
        args << QStringLiteral("-");
    p.start(tool, args);
    p.waitForFinished(20000);
    return QString::fromUtf8(p.readAllStandardOutput());
}

} // namespace

// All tests share one rig, and with it one print queue, one breaker and one report server. What a
// test leaves there is seen by the next, so each uses its own queue suffixes and job names, and
// counts reports from a number taken beforehand.
class PrintCupsTest : public QObject {
    Q_OBJECT

    std::unique_ptr<PrintRig> rig;
    // The queues stay installed until cleanupTestCase(), longer than the listeners, which are
    // local to their tests. The pointers keep a CupsQueue in place while the vector grows.
    std::vector<std::unique_ptr<CupsQueue>> queues;

    QString queue(const QString &suffix, quint16 port, const QString &options = {})
    {
        // A problem from lpadmin is only a warning here: the name is returned all the same and the
        // test goes on with it.
        const CupsQueue &q = *queues.emplace_back(std::make_unique<CupsQueue>(suffix, port, options));
        if (!q.problem().isEmpty())
            qWarning("lpadmin: %s", qPrintable(q.problem()));
        return q.name();
    }
    // Looks the queue up as the application would. If the lookup finds nothing, the record is
    // built by hand with the name as its url, which is what the plug-in's listing gives too (see
    // listsTheInstalledQueues).
    Printer printerNamed(const QString &name)
    {
        std::optional<Printer> p = runTask(rig->service().findPrinter(name));
        if (!p)
            return Printer{name, name, {}, {}, {}, false, true};
        return *p;
    }
    // Compares only the start of a line, so a test can leave out an ending that varies, such as a
    // reason from CUPS.
    bool logged(const QString &start) const
    {
        return std::any_of(rig->log.begin(), rig->log.end(), [&](const QString &l) { return l.startsWith(start); });
    }

    // The first failure report of this job among those from `from` on.
    std::optional<RecordedRequest> reportOf(const QString &job, int from)
    {
        // from is a count of reports taken before the job was submitted, so it is also the index
        // of the first report that can belong to it.
        const auto reports = rig->server().requestsTo(QStringLiteral("/diagnostics/report"));
        for (qsizetype i = from; i < reports.size(); ++i) {
            const Json body = reports[i].json();
            // value() throws on JSON that is not an object, so the payload's presence and type are
            // checked first; a report without one is passed over.
            const auto payload = body.find("payload");
            if (payload != body.end() && payload->is_object() && payload->value("job_name", std::string()) == job.toStdString())
                return reports[i];
        }
        return std::nullopt;
    }

private slots:
    void initTestCase()
    {
        REQUIRE_CUPS_SCHEDULER();
        PrintRigOptions cups;
        cups.plugin = PrintRigOptions::Plugin::Cups;
        cups.cashDrawer = true;
        // This token and the device id below come back in the failure report that
        // offlineAndRefusingPrinters() reads.
        cups.sessionToken = QStringLiteral("tok-session");
        cups.deviceId = [] { return QStringLiteral("device-7"); };
        cups.loadSettings = false;
        rig = std::make_unique<PrintRig>(cups);
        // Failure reports get an empty object as their answer; the server records the requests,
        // which the tests count and read back.
        rig->server().on("POST", QStringLiteral("/diagnostics/report"), FakeResponse::data(Json::object()));
    }

    void cleanupTestCase()
    {
        // The queues are removed first, while the rig is still up. If initTestCase() ended before
        // making a rig, both lines do nothing.
        queues.clear();
        rig.reset();
    }

    // Only the log starts afresh for each test. The server's recorded requests remain, hence the
    // reportsBefore counts.
    void init() { rig->log.clear(); }

    void listsTheInstalledQueues()
    {
        ByteListener listener;
        const QString name = queue(QStringLiteral("list"), listener.port());
        // An earlier listing cannot contain the queue just added, so it is dropped before the
        // read.
        rig->service().invalidatePrinters();
        rig->service().readPrinters();
        // readPrinters() returns nothing to wait on; the state is polled until there is a result
        // and no load is running.
        QTRY_VERIFY(rig->service().printers().hasResult && !rig->service().printers().loading);
        QVERIFY(!rig->service().printers().error);
        const QList<Printer> all = rig->service().printers().printers;
        auto it = std::find_if(all.begin(), all.end(), [&](const Printer &p) { return p.name == name; });
        QVERIFY2(it != all.end(), qPrintable(name));
        QCOMPARE(it->url, name);
        QCOMPARE(it->location, std::optional<QString>(QStringLiteral("前台")));
        QVERIFY(it->isAvailable);
        // Found in the cached list, without another listing.
        const std::optional<Printer> found = runTask(rig->service().findPrinter(name));
        QVERIFY(found && found->name == name);
        QVERIFY(logged(QStringLiteral("[Printer] ✅ 从缓存找到: ") + name));
        QVERIFY(!logged(QStringLiteral("[Printer] 🔎")));
    }

    void rawAndPdfJobsArriveAtThePrinter()
    {
        ByteListener listener;
        const Printer printer = printerNamed(queue(QStringLiteral("jobs"), listener.port()));

        // 2 KiB of ESC/POS bytes in raw mode: unchanged, then the feed and the cut.
        QByteArray escpos;
        // The running number makes every line different, so a lost, repeated or reordered piece
        // would show. Lines are 15 to 17 bytes long: 127 of them come to 2049 bytes, and
        // truncate() then drops only the last newline.
        for (int i = 0; escpos.size() < 2048; ++i)
            escpos += QByteArray("\x1B\x61\x01") + QByteArray::number(i) + " 洗衣单\n";
        escpos.truncate(2048);
        QVERIFY(runTask(rig->service().submitPrintJob(QStringLiteral("Order_A1_0"), bytesLayout(escpos), printer, 5, true)));
        QTRY_COMPARE(listener.jobs().size(), 1);
        // The feed count passed above comes back as the third added byte: 1B 64 05 feeds five
        // lines, and 1D 56 01 cuts the paper.
        QCOMPARE(listener.jobs().at(0), escpos + QByteArray("\x1B\x64\x05\x1D\x56\x01", 6));

        // A PDF in raw mode becomes ESC/POS raster lines.
        const QByteArray pdf = receiptPdf(QStringLiteral("洗衣单 客户联"));
        QVERIFY(runTask(rig->service().submitPrintJob(QStringLiteral("Order_A1_1"), bytesLayout(pdf), printer, 6, true)));
        QTRY_COMPARE(listener.jobs().size(), 2);
        // 1B 40 resets the printer and 1D 76 30 00 begins a raster image. The length is given
        // because the literal contains a zero byte, at which a plain C string would end.
        QVERIFY(listener.jobs().at(1).startsWith(QByteArray("\x1B\x40\x1D\x76\x30\x00", 6)));
        QVERIFY(listener.jobs().at(1).endsWith(QByteArray("\x1B\x64\x06\x1D\x56\x01", 6)));

        // Through the driver the document goes as the PDF itself, with the CJK font embedded.
        QVERIFY(runTask(rig->service().submitPrintJob(QStringLiteral("WT_A1_1"), bytesLayout(pdf), printer)));
        // Submitted without a feed count or raw mode, so nothing is converted to ESC/POS.
        QTRY_COMPARE(listener.jobs().size(), 3);
        const QByteArray arrived = listener.jobs().at(2);
        QVERIFY(arrived.startsWith("%PDF"));
        const QString fonts = pdfTool(QStringLiteral("pdffonts"), arrived);
        QVERIFY2(fonts.contains(QLatin1String("NotoSansCJK")), qPrintable(fonts));
        QVERIFY2(fonts.contains(QLatin1String(" yes ")), qPrintable(fonts));
        const QString text = pdfTool(QStringLiteral("pdftotext"), arrived);
        // The text is there; some glyphs read back as radical code points (衣 as U+2F90).
        const QString folded = text.normalized(QString::NormalizationForm_KC);
        // NFKC turns U+2F90 back into the ordinary 衣, so the folded copy matches the literal. On
        // failure the text is printed as it was read.
        QVERIFY2(folded.contains(QStringLiteral("洗衣单")) && folded.contains(QStringLiteral("联")), qPrintable(text));
    }

    void sameDocumentForThePrinterIsJoinedOthersAreNot()
    {
        ByteListener listener;
        const Printer one = printerNamed(queue(QStringLiteral("dedup1"), listener.port()));
        const Printer two = printerNamed(queue(QStringLiteral("dedup2"), listener.port()));
        int layouts = 0;
        struct Submission {
            QString name;
            Printer printer;
        };
        // Only the second entry repeats both the name and the printer of an earlier one, so six
        // submissions make five jobs. The others differ from their neighbours in one respect: a
        // dot for a hyphen, the other printer, or the Chinese part of the name.
        const QList<Submission> submissions{{QStringLiteral("Order_D-1_0"), one},
                                            {QStringLiteral("Order_D-1_0"), one},
                                            {QStringLiteral("Order_D.1_0"), one},
                                            {QStringLiteral("Order_D-1_0"), two},
                                            {QStringLiteral("Cancel_订单_0"), one},
                                            {QStringLiteral("Cancel_取消_0"), one}};
        QList<std::shared_ptr<Outcome>> outcomes;
        for (const Submission &s : submissions) {
            auto out = std::make_shared<Outcome>();
            outcomes << out;
            // Nothing is awaited between submissions, so the repeat comes in while the first job
            // is still unfinished; that is when it can be joined.
            collect(rig->service().submitPrintJob(s.name, bytesLayout("job " + s.name.toUtf8(), &layouts), s.printer, 6,
                                            true),
                    out);
        }
        // The limit is long because the jobs run one after another. The wait must cover every
        // outcome, since the layouts write to the local counter.
        QTRY_VERIFY_WITH_TIMEOUT(std::all_of(outcomes.begin(), outcomes.end(), [](auto &o) { return o->done; }), 30000);
        for (const auto &o : outcomes)
            QVERIFY2(o->value, qPrintable(o->error));
        // The joined submission succeeds with the first one's result, but its own layout is not
        // called. Both queues lead to the same listener, so five jobs arrive there as well.
        QCOMPARE(layouts, 5);
        QTRY_COMPARE(listener.jobs().size(), 5);
        QCOMPARE(rig->log.filter(QStringLiteral("复用结果")).size(), 1);
        // The log shows the name with its hyphen replaced. Order_D.1_0 nevertheless printed as a
        // job of its own, so jobs must be compared by the name as submitted, not by a cleaned one.
        QVERIFY(logged(QStringLiteral("[Printer] ⏭ 同一任务已在队列中，复用结果 Order_D_1_0")));
    }

    void stuckPrinterTimesOutIsCancelledAndPaused()
    {
        // This clock moves only when told to, which makes the breaker's remaining seconds exact.
        // The 15 s print limit runs in real time all the same.
        ManualClock clock(1'760'000'000'000'000);
        ScopedClock scoped(clock);
        ByteListener stuck(ByteListener::Mode::Stuck);
        ByteListener reading;
        const Printer hung = printerNamed(queue(QStringLiteral("stuck"), stuck.port()));
        const Printer other = printerNamed(queue(QStringLiteral("other"), reading.port()));
        const int reportsBefore = rig->server().count(QStringLiteral("/diagnostics/report"));

        QElapsedTimer elapsed;
        elapsed.start();
        auto out = std::make_shared<Outcome>();
        collect(rig->service().submitPrintJob(QStringLiteral("Order_S1_0"), bytesLayout("stuck receipt"), hung), out);
        QTRY_VERIFY_WITH_TIMEOUT(out->done, 25000);
        // Shows that the job waited for its limit and did not fail early; half a second is allowed
        // for timer inaccuracy.
        QVERIFY(elapsed.elapsed() >= 14500);
        QCOMPARE(out->error, QStringLiteral("打印请求超过 15 秒仍未返回，已尝试取消该任务。请检查打印机是否卡住/缺纸。"));
        QVERIFY(logged(QStringLiteral("0xP_TIMEOUT: 打印任务超时 Order_S1_0")));
        QVERIFY(logged(QStringLiteral("[Printer] timeout Order_S1_0: 打印超时 15s，已熔断 60s")));
        // The caller gets its error before the cancellation is finished, so these lines have to be
        // waited for.
        QTRY_VERIFY(logged(QStringLiteral("[Printer] 🧹 取消超时任务 Order_S1_0 -> true")));
        QTRY_VERIFY(logged(QStringLiteral("[Printer] cancelled Order_S1_0: 已取消卡住的打印任务")));
        // One report is for the time-out, the other for the cancellation.
        QTRY_COMPARE(rig->server().count(QStringLiteral("/diagnostics/report")), reportsBefore + 2);

        // The breaker holds this printer for 60 s on the injected clock; others print on.
        struct Case {
            qint64 advanceMs;
            const char *seconds;
        };
        // The message gives the whole seconds left plus one, and the advances add up: 60000 ms
        // left reads 61, 59300 ms reads 60, and after 59700 ms in total the last 300 ms read 1.
        for (const Case &c : {Case{0, "61"}, Case{700, "60"}, Case{59000, "1"}}) {
            clock.advanceMillis(c.advanceMs);
            auto refused = std::make_shared<Outcome>();
            collect(rig->service().submitPrintJob(QStringLiteral("Order_S2_0"), bytesLayout("again"), hung), refused);
            QTRY_VERIFY(refused->done);
            QCOMPARE(refused->error, QStringLiteral("打印机 [") + hung.name + QStringLiteral("] 无响应，已暂停本机打印 ")
                                         + QString::fromLatin1(c.seconds)
                                         + QStringLiteral(" 秒。请检查打印机电源/纸张，或清空 Windows 打印队列后重试。"));
        }
        QVERIFY(runTask(rig->service().submitPrintJob(QStringLiteral("Order_S3_0"), bytesLayout("fine"), other)));
        QTRY_COMPARE(reading.jobs().size(), 1);
    }

    void offlineAndRefusingPrinters()
    {
        ManualClock clock(1'770'000'000'000'000);
        ScopedClock scoped(clock);
        // A closed port: CUPS keeps trying to connect, so the job meets the time-out.
        const Printer offline = printerNamed(queue(QStringLiteral("offline"), closedPort()));
        auto out = std::make_shared<Outcome>();
        collect(rig->service().submitPrintJob(QStringLiteral("Pickup_O1_0"), bytesLayout("x"), offline, 6, true), out);
        QTRY_VERIFY_WITH_TIMEOUT(out->done, 25000);
        QVERIFY2(out->error.startsWith(QStringLiteral("打印请求超过 15 秒仍未返回")), qPrintable(out->error));
        // The breaker holds one printer at a time. Seeing it on the offline printer first lets the
        // later check show that it has moved.
        QCOMPARE(rig->service().queue().breakerPrinter(), std::optional<QString>(offline.name));

        // A queue that refuses jobs fails at once: the breaker moves to it for 15 s.
        ByteListener listener;
        const QString refusingName = queue(QStringLiteral("refusing"), listener.port());
        // cupsreject leaves the queue installed, so it is still listed and found, but new jobs are
        // turned away.
        QProcess::execute(QStringLiteral("cupsreject"), {refusingName});
        const Printer refusing = printerNamed(refusingName);
        const int reportsBefore = rig->server().count(QStringLiteral("/diagnostics/report"));
        auto failed = std::make_shared<Outcome>();
        collect(rig->service().submitPrintJob(QStringLiteral("Recharge_C9_0"), bytesLayout("x"), refusing), failed);
        // Ten seconds is less than the print limit, so a job that merely ran into the time-out
        // would fail here.
        QTRY_VERIFY_WITH_TIMEOUT(failed->done, 10000);
        QVERIFY2(failed->error.startsWith(QStringLiteral("打印队列拒绝了任务（")), qPrintable(failed->error));
        QVERIFY(logged(QStringLiteral("[Printer] error Recharge_C9_0: 打印失败：打印队列拒绝了任务（")));
        QCOMPARE(rig->service().queue().breakerPrinter(), std::optional<QString>(refusing.name));
        // The same rounding with a 15 s hold: 15000 ms left reads 16, and 14500 ms reads 15.
        for (auto [advance, seconds] : {std::pair{0, "16"}, std::pair{500, "15"}}) {
            clock.advanceMillis(advance);
            auto refused = std::make_shared<Outcome>();
            collect(rig->service().submitPrintJob(QStringLiteral("Recharge_C9_1"), bytesLayout("x"), refusing), refused);
            QTRY_VERIFY(refused->done);
            QVERIFY2(refused->error.contains(QStringLiteral("已暂停本机打印 ") + QString::fromLatin1(seconds)
                                             + QStringLiteral(" 秒")),
                     qPrintable(refused->error));
        }

        // The failure report: the event, the till and the session's bearer token. The offline
        // job's own reports (its time-out, its cancellation) may still arrive meanwhile, so the
        // report is found by its job.
        std::optional<RecordedRequest> report;
        // The assignment is intended: the expression is evaluated again until the report has
        // arrived, and the last result stays in report.
        QTRY_VERIFY((report = reportOf(QStringLiteral("Recharge_C9_0"), reportsBefore)));
        const Json body = report->json();
        QCOMPARE(body["product"], Json("pos"));
        QCOMPARE(body["device_id"], Json("device-7"));
        // The rig was given no shop, and the field is sent empty instead of being left out.
        QCOMPARE(body["shop_id"], Json(""));
        QCOMPARE(body["event_type"], Json("print_failed"));
        QCOMPARE(body["severity"], Json("error"));
        QCOMPARE(body["code"], Json("error"));
        QCOMPARE(body["log_excerpt"], Json("[Printer] error Recharge_C9_0"));
        QCOMPARE(body["payload"]["job_name"], Json("Recharge_C9_0"));
        QCOMPARE(body["payload"]["printer"], Json(refusing.name.toStdString()));
        QCOMPARE(body["payload"]["raw"], Json(false));
        QCOMPARE(report->header("Authorization"), QByteArray("Bearer tok-session"));
    }

    void cashDrawerPulseReachesThePrinter()
    {
        ByteListener listener;
        const QString name = queue(QStringLiteral("drawer"), listener.port());
        // An empty optional means the drawer request was accepted; otherwise it carries the
        // message for the user.
        QCOMPARE(runTask(requestCashDrawerOpen(rig->messenger(), name)), std::optional<QString>());
        QTRY_COMPARE(listener.jobs().size(), 1);
        // 1B 70 is the drawer pulse, followed by the connector and the on and off times in units
        // of 2 ms: 0x32 is 50, so 100 ms each. The third byte is zero, hence the explicit length.
        QCOMPARE(listener.jobs().at(0), QByteArray("\x1B\x70\x00\x32\x32", 5));

        // A name of blanks counts as no printer configured.
        QCOMPARE(runTask(requestCashDrawerOpen(rig->messenger(), QStringLiteral("  "))),
                 std::optional<QString>(QStringLiteral("未配置小票打印机，请先到「打印设置」绑定")));
        // This queue was never created. The reason between the brackets varies, so only the two
        // ends of the message are checked.
        const std::optional<QString> missing = runTask(requestCashDrawerOpen(rig->messenger(), CupsQueue::nameFor(QStringLiteral("nope"))));
        QVERIFY(missing && missing->startsWith(QStringLiteral("找不到打印机「") + CupsQueue::nameFor(QStringLiteral("nope")) + QStringLiteral("」（")));
        QVERIFY(missing->endsWith(QStringLiteral("）")));
        // A messenger without the printing plug-in: the queue exists, yet the answer is that this
        // client cannot open the drawer.
        Messenger bare;
        QCOMPARE(runTask(requestCashDrawerOpen(bare, name)),
                 std::optional<QString>(QStringLiteral("当前收银端版本不支持打开钱箱，请升级客户端")));
    }
};

QTEST_MAIN(PrintCupsTest)
#include "test_print_cups.moc"
