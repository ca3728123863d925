// The queue, the channel client and the printer lookup over the test's own scripted plug-in: the
// protocol's arguments, results and failures, the breaker's rules on an injected clock, the
// pause between jobs, and the lookup's three scans.
#include "printing_fixture.h"

#include "printing/print_service.h"

#include "core/clock.h"
#include "core/debug_console.h"
#include "core/device_identity.h"
#include "core/kv_store.h"
#include "core/local_database.h"
#include "core/startup_log.h"
#include "server/auth_notifier.h"

#include "tests/core/run_task.h"
#include "tests/testkit/late_answers.h"
#include "tests/testkit/print_rig.h"

#include <QElapsedTimer>
#include <QFile>
#include <QTemporaryDir>
#include <QTest>

#include <QCoro/QCoroTimer>
#include <QTimer>

using fake::FakeResponse;
using fake::RecordedRequest;

namespace {

// How the scripted plug-in ends a job sent to a printer of this url.
enum class Behaviour { Print, NotAccepted, Fail, Hang };

// A refusal and a failure differ here: a job that was not accepted leaves value false and error
// empty, while one that failed carries its message in error.
struct Outcome {
    bool done = false;
    bool value = false;
    QString error;
};

// Awaits a job that may throw, so the test can go on while it is pending. The task starts at once
// and needs no owner. Sharing out matters for jobs that end late, as when the print stack is
// destroyed under them.
QCoro::Task<> collect(QCoro::Task<bool> task, std::shared_ptr<Outcome> out)
{
    try {
        out->value = co_await std::move(task);
    } catch (const std::exception &e) {
        out->error = QString::fromUtf8(e.what());
    }
    out->done = true;
}

// Suspends for ms milliseconds while the event loop runs. The timer is a local of the coroutine,
// so it lives exactly as long as the wait.
QCoro::Task<> later(int ms)
{
    QTimer t;
    t.setSingleShot(true);
    t.start(ms);
    co_await t;
}

// Name and url are the same text, so a single string serves as the key in behaviour and as the
// name the breaker reports.
Printer printer(const QString &name)
{
    return Printer{name, name, {}, {}, {}, false, true};
}

// The bytes need not be a PDF: the scripted plug-in only records them.
PrintLayout layoutOf(QByteArray bytes)
{
    return [bytes](PageFormat) -> QCoro::Task<QByteArray> { co_return bytes; };
}

} // namespace

// Each test submits jobs to a real PrintService whose messages end at installPlugin(). That
// handler records the call, answers at once and starts finish(), which asks back for the document
// and then reports the outcome set in behaviour. The script and the records are members shared by
// all rigs of a test, so the rigs are destroyed before the members are reset.
class PrintQueueTest : public QObject {
    Q_OBJECT

    std::vector<std::unique_ptr<PrintRig>> rigs; // the services of the running test
    // Keyed by the printer argument of the request. A printer with no entry prints, because
    // value() then gives the first enumerator.
    QHash<QString, Behaviour> behaviour;
    QList<QVariantMap> printCalls;
    // Milliseconds on the real monotonic clock, not on the injected one, since the pause between
    // jobs runs in real time.
    QList<qint64> printCallTimes;
    QList<QByteArray> documents;
    // What cancelPrintJob answers: 1 for a cancelled job, 0 for nothing cancelled, and a negative
    // number for a success without a value.
    qint64 cancelAnswer = 1;
    // Answers to listPrinters, used from the front. They are functions and not tasks because a
    // task would start when created, and its delay would run before the listing was asked for.
    QList<std::function<QCoro::Task<MethodResult>()>> listAnswers;
    int listCalls = 0;
    QStringList console;
    std::unique_ptr<DebugConsoleCapture> capture;
    QElapsedTimer monotonic;

