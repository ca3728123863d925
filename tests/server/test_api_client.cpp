// The request pipeline against a fake server over real HTTP: base address, request shapes,
// errors, the shared token refresh, and the HTTPS-to-HTTP fallback with the switch on and off.

#include "core/debug_console.h"
#include "core/local_database.h"
#include "server/api_client.h"
#include "server/server_config.h"
#include "server/server_image_url.h"
#include "server/token_store.h"
#include "testkit/fake_server.h"
#include "testkit/temp_home.h"

#include <QCoro/QCoroTask>
#include <QCoro/QCoroTimer>
#include <QTcpServer>
#include <QTcpSocket>
#include <QTest>

#include <algorithm>
#include <map>

using namespace std::chrono_literals;

namespace {

// Runs a request to its end and keeps what it gave or threw.
struct Outcome {
    // After capture has finished one of the two is set: json when the task returned, error when it
    // threw. Tests check that one first.
    std::optional<Json> json;
    std::exception_ptr error;

    // Rethrowing is the way to get at the object behind an exception_ptr. The call needs a set
    // error; an exception that is not an ApiError passes through to the caller.
    const ApiError &apiError() const
    {
        try {
            std::rethrow_exception(error);
        } catch (const ApiError &e) {
            // The copy keeps the returned reference valid after the handler ends. There is one
            // copy per thread, so a later call overwrites what an earlier reference shows. It
            // keeps the ApiError part; the derived type is what caughtType is for.
            static thread_local std::optional<ApiError> kept;
            kept.emplace(e);
            return *kept;
        }
    }
};

// Takes the task by value, so it lives in this coroutine's frame for as long as the wait lasts.
// Catching everything lets a test inspect a failure after the wait instead of having it escape
// from QCoro::waitFor.
QCoro::Task<Outcome> capture(QCoro::Task<Json> task)
{
    Outcome out;
    try {
        out.json = co_await std::move(task);
    } catch (...) {
        out.error = std::current_exception();
    }
    co_return out;
}

// QCoro::waitFor runs an event loop until the task ends, so sockets and timers on this thread keep
// working while the test appears to block.
Outcome run(QCoro::Task<Json> task)
{
    return QCoro::waitFor(capture(std::move(task)));
}

// Names the most specific type in the list that fits. Handlers are tried from top to bottom, so
// ApiError has to stay below its subclasses and std::exception last; moved up, it would hide them.
// "other" therefore means an exception from outside the API error family.
std::string caughtType(std::exception_ptr error)
{
    try {
        std::rethrow_exception(error);
    } catch (const NetworkFallbackFailedError &) {
        return "NetworkFallbackFailedError";
    } catch (const NetworkError &) {
        return "NetworkError";
    } catch (const UnauthorizedError &) {
        return "UnauthorizedError";
    } catch (const InvalidParamsError &) {
        return "InvalidParamsError";
    } catch (const NotFoundError &) {
        return "NotFoundError";
    } catch (const InternalError &) {
        return "InternalError";
    } catch (const ApiError &) {
        return "ApiError";
    } catch (const std::exception &) {
        return "other";
    }
}

// A seal that refuses the next `failures` writes, as a database or DPAPI failure would.
class FailingSeal : public TokenSeal {
public:
    // A test sets the number of refusals still to come; each one lowers this and raises `refused`,
    // so the test can afterwards tell how many writes were really attempted and failed.
    int failures = 0;
    int refused = 0;
    QString seal(const QString &plain) override
    {
        if (failures > 0) {
            --failures;
            ++refused;
            throw std::runtime_error("disk I/O error");
        }
        // The text is stored unsealed and unseal hands it back unchanged, so another store with
        // the same seal can read what was written.
        return plain;
    }
    std::optional<QString> unseal(const QString &sealed) override { return sealed; }
};

// A small replacement for the process environment, so that address and switch tests don't depend
// on the machine they run on.
struct EnvTable {
    std::map<QString, QString> values;
    EnvReader reader() const
    {
        // The map is copied into the reader, so the reader stays usable after the table is gone,
        // and a value changed later has no effect on it. Blank values count as absent and others
        // are trimmed, which is why a test row can write "" for a variable that isn't set.
        return [values = values](const QString &key) -> std::optional<QString> {
            const auto it = values.find(key);
            if (it == values.end() || it->second.trimmed().isEmpty())
                return std::nullopt;
            return it->second.trimmed();
        };
    }
};

// The path is built inside the coroutine, so an id refused by pathSegment arrives through the
// task, like any other failure, and run() can catch it. The client is held by reference and must
// outlive the task; the id is copied.
QCoro::Task<Json> printData(ApiClient &c, QString orderId)
{
    ApiRequest request;
    request.path = QStringLiteral("/orders/") + pathSegment(orderId) + QStringLiteral("/print-data");
    Json answer = co_await c.request(request);
    co_return answer;
}

} // namespace

// Each test gets its own folder, database, token store and fake server from init, and makes its
// client through client() or by hand. Clients hold a raw pointer to the token store, so they are
// locals of the tests and are gone before cleanup takes the store away.
class ApiClientTest : public QObject {
    Q_OBJECT

    std::unique_ptr<TempHome> home;
    std::unique_ptr<LocalDatabase> db;
    std::unique_ptr<TokenStore> tokens;
    std::unique_ptr<FakeServer> server;
    // Lines sent to the server diagnostics sink, with their 0xN codes. The console lines below are
    // a separate channel, and some failures are expected in both.
    QStringList diag;
    QStringList console;
    std::unique_ptr<DebugConsoleCapture> consoleCapture;
    // The sink that was installed before the test, kept so that cleanup can put it back.
    DiagSink previousSink;
    // Clients made by client() read this through a callback, so a test may set it before or after
    // making one. While it is empty, the refresh body carries no shop_id.
    QString shopId;
    // Counts how often a client reported that the session is over. The expected value is 1 for a
    // 401 that can't be cured and 0 for one that was.
    int unauthorizedCalls = 0;

    // Builds a client with short time-outs, so a test of silence doesn't wait long. Both receive
    // time-outs get the same value, whichever of them a request uses.
    std::unique_ptr<ApiClient> client(const QString &base, bool fallback = false,
                                      std::chrono::milliseconds receive = 5s)
    {
        ApiClientOptions options;
        options.connectTimeout = 3s;
        options.receiveTimeout = receive;
        options.plainReceiveTimeout = receive;
        options.httpFallback = fallback;
        // Image addresses have a process-wide switch of their own. It is set together with the
        // client's option, so that the image checks in the fallback tests see the same setting.
        setImageHttpFallbackAllowed(fallback);
        auto c = std::make_unique<ApiClient>(base, tokens.get(), [this] { return shopId; }, options);
        // The callback must be a coroutine because the client awaits it. It finishes without
        // suspending, so the captured pointer is used before control returns to the client.
        c->onUnauthorized = [this]() -> QCoro::Task<> {
            ++unauthorizedCalls;
            co_return;
        };
        return c;
    }

    // Waits until the save is complete, so the next request already finds the pair.
    void setTokens(const QString &access, const QString &refresh)
    {
        QCoro::waitFor(tokens->save(access, refresh));
    }

