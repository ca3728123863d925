// Till registration and the server-to-till command loop against the fake server over real HTTP:
// the request shapes, the wait / pending / claim / result cycle, the back-off, the guards that
// keep cycles and scans from overlapping, and a stop while the long poll is held open.

#include "core/debug_console.h"
#include "core/package_info.h"
#include "server/api_client.h"
#include "server/till_command_poller.h"
#include "server/till_registration.h"
#include "testkit/fake_server.h"

#include "tests/core/run_task.h"

#include <QElapsedTimer>
#include <QSignalSpy>
#include <QSysInfo>
#include <QTest>

using namespace std::chrono_literals;

namespace {

// The expected request bodies below spell out "dev-1" again, so both have to change together.
const QString kDevice = QStringLiteral("dev-1");

// The id is a Json value because the tests use text ids such as "a/../1" as well as the number 2.
Json command(const Json &id, const char *kind, const Json &payload)
{
    return Json{{"id", id}, {"kind", kind}, {"payload", payload}};
}

// What the test's executors saw.
struct Ran {
    QString kind;
    Json payload;
};

// Both pointers are copied into the coroutine's frame, so it can go on after the call returns. A
// lambda's captures would die with the lambda object. What they point to must outlive the scan,
// which the caller makes sure of by waiting for done.
QCoro::Task<> scanAndMark(PosCommandPoller *poller, bool *done)
{
    co_await poller->fullCommandScan();
    *done = true;
}

} // namespace

class TestTillCommands : public QObject {
    Q_OBJECT

    std::unique_ptr<FakeServer> server;
    // Declared between server and poller, so destruction in reverse order takes the poller first
    // and the server last, as cleanup() does.
    std::unique_ptr<ApiClient> api;
    std::unique_ptr<PosCommandPoller> poller;
    // Read by the poller through a lambda, so a test can change or clear it after the poller was
    // made.
    QString deviceId;
    QList<Ran> ran;
    QStringList console;
    std::unique_ptr<DebugConsoleCapture> capture;

    // A poller over the REST transport with one executor of "print_receipt" that succeeds
    // unless the payload says "fail".
    void makePoller()
    {
        poller = std::make_unique<PosCommandPoller>([this] { return deviceId; });
        poller->setTransport(posCommandTransport(*api));
        poller->registerExecutor(QStringLiteral("print_receipt"), [this](Json payload) -> QCoro::Task<PosCommandResult> {
            // Recorded before the outcome is chosen, so runs that fail or throw count as well. The
            // payload is taken by value and stays valid in the coroutine.
            ran.append({QStringLiteral("print_receipt"), payload});
            // value() throws on JSON that is not an object. It can be used here because the poller
            // passes {} for such payloads, as the outcome rows show.
            if (payload.value("fail", false))
                co_return PosCommandResult{QStringLiteral("打印机 [R] 离线")};
            // The "Exception: " at the front is there to be stripped: the report is expected to
            // carry just "printer exploded".
            if (payload.value("throw", false))
                throw std::runtime_error("Exception: printer exploded");
            co_return PosCommandResult{};
        });
    }

    // Picks the reports of all commands in the order they arrived, so a comparison with a full
    // list also catches a second report or one too many.
    QList<Json> resultBodies() const
    {
        QList<Json> out;
        for (const RecordedRequest &r : server->requests())
            if (r.route.endsWith(QLatin1String("/result")))
                out.append(r.json());
        return out;
    }

    // Uses the full path with its /api/v1 prefix and the id still escaped, so the expected lists
    // show exactly what was sent.
    QStringList routesOf(const QByteArray &method) const
    {
        QStringList out;
        for (const RecordedRequest &r : server->requests())
            if (r.method == method)
                out << r.path;
        return out;
    }

private slots:
    // Built from the server upwards: the client needs the server's address and the poller needs
    // the client. The capture is in place before the poller exists, so its first lines are caught
    // too.
    void init()
    {
        server = std::make_unique<FakeServer>();
        QVERIFY(server->listen());
        api = std::make_unique<ApiClient>(server->apiBase(), nullptr, [] { return QString(); });
        deviceId = kDevice;
        // The long poll the server holds open, unless a test answers it.
        server->on("GET", QStringLiteral("/pos/commands/wait"), FakeResponse::silence());
        ran.clear();
        console.clear();
        capture = std::make_unique<DebugConsoleCapture>([this](const QString &line) { console << line; });
        makePoller();
    }