    // The plug-in's side of one job after printPdf was answered. It is left to run by itself, so
    // args is taken by value; the messenger is only pointed to and has to outlive the run.
    QCoro::Task<> finish(Messenger *messenger, QVariantMap args)
    {
        const qint64 job = args.value(QStringLiteral("job")).toLongLong();
        // The plug-in now calls the application, on the callback channel; the job number is what
        // ties this request to the submitted job.
        QCoro::Task<MethodResult> layout = messenger->send(QString::fromLatin1(kPrintingCallbackChannel),
                                                           QStringLiteral("onLayout"), QVariantMap{{"job", job}});
        const MethodResult doc = co_await layout;
        // Recorded before the outcome is chosen, so a printer that hangs has taken its document as
        // well.
        documents << doc.value().toByteArray();
        QVariantMap done{{QStringLiteral("job"), job}};
        switch (behaviour.value(args.value(QStringLiteral("printer")).toString())) {
        case Behaviour::Print:
            done.insert(QStringLiteral("completed"), true);
            break;
        case Behaviour::NotAccepted:
            done.insert(QStringLiteral("completed"), false);
            break;
        // A failure differs from a refusal only by the error text; completed is false in both.
        case Behaviour::Fail:
            done.insert(QStringLiteral("completed"), false);
            done.insert(QStringLiteral("error"), QStringLiteral("纸张用尽"));
            break;
        case Behaviour::Hang:
            // No onCompleted is sent, so the job ends only by the queue's time-out or when the
            // stack closes.
            co_return;
        }
        QCoro::Task<MethodResult> completed =
            messenger->send(QString::fromLatin1(kPrintingCallbackChannel), QStringLiteral("onCompleted"), done);
        co_await completed;
    }

    // Builds a new rig with its own queue and breaker around the shared script. The pointer is
    // valid until rigs is cleared; a further call does not move the earlier services. The short
    // lookup waits are what the 600 ms and 1000 ms answers in the lookup tests are meant to
    // exceed.
    PrintService *makeService(PrintQueue::Timing timing = {})
    {
        PrintRigOptions options;
        options.plugin = PrintRigOptions::Plugin::Own;
        options.install = [this](Messenger &messenger) { installPlugin(messenger); };
        options.ownHome = false;
        options.captureLog = false; // the test's own capture, renewed for every test
        options.loadSettings = false;
        options.queueTiming = timing;
        options.cacheWait = std::chrono::milliseconds(300);
        options.scanWait = std::chrono::milliseconds(300);
        options.scanPause = std::chrono::milliseconds(100);
        rigs.push_back(std::make_unique<PrintRig>(options));
        return &rigs.back()->service();
    }
    void installPlugin(Messenger &messenger)
    {
        // finish() goes on after the handler has returned, so it gets a pointer to the rig's
        // messenger, which lives as long as the rig.
        Messenger *m = &messenger;
        messenger.setHandler(QString::fromLatin1(kPrintingPluginChannel), [this, m](QString method, QVariant arguments)
                                                                              -> QCoro::Task<MethodResult> {
            const QVariantMap args = arguments.toMap();
            if (method == QLatin1String("printPdf")) {
                printCalls << args;
                printCallTimes << monotonic.elapsed();
                // finish() starts running here, before printPdf is answered, and continues after
                // its handle is dropped. Awaiting it instead would hold back the answer until the
                // job had ended.
                QCoro::Task<> run = finish(m, args);
                (void)run;
                // This only says that the request was taken; whether the job printed comes later
                // with onCompleted.
                co_return MethodResult::success(qint64(1));
            }
            if (method == QLatin1String("cancelPrintJob"))
                co_return cancelAnswer < 0 ? MethodResult::success() : MethodResult::success(cancelAnswer);
            if (method == QLatin1String("listPrinters")) {
                ++listCalls;
                // Once the scripted answers are used up, a listing succeeds with no printers.
                if (listAnswers.isEmpty())
                    co_return MethodResult::success(QVariantList{});
                // Moved into a local so that the function, and whatever it captured, lives until
                // the coroutine it makes has finished.
                auto answer = listAnswers.takeFirst();
                QCoro::Task<MethodResult> a = answer();
                co_return co_await a;
            }
            co_return MethodResult::notImplemented();
        });
    }
    bool logged(const QString &start) const
    {
        return std::any_of(console.begin(), console.end(), [&](const QString &l) { return l.startsWith(start); });
    }

private slots:
    void initTestCase() { monotonic.start(); }

