// The update feed over the fake server's TLS: the query, reading the answer, the HTTPS-only
// rule with redirects, and checks that run one after another.
#include "update_fixture.h"

#include "core/kv_store.h"
#include "core/package_info.h"
#include "core/error_handlers.h"
#include "run_task.h"

#include <QElapsedTimer>
#include <QTimer>

#include <QSignalSpy>
#include <QTest>

// Most cases start a fake server, point the feed address at it through DotEnv, run a check or a
// download to its end, and then judge the result together with the requests the server recorded
// and the lines that were logged. The log and the request counts matter because a check returns
// the same empty result for "no update", for a refused answer and for a failure. Downloads report
// failure by throwing instead. The reading of an answer is tested apart from the network, with a
// table of JSON texts.
class UpdateFeedTest : public QObject {
    Q_OBJECT

private slots:
    void answerReading_data();
    void answerReading();
    void feedQuery();
    void checkResults();
    void httpsOnly();
    void checksRunOneAfterAnother();
};

// A row with build 0 expects the whole answer to be turned down, and its other expectations then
// go unused. The remaining rows show which fields may be absent or odd without costing the update.
void UpdateFeedTest::answerReading_data()
{
    QTest::addColumn<QByteArray>("answer");
    QTest::addColumn<qint64>("build"); // 0: no update
    QTest::addColumn<QString>("sha");
    QTest::addColumn<qint64>("size"); // -1: none
    QTest::addColumn<bool>("force");
    QTest::newRow("minimal") << QByteArray(R"({"has_update":true,"version":"2.0","build":120,"url":"https://x/p.zip"})")
                             << qint64(120) << QString() << qint64(-1) << false;
    // Whole numbers may arrive as text, so "120" and "42" are read as 120 and 42. The checksum is
    // trimmed and lower-cased, turning "  ABCDEF " into "abcdef".
    QTest::newRow("text build, blanks in sha, force")
        << QByteArray(R"({"has_update":true,"version":"2.0","build":"120","url":"u","sha256":"  ABCDEF ","size":"42","force":true})")
        << qint64(120) << QStringLiteral("abcdef") << qint64(42) << true;
    // The body is a JSON string whose content is itself JSON, so it has to be parsed twice. A size
    // of 0 counts as not given.
    QTest::newRow("answer as a JSON text")
        << QByteArray(R"("{\"has_update\":true,\"version\":\"2\",\"build\":7,\"url\":\"u\",\"size\":0}")") << qint64(7)
        << QString() << qint64(-1) << false;
    // Only a real JSON true forces an update. The size "1.5" is no whole number and is dropped as
    // unknown, while the update itself stands.
    QTest::newRow("force as text is no force")
        << QByteArray(R"({"has_update":true,"version":"2","build":7,"url":"u","force":"true","size":"1.5"})") << qint64(7)
        << QString() << qint64(-1) << false;
    // Unlike build, has_update gets no leniency: neither the text "true" nor the number 1
    // announces an update.
    QTest::newRow("has_update as text") << QByteArray(R"({"has_update":"true","version":"2","build":7,"url":"u"})")
                                        << qint64(0) << QString() << qint64(-1) << false;
    QTest::newRow("has_update as 1") << QByteArray(R"({"has_update":1,"version":"2","build":7,"url":"u"})") << qint64(0)
                                     << QString() << qint64(-1) << false;
    QTest::newRow("build 0") << QByteArray(R"({"has_update":true,"version":"2","build":0,"url":"u"})") << qint64(0)
                             << QString() << qint64(-1) << false;
    QTest::newRow("negative build") << QByteArray(R"({"has_update":true,"version":"2","build":-3,"url":"u"})")
                                    << qint64(0) << QString() << qint64(-1) << false;
    // The value is whole but written as a floating-point number, and that is refused, whereas the
    // text "120" is accepted.
    QTest::newRow("build 120.0") << QByteArray(R"({"has_update":true,"version":"2","build":120.0,"url":"u"})")
                                 << qint64(0) << QString() << qint64(-1) << false;
    // Without an address there is nothing to download, so a missing url rejects the answer where a
    // missing sha256 or size does not.
    QTest::newRow("no url") << QByteArray(R"({"has_update":true,"version":"2","build":5})") << qint64(0) << QString()
                            << qint64(-1) << false;
}

void UpdateFeedTest::answerReading()
{
    QFETCH(QByteArray, answer);
    QFETCH(qint64, build);
    QFETCH(QString, sha);
    QFETCH(qint64, size);
    QFETCH(bool, force);
    const std::optional<UpdateInfo> info = readUpdateInfo(answer);
    // The return keeps the checks below from dereferencing an empty optional.
    if (build == 0) {
        QVERIFY(!info);
        return;
    }
    QVERIFY(info);
    QCOMPARE(info->build, build);
    // An absent value is mapped to the table's marker, an empty string here and -1 for the size
    // below.
    QCOMPARE(info->sha256.value_or(QString()), sha);
    QCOMPARE(info->size.value_or(-1), size);
    QCOMPARE(info->force, force);
    // No row carries a description, and a missing one must read as empty text.
    QCOMPARE(info->description, QString());
}

void UpdateFeedTest::feedQuery()
{
    UpdateFixture f;
    QVERIFY(f.start());
    QTemporaryDir kv;
    KVStore::installForTesting(BoxKVStore::open(kv.path()));
    // The shop and brand parameters are drawn from these stored JSON texts: the numeric id becomes
    // "77", and the brand is sent by its code, not by a name.
    KVStore::instance().setString(QStringLiteral("current_shop"), QStringLiteral(R"({"id":77,"name":"店"})"));
    KVStore::instance().setString(QStringLiteral("current_brand"), QStringLiteral(R"({"code":"QIV"})"));
    // The configured address already has a query, with a format that must be overridden and a
    // channel that must be kept.
    DotEnv::loadFromText(QStringLiteral("UPDATE_FEED_URL=%1\n").arg(f.url(QStringLiteral("/feed?format=xml&channel=beta"))));
    f.server.on("GET", QStringLiteral("/feed"), FakeResponse::json(Json{{"has_update", false}}));
    QCOMPARE(runTask(checkForUpdate()), std::nullopt);
    // The empty result alone could also come from a failed check; the count shows that the feed
    // was really asked.
    QCOMPARE(f.server.count(QStringLiteral("/feed")), 1);
    const RecordedRequest r = f.server.requestsTo(QStringLiteral("/feed")).first();
    const PackageInfo p = packageInfo();
    QCOMPARE(r.queryValue(QStringLiteral("format")), QStringLiteral("json"));
    // A single value proves that xml was replaced, not that json was added next to it.
    QCOMPARE(r.query.allQueryItemValues(QStringLiteral("format")).size(), 1);
    QCOMPARE(r.queryValue(QStringLiteral("channel")), QStringLiteral("beta"));
    // Version 2.0 with build 120 would be sent as "v2.0+120".
    QCOMPARE(r.queryValue(QStringLiteral("ver")), QStringLiteral("v%1+%2").arg(p.version).arg(p.buildNumber));
    QCOMPARE(r.queryValue(QStringLiteral("shop")), QStringLiteral("77"));
    QCOMPARE(r.queryValue(QStringLiteral("brand")), QStringLiteral("QIV"));
    QVERIFY(!r.hasHeader("authorization"));

    // Without UPDATE_FEED_URL the feed hangs under API_URL.
    DotEnv::loadFromText(QStringLiteral("UPDATE_FEED_URL=\nAPI_URL=%1\n").arg(f.server.httpsBase()));
    // An empty UPDATE_FEED_URL counts as not set, and this path is then appended to API_URL.
    f.server.on("GET", QStringLiteral("/api/update/appcast"), FakeResponse::json(Json{{"has_update", false}}));
    QCOMPARE(runTask(checkForUpdate()), std::nullopt);
    QCOMPARE(f.server.count(QStringLiteral("/api/update/appcast")), 1);
    // The store lives in the temporary directory, so it is let go before that directory is removed
    // at the end of the case.
    KVStore::resetForTesting();
}

void UpdateFeedTest::checkResults()
{
    UpdateFixture f;
    QVERIFY(f.start());
    DotEnv::loadFromText(QStringLiteral("UPDATE_FEED_URL=%1\n").arg(f.url(QStringLiteral("/feed"))));
    // The offered builds are set relative to the running one, so the case holds for whatever build
    // number the program has.
    const qint64 running = packageInfo().buildNumber;
    auto answer = [](qint64 build) {
        return FakeResponse::json(Json{{"has_update", true}, {"version", "9.9"}, {"build", build}, {"url", "https://h/p.zip"}});
    };
    f.server.on("GET", QStringLiteral("/feed"), answer(running + 1));
    const std::optional<UpdateInfo> newer = runTask(checkForUpdate());
    QVERIFY(newer);
    QCOMPARE(newer->build, running + 1);

    // Registering the path again replaces the earlier answer. An equal build is not newer, so the
    // same number stands on both sides of the logged comparison.
    f.server.on("GET", QStringLiteral("/feed"), answer(running));
    QVERIFY(!runTask(checkForUpdate()));
    QVERIFY(f.logged(QStringLiteral("0xUPD1: 服务端下发版本不高于当前版本，忽略 (%1 <= %1)").arg(running)));

    // An error status, a successful reply that is not JSON and a dropped connection must all end
    // in an empty result and a log line, with no exception reaching the caller.
    for (FakeResponse failure : {FakeResponse::raw("nope", 500), FakeResponse::raw("not json", 200), FakeResponse::close()}) {
        // Without clearing, the line from the first failure would satisfy the check in the later
        // rounds.
        f.debugLines.clear();
        f.server.on("GET", QStringLiteral("/feed"), failure);
        QVERIFY(!runTask(checkForUpdate()));
        QVERIFY(f.logged(QStringLiteral("0xUPD2: 检查更新失败: ")));
    }
}

void UpdateFeedTest::httpsOnly()
{
    UpdateFixture f;
    QVERIFY(f.start());
    FakeServer plain;
    QVERIFY(plain.listen());
    // The plain server has answers ready for both paths, so a count of 0 below means the client
    // never asked, not that the request went unanswered.
    plain.on("GET", QStringLiteral("/feed"), FakeResponse::json(Json{{"has_update", true}}));
    plain.on("GET", QStringLiteral("/pkg.zip"), FakeResponse::raw("zip"));

    // A plain-HTTP feed address is never asked.
    DotEnv::loadFromText(QStringLiteral("UPDATE_FEED_URL=%1/feed\n").arg(plain.httpBase()));
    QVERIFY(!runTask(checkForUpdate()));
    QCOMPARE(plain.count(QStringLiteral("/feed")), 0);
    QVERIFY(f.logged(QStringLiteral("0xUPD2: 检查更新失败: 更新地址必须使用 HTTPS")));

    // A redirect from HTTPS to HTTP is refused, for the feed and for the package.
    f.server.on("GET", QStringLiteral("/feed"),
                FakeResponse::raw("", 302).withHeader("Location", (plain.httpBase() + QStringLiteral("/feed")).toUtf8()));
    // The configured address is HTTPS and passes the check on the address itself, which leaves the
    // redirect as the only thing to refuse.
    DotEnv::loadFromText(QStringLiteral("UPDATE_FEED_URL=%1\n").arg(f.url(QStringLiteral("/feed"))));
    f.debugLines.clear();
    QVERIFY(!runTask(checkForUpdate()));
    QVERIFY(f.logged(QStringLiteral("0xUPD2: 检查更新失败: 拒绝离开 HTTPS 的重定向")));
    QCOMPARE(plain.count(QStringLiteral("/feed")), 0);

    f.server.on("GET", QStringLiteral("/go.zip"),
                FakeResponse::raw("", 301).withHeader("Location", (plain.httpBase() + QStringLiteral("/pkg.zip")).toUtf8()));
    const QString target = f.home.root() + QStringLiteral("/p.part");
    try {
        // The limit of 1 MiB is far above the few bytes on offer, so size cannot be the reason for
        // the failure.
        runTask(downloadToFile(QUrl(f.url(QStringLiteral("/go.zip"))), target, nullptr, {}, {1 << 20, QStringLiteral("too large")}));
        QFAIL("the redirect to HTTP was followed");
    } catch (const UpdateHttpError &e) {
        // The kind tells a refused redirect apart from an ordinary network error.
        QCOMPARE(e.kind(), UpdateHttpError::Kind::Insecure);
    }
    QCOMPARE(plain.count(QStringLiteral("/pkg.zip")), 0);
    // A refused download must leave no file at the target, not even an empty one.
    QVERIFY(!QFile::exists(target));

    // A redirect that stays on HTTPS is followed.
    f.server.on("GET", QStringLiteral("/moved"),
                FakeResponse::raw("", 302).withHeader("Location", f.url(QStringLiteral("/real")).toUtf8()));
    f.server.on("GET", QStringLiteral("/real"), FakeResponse::raw("payload"));
    runTask(downloadToFile(QUrl(f.url(QStringLiteral("/moved"))), target, nullptr, {}, {1 << 20, QStringLiteral("too large")}));
    // The file holds the body of the final address, not the empty body of the redirect.
    QCOMPARE(fileBytes(target), QByteArray("payload"));
}

void UpdateFeedTest::checksRunOneAfterAnother()
{
    UpdateFixture f;
    QVERIFY(f.start());
    DotEnv::loadFromText(QStringLiteral("UPDATE_FEED_URL=%1\n").arg(f.url(QStringLiteral("/feed"))));
    QElapsedTimer clock;
    clock.start();
    QList<qint64> arrivals;
    // The arrival is noted as soon as the request comes in, while the answer is held back for 300
    // ms, so the gap between arrivals shows whether the checks overlapped.
    f.server.on("GET", QStringLiteral("/feed"), [&](const RecordedRequest &) {
        arrivals << clock.elapsed();
        return FakeResponse::json(Json{{"has_update", false}}).after(300);
    });
    int done = 0;
    // The coroutine reaches its capture through this lambda object, so the lambda is kept in a
    // named local that outlives both runs.
    auto one = [&done]() -> QCoro::Task<> {
        QCoro::Task<std::optional<UpdateInfo>> check = checkForUpdate();
        co_await std::move(check);
        ++done;
    };
    // Both checks are started before the wait below, so the second is asked for while the first is
    // still waiting for its answer.
    spawnGuarded(one());
    spawnGuarded(one());
    QTRY_COMPARE_WITH_TIMEOUT(done, 2, 10000);
    // The second check sends a request of its own once its turn comes; it does not share the first
    // one's answer.
    QCOMPARE(f.server.count(QStringLiteral("/feed")), 2);
    // The second request goes out only once the first one's answer (300 ms late) is in.
    QCOMPARE(arrivals.size(), 2);
    // The 10 ms below the delay allow for timer inaccuracy. Overlapping requests would arrive
    // almost together, far under this bound.
    QVERIFY2(arrivals[1] - arrivals[0] >= 290, qPrintable(QString::number(arrivals[1] - arrivals[0])));
}

QTEST_MAIN(UpdateFeedTest)
#include "test_update_feed.moc"