    void cleanup()
    {
        // The poller goes first, while the client and the server it may still have a wait open on
        // exist. The capture goes last, so lines logged during the teardown are still caught.
        poller.reset();
        api.reset();
        server.reset();
        capture.reset();
    }

    // Registers three times: accepted, refused with a 500, and with a device id source that
    // throws. runTask would pass an exception on and fail the test, so reaching the end shows that
    // both failures were contained.
    void registrationSendsTheTillsIdentity()
    {
        server->on("POST", QStringLiteral("/pos/devices/register"), FakeResponse::data(Json{{"ok", true}}));
        runTask(registerDevice(*api, [] { return QStringLiteral("dev-42"); }));
        QCOMPARE(server->count("POST", QStringLiteral("/pos/devices/register")), 1);
        const Json body = server->requests().constFirst().json();
        QCOMPARE(body.value("device_id", ""), "dev-42");
        QCOMPARE(QString::fromStdString(body.value("machine_code", "")), QSysInfo::machineHostName());
        const PackageInfo info = packageInfo();
        // The version and the build number are joined by a plus sign: version 1.4.0 with build 12
        // is sent as "1.4.0+12".
        QCOMPARE(QString::fromStdString(body.value("app_version", "")),
                 info.version + QLatin1Char('+') + QString::number(info.buildNumber));
        QVERIFY(console.contains(QStringLiteral("[PosDevice] registered device=dev-42")));

        // A refusal and a device id that cannot be had are logged, never thrown.
        server->on("POST", QStringLiteral("/pos/devices/register"),
                   FakeResponse::error(500, QStringLiteral("INTERNAL"), QStringLiteral("坏了")));
        runTask(registerDevice(*api, [] { return QStringLiteral("dev-42"); }));
        runTask(registerDevice(*api, []() -> QString { throw std::runtime_error("no store"); }));
        QCOMPARE(console.filter(QStringLiteral("[PosDevice] register failed: ")).size(), 2);
        // Two requests for three calls: the third failed while fetching the device id, before
        // anything was sent.
        QCOMPARE(server->count("POST", QStringLiteral("/pos/devices/register")), 2);
    }