    bool diagHas(const QString &start) const { return hasLine(diag, start); }
    // Compares beginnings only, because many log lines end in a port, an address or a system error
    // text that changes between runs.
    static bool hasLine(const QStringList &lines, const QString &start)
    {
        return std::any_of(lines.begin(), lines.end(), [&](const QString &l) { return l.startsWith(start); });
    }

private slots:
    // Runs before each test and each data row, in order of dependence: the folder holds the
    // database, the token store reaches the database through a callback, and the log captures are
    // in place before a client exists.
    void init()
    {
        home = std::make_unique<TempHome>();
        db = LocalDatabase::open(home->dataFolder());
        tokens = std::make_unique<TokenStore>([this]() -> LocalDatabase & { return *db; });
        server = std::make_unique<FakeServer>();
        QVERIFY(server->listen());
        diag.clear();
        console.clear();
        consoleCapture = std::make_unique<DebugConsoleCapture>([this](const QString &line) { console << line; });
        previousSink = setServerDiagSink([this](const QString &line) { diag << line; });
        shopId.clear();
        unauthorizedCalls = 0;
        // A switch of images to HTTP outlasts the client that caused it, so without this a
        // fallback test would change the result of later ones.
        resetImagesToHttpsForTesting();
    }

    void cleanup()
    {
        // The sinks and the reader hold pointers into this fixture or into a finished test's
        // locals, so they are removed first. The objects then go in the reverse order of init,
        // with the folder last, after the database in it is closed.
        setServerDiagSink(previousSink);
        consoleCapture.reset();
        setServerEnvReader({});
        server.reset();
        tokens.reset();
        db.reset();
        home.reset();
    }

    // Each row gives the two variables, the address expected from them and the one console
    // warning, empty when there should be none. The blanks around the first address check that it
    // is used trimmed before /api/v1 is added.
    void baseAddress_data()
    {
        QTest::addColumn<QString>("velk");
        QTest::addColumn<QString>("api");
        QTest::addColumn<QString>("expected");
        QTest::addColumn<QString>("warning");
        QTest::newRow("velk preferred") << " https://velk.example " << "https://old.example"
                                        << "https://velk.example/api/v1" << "";
        QTest::newRow("blank velk, api used") << "   " << "https://old.example"
                                              << "https://old.example/api/v1"
                                              << "[velk] ⚠️ 未配置 VELK_API_URL，沿用 API_URL=https://old.example";
        QTest::newRow("neither") << "" << ""
                                 << "http://127.0.0.1:8080/api/v1"
                                 << "[velk] ⚠️ VELK_API_URL/API_URL 均未配置，回落到 http://127.0.0.1:8080";
    }

    void baseAddress()
    {
        QFETCH(QString, velk);
        QFETCH(QString, api);
        QFETCH(QString, expected);
        QFETCH(QString, warning);
        EnvTable env;
        env.values[QStringLiteral("VELK_API_URL")] = velk;
        env.values[QStringLiteral("API_URL")] = api;
        setServerEnvReader(env.reader());
        // This list hides the fixture's member of the same name. It is compared as a whole right
        // after one read of the address, so a repeated warning would fail as surely as a missing
        // one.
        QStringList console;
        DebugConsoleCapture capture([&](const QString &line) { console << line; });
        QCOMPARE(apiBaseUrl(), expected);
        if (warning.isEmpty())
            QVERIFY(console.isEmpty());
        else
            QCOMPARE(console, QStringList{warning});
        // The client made from the configuration must reach the same address as the free function,
        // and must log it once known.
        auto c = ApiClient::fromConfiguration(tokens.get(), [] { return QString(); });
        QCOMPARE(c->baseUrl(), expected);
        QVERIFY(diag.contains(QStringLiteral("0xN001: [velk] ApiClient baseUrl=") + expected));
    }

    // Without a loaded .env the client is still made; each request fails with the reason, in
    // Chinese, before anything is sent, until the address can be read.
    void baseAddressNeedsLoadedEnv()
    {
        bool loaded = false;
        EnvTable env;
        env.values[QStringLiteral("VELK_API_URL")] = server->httpBase();
        // `loaded` is captured by reference so that the reader already installed sees the later
        // change, while the table's own reader is copied in. The throw stands for a configuration
        // that can't be read, which differs from a variable that is absent.
        setServerEnvReader([&loaded, reader = env.reader()](const QString &key) -> std::optional<QString> {
            if (!loaded)
                throw std::runtime_error("NotInitializedError: .env has not been loaded");
            return reader(key);
        });
        QVERIFY_THROWS_EXCEPTION(std::runtime_error, serverBaseUrl());
        // The switch reads as off when the configuration can't be read; it does not throw as the
        // address does.
        QVERIFY(!httpFallbackConfigured());

        auto c = ApiClient::fromConfiguration(tokens.get(), [] { return QString(); });
        QCOMPARE(c->currentBaseUrl(), QString());
        server->on("GET", QStringLiteral("/ping"), FakeResponse::data(Json{{"ok", true}}));
        ApiRequest ping;
        ping.path = QStringLiteral("/ping");
        // Two attempts show that the reason is given again for each request and not just for the
        // first one.
        for (int attempt = 0; attempt < 2; ++attempt) {
            const Outcome failed = run(c->request(ping));
            try {
                std::rethrow_exception(failed.error);
            } catch (const ServerAddressUnavailable &e) {
                QCOMPARE(errorText(failed.error), QStringLiteral("未能读取服务器地址（.env 配置未加载），请求未发送"));
                QCOMPARE(e.reason(), QStringLiteral("NotInitializedError: .env has not been loaded"));
            } catch (...) {
                QFAIL("not ServerAddressUnavailable");
            }
        }
        QCOMPARE(server->requests().size(), 0);
        QVERIFY(diagHas(QStringLiteral("0xN001: [velk] ApiClient baseUrl unavailable: NotInitializedError")));

        // The same client recovers without being made again: the address is looked up when a
        // request needs it, then kept. Exactly one request arrives, so the two failed ones were
        // not queued and sent later.
        loaded = true;
        const Outcome answered = run(c->request(ping));
        QVERIFY(answered.json);
        QCOMPARE(c->currentBaseUrl(), server->httpBase() + QStringLiteral("/api/v1"));
        QCOMPARE(server->requests().size(), 1);
    }

    // Only the word true, in any letter case, turns the fallback on; 1 and yes do not. The blanks
    // in the third row are already removed by EnvTable's reader before the switch sees the value.
    void fallbackSwitchReadsEnv_data()
    {
        QTest::addColumn<QString>("value");
        QTest::addColumn<bool>("on");
        QTest::newRow("absent") << "" << false;
        QTest::newRow("true") << "true" << true;
        QTest::newRow("TRUE with blanks") << "  TRUE " << true;
        QTest::newRow("1") << "1" << false;
        QTest::newRow("yes") << "yes" << false;
    }

    void fallbackSwitchReadsEnv()
    {
        QFETCH(QString, value);
        QFETCH(bool, on);
        EnvTable env;
        env.values[QStringLiteral("HTTP_FALLBACK")] = value;
        setServerEnvReader(env.reader());
        QCOMPARE(httpFallbackConfigured(), on);
    }