    void init()
    {
        console.clear();
        printCalls.clear();
        printCallTimes.clear();
        documents.clear();
        behaviour.clear();
        cancelAnswer = 1;
        listAnswers.clear();
        listCalls = 0;
        capture.reset(); // the older capture restores its predecessor when it goes
        // A plain assignment would construct the new capture before destroying the old one, whose
        // restoring would then undo the new one.
        capture = std::make_unique<DebugConsoleCapture>([this](const QString &line) { console << line; });
    }
    // Ends the services, and with them jobs still hanging, before the next init() clears the
    // members the plug-in writes to.
    void cleanup() { rigs.clear(); }

    void requestArgumentsAndJobIndexes()
    {
        auto service = makeService();
        behaviour[QStringLiteral("P")] = Behaviour::Print;
        QVERIFY(runTask(service->submitPrintJob(QStringLiteral("Order_1_0"), layoutOf("a"), printer("P"))));
        QVERIFY(runTask(service->submitPrintJob(QStringLiteral("Order_1_1"), layoutOf("b"), printer("P"), 6, true)));
        QCOMPARE(printCalls.size(), 2);
        const QVariantMap plain = printCalls[0], raw = printCalls[1];
        // A job through the driver leaves these keys out altogether; it does not send them as
        // false or zero.
        QVERIFY(!plain.contains(QStringLiteral("raw")) && !plain.contains(QStringLiteral("rawFeedLines")));
        QCOMPARE(raw.value(QStringLiteral("raw")), QVariant(true));
        QCOMPARE(raw.value(QStringLiteral("rawFeedLines")).toInt(), 6);
        for (const QVariantMap &a : {plain, raw}) {
            QCOMPARE(a.value(QStringLiteral("printer")).toString(), QStringLiteral("P"));
            // Sizes are in points, 72 to the inch: 210 mm / 25.4 * 72 is 595.2756, the width of
            // A4, and the margin below is 20 mm, or 56.6929.
            QCOMPARE(a.value(QStringLiteral("width")).toDouble(), 595.275590551181);
            QCOMPARE(a.value(QStringLiteral("marginBottom")).toDouble(), 56.69291338582677);
            QCOMPARE(a.value(QStringLiteral("dynamic")), QVariant(true));
            QCOMPARE(a.value(QStringLiteral("usePrinterSettings")), QVariant(true));
        }
        // Job numbers rise by one with each request from the same channel.
        QCOMPARE(raw.value(QStringLiteral("job")).toLongLong(), plain.value(QStringLiteral("job")).toLongLong() + 1);
        QCOMPARE(documents, (QList<QByteArray>{"a", "b"}));
        // A job leaves the table when its completion is reported, so nothing may remain after two
        // finished jobs.
        QCOMPARE(service->channel().jobs().size(), 0);
        // A late callback for a job that has left the table does nothing.
        const MethodResult late = runTask(rigs.back()->messenger().send(
            QString::fromLatin1(kPrintingCallbackChannel), QStringLiteral("onLayout"), QVariantMap{{"job", qint64(1)}}));
        // The answer is a success without a value, so the plug-in sees no error for a job it asks
        // about too late.
        QVERIFY(late.kind() == MethodResult::Kind::Success && !late.value().isValid());
    }

    void printerRecords_data()
    {
        QTest::addColumn<QVariantMap>("map");
        QTest::addColumn<QString>("name");
        QTest::addColumn<bool>("isDefault");
        QTest::addColumn<bool>("available");
        // Only the url is required: the name falls back to it, and the printer counts as available
        // and not as the default.
        QTest::newRow("url only") << QVariantMap{{"url", "u1"}} << "u1" << false << true;
        QTest::newRow("all keys") << QVariantMap{{"url", "u2"}, {"name", "前台"}, {"default", true}, {"available", false}}
                                  << "前台" << true << false;
    }
    void printerRecords()
    {
        QFETCH(QVariantMap, map);
        QFETCH(QString, name);
        QFETCH(bool, isDefault);
        QFETCH(bool, available);
        const Printer p = Printer::fromMap(map);
        QCOMPARE(p.name, name);
        QCOMPARE(p.isDefault, isDefault);
        QCOMPARE(p.isAvailable, available);
    }