    // One change: the pending list holds a command for this till (its id needs escaping in a
    // path) and one that another till claimed first; only the first runs and is reported.
    void cycleClaimsRunsAndReportsOwnCommands()
    {
        // The first wait reports change 7 and the later ones are held open, so the loop goes
        // through one scan and then stays still for the checks.
        int waits = 0;
        server->on("GET", QStringLiteral("/pos/commands/wait"), [&](const RecordedRequest &) {
            return ++waits == 1 ? FakeResponse::data(Json{{"seq", 7}}) : FakeResponse::silence();
        });
        // The middle entry is a bare string. It has to be skipped without ending the scan, as the
        // claim for command 2 after it shows.
        server->on("GET", QStringLiteral("/pos/commands/pending"),
                   FakeResponse::data(Json::array({command("a/../1", "print_receipt", Json{{"order_id", "o-1"}}),
                                                   "not a command",
                                                   command(2, "print_receipt", Json{{"order_id", "o-2"}})})));
        // One handler serves claims and results for both ids and tells them apart by the end of
        // the path.
        server->onPrefix("POST", QStringLiteral("/pos/commands/"), [](const RecordedRequest &r) {
            if (r.path.endsWith(QLatin1String("/result")))
                return FakeResponse::data(Json::object());
            // The slashes in the id must arrive as %2F. Unescaped, "a/../1" would be read as path
            // segments and name another resource.
            const bool mine = r.path.contains(QLatin1String("a%2F..%2F1"));
            // A claim can be answered with success and still be lost: what counts is the status
            // "claimed", not the HTTP code.
            return FakeResponse::data(Json{{"id", "x"}, {"status", mine ? "claimed" : "pending"}});
        });
        // Created before start(), so a report cannot slip by before the spy listens.
        QSignalSpy reported(poller.get(), &PosCommandPoller::commandReported);
        poller->start();
        QVERIFY(reported.wait(5000));
        // The signal comes with the report of the first command, while command 2 may still be
        // waiting for its claim. The second wait follows the whole scan, so the request lists are
        // complete from here on.
        QTRY_COMPARE(waits, 2); // the next wait goes out at once, with the new number

        const RecordedRequest wait = server->requestsTo(QStringLiteral("/pos/commands/wait")).constFirst();
        // -1 is sent as long as the poller knows no change number, the state in which lastSeq() is
        // empty.
        QCOMPARE(wait.queryValue(QStringLiteral("seq")), QStringLiteral("-1"));
        QCOMPARE(wait.queryValue(QStringLiteral("timeout")), QStringLiteral("25"));
        // The wait asks about changes in general and names no till. The device id goes with the
        // pending list, the claim and the result.
        QVERIFY(!wait.query.hasQueryItem(QStringLiteral("device_id")));
        QCOMPARE(server->requestsTo(QStringLiteral("/pos/commands/wait")).at(1).queryValue(QStringLiteral("seq")),
                 QStringLiteral("7"));
        const RecordedRequest pending = server->requestsTo(QStringLiteral("/pos/commands/pending")).constFirst();
        QCOMPARE(pending.queryValue(QStringLiteral("device_id")), kDevice);
        QCOMPARE(pending.queryValue(QStringLiteral("limit")), QStringLiteral("20"));

        // The order matters: the first command is claimed, run and reported before the second is
        // claimed. The lost claim has no result after it.
        QCOMPARE(routesOf("POST"), (QStringList{QStringLiteral("/api/v1/pos/commands/a%2F..%2F1/claim"),
                                                QStringLiteral("/api/v1/pos/commands/a%2F..%2F1/result"),
                                                QStringLiteral("/api/v1/pos/commands/2/claim")}));
        QCOMPARE(server->requestsTo(QStringLiteral("/pos/commands/a%2F..%2F1/claim")).constFirst().json(),
                 (Json{{"device_id", "dev-1"}}));
        // A finished command is reported without an "error" key. The bodies are compared whole, so
        // even an empty one would fail.
        QCOMPARE(resultBodies(), (QList<Json>{Json{{"device_id", "dev-1"}, {"status", "done"}}}));
        QCOMPARE(ran.size(), 1);
        QCOMPARE(ran.constFirst().payload, (Json{{"order_id", "o-1"}}));
        QCOMPARE(poller->lastSeq(), std::optional<qint64>(7));
        QCOMPARE(poller->backoff(), 0ms);
    }

    // The payload and executor outcomes as the report carries them.
    void commandOutcomes_data()
    {
        QTest::addColumn<QString>("kind");
        QTest::addColumn<QString>("payload"); // JSON text of the payload value
        QTest::addColumn<QString>("ranWith"); // the executor's payload, empty when it never ran
        QTest::addColumn<QString>("status");
        QTest::addColumn<QString>("error");
        QTest::newRow("object") << "print_receipt" << "{\"order_id\": 5}" << "{\"order_id\":5}" << "done" << "";
        // The payload is a JSON string that itself holds an object. The test's own parse removes
        // the outer quoting, and the poller has to parse the remaining text once more.
        QTest::newRow("object as text") << "print_receipt" << "\"{\\\"order_id\\\":\\\"o-9\\\"}\"" << "{\"order_id\":\"o-9\"}"
                                        << "done" << "";
        // A payload that is no object does not stop the command: it runs with {} and is reported
        // as done.
        QTest::newRow("number") << "print_receipt" << "12" << "{}" << "done" << "";
        // The text parses well, but to an array, so it is replaced by {} just like the number.
        QTest::newRow("text that is no object") << "print_receipt" << "\"[1,2]\"" << "{}" << "done" << "";
        QTest::newRow("executor error") << "print_receipt" << "{\"fail\": true}" << "{\"fail\":true}" << "failed"
                                        << "打印机 [R] 离线";
        QTest::newRow("executor throws") << "print_receipt" << "{\"throw\": true}" << "{\"throw\":true}" << "failed"
                                         << "printer exploded";
        // The command is claimed and then reported as failed with a reason, so the server gets an
        // answer even though nothing ran.
        QTest::newRow("no executor") << "open_drawer" << "{}" << "" << "failed" << "本机未注册该指令类型的执行器：open_drawer";
    }