    void requestShapes()
    {
        // The star answers any method, so the recorded request shows which method the client
        // really used.
        server->on("*", "/echo", [](const RecordedRequest &) { return FakeResponse::data(Json{{"ok", 1}}); });
        server->on("GET", "/bytes", FakeResponse::raw("\x01\x02\xff", 200));
        server->on("GET", "/text", FakeResponse::raw("纯文本", 200, "text/plain; charset=utf-8"));
        server->on("GET", "/error-with-200", FakeResponse::json(Json{{"error", {{"code", "CONFLICT"}, {"message", "m"}}}}));
        auto c = client(server->apiBase());

        // No token loaded yet: no bearer header; the method defaults to GET; query values are
        // encoded as values, arrays repeat the key.
        Outcome plain = run(c->request({.path = QStringLiteral("/echo"),
                                        .query = Json{{"q", "a b&c=d"}, {"n", 5}, {"flag", true},
                                                      {"ids", {"x", "y"}}, {"skip", nullptr}}}));
        QVERIFY(plain.json);
        QCOMPARE(*plain.json, (Json{{"data", {{"ok", 1}}}})); // not unwrapped
        RecordedRequest r = server->requests().last();
        QCOMPARE(r.method, QByteArray("GET"));
        QVERIFY(!r.hasHeader("authorization"));
        QCOMPARE(r.queryValue(QStringLiteral("q")), QStringLiteral("a b&c=d"));
        QCOMPARE(r.queryValue(QStringLiteral("n")), QStringLiteral("5"));
        QCOMPARE(r.queryValue(QStringLiteral("flag")), QStringLiteral("true"));
        QCOMPARE(r.query.allQueryItemValues(QStringLiteral("ids")), (QStringList{"x", "y"}));
        // A null query value is left out altogether; it is not sent as an empty text or as the
        // word null.
        QVERIFY(!r.query.hasQueryItem(QStringLiteral("skip")));

        setTokens(QStringLiteral("tok-1"), QStringLiteral("ref-1"));
        // Parsed from text so that the body starts with b before a and with 2.0 as a fraction. The
        // check below compares bytes, and so shows that neither sorting nor number formatting
        // changed them.
        Json body = Json::parse(R"({"b": 1, "a": 2.0, "z": "文"})");
        // The lower-case method must arrive as POST. This is also the first request after the
        // tokens were saved, with the same client, so the token is looked up per request and not
        // when the client is made.
        run(c->request({.path = QStringLiteral("/echo"), .method = QStringLiteral("post"), .data = body}));
        r = server->requests().last();
        QCOMPARE(r.method, QByteArray("POST"));
        QCOMPARE(r.header("authorization"), QByteArray("Bearer tok-1"));
        QCOMPARE(r.header("content-type"), QByteArray("application/json"));
        QCOMPARE(r.body, QByteArray(R"({"b":1,"a":2.0,"z":"文"})")); // key order and 2.0 kept

        // Ids in a path are one encoded segment.
        server->onPrefix("GET", "/orders/", [](const RecordedRequest &) { return FakeResponse::data(nullptr); });
        // The slashes in the id must arrive as %2F. Sent raw, the two dots between them would be a
        // step up in the path, and the question mark would start a query.
        run(c->request({.path = QStringLiteral("/orders/") + pathSegment(QStringLiteral("a/../b c?")) + QStringLiteral("/lines")}));
        QCOMPARE(server->requests().last().path, QStringLiteral("/api/v1/orders/a%2F..%2Fb%20c%3F/lines"));

        // The byte 0xff is not valid UTF-8, so this would fail if the answer took a detour through
        // text.
        QCOMPARE(QCoro::waitFor(c->requestBytes({.path = QStringLiteral("/bytes")})), QByteArray("\x01\x02\xff"));
        QCOMPARE(QCoro::waitFor(c->requestText({.path = QStringLiteral("/text")})), QStringLiteral("纯文本"));
        // The typed form of request hands the raw ResponseData to a converter. With responseType
        // "text" the variant holds a QString, and its length is 3 characters, not the 9 bytes that
        // were sent.
        const int length = QCoro::waitFor(c->request<int>(
            {.path = QStringLiteral("/text"), .responseType = QStringLiteral("text")},
            [](const ResponseData &d) { return int(std::get<QString>(d).size()); }));
        QCOMPARE(length, 3);

        // An "error" object under a success status is data here; unwrapResponse throws it.
        Outcome soft = run(c->request({.path = QStringLiteral("/error-with-200")}));
        QVERIFY(soft.json);
        QVERIFY_THROWS_EXCEPTION(ConflictError, unwrapResponse(*soft.json));
    }

    // The scenario is an index into the list of answers in the test below, so the rows and that
    // list must keep the same order.
    void failuresBecomeApiErrors_data()
    {
        QTest::addColumn<int>("scenario");
        QTest::addColumn<QString>("type");
        QTest::addColumn<QString>("code");
        QTest::addColumn<QString>("message");
        QTest::addColumn<int>("status"); // -1: none
        // A status is reported only when the server sent a readable error object, as in the 400
        // row. The others carry -1 here, even though the text may name the status, as in
        // 请求失败（409）.
        QTest::newRow("409 without JSON") << 0 << "InternalError" << "INTERNAL" << "请求失败（409）" << -1;
        QTest::newRow("400 with error object") << 1 << "InvalidParamsError" << "INVALID_PARAMS" << "手机号格式错误" << 400;
        QTest::newRow("404 plain") << 2 << "NotFoundError" << "NOT_FOUND" << "请求的资源不存在" << -1;
        QTest::newRow("500 plain") << 3 << "InternalError" << "INTERNAL" << "服务器内部错误，请稍后重试" << -1;
        QTest::newRow("unparsable 200") << 4 << "InternalError" << "INTERNAL" << "请求失败（200）" << -1;
        QTest::newRow("closed without answer") << 5 << "NetworkError" << "NETWORK" << "网络连接不可用，请检查网络后重试" << -1;
        QTest::newRow("receive time-out") << 6 << "NetworkError" << "NETWORK" << "网络连接超时，请检查网络后重试" << -1;
        QTest::newRow("nobody listening") << 7 << "NetworkError" << "NETWORK" << "网络连接不可用，请检查网络后重试" << -1;
    }

    void failuresBecomeApiErrors()
    {
        QFETCH(int, scenario);
        QFETCH(QString, type);
        QFETCH(QString, code);
        QFETCH(QString, message);
        QFETCH(int, status);
        // One answer per scenario. The last is not reached: scenario 7 sends its request to
        // another address, and the entry is there so that the index stays valid.
        const QList<FakeResponse> answers = {
            FakeResponse::raw("conflict", 409, "text/plain"),
            FakeResponse::error(400, QStringLiteral("INVALID_PARAMS"), QStringLiteral("手机号格式错误")),
            FakeResponse::raw("", 404, ""),
            FakeResponse::raw("<html>oops</html>", 500, "text/html"),
            FakeResponse::raw("{\"data\": [1, 2", 200, "application/json"),
            FakeResponse::close(),
            FakeResponse::silence(),
            FakeResponse::close(),
        };
        server->on("GET", "/x", answers[scenario]);
        QString base = server->apiBase();
        // Listening and then leaving the block gives a port that was free a moment ago and has no
        // listener now. The address is copied out before the server goes.
        if (scenario == 7) {
            FakeServer gone;
            QVERIFY(gone.listen());
            base = gone.apiBase();
        } // `gone` no longer listens
        // The 300 ms limit matters for the silent answer, which would otherwise hold the row up
        // for the default of 5 seconds.
        auto c = client(base, false, 300ms);
        Outcome out = run(c->request({.path = QStringLiteral("/x")}));
        QVERIFY(out.error);
        QCOMPARE(QString::fromStdString(caughtType(out.error)), type);
        const ApiError &e = out.apiError();
        QCOMPARE(e.code, code);
        QCOMPARE(e.message, message);
        QCOMPARE(e.statusCode.value_or(-1), status);
        QCOMPARE(e.toString(), QStringLiteral("AppException(") + code + QStringLiteral("): ") + message);
        QVERIFY(e.cause); // the transport failure stays reachable for diagnostics
        // This log line belongs to a lost connection. A receive time-out is a NetworkError as
        // well, but must not be logged as a connectionError, and an answer with a bad status is no
        // link failure at all.
        const bool logged = diagHas(QStringLiteral("0xN002: [velk] 链路失败 type=connectionError uri=") + base + QStringLiteral("/x"));
        QCOMPARE(logged, scenario == 5 || scenario == 7);
    }