    void outcomesEventsAndBreaker()
    {
        // The breaker's holds are measured on this clock and change only with advanceMillis(); the
        // pauses and print limits below still take real time.
        ManualClock clock(1'760'000'000'000'000);
        ScopedClock scoped(clock);
        auto service = makeService();
        behaviour[QStringLiteral("NO")] = Behaviour::NotAccepted;
        behaviour[QStringLiteral("BAD")] = Behaviour::Fail;
        behaviour[QStringLiteral("OK")] = Behaviour::Print;

        // Not accepted: no, one warning event, no breaker.
        QVERIFY(!runTask(service->submitPrintJob(QStringLiteral("ST_9_1"), layoutOf("x"), printer("NO"))));
        QVERIFY(logged(QStringLiteral("[Printer] not_accepted ST_9_1: 打印机未接受任务")));
        // A refusal is an answer, not a fault of the printer, so later jobs may still go to it.
        QVERIFY(!service->queue().breakerPrinter());

        // The plug-in's error: passed on, breaker 15 s, the cancel answered 0 reports nothing.
        cancelAnswer = 0;
        auto failed = std::make_shared<Outcome>();
        collect(service->submitPrintJob(QStringLiteral("WT_9_1"), layoutOf("x"), printer("BAD")), failed);
        QTRY_VERIFY(failed->done);
        QCOMPARE(failed->error, QStringLiteral("纸张用尽"));
        // The cancel is sent after the caller has its error, hence the wait. The 0 set above
        // appears as false.
        QTRY_VERIFY(logged(QStringLiteral("[Printer] 🧹 取消超时任务 WT_9_1 -> false")));
        QVERIFY(logged(QStringLiteral("[Printer] error WT_9_1: 打印失败：纸张用尽")));
        // Meaningful only after the line above has been seen, when the result of the cancel is
        // already known.
        QVERIFY(!logged(QStringLiteral("[Printer] cancelled")));
        QCOMPARE(service->queue().breakerPrinter(), std::optional<QString>(QStringLiteral("BAD")));

        // Refused while the breaker holds the printer; another printer prints; expiry lets it through.
        const int sent = printCalls.size();
        auto refused = std::make_shared<Outcome>();
        collect(service->submitPrintJob(QStringLiteral("WT_9_2"), layoutOf("x"), printer("BAD")), refused);
        QTRY_VERIFY(refused->done);
        // The whole seconds left plus one: the clock has not moved, so 15 s reads as 16.
        QVERIFY(refused->error.contains(QStringLiteral("已暂停本机打印 16 秒")));
        // The refusal comes from the queue itself; the plug-in is not asked.
        QCOMPARE(printCalls.size(), sent);
        QVERIFY(runTask(service->submitPrintJob(QStringLiteral("WT_9_3"), layoutOf("x"), printer("OK"))));
        // One millisecond past the 15 s hold.
        clock.advanceMillis(15001);
        behaviour[QStringLiteral("BAD")] = Behaviour::Print;
        QVERIFY(runTask(service->submitPrintJob(QStringLiteral("WT_9_4"), layoutOf("x"), printer("BAD"))));

        // A time-out: 60 s for that printer, cancelled; a failure elsewhere moves the breaker.
        behaviour[QStringLiteral("HANG")] = Behaviour::Hang;
        cancelAnswer = 1;
        // A separate service, so a fresh breaker, with a print limit of 300 ms and a pause of 200
        // ms. The message still speaks of 15 seconds, because its text does not follow the timing.
        auto service2 = makeService({std::chrono::milliseconds(300), std::chrono::milliseconds(200)});
        auto hung = std::make_shared<Outcome>();
        collect(service2->submitPrintJob(QStringLiteral("Order_H_0"), layoutOf("x"), printer("HANG")), hung);
        QTRY_VERIFY(hung->done);
        QVERIFY(hung->error.startsWith(QStringLiteral("打印请求超过 15 秒仍未返回")));
        QTRY_VERIFY(logged(QStringLiteral("[Printer] cancelled Order_H_0: 已取消卡住的打印任务")));
        QCOMPARE(service2->channel().jobs().size(), 1); // stays until the plug-in reports it
        // Of the 60 s hold 59200 ms are left, which is 59 whole seconds plus one, so 60 is shown.
        clock.advanceMillis(800);
        auto again = std::make_shared<Outcome>();
        collect(service2->submitPrintJob(QStringLiteral("Order_H_1"), layoutOf("x"), printer("HANG")), again);
        QTRY_VERIFY(again->done);
        QVERIFY2(again->error.contains(QStringLiteral("已暂停本机打印 60 秒")), qPrintable(again->error));
        // BAD was set to print further up, for the check after the hold expired, and has to fail
        // again here.
        behaviour[QStringLiteral("BAD")] = Behaviour::Fail;
        auto moved = std::make_shared<Outcome>();
        collect(service2->submitPrintJob(QStringLiteral("Order_B_0"), layoutOf("x"), printer("BAD")), moved);
        QTRY_VERIFY(moved->done);
        // There is one breaker per service, so the new failure takes the place of the hold on
        // HANG.
        QCOMPARE(service2->queue().breakerPrinter(), std::optional<QString>(QStringLiteral("BAD")));
    }

    // A layout that fails reaches the central error report with what was under way, and the
    // plug-in gets the failure as the layout's answer.
    void layoutFailureIsReportedCentrally()
    {
        QTemporaryDir crashDir;
        // Sends the crash log to a temporary folder for this test; the call with an empty path at
        // the end undoes it.
        setCrashLogDirForTesting(crashDir.path());
        auto service = makeService();
        behaviour[QStringLiteral("P")] = Behaviour::Print;
        PrintLayout broken = [](PageFormat) -> QCoro::Task<QByteArray> {
            // The co_return below is not reached, yet it makes the lambda a coroutine: the
            // exception is kept in the task and thrown where the task is awaited, not out of the
            // call itself.
            throw std::runtime_error("字体文件缺失");
            co_return QByteArray();
        };
        auto out = std::make_shared<Outcome>();
        collect(service->submitPrintJob(QStringLiteral("DailyReport_1"), broken, printer("P")), out);
        // Only the end of the job is awaited here. The scripted plug-in reports success whatever
        // the layout answered, so the outcome's value says nothing about the failure.
        QTRY_VERIFY(out->done);
        const QString line = QStringLiteral("FrameworkError: 字体文件缺失 (while generating a PDF)");
        QVERIFY(console.contains(line));
        QFile crash(crashDir.filePath(QStringLiteral("crash.log")));
        QVERIFY(crash.open(QIODevice::ReadOnly));
        QVERIFY(QString::fromUtf8(crash.readAll()).contains(line));
        setCrashLogDirForTesting({});
    }

    // The till's own service reports a failure with the device id only once the id is known:
    // the failure path never makes one.
    void failureReportNamesOnlyAResolvedDeviceId()
    {
        // Not makeService(): this test needs the rig's own home for its database and diagnostics,
        // so ownHome keeps its default.
        PrintRigOptions options;
        options.plugin = PrintRigOptions::Plugin::Own;
        options.install = [this](Messenger &messenger) { installPlugin(messenger); };
        options.captureLog = false;
        options.loadSettings = false;
        rigs.push_back(std::make_unique<PrintRig>(options));
        PrintRig &rig = *rigs.back();
        rig.server().on("POST", QStringLiteral("/diagnostics/report"), FakeResponse::data(Json::object()));
        // The identity is cached for the whole process, so an earlier user could have filled it,
        // and the id would then not be unknown.
        DeviceIdentity::resetCacheForTesting();
        std::unique_ptr<LocalDatabase> db = LocalDatabase::open(rig.home().dataFolder());
        SessionServices::Options sessionOptions;
        // The session reaches the database through this reference, so db is declared before the
        // session and destroyed after it.
        sessionOptions.database = [&db]() -> LocalDatabase & { return *db; };
        sessionOptions.apiBaseUrl = rig.server().apiBase();
        sessionOptions.diagnosticsFolder = rig.home().root() + QStringLiteral("/diagnostics");
        SessionServices session(std::move(sessionOptions));
        // The service under test is built from the session, as in the application; the rig lends
        // its messenger, plug-in and server.
        std::shared_ptr<PrintService> service = makePrintService(session, rig.messenger());
        behaviour[QStringLiteral("BAD-1")] = Behaviour::Fail;
        behaviour[QStringLiteral("BAD-2")] = Behaviour::Fail;

        auto unknown = std::make_shared<Outcome>();
        collect(service->submitPrintJob(QStringLiteral("WT_1_1"), layoutOf("x"), printer("BAD-1")), unknown);
        QTRY_VERIFY(unknown->done);
        // The cancellation is the last event of this job. Only after it does a count of zero
        // reports mean that none was sent.
        QTRY_VERIFY(logged(QStringLiteral("[Printer] cancelled WT_1_1")));
        QVERIFY(probeAnswered(rig.server(), session.apiClient(), 50));
        QCOMPARE(rig.server().count(QStringLiteral("/diagnostics/report")), 0);
        // Neither the cache nor the store has an id, so the failure path did not create one on the
        // way.
        QVERIFY(DeviceIdentity::cached().isEmpty());
        QVERIFY(!KVStore::instance().containsKey(QString::fromLatin1(kPosDeviceIdKey)));

        // Creates the id, so the next failure has one to report.
        const QString id = DeviceIdentity::get();
        auto known = std::make_shared<Outcome>();
        // Another printer, because the breaker still holds BAD-1 and would refuse the job before
        // it reached the plug-in.
        collect(service->submitPrintJob(QStringLiteral("WT_1_2"), layoutOf("x"), printer("BAD-2")), known);
        QTRY_VERIFY(known->done);
        QTRY_COMPARE(rig.server().count(QStringLiteral("/diagnostics/report")), 2); // the error, then the cancel
        for (const RecordedRequest &r : rig.server().requestsTo(QStringLiteral("/diagnostics/report")))
            QCOMPARE(r.json().value("device_id", std::string()), id.toStdString());
        // The service goes first, while the session, the database and the messenger it was built
        // from still exist.
        service.reset();
    }

    void jobsRunOneAtATimeWithAPause()
    {
        auto service = makeService();
        behaviour[QStringLiteral("P")] = Behaviour::Print;
        behaviour[QStringLiteral("E")] = Behaviour::Fail;
        QList<std::shared_ptr<Outcome>> outs;
        // The first job fails, so the pause is checked after a failure as well as after a success.
        for (const char *p : {"E", "P", "P"}) {
            auto o = std::make_shared<Outcome>();
            outs << o;
            // outs has already grown by one, so the names are Promo_1 to Promo_3. Equal names for
            // one printer would be joined into a single job.
            collect(service->submitPrintJob(QStringLiteral("Promo_%1").arg(outs.size()), layoutOf("x"),
                                            printer(QString::fromLatin1(p))),
                    o);
        }
        QTRY_VERIFY(std::all_of(outs.begin(), outs.end(), [](auto &o) { return o->done; }));
        // The times are taken when printPdf arrives. A job ends no earlier than it starts, so the
        // distance between two starts includes the whole pause; 5 ms are allowed for timer
        // inaccuracy.
        QCOMPARE(printCallTimes.size(), 3);
        // The first starts at once; each later one at least 200 ms after the one before ended.
        QVERIFY(printCallTimes[1] - printCallTimes[0] >= 195);
        QVERIFY(printCallTimes[2] - printCallTimes[1] >= 195);
        QVERIFY(!outs[0]->error.isEmpty());
        QVERIFY(outs[1]->value && outs[2]->value);
    }

    // The print stack goes away (the program closing) with a job at the printer that never
    // answers and one queued behind it: neither caller waits for ever.
    void waitingJobsEndWhenTheStackCloses()
    {
        auto service = makeService();
        behaviour[QStringLiteral("H")] = Behaviour::Hang;
        auto atPrinter = std::make_shared<Outcome>(), queued = std::make_shared<Outcome>();
        collect(service->submitPrintJob(QStringLiteral("Order_1_0"), layoutOf("a"), printer("H")), atPrinter);
        collect(service->submitPrintJob(QStringLiteral("Order_1_1"), layoutOf("b"), printer("H")), queued);
        // One call means that the first job is at the plug-in and the second still waits in the
        // queue, the two states this test needs.
        QTRY_COMPARE(printCalls.size(), 1);
        // Destroys the service under both jobs; the service pointer must not be used from here on.
        rigs.clear();
        QTRY_VERIFY(atPrinter->done && queued->done);
        // Both callers get an exception with the same text, not a plain false, so closing cannot
        // be mistaken for a printer's refusal.
        QCOMPARE(atPrinter->error, QStringLiteral("打印队列已关闭"));
        QCOMPARE(queued->error, QStringLiteral("打印队列已关闭"));
        QVERIFY(!atPrinter->value && !queued->value);
    }

    void lookupScansThreeTimes()
    {
        auto service = makeService();
        const QVariantList found{QVariantMap{{"url", "usb://1"}, {"name", "小票机"}}};
        // Four answers are queued in the order they will be used: the first for the cached
        // listing, the other three for the scans.
        listAnswers << []() -> QCoro::Task<MethodResult> {
            co_return MethodResult::error(QStringLiteral("list_failed"), QStringLiteral("spooler down"));
        };
        listAnswers << []() -> QCoro::Task<MethodResult> { co_return MethodResult::success(QVariantList{}); };
        listAnswers << []() -> QCoro::Task<MethodResult> {
            // Twice the 300 ms scan limit set in makeService(), so the second scan is given up
            // before its answer comes.
            co_await later(600); // past the scan's limit
            co_return MethodResult::success(QVariantList{});
        };
        listAnswers << [found]() -> QCoro::Task<MethodResult> { co_return MethodResult::success(found); };
        // The cached listing failed; scan 1 finds nothing, scan 2 is too slow, scan 3 finds it.
        const std::optional<Printer> p = runTask(service->findPrinter(QStringLiteral("小票机")));
        QVERIFY(p && p->url == QStringLiteral("usb://1"));
        QVERIFY(logged(QStringLiteral("[Printer] ⚠️ 缓存为空")));
        QVERIFY(logged(QStringLiteral("[Printer] ❌ 第 2 次枚举失败: ")));
        QVERIFY(logged(QStringLiteral("[Printer] ✅ 从扫描找到: 小票机（第 3 次）")));
        // The lookup pauses between scans but not after the last one: three scans, two pauses.
        QCOMPARE(console.filter(QStringLiteral("💤 等待设备唤醒后重试")).size(), 2);
        // Invalidated: the next read lists again.
        const int calls = listCalls;
        // The script is empty by now, so this listing succeeds with no printers, and that is what
        // the cache holds for the second lookup.
        service->readPrinters();
        QTRY_COMPARE(listCalls, calls + 1);

        // Another case or a trailing blank is another printer: three scans, then none.
        console.clear();
        listAnswers.clear();
        // The cached list is empty, so these three answers go to the three scans, each of which
        // returns the printer without the trailing blank.
        for (int i = 0; i < 3; ++i)
            listAnswers << [found]() -> QCoro::Task<MethodResult> { co_return MethodResult::success(found); };
        // Names are compared exactly, without trimming, so the printer in the answers does not
        // match.
        QVERIFY(!runTask(service->findPrinter(QStringLiteral("小票机 "))));
        QVERIFY(logged(QStringLiteral("[Printer] ❌ 重试 3 次仍未找到打印机: 小票机 ")));
    }

    void cachedListingStillLoading()
    {
        auto service = makeService();
        listAnswers << []() -> QCoro::Task<MethodResult> {
            // Longer than the 300 ms a lookup waits for a listing already under way.
            co_await later(1000);
            co_return MethodResult::success(QVariantList{});
        };
        const QVariantList found{QVariantMap{{"url", "lpt1"}, {"name", "标签机"}}};
        listAnswers << [found]() -> QCoro::Task<MethodResult> { co_return MethodResult::success(found); };
        // Starting this read first matters: it takes the slow answer and leaves the one with the
        // printer for the scan.
        service->readPrinters();
        // Joins the running listing, gives up on it after the wait, treats the cache as empty and
        // finds the printer by scanning.
        const std::optional<Printer> p = runTask(service->findPrinter(QStringLiteral("标签机")));
        QVERIFY(p);
        QVERIFY(logged(QStringLiteral("[Printer] ⏳ 缓存正在加载，等待完成...")));
        QVERIFY(logged(QStringLiteral("[Printer] ❌ 缓存加载超时: ")));
        QVERIFY(logged(QStringLiteral("[Printer] ⚠️ 缓存为空")));
    }
};

QTEST_MAIN(PrintQueueTest)
#include "test_print_queue.moc"