    void commandOutcomes()
    {
        QFETCH(QString, kind);
        QFETCH(QString, payload);
        QFETCH(QString, ranWith);
        QFETCH(QString, status);
        QFETCH(QString, error);
        server->on("GET", QStringLiteral("/pos/commands/pending"),
                   FakeResponse::data(Json::array({command("c1", kind.toUtf8().constData(), Json::parse(payload.toStdString()))})));
        server->on("POST", QStringLiteral("/pos/commands/c1/claim"),
                   FakeResponse::data(Json{{"id", "c1"}, {"status", "claimed"}}));
        server->on("POST", QStringLiteral("/pos/commands/c1/result"), FakeResponse::data(Json::object()));
        // The wait stays on the silent answer from init(), so the scan comes from the direct call
        // below. stop() then ends the open wait.
        poller->start();
        server->on("GET", QStringLiteral("/pos/commands/poke"), FakeResponse::data(Json{{"seq", 3}}));
        runTask(poller->fullCommandScan());
        poller->stop();

        QCOMPARE(ran.size(), ranWith.isEmpty() ? 0 : 1);
        // Compared as parsed JSON, so spacing and the order of keys do not matter.
        if (!ranWith.isEmpty())
            QCOMPARE(ran.constFirst().payload, Json::parse(ranWith.toStdString()));
        // "error" is added just for rows that name one, so a "done" report carrying the key would
        // not match.
        Json expected{{"device_id", "dev-1"}, {"status", status.toStdString()}};
        if (!error.isEmpty())
            expected["error"] = error.toStdString();
        QCOMPARE(resultBodies(), QList<Json>{expected});
        QCOMPARE(poller->lastSeq(), std::optional<qint64>(3)); // the full scan takes the server's number
    }

    // Three commands each break at a different step: no id, a refused claim, a refused report. A
    // failure has to stay with its own command, so the scan still reaches the last one.
    void claimFailuresAndEmptyIdsAreContained()
    {
        server->on("GET", QStringLiteral("/pos/commands/pending"),
                   FakeResponse::data(Json::array({Json{{"kind", "print_receipt"}}, command("gone", "print_receipt", {}),
                                                   command("ok", "print_receipt", Json{{"order_id", 1}})})));
        server->on("POST", QStringLiteral("/pos/commands/gone/claim"),
                   FakeResponse::error(404, QStringLiteral("NOT_FOUND"), QStringLiteral("指令不存在")));
        server->on("POST", QStringLiteral("/pos/commands/ok/claim"), FakeResponse::data(Json{{"status", "claimed"}}));
        server->on("POST", QStringLiteral("/pos/commands/ok/result"),
                   FakeResponse::error(500, QStringLiteral("INTERNAL"), QStringLiteral("down")));
        // The number arrives as text and must not be taken over.
        server->on("GET", QStringLiteral("/pos/commands/poke"), FakeResponse::data(Json{{"seq", "x"}}));
        poller->start();
        runTask(poller->fullCommandScan());
        // The entry without an id leaves no request at all, the failed claim is not followed by a
        // run or a result, and the refused report is sent once, not repeated within the scan.
        QCOMPARE(routesOf("POST"), (QStringList{QStringLiteral("/api/v1/pos/commands/gone/claim"),
                                                QStringLiteral("/api/v1/pos/commands/ok/claim"),
                                                QStringLiteral("/api/v1/pos/commands/ok/result")}));
        QCOMPARE(console.filter(QStringLiteral("[PosCmd] claim gone failed: ")).size(), 1);
        QCOMPARE(console.filter(QStringLiteral("[PosCmd] report ok failed: ")).size(), 1);
        // A full scan ends with a number even when the server gave none. The wait answers below
        // differ: they leave lastSeq() empty.
        QCOMPARE(poller->lastSeq(), std::optional<qint64>(0)); // no number anywhere: 0
    }

    // Wait answers that carry no usable change number start the next wait at once, without a scan.
    void waitAnswersWithoutChange_data()
    {
        QTest::addColumn<QByteArray>("body");
        QTest::newRow("empty body") << QByteArray();
        QTest::newRow("data null") << QByteArray("{\"data\": null}");
        // A quoted "7" is not converted: a change number has to be a JSON number.
        QTest::newRow("seq not a number") << QByteArray("{\"data\": {\"seq\": \"7\"}}");
        QTest::newRow("no seq") << QByteArray("{\"data\": {}}");
    }