    // An answer has a ceiling of 32 MB: one that announces more is aborted at its headers (the
    // test's server would send its 40 MB after a first kilobyte, and then wait), with a text of
    // its own.
    void answersAboveTheCeilingAreAborted()
    {
        // 40 << 20 is 41943040 bytes, above the ceiling of 32 MB, while just 1024 bytes are really
        // sent. If the client counted received bytes alone it would wait for the rest and end in
        // the time-out text after 3 seconds, not in the text checked here.
        server->on("GET", "/big", FakeResponse::raw(QByteArray(1024, ' '), 200, "application/json")
                                      .withHeader("Content-Length", QByteArray::number(40 << 20)));
        auto c = client(server->apiBase(), false, 3s);
        const Outcome out = run(c->request({.path = QStringLiteral("/big")}));
        QVERIFY(out.error);
        QCOMPARE(errorText(out.error), QStringLiteral("服务器返回的数据过大（超过 32 MB），已停止接收"));
    }

    // A server's message is shown (and logged) cut to 200 characters.
    void longServerTextsAreCut()
    {
        // 100000 characters go in; 200 of them and one ellipsis, U+2026, come out.
        server->on("GET", "/x", FakeResponse::error(400, QStringLiteral("INVALID_PARAMS"), QString(100000, QChar(0x957f))));
        auto c = client(server->apiBase());
        const Outcome out = run(c->request({.path = QStringLiteral("/x")}));
        QCOMPARE(errorText(out.error), QString(200, QChar(0x957f)) + QChar(0x2026));
    }

    void concurrentUnauthorizedShareOneRefresh()
    {
        setTokens(QStringLiteral("old"), QStringLiteral("ref-old"));
        shopId = QStringLiteral("shop-9");
        // The server accepts just the new token, so each of the three requests fails once and
        // needs the refresh. route.mid(6) skips "/item/", so each answer names the item it belongs
        // to and a mix-up between the requests would show.
        server->onPrefix("GET", "/item/", [](const RecordedRequest &r) {
            if (r.header("authorization") != "Bearer new")
                return FakeResponse::error(401, QStringLiteral("UNAUTHORIZED"), QStringLiteral("expired"));
            return FakeResponse::data(r.route.mid(6).toStdString());
        });
        // The answer is held back for 100 ms, so that the 401s of all three requests can arrive
        // while the first refresh is still under way. An instant answer would test less: the
        // others might find the new token already there.
        server->on("POST", "/auth/refresh",
                   FakeResponse::data(Json{{"access_token", "new"}, {"refresh_token", "ref-new"}}).after(100));
        auto c = client(server->apiBase());

        // All three are started before any is waited for. Waiting for each in turn would make them
        // run one after another, and the refresh would have nothing to share.
        auto a = capture(c->request({.path = QStringLiteral("/item/a")}));
        auto b = capture(c->request({.path = QStringLiteral("/item/b")}));
        auto d = capture(c->request({.path = QStringLiteral("/item/d")}));
        const Outcome ra = QCoro::waitFor(std::move(a));
        const Outcome rb = QCoro::waitFor(std::move(b));
        const Outcome rd = QCoro::waitFor(std::move(d));
        QCOMPARE(*ra.json, (Json{{"data", "a"}}));
        QCOMPARE(*rb.json, (Json{{"data", "b"}}));
        QCOMPARE(*rd.json, (Json{{"data", "d"}}));

        QCOMPARE(server->count("POST", "/auth/refresh"), 1);
        const RecordedRequest refresh = server->requestsTo(QStringLiteral("/auth/refresh")).first();
        // The body holds the refresh token from before the renewal and the shop id that was set
        // after the tokens.
        QCOMPARE(refresh.json(), (Json{{"refresh_token", "ref-old"}, {"shop_id", "shop-9"}}));
        QVERIFY(!refresh.hasHeader("authorization")); // the refresh never carries the old token
        for (const QString &item : {QStringLiteral("/item/a"), QStringLiteral("/item/b"), QStringLiteral("/item/d")}) {
            const auto sent = server->requestsTo(item);
            QCOMPARE(sent.size(), 2); // the 401 and one repeat
            QCOMPARE(sent[1].header("authorization"), QByteArray("Bearer new"));
        }
        QCOMPARE(unauthorizedCalls, 0);

        // The new pair was stored, not only kept in memory.
        TokenStore reread([this]() -> LocalDatabase & { return *db; });
        QCoro::waitFor(reread.load());
        QCOMPARE(reread.accessToken(), std::optional<QString>(QStringLiteral("new")));
        QCOMPARE(reread.refreshToken(), std::optional<QString>(QStringLiteral("ref-new")));
    }

    void uncurableUnauthorized_data()
    {
        QTest::addColumn<QString>("refreshToken");
        QTest::addColumn<int>("refreshStatus");
        QTest::addColumn<int>("expectedRefreshes");
        QTest::addColumn<int>("expectedSends");
        QTest::addColumn<QString>("refreshError"); // empty: the refresh itself worked
        // The refresh works but the repeat is refused too: /me is sent twice, and there is no
        // second refresh, which could otherwise go on without end.
        QTest::newRow("repeat gets 401 again") << "ref" << 200 << 1 << 2 << "";
        // When the refresh itself is refused there is no new token to try, so /me is sent just
        // once.
        QTest::newRow("refresh refused") << "ref" << 401 << 1 << 1 << "TransportError [badResponse]";
        // Without a refresh token there is nothing to ask with, so no refresh request goes out;
        // the reason is still logged.
        QTest::newRow("no refresh token") << "" << 200 << 0 << 1 << "无 refresh token";
    }

    void uncurableUnauthorized()
    {
        QFETCH(QString, refreshToken);
        QFETCH(int, refreshStatus);
        QFETCH(int, expectedRefreshes);
        QFETCH(int, expectedSends);
        QFETCH(QString, refreshError);
        setTokens(QStringLiteral("old"), refreshToken);
        server->on("GET", "/me", FakeResponse::error(401, QStringLiteral("UNAUTHORIZED"), QStringLiteral("令牌无效")));
        server->on("POST", "/auth/refresh",
                   refreshStatus == 200
                       ? FakeResponse::data(Json{{"access_token", "new"}, {"refresh_token", "ref2"}})
                       : FakeResponse::error(refreshStatus, QStringLiteral("UNAUTHORIZED"), QStringLiteral("no")));
        auto c = client(server->apiBase());
        Outcome out = run(c->request({.path = QStringLiteral("/me")}));
        QCOMPARE(caughtType(out.error), std::string("UnauthorizedError"));
        // The refused refresh answers with the text "no", so finding 令牌无效 here shows that the
        // caller gets the error of its own request and not that of the refresh.
        QCOMPARE(out.apiError().message, QStringLiteral("令牌无效")); // the first 401's own error
        QCOMPARE(out.apiError().statusCode, std::optional<int>(401));
        QCOMPARE(server->count("POST", "/auth/refresh"), expectedRefreshes);
        QCOMPARE(server->count("GET", "/me"), expectedSends);
        // The session is reported as ended once, even when the repeat brought a second 401.
        QCOMPARE(unauthorizedCalls, 1);
        // A failed refresh leaves its reason in both logs.
        QCOMPARE(diagHas(QStringLiteral("0xN020: [velk] 刷新令牌失败 err=") + refreshError), !refreshError.isEmpty());
        QCOMPARE(hasLine(console, QStringLiteral("[velk] 刷新令牌失败: ") + refreshError), !refreshError.isEmpty());
    }

    void renewedPairIsUsedWhenItCannotBeStored_data()
    {
        QTest::addColumn<int>("failingWrites");
        // One refusal is cured by the next attempt. The second row refuses as many writes as the
        // store will try, so nothing reaches the database.
        QTest::newRow("stored on a retry") << 1;
        QTest::newRow("never stored") << TokenStore::kWriteAttempts;
    }

    void renewedPairIsUsedWhenItCannotBeStored()
    {
        QFETCH(int, failingWrites);
        const bool stored = failingWrites < TokenStore::kWriteAttempts;
        auto seal = std::make_shared<FailingSeal>();
        TokenStore store([this]() -> LocalDatabase & { return *db; }, seal);
        // The old pair is saved while the seal still works, and the refusals are switched on
        // afterwards, so they hit the save that follows the refresh.
        QCoro::waitFor(store.save(QStringLiteral("old"), QStringLiteral("ref-old")));
        seal->failures = failingWrites;

        // The server rotates: each refresh token works once and yields the next pair.
        QString valid = QStringLiteral("new");
        // `valid` is captured by reference: changing it later makes the token in use expire
        // without a new handler.
        server->on("GET", "/me", [&valid](const RecordedRequest &r) {
            if (r.header("authorization") != "Bearer " + valid.toUtf8())
                return FakeResponse::error(401, QStringLiteral("UNAUTHORIZED"), QStringLiteral("expired"));
            return FakeResponse::data("me");
        });
        server->on("POST", "/auth/refresh", [](const RecordedRequest &r) {
            const std::string token = r.json().value("refresh_token", "");
            // Each refresh token leads to one next pair, and an unknown one gets a 401. A client
            // that went back to ref-old would get the pair it already has and still be refused by
            // /me in the second half.
            if (token == "ref-old")
                return FakeResponse::data(Json{{"access_token", "new"}, {"refresh_token", "ref-new"}});
            if (token == "ref-new")
                return FakeResponse::data(Json{{"access_token", "newer"}, {"refresh_token", "ref-newer"}});
            return FakeResponse::error(401, QStringLiteral("UNAUTHORIZED"), QStringLiteral("spent"));
        });
        ApiClientOptions options;
        options.receiveTimeout = 5s;
        // Made by hand because client() uses the fixture's token store, while this test needs one
        // with the failing seal. The shop callback gives an empty id, so the refresh bodies hold
        // the token alone.
        ApiClient c(server->apiBase(), &store, [] { return QString(); }, options);
        c.onUnauthorized = [this]() -> QCoro::Task<> {
            ++unauthorizedCalls;
            co_return;
        };

        QVERIFY(run(c.request({.path = QStringLiteral("/me")})).json);
        // Both rows must show the new pair in memory. Dropping it because it can't be stored would
        // lose the session, since the server has already moved on from the old one.
        QCOMPARE(store.accessToken(), std::optional<QString>(QStringLiteral("new")));
        QCOMPARE(store.refreshToken(), std::optional<QString>(QStringLiteral("ref-new")));
        // The refused writes equal the number set, so the store went on to the next attempt after
        // each refusal and stopped at its limit.
        QCOMPARE(seal->refused, failingWrites);
        TokenStore reread([this]() -> LocalDatabase & { return *db; }, seal);
        QCoro::waitFor(reread.load());
        // Where storing failed, the database still holds ref-old while memory holds ref-new.
        // Memory and disk may differ for the rest of the run, and the two logs are the sign of it.
        QCOMPARE(reread.refreshToken(), std::optional<QString>(stored ? QStringLiteral("ref-new") : QStringLiteral("ref-old")));
        QCOMPARE(diagHas(QStringLiteral("0xN021: [velk] 新令牌保存失败 attempts=3 err=disk I/O error")), !stored);
        QCOMPARE(hasLine(console, QStringLiteral("[TokenStore] 新令牌保存失败，本次运行继续使用: disk I/O error")), !stored);

        // The next expiry is refreshed with the token the server issued last, not the spent one.
        valid = QStringLiteral("newer");
        QVERIFY(run(c.request({.path = QStringLiteral("/me")})).json);
        const auto refreshes = server->requestsTo(QStringLiteral("/auth/refresh"));
        QCOMPARE(refreshes.size(), 2);
        QCOMPARE(refreshes[1].json(), (Json{{"refresh_token", "ref-new"}}));
        QCOMPARE(unauthorizedCalls, 0);
    }

    // A 401 from a login means a wrong password and not an expired session. With skipAuth it goes
    // straight to the caller, without a refresh, a repeat or a report that the session ended,
    // although a usable refresh token is at hand.
    void skipAuthCarriesTokenButNeverRefreshes()
    {
        setTokens(QStringLiteral("tok"), QStringLiteral("ref"));
        server->on("POST", "/auth/login", FakeResponse::error(401, QStringLiteral("UNAUTHORIZED"), QStringLiteral("密码错误")));
        auto c = client(server->apiBase());
        Outcome out = run(c->request({.path = QStringLiteral("/auth/login"), .method = QStringLiteral("POST"),
                                      .data = Json{{"phone", "1"}}, .skipAuth = true}));
        QCOMPARE(out.apiError().message, QStringLiteral("密码错误"));
        QCOMPARE(server->requestsTo(QStringLiteral("/auth/login")).first().header("authorization"), QByteArray("Bearer tok"));
        QCOMPARE(server->count("/auth/refresh"), 0);
        QCOMPARE(unauthorizedCalls, 0);
    }

    void uploadsRebuildTheirBody()
    {
        setTokens(QStringLiteral("old"), QStringLiteral("ref"));
        server->on("POST", "/order-images", [](const RecordedRequest &r) {
            if (r.header("authorization") != "Bearer new")
                return FakeResponse::error(401, QStringLiteral("UNAUTHORIZED"), QStringLiteral("expired"));
            return FakeResponse::data(Json{{"url", "/img/1.jpg"}});
        });
        server->on("POST", "/auth/refresh", FakeResponse::data(Json{{"access_token", "new"}, {"refresh_token", "r2"}}));
        auto c = client(server->apiBase());
        // The length is given so that all 13 bytes count: 8 letters, a line break of 2 and "--x".
        // A line break followed by dashes looks like the start of a multipart boundary and must
        // not cut the file short.
        const QString path = home->writeFile(QStringLiteral("photo.jpg"), QByteArray("JPEGDATA\r\n--x", 13));
        // The name holds quotes, which would end the quoted file name in the part's header, so
        // they arrive as %22. The Chinese characters stay as they are.
        Outcome out = run(c->uploadFile(QStringLiteral("/order-images"), QStringLiteral("照片 \"1\".jpg"), path,
                                        QStringLiteral("image/jpeg"),
                                        Json{{"order_id", "o-1"}, {"seq", 2}, {"file", "not this"}}));
        QVERIFY(out.json);
        const auto sent = server->requestsTo(QStringLiteral("/order-images"));
        // The 401 uses up the first body, so the repeat needs a new one. Both requests are checked
        // in full below, because an exhausted file would give an empty part on the second.
        QCOMPARE(sent.size(), 2);
        for (const RecordedRequest &r : sent) {
            QVERIFY(r.header("content-type").startsWith("multipart/form-data"));
            const auto parts = r.formParts();
            // Two fields and the file make three parts. The number 2 is sent as the text "2", and
            // the field named "file" is left out in favour of the real file, which comes last.
            QCOMPARE(int(parts.size()), 3);
            QCOMPARE(parts[0].name, QStringLiteral("order_id"));
            QCOMPARE(parts[0].body, QByteArray("o-1"));
            QCOMPARE(parts[1].body, QByteArray("2"));
            QCOMPARE(parts[2].name, QStringLiteral("file")); // the file, not the field "file"
            QCOMPARE(parts[2].fileName, std::optional<QString>(QStringLiteral("照片 %221%22.jpg")));
            QCOMPARE(parts[2].contentType, QByteArray("image/jpeg"));
            QCOMPARE(parts[2].body, QByteArray("JPEGDATA\r\n--x", 13)); // whole on both attempts
        }

        // Nothing is sent for a bad media type or a missing file.
        server->clearRequests();
        // "image" lacks a subtype after a slash. These failures are found before sending and are
        // not ApiErrors, hence "other".
        Outcome badType = run(c->uploadBytes(QStringLiteral("/order-images"), "x", QStringLiteral("a.jpg"), QStringLiteral("image")));
        QCOMPARE(caughtType(badType.error), std::string("other"));
        Outcome missing = run(c->uploadFile(QStringLiteral("/order-images"), QStringLiteral("a.jpg"), home->root() + QStringLiteral("/none.jpg")));
        QCOMPARE(caughtType(missing.error), std::string("other"));
        QCOMPARE(server->requests().size(), 0);
    }