    void waitAnswersWithoutChange()
    {
        QFETCH(QByteArray, body);
        int waits = 0;
        // The odd body comes with status 200, so it passes as a successful wait and not as a
        // failure that would back off. Later waits are held open.
        server->on("GET", QStringLiteral("/pos/commands/wait"), [&](const RecordedRequest &) {
            return ++waits == 1 ? FakeResponse::raw(body, 200, "application/json") : FakeResponse::silence();
        });
        poller->start();
        QTRY_COMPARE(waits, 2);
        QCOMPARE(server->count(QStringLiteral("/pos/commands/pending")), 0);
        QCOMPARE(poller->lastSeq(), std::nullopt);
        // The second wait repeats -1, so the unusable answer was not mistaken for change 0.
        QCOMPARE(server->requestsTo(QStringLiteral("/pos/commands/wait")).at(1).queryValue(QStringLiteral("seq")),
                 QStringLiteral("-1"));
    }

    // Failing waits back off 2, 4, 8, 16, 30, 30 s; a success in between starts the next at once.
    // The cycles are driven here one by one, and each scheduled delay is read off the loop.
    void failingWaitsBackOff()
    {
        server->on("GET", QStringLiteral("/pos/commands/wait"),
                   FakeResponse::error(503, QStringLiteral("INTERNAL"), QStringLiteral("维护中")));
        QSignalSpy cycles(poller.get(), &PosCommandPoller::cycleEnded);
        poller->start();
        // start() drives the first cycle, which gives the first delay. The five calls in the loop
        // below give the other five.
        QVERIFY(cycles.wait(5000));
        // -1 stands for nothing scheduled, so a missing delay shows up in the compared list
        // instead of reading an empty optional.
        QList<qint64> delays{poller->nextPollDelay().value_or(-1ms).count()};
        for (int i = 0; i < 5; ++i) {
            // Calling the cycle directly skips the scheduled pause. Sitting through the delays up
            // to the sixth failure would take 2 + 4 + 8 + 16 + 30 = 60 s. The delay doubles until
            // 16 would become 32, which is held at 30.
            runTask(poller->pollOnce());
            delays << poller->nextPollDelay().value_or(-1ms).count();
        }
        QCOMPARE(delays, (QList<qint64>{2000, 4000, 8000, 16000, 30000, 30000}));
        QVERIFY(console.contains(QStringLiteral("[PosCmd] wait failed: AppException(INTERNAL): 维护中 (backoff 30s)")));

        // A null answer holds no change number but is still a success, and that is enough to reset
        // the delay.
        server->on("GET", QStringLiteral("/pos/commands/wait"), FakeResponse::data(nullptr));
        runTask(poller->pollOnce());
        QCOMPARE(poller->backoff(), 0ms);
        // The next wait is held open, so polling() stays true for the check instead of ending with
        // another quick answer.
        server->on("GET", QStringLiteral("/pos/commands/wait"), FakeResponse::silence());
        QTRY_COMPARE(poller->polling(), true); // the next wait went out at once
    }

    // Without a device id yet nothing is sent, and the next try is in 2 s.
    void noDeviceIdRetriesQuietly()
    {
        // Works on the poller made in init(), because its lambda reads deviceId at each call.
        deviceId.clear();
        QSignalSpy cycles(poller.get(), &PosCommandPoller::cycleEnded);
        poller->start();
        QVERIFY(cycles.wait(5000));
        QCOMPARE(server->requests().size(), 0);
        // The same 2 s as after a first failed wait, but the log check below makes sure that it is
        // not reported as one.
        QCOMPARE(poller->nextPollDelay(), std::optional(2000ms));
        // A scan asked for directly has the same guard and returns without a request.
        runTask(poller->fullCommandScan());
        QCOMPARE(server->requests().size(), 0);
        QVERIFY(console.filter(QStringLiteral("[PosCmd] wait failed")).isEmpty());
    }