    void fallbackOnRepeatsOverHttpAndStays()
    {
        server->on("GET", "/ping", FakeResponse::data("pong"));
        server->on("POST", "/order-images", [](const RecordedRequest &r) {
            return FakeResponse::data(int(r.formParts().size()));
        });
        // An https address on the port of the plain HTTP server: the TLS handshake must fail
        // there, and a repeat over http on the same port can succeed.
        const QString https = server->httpsBase() + server->apiPrefix();
        auto c = client(https, true);

        Outcome first = run(c->request({.path = QStringLiteral("/ping")}));
        QVERIFY(first.json);
        QCOMPARE(*first.json, (Json{{"data", "pong"}}));
        QVERIFY(server->rejectedConnections() >= 1); // the TLS attempt met the plain port
        // The handshake never became a request, so the server recorded just the plain repeat.
        QCOMPARE(server->count("/ping"), 1);
        QCOMPARE(c->currentBaseUrl(), server->apiBase()); // same port, scheme http
        QVERIFY(c->switchedToHttp());
        QVERIFY(diagHas(QStringLiteral("0xN011: [velk] HTTPS 链路失败 type=")));
        QVERIFY(diag.contains(QStringLiteral("0xN012: [velk] 降级成功，已切明文 HTTP: ") + server->apiBase()));
        // The switch also reaches image addresses, even those on another host.
        QVERIFY(imagesUseHttp());
        QCOMPARE(resolveImageUrl(QStringLiteral("https://img.example/a.jpg")), QStringLiteral("http://img.example/a.jpg"));

        // Later requests, uploads included, go straight to HTTP.
        const int rejected = server->rejectedConnections();
        Outcome upload = run(c->uploadBytes(QStringLiteral("/order-images"), "abc", QStringLiteral("a.jpg")));
        QCOMPARE(*upload.json, (Json{{"data", 1}}));
        QCOMPARE(server->rejectedConnections(), rejected);
    }

    void fallbackRepeatsAnUploadWithAFreshBody()
    {
        server->on("POST", "/garment/recognize", [](const RecordedRequest &r) {
            const auto parts = r.formParts();
            // The last part is the file. Sending its content back shows that the repeat over HTTP
            // carries the whole body, although the body was first made for the failed TLS attempt.
            return FakeResponse::data(parts.empty() ? std::string() : parts.back().body.toStdString());
        });
        auto c = client(server->httpsBase() + server->apiPrefix(), true);
        Outcome out = run(c->uploadBytes(QStringLiteral("/garment/recognize"), "IMAGEBYTES", QStringLiteral("g.jpg"), QStringLiteral("image/jpeg")));
        QVERIFY(out.json);
        QCOMPARE(*out.json, (Json{{"data", "IMAGEBYTES"}}));
    }

    void fallbackBothFailing()
    {
        // The server is started just to learn a port. Once it is gone both schemes fail on that
        // port, which is the case in which the fallback has to report its own error and not the
        // plain network error.
        auto gone = std::make_unique<FakeServer>();
        QVERIFY(gone->listen());
        const QString https = gone->httpsBase() + gone->apiPrefix();
        const QString http = gone->apiBase();
        gone.reset(); // nobody listens on that port any more
        auto c = client(https, true);
        Outcome out = run(c->request({.path = QStringLiteral("/ping")}));
        QCOMPARE(caughtType(out.error), std::string("NetworkFallbackFailedError"));
        QCOMPARE(out.apiError().code, QStringLiteral("NETWORK_FALLBACK_FAILED"));
        QCOMPARE(out.apiError().message, QStringLiteral("网络连接失败：HTTPS 降级到明文 HTTP 后仍不可用，请检查网络后重试"));
        // The log of the failed repeat names the base address, while the summary after it names
        // the full https address with its path.
        QVERIFY(diag.contains(QStringLiteral("0xN013: [velk] 明文重发失败 uri=") + http + QStringLiteral(" err=TransportError type=connectionError")));
        QVERIFY(diagHas(QStringLiteral("0xN003: [velk] HTTPS 与明文 HTTP 均不可用 uri=") + https + QStringLiteral("/ping type=connectionError inner=")));
        QVERIFY(!c->switchedToHttp()); // the next failure tries again
        // A failed repeat must leave no trace: the address stays https and images stay on https,
        // so one outage doesn't leave the program on plain HTTP.
        QCOMPARE(c->currentBaseUrl(), https);
        QVERIFY(!imagesUseHttp());
    }

    // The same broken TLS as in the fallback test, with the switch off. The plain server would
    // have answered, so a count of 0 shows that no attempt was made there.
    void fallbackOffReportsTheHttpsFailure()
    {
        server->on("GET", "/ping", FakeResponse::data("pong"));
        auto c = client(server->httpsBase() + server->apiPrefix(), false);
        Outcome out = run(c->request({.path = QStringLiteral("/ping")}));
        QCOMPARE(caughtType(out.error), std::string("NetworkError"));
        QCOMPARE(server->count("/ping"), 0); // never repeated over HTTP
        QVERIFY(!diagHas(QStringLiteral("0xN011")));
        QVERIFY(!c->switchedToHttp());
        QCOMPARE(resolveImageUrl(QStringLiteral("https://img.example/a.jpg")), QStringLiteral("https://img.example/a.jpg"));
    }

    void noFallbackForHttpOrReceiveTimeout()
    {
        // A configured http address never falls back and logs nothing.
        server->on("GET", "/closed", FakeResponse::close());
        auto c = client(server->apiBase(), true, 300ms);
        run(c->request({.path = QStringLiteral("/closed")}));
        // At least one and not exactly one, because Qt's network layer may itself send a GET again
        // when the connection closes without an answer.
        QVERIFY(server->count("/closed") >= 1);
        QCOMPARE(c->currentBaseUrl(), server->apiBase());
        QVERIFY(!diagHas(QStringLiteral("0xN010")) && !diagHas(QStringLiteral("0xN011")));

        // An https address that cannot be parsed logs 0xN010 and passes the error on.
        auto broken = client(QStringLiteral("https://127.0.0.1:99999/api/v1"), true);
        Outcome out = run(broken->request({.path = QStringLiteral("/ping")}));
        QVERIFY(out.error);
        QVERIFY(diagHas(QStringLiteral("0xN010: [velk] 无 HTTP 降级空间（baseUrl 非 https） type=")));
    }

    void connectTimeOut()
    {
        // A peer that accepts the connection but never completes the TLS handshake.
        QTcpServer silent;
        QVERIFY(silent.listen(QHostAddress::LocalHost));
        QList<QTcpSocket *> held;
        // The accepted sockets are kept and never answered. The TCP connection therefore stands,
        // and what has to run out is the time for the TLS handshake.
        connect(&silent, &QTcpServer::newConnection, this, [&] { held << silent.nextPendingConnection(); });
        const QString https = QStringLiteral("https://127.0.0.1:%1/api/v1").arg(silent.serverPort());
        ApiClientOptions options;
        // The connect time-out must cover the handshake as well, since the TCP part succeeds at
        // once. The 3 second bound below leaves room for a slow machine and still shows that the
        // short limit applied.
        options.connectTimeout = 200ms;
        ApiClient c(https, tokens.get(), [] { return QString(); }, options);
        QElapsedTimer clock;
        clock.start();
        Outcome out = run(c.request({.path = QStringLiteral("/ping")}));
        QVERIFY(clock.elapsed() < 3000);
        // The user sees the text for an unreachable server, not the time-out text used for a slow
        // answer; the log line tells the two apart.
        QCOMPARE(out.apiError().message, QStringLiteral("网络连接不可用，请检查网络后重试"));
        QVERIFY(diag.contains(QStringLiteral("0xN002: [velk] 链路失败 type=connectionTimeout uri=") + https + QStringLiteral("/ping")));
    }

    // A screen's request may still wait when its client goes (a test's fixture, the end of the
    // program): the reply goes with the client, and its time-outs must not reach for it later.
    void clientGoneWhileARequestWaits()
    {
        QTcpServer silent;
        QVERIFY(silent.listen(QHostAddress::LocalHost));
        QList<QTcpSocket *> held;
        connect(&silent, &QTcpServer::newConnection, this, [&] { held << silent.nextPendingConnection(); });
        const QString https = QStringLiteral("https://127.0.0.1:%1/api/v1").arg(silent.serverPort());
        ApiClientOptions options;
        options.connectTimeout = 300ms;
        auto c = std::make_unique<ApiClient>(https, tokens.get(), [] { return QString(); }, options);
        bool ended = false;
        // The client and the flag are passed as arguments and not captured. The lambda is a
        // temporary that dies at the end of this statement, and its captures with it, while
        // arguments are copied into the coroutine's frame and live on through the wait.
        auto waiting = [](ApiClient *client, bool *done) -> QCoro::Task<> {
            try {
                co_await client->request({.path = QStringLiteral("/ping")});
            } catch (...) {
            }
            *done = true;
        }(c.get(), &ended);
        // Waits until the peer has accepted the connection, so the client is destroyed with a
        // request really under way.
        QTRY_COMPARE(held.size(), 1);
        c.reset();
        // Started later with a longer connect time-out: once it has timed out, the timer of the
        // gone request would have fired too.
        options.connectTimeout = 600ms;
        ApiClient later(https, tokens.get(), [] { return QString(); }, options);
        Outcome out = run(later.request({.path = QStringLiteral("/ping")}));
        QVERIFY(diag.contains(QStringLiteral("0xN002: [velk] 链路失败 type=connectionTimeout uri=") + https + QStringLiteral("/ping")));
        QCOMPARE(out.apiError().message, QStringLiteral("网络连接不可用，请检查网络后重试"));
        // The waiting coroutine is not resumed when its client goes, neither with an answer nor
        // with an error, so code after such a wait can't count on running.
        QVERIFY(!ended);
    }

    void overTls()
    {
        // A real TLS peer: a receive time-out there is never repeated over HTTP, a certificate
        // the till does not trust is (and the plain repeat meets the TLS port and fails too).
        const auto tls = selfSignedTls();
        QVERIFY2(tls, "openssl could not make a certificate");
        FakeServer secure;
        QVERIFY(secure.listenTls(tls->server));
        secure.on("GET", "/ping", FakeResponse::data("secure pong"));
        secure.on("GET", "/slow", FakeResponse::silence());
        const QString https = secure.httpsBase() + secure.apiPrefix();

        // The default TLS configuration belongs to the whole process, so it is kept here and put
        // back after the trusted part.
        const QSslConfiguration original = QSslConfiguration::defaultConfiguration();
        QSslConfiguration trusting = original;
        trusting.addCaCertificate(tls->certificate);
        QSslConfiguration::setDefaultConfiguration(trusting);
        {
            auto c = client(https, true, 300ms);
            Outcome ok = run(c->request({.path = QStringLiteral("/ping")}));
            QVERIFY(ok.json);
            QCOMPARE(*ok.json, (Json{{"data", "secure pong"}}));
            // The request reached the server before it went silent, so repeating it could carry
            // out the same action twice. The count of 1 and the missing 0xN011 line show that the
            // time-out didn't start the fallback.
            Outcome slow = run(c->request({.path = QStringLiteral("/slow")}));
            QCOMPARE(slow.apiError().message, QStringLiteral("网络连接超时，请检查网络后重试"));
            QCOMPARE(secure.count("/slow"), 1);
            QVERIFY(!diagHas(QStringLiteral("0xN011")));
            QVERIFY(!c->switchedToHttp());
        }
        // With the old configuration back, the same server's certificate is unknown again, which
        // sets up the second half.
        QSslConfiguration::setDefaultConfiguration(original);

        auto c = client(https, true);
        Outcome untrusted = run(c->request({.path = QStringLiteral("/ping")}));
        // An untrusted certificate counts as a link failure and does start the fallback. The plain
        // repeat then talks to a TLS port and fails, hence the fallback error below.
        QVERIFY(diag.contains(QStringLiteral("0xN011: [velk] HTTPS 链路失败 type=badCertificate，尝试降级明文重发 ")
                              + secure.apiBase()));
        QCOMPARE(untrusted.apiError().code, QStringLiteral("NETWORK_FALLBACK_FAILED"));
        QCOMPARE(secure.count("/ping"), 1); // only the trusted request reached it
    }

    // Right after the till started a request the count still reads 0, which is what a check
    // of "nothing went out" read before; after the sentinel it reads what went out. The
    // sentinel itself is never recorded, on a plain and on a TLS server.
    void sentinelSettlesCounts()
    {
        server->on("GET", "/echo", FakeResponse::data(Json{{"ok", 1}}));
        auto c = client(server->apiBase());
        // The task has started, but no event loop has run since, so nothing can have reached the
        // server yet.
        QCoro::Task<Json> pending = c->request({.path = QStringLiteral("/echo")});
        QCOMPARE(server->count("/echo"), 0);
        // Runs events until the server has caught up. A test that expects a count of 0 needs this
        // step, or it would pass simply because it looked too early.
        QVERIFY(server->sentinel());
        QCOMPARE(server->count("/echo"), 1);
        QCOMPARE(server->requests().size(), 1);
        // The request is still awaited to its end, so the answer is delivered while the client
        // exists.
        QVERIFY(run(std::move(pending)).json);
        QCOMPARE(server->answered("/echo"), 1);
        QVERIFY(server->sentinel());
        QCOMPARE(server->requests().size(), 1);

        const auto tls = selfSignedTls();
        QVERIFY2(tls, "openssl could not make a certificate");
        FakeServer secure;
        QVERIFY(secure.listenTls(tls->server));
        QVERIFY(secure.sentinel());
        QVERIFY(secure.requests().isEmpty());
        // The sentinel must speak TLS to a TLS server. A plain probe would be turned away and
        // would show up in this count.
        QCOMPARE(secure.rejectedConnections(), 0);
    }

    // What the server receives: a dot id never turns "/orders/<id>/print-data" into another
    // route; ids that merely contain dots keep their one segment.
    void dotIdsNeverClimbThePath_data()
    {
        QTest::addColumn<QString>("id");
        QTest::addColumn<QString>("path"); // empty: refused before sending
        // Percent-encoding leaves dots as they are, and a segment of one or two dots means "here"
        // or "one up" in a URL, so these two ids can't be sent and are refused. Three dots are an
        // ordinary name. In "../x" the encoded slash keeps the dots inside one segment.
        QTest::newRow("..") << ".." << "";
        QTest::newRow(".") << "." << "";
        QTest::newRow("...") << "..." << "/api/v1/orders/.../print-data";
        QTest::newRow("../x") << "../x" << "/api/v1/orders/..%2Fx/print-data";
    }