    void guardsKeepCyclesAndScansApart()
    {
        // polling: a second cycle while a wait is held open sends nothing; so does a second start.
        server->on("GET", QStringLiteral("/pos/commands/wait"), FakeResponse::silence());
        poller->start();
        poller->start();
        QTRY_COMPARE(server->count(QStringLiteral("/pos/commands/wait")), 1);
        QVERIFY(poller->polling());
        // Returns at once because a wait is already open. Without the guard it would send a second
        // wait and hang on the silent answer.
        runTask(poller->pollOnce());
        QCOMPARE(server->count(QStringLiteral("/pos/commands/wait")), 1);
        QCOMPARE(console.filter(QStringLiteral("[PosCmd] long-polling started")).size(), 1);

        // scanning: a full scan while another scan's list is on its way sends no second list.
        server->on("GET", QStringLiteral("/pos/commands/pending"), FakeResponse::data(Json::array()).after(300));
        server->on("GET", QStringLiteral("/pos/commands/poke"), FakeResponse::data(Json{{"seq", 1}}));
        bool firstDone = false;
        // Not awaited on purpose: the coroutine runs up to its first suspension and goes on in the
        // event loop, held for 300 ms by the delayed list, while the second scan is tried.
        scanAndMark(poller.get(), &firstDone);
        // The second scan must not begin before the first has set its flag, or the guard would not
        // be tested.
        QTRY_VERIFY(poller->scanning());
        runTask(poller->fullCommandScan());
        // The first scan has to end inside this test, as it writes to the local firstDone. The
        // count below then covers both scans.
        QTRY_VERIFY(firstDone);
        QCOMPARE(server->count(QStringLiteral("/pos/commands/pending")), 1);
        QVERIFY(!poller->scanning());
    }

    // Stopping while the server holds the wait open aborts it: the cycle ends at once and
    // nothing is scheduled after it, also when the loop is started again right away.
    void stopAbortsTheLongPoll()
    {
        server->on("GET", QStringLiteral("/pos/commands/wait"), FakeResponse::silence());
        QSignalSpy cycles(poller.get(), &PosCommandPoller::cycleEnded);
        poller->start();
        QTRY_VERIFY(poller->polling());
        // Waits until the request has reached the server, so stop() has a poll to abort that is
        // really held open and not one still to be sent.
        QTRY_COMPARE(server->count(QStringLiteral("/pos/commands/wait")), 1);
        QElapsedTimer clock;
        clock.start();
        poller->stop();
        // The spy counts ended cycles, so exactly one here means that the aborted wait ended its
        // cycle once.
        QTRY_COMPARE_WITH_TIMEOUT(cycles.size(), 1, 3000);
        QVERIFY(clock.elapsed() < 3000); // far inside the request's own 35 s
        QVERIFY(!poller->polling());
        // Empty, not 0: a zero delay would mean that another cycle is due at once.
        QCOMPARE(poller->nextPollDelay(), std::nullopt);
        QCOMPARE(poller->backoff(), 0ms); // an abort is no failure of the server
        QVERIFY(console.contains(QStringLiteral("[PosCmd] long-polling stopped")));

        poller->start();
        // The second start sends a wait of its own, so the earlier abort left no state behind that
        // blocks the loop.
        QTRY_COMPARE(server->count(QStringLiteral("/pos/commands/wait")), 2);
        poller->stop();
        QTRY_COMPARE(cycles.size(), 2);
        QCOMPARE(poller->nextPollDelay(), std::nullopt);
        // Still two waits for two starts: neither stop was followed by another request.
        QCOMPARE(server->count(QStringLiteral("/pos/commands/wait")), 2);
    }

    // The transport maps action names to requests. A name it does not know has to throw before
    // anything is sent, which the empty request list at the end confirms.
    void unknownActionIsRefused()
    {
        PosCommandTransport transport = posCommandTransport(*api);
        try {
            runTask(transport(QStringLiteral("commandDance"), Json::object(), nullptr));
            QFAIL("no error");
        } catch (const std::exception &e) {
            QCOMPARE(QString::fromUtf8(e.what()), QStringLiteral("未知指令动作：commandDance"));
        }
        QCOMPARE(server->requests().size(), 0);
    }
};

// Creates the application object whose event loop drives the sockets, the timers and the waiting
// checks of these tests.
QTEST_MAIN(TestTillCommands)
#include "test_till_commands.moc"