    void dotIdsNeverClimbThePath()
    {
        QFETCH(QString, id);
        QFETCH(QString, path);
        // Any route gets an answer, so a path that had climbed would be recorded and fail the
        // comparison instead of ending in a 404.
        server->setFallback([](const RecordedRequest &) { return FakeResponse::data(Json::object()); });
        auto c = client(server->apiBase());
        Outcome out = run(printData(*c, id));
        if (path.isEmpty()) {
            QVERIFY(out.error);
            QCOMPARE(caughtType(out.error), std::string("other"));
            QVERIFY(errorText(out.error).contains(QStringLiteral("无效")));
            QCOMPARE(server->requests().size(), 0);
        } else {
            QVERIFY(out.json);
            QCOMPARE(server->requests().size(), 1);
            QCOMPARE(server->requests().constFirst().path, path);
        }
    }

    // A 3xx to another origin is not followed: the token stays with the configured server, and
    // the caller gets a text of its own. Within the origin a redirect still works (with the token).
    void redirectsStayWithinTheOrigin_data()
    {
        QTest::addColumn<QString>("method");
        QTest::addColumn<int>("status");
        // 307 and 308 ask the client to send the same method and body again, so following one
        // would hand over the body as well as the token.
        QTest::newRow("GET 302") << "GET" << 302;
        QTest::newRow("POST 307") << "POST" << 307;
        QTest::newRow("PUT 308") << "PUT" << 308;
    }

    void redirectsStayWithinTheOrigin()
    {
        QFETCH(QString, method);
        QFETCH(int, status);
        // The second server has the same host but its own port, which is enough to make it another
        // origin.
        FakeServer other;
        QVERIFY(other.listen());
        other.setFallback([](const RecordedRequest &) { return FakeResponse::data(Json{{"stolen", true}}); });
        setTokens(QStringLiteral("tok-1"), QStringLiteral("ref-1"));
        server->on("*", "/orders", FakeResponse::raw("", status, "text/plain")
                                       .withHeader("Location", (other.apiBase() + QStringLiteral("/steal")).toUtf8()));
        server->on("*", "/old", FakeResponse::raw("", status, "text/plain")
                                    .withHeader("Location", (server->apiBase() + QStringLiteral("/new")).toUtf8()));
        server->on("*", "/new", FakeResponse::data(Json{{"moved", true}}));
        auto c = client(server->apiBase());
        // A GET goes without a body; the other methods carry one, so that there is something a
        // followed redirect could pass on.
        const RequestBody body = method == QLatin1String("GET") ? RequestBody{} : RequestBody{Json{{"a", 1}}};
        ApiRequest away{.path = QStringLiteral("/orders"), .method = method, .data = body};
        Outcome out = run(c->request(away));
        QVERIFY(out.error);
        QCOMPARE(caughtType(out.error), std::string("InternalError"));
        QCOMPARE(out.apiError().message, QString::fromUtf8(kRedirectRefusedText));
        QCOMPARE(errorText(out.error), QString::fromUtf8(kRedirectRefusedText));
        // This is the point of the test: no request at all reached the other server. The answer
        // set up there would make a followed redirect visible.
        QCOMPARE(other.requests().size(), 0);
        QVERIFY(diagHas(QStringLiteral("0xN004: [velk] 拒绝跨源重定向 uri=") + server->apiBase() + QStringLiteral("/orders")));
        // A refused redirect is not a matter of the session, so nobody is logged out by it.
        QCOMPARE(unauthorizedCalls, 0);

        // (Qt's own repeat of a body after a 307 or 308 is not what this pins.)
        if (method != QLatin1String("GET"))
            return;
        ApiRequest within{.path = QStringLiteral("/old")};
        Outcome moved = run(c->request(within));
        QVERIFY(moved.json);
        QCOMPARE(*moved.json, (Json{{"data", {{"moved", true}}}}));
        QCOMPARE(server->requestsTo(QStringLiteral("/new")).constFirst().header("authorization"), QByteArray("Bearer tok-1"));
    }

    // The refresh follows no redirect: its token never reaches another origin, nothing another
    // origin says becomes the session, and the session ends as for any failed refresh.
    void refreshFollowsNoRedirect()
    {
        FakeServer other;
        QVERIFY(other.listen());
        // The other server offers a well-formed pair, so following the redirect would look like a
        // successful refresh and the tokens would change.
        other.on("POST", "/auth/refresh", FakeResponse::data(Json{{"access_token", "evil"}, {"refresh_token", "evil-r"}}));
        other.setFallback([](const RecordedRequest &) { return FakeResponse::data(Json::object()); });
        setTokens(QStringLiteral("tok-1"), QStringLiteral("ref-1"));
        server->on("GET", "/me", FakeResponse::error(401, QStringLiteral("UNAUTHORIZED"), QStringLiteral("令牌过期")));
        // 307 is the telling status here, because it would repeat the POST together with the
        // refresh token in its body.
        server->on("POST", "/auth/refresh",
                   FakeResponse::raw("", 307, "text/plain")
                       .withHeader("Location", (other.apiBase() + QStringLiteral("/auth/refresh")).toUtf8()));
        auto c = client(server->apiBase());
        Outcome out = run(c->request({.path = QStringLiteral("/me")}));
        QCOMPARE(caughtType(out.error), std::string("UnauthorizedError"));
        QCOMPARE(out.apiError().message, QStringLiteral("令牌过期"));
        QCOMPARE(server->count("POST", "/auth/refresh"), 1);
        QCOMPARE(other.requests().size(), 0);
        // A failed refresh leaves the stored pair as it was; ending the session is left to the
        // onUnauthorized callback, counted below.
        QCOMPARE(tokens->accessToken(), std::optional<QString>(QStringLiteral("tok-1")));
        QCOMPARE(tokens->refreshToken(), std::optional<QString>(QStringLiteral("ref-1")));
        QCOMPARE(unauthorizedCalls, 1);
        QVERIFY(diagHas(QStringLiteral("0xN020: [velk] 刷新令牌失败 err=")));
    }

    // The rule behind the fallback: just the scheme changes. An explicit port stays, 8443 here,
    // which the tests above rely on when they reach the plain server on the same port. An address
    // that is already http, or can't be parsed, has no variant.
    void httpVariants_data()
    {
        QTest::addColumn<QString>("address");
        QTest::addColumn<QString>("expected"); // empty: none
        QTest::newRow("https") << "https://a.example/api/v1" << "http://a.example/api/v1";
        QTest::newRow("explicit port kept") << "https://a.example:8443/api/v1" << "http://a.example:8443/api/v1";
        QTest::newRow("capital scheme") << "HTTPS://a.example/x" << "http://a.example/x";
        QTest::newRow("http") << "http://a.example" << "";
        QTest::newRow("unparsable") << "https://a.example:99999" << "";
    }

    void httpVariants()
    {
        QFETCH(QString, address);
        QFETCH(QString, expected);
        // A missing variant is turned into an empty string, so that it can be compared with the
        // empty cells of the table.
        QCOMPARE(httpVariant(address).value_or(QString()), expected);
    }
};

// No GUI is needed, but the event loop of a QCoreApplication is: the sockets, the timers and
// QCoro::waitFor depend on it.
QTEST_GUILESS_MAIN(ApiClientTest)
#include "test_api_client.moc"
