// The older sealed-request client against the fake server over real HTTP: the key agreement on
// the RFC 7748 vectors, a sealed request opened by the "server" with its own private key and a
// sealed answer opened by the client, a tampered answer refused, the V2 path map, a request that
// cannot be sealed never sent, and the token kept out of the log.

#include "core/startup_log.h"
#include "server/sealed_request_client.h"
#include "testkit/fake_server.h"
#include "testkit/temp_home.h"

#include "tests/core/run_task.h"

#include <QDir>
#include <QFile>
#include <QTest>

namespace {

QByteArray hex(const char *text)
{
    return QByteArray::fromHex(text);
}

// RFC 7748, section 6.1: the till plays Alice, the server Bob.
const QByteArray kTillPrivate = hex("77076d0a7318a57d3c16c17251b26645df4c2f87ebc0992ab177fba51db92c2a");
const QByteArray kTillPublic = hex("8520f0098930a754748b7ddcb43ef75a0dbf3a0d26381af4eba4a98eaa9b4e6a");
const QByteArray kServerPrivate = hex("5dab087e624a8a4b79e17f8b83800ee66f3bb1292618b6fd1c2f8b27ff88e0eb");
const QByteArray kServerPublic = hex("de9edb7d7b7dc1b4d35b61c2ece435373f8343c85b78674dadfc7e146f882b4f");
const QByteArray kShared = hex("4a5d9d5ba4ce2de1728e3bf480350f25e07e21c947d19e3376f09b3c1e161742");
const QByteArray kNonce = hex("000102030405060708090a0b");

const QString kToken = QStringLiteral("eyJhbGciOi.secret-part.signature");

// Keys from the vector, nonces counted up, so every run seals the same bytes.
RandomBytes fixedRandom()
{
    auto nonces = std::make_shared<int>(0);
    return [nonces](int count) {
        if (count == 32)
            return kTillPrivate;
        QByteArray n = kNonce;
        n[11] = char(n[11] + (*nonces)++);
        return n.left(count);
    };
}

bool diagContains(const QString &part)
{
    for (const QString &line : DiagLog::instance().lines())
        if (line.contains(part))
            return true;
    return false;
}

} // namespace

class TestSealedRequestClient : public QObject {
    Q_OBJECT

    std::unique_ptr<TempHome> home;
    std::unique_ptr<FakeServer> server;

    LegacyClientConfig config(bool trusted = true) const
    {
        LegacyClientConfig c;
        c.baseUrl = server->httpBase();
        c.serverPublicKey = QString::fromLatin1(kServerPublic.toBase64());
        if (trusted)
            c.trustedHosts = {QStringLiteral("127.0.0.1")};
        return c;
    }

    // A server that opens what the till sealed with its own private key and answers sealed.
    void serveSealed(const Json &answer, bool tamper = false)
    {
        server->on("POST", QStringLiteral("/api/pos"), [answer, tamper](const RecordedRequest &r) {
            const auto peer = QByteArray::fromBase64(r.header("x-enc-key"));
            const QByteArray key = x25519SharedSecret(kServerPrivate, peer);
            const std::optional<Json> opened = openSealedBody(r.body, key);
            Json reply = opened ? answer : Json{{"error", "cannot open"}};
            Json sealed = sealBody(reply, key, hex("0b0a09080706050403020100"));
            if (tamper) {
                QByteArray all = QByteArray::fromBase64(QByteArray::fromStdString(sealed["enc"].get<std::string>()));
                all[all.size() - 1] = char(all[all.size() - 1] ^ 0x01);
                sealed["enc"] = all.toBase64().toStdString();
            }
            return FakeResponse::json(sealed);
        });
    }

private slots:
    void init()
    {
        home = std::make_unique<TempHome>();
        // The older place of the token: the token file under the local application data.
        QDir().mkpath(home->localAppData() + QStringLiteral("/com.quellark.dravix/auth"));
        QFile file(home->localAppData() + QStringLiteral("/com.quellark.dravix/auth/token"));
        QVERIFY(file.open(QIODevice::WriteOnly));
        file.write(kToken.toUtf8() + "\n");
        file.close();
        server = std::make_unique<FakeServer>();
        QVERIFY(server->listen());
        DiagLog::instance().clear();
    }

    void cleanup()
    {
        server.reset();
        home.reset();
    }

    void keyAgreementMatchesTheVectors()
    {
        QCOMPARE(x25519PublicKey(kTillPrivate), kTillPublic);
        QCOMPARE(x25519PublicKey(kServerPrivate), kServerPublic);
        QCOMPARE(x25519SharedSecret(kTillPrivate, kServerPublic), kShared);
        QCOMPARE(x25519SharedSecret(kServerPrivate, kTillPublic), kShared);
        QVERIFY_THROWS_EXCEPTION(SealingError, x25519SharedSecret(kTillPrivate, QByteArray(32, '\0')));
        QVERIFY_THROWS_EXCEPTION(SealingError, x25519SharedSecret(kTillPrivate, kServerPublic.left(31)));
    }

    void sealedRequestAndAnswerRoundTrip()
    {
        LegacyApiClient client(config(), fixedRandom());
        const Json commands = Json::array({Json{{"id", "c1"}, {"kind", "print_receipt"}}});
        serveSealed(Json{{"commands", commands}});
        const Json result = runTask(client.posAction(QStringLiteral("commandPending"), Json{{"device_id", "d-1"}, {"limit", 20}}, nullptr));
        QCOMPARE(result, (Json{{"commands", commands}}));

        const RecordedRequest sent = server->requests().constFirst();
        QCOMPARE(sent.header("x-enc-key"), kTillPublic.toBase64());
        QCOMPARE(sent.header("authorization"), "Bearer " + kToken.toUtf8());
        // On the wire only the sealed form; the server opens exactly the till's body.
        const Json wire = sent.json();
        QCOMPARE(wire.size(), size_t(1));
        const QByteArray enc = QByteArray::fromBase64(QByteArray::fromStdString(wire["enc"].get<std::string>()));
        QCOMPARE(enc.left(12), kNonce);
        QVERIFY(!sent.body.contains("commandPending"));
        QCOMPARE(openSealedBody(sent.body, kShared),
                 std::optional<Json>(Json{{"action", "commandPending"}, {"device_id", "d-1"}, {"limit", 20}}));
    }

    void tamperedAnswerIsRefused()
    {
        LegacyApiClient client(config(), fixedRandom());
        serveSealed(Json{{"commands", Json::array()}}, true);
        try {
            runTask(client.posAction(QStringLiteral("commandPending"), Json::object(), nullptr));
            QFAIL("a tampered answer was accepted");
        } catch (const TransportError &e) {
            QCOMPARE(e.message, QStringLiteral("enc_response_invalid"));
        }
        QVERIFY(diagContains(QStringLiteral("0xC502: [ApiClient] 响应解密失败（被篡改/伪造）uri=")));
    }

    void sealedBodiesThatDoNotOpen_data()
    {
        QTest::addColumn<QByteArray>("body");
        QTest::addColumn<QByteArray>("key");
        const Json good = sealBody(Json{{"a", 1}}, kShared, kNonce);
        const QByteArray goodText = QByteArray::fromStdString(good.dump());
        QTest::newRow("wrong key") << goodText << kTillPublic;
        QTest::newRow("27 bytes") << QByteArray(R"({"enc":")" + QByteArray(27, 'x').toBase64() + R"("})") << kShared;
        QTest::newRow("enc empty") << QByteArray(R"({"enc":""})") << kShared;
        QTest::newRow("enc not text") << QByteArray(R"({"enc":5})") << kShared;
        QTest::newRow("not JSON") << QByteArray("enc") << kShared;
        QTest::newRow("not base64") << QByteArray(R"({"enc":"***"})") << kShared;
    }

    void sealedBodiesThatDoNotOpen()
    {
        QFETCH(QByteArray, body);
        QFETCH(QByteArray, key);
        QCOMPARE(openSealedBody(body, key), std::nullopt);
        QCOMPARE(openSealedBody(QByteArray::fromStdString(sealBody(Json{{"a", 1}}, kShared, kNonce).dump()), kShared),
                 std::optional<Json>(Json{{"a", 1}}));
    }

    // Without a usable server key nothing goes out, and the caller hears why.
    void sealingFailureSendsNothing_data()
    {
        QTest::addColumn<QString>("serverKey");
        QTest::newRow("none configured") << QString();
        QTest::newRow("31 bytes") << QString::fromLatin1(kServerPublic.left(31).toBase64());
        QTest::newRow("low-order point") << QString::fromLatin1(QByteArray(32, '\0').toBase64());
    }

    void sealingFailureSendsNothing()
    {
        QFETCH(QString, serverKey);
        LegacyClientConfig c = config();
        c.serverPublicKey = serverKey;
        LegacyApiClient client(c, fixedRandom());
        server->on("POST", QStringLiteral("/api/pos"), FakeResponse::json(Json{{"ok", true}}));
        QVERIFY_THROWS_EXCEPTION(SealingError,
                                 runTask(client.posAction(QStringLiteral("commandClaim"), Json{{"command_id", "c1"}}, nullptr)));
        QCOMPARE(server->requests().size(), 0);
        QVERIFY(diagContains(QStringLiteral("0xC501: [ApiClient] 请求加密失败: ")));
    }

    void untrustedHostGoesUnsealed()
    {
        LegacyApiClient client(config(false), fixedRandom());
        server->on("POST", QStringLiteral("/api/pos"), FakeResponse::json(Json{{"error", "设备未登记"}}));
        try {
            runTask(client.posAction(QStringLiteral("commandPoke"), Json::object(), nullptr));
            QFAIL("the answer's error was not raised");
        } catch (const std::runtime_error &e) {
            QCOMPARE(QString::fromUtf8(e.what()), QStringLiteral("设备未登记"));
        }
        const RecordedRequest sent = server->requests().constFirst();
        QVERIFY(!sent.hasHeader("x-enc-key"));
        QCOMPARE(sent.json(), (Json{{"action", "commandPoke"}}));

        server->on("POST", QStringLiteral("/api/pos"), FakeResponse::json(Json::array({1, 2})));
        QCOMPARE(runTask(client.posAction(QStringLiteral("commandPoke"), Json::object(), nullptr)), Json::object());
    }

    void v2PathMap_data()
    {
        QTest::addColumn<QString>("path");
        QTest::addColumn<bool>("v2");
        QTest::addColumn<QString>("mapped");
        QTest::newRow("print") << "/api/print" << true << "/appapi/print";
        QTest::newRow("admin") << "/api/admin" << true << "/appapi/admin";
        QTest::newRow("promo") << "/api/promo" << true << "/appapi/promo";
        QTest::newRow("longer path") << "/api/print/x" << true << "/api/print/x";
        QTest::newRow("other path") << "/api/pos" << true << "/api/pos";
        QTest::newRow("outside V2") << "/api/print" << false << "/api/print";
    }

    void v2PathMap()
    {
        QFETCH(QString, path);
        QFETCH(bool, v2);
        QFETCH(QString, mapped);
        QCOMPARE(mapLegacyPath(path, v2), mapped);
        // The map applies to what goes on the wire.
        LegacyClientConfig c = config(false);
        c.v2Mode = v2;
        LegacyApiClient client(c, fixedRandom());
        server->setFallback([](const RecordedRequest &) { return FakeResponse::json(Json::object()); });
        LegacyRequest request;
        request.path = path;
        runTask(client.send(request));
        QCOMPARE(server->requests().constFirst().path, mapped);
    }

    // A login that the server calls invalid is logged with the token's length and hash only.
    void invalidLoginAnswerLogsNoTokenCharacters()
    {
        LegacyApiClient client(config(false), fixedRandom());
        server->on("POST", QStringLiteral("/api/pos"), FakeResponse::json(Json{{"reason", "expired"}}));
        runTask(client.posAction(QStringLiteral("commandPoke"), Json::object(), nullptr));
        QVERIFY(diagContains(QStringLiteral("0xC104: [ApiClient] request auth header=") + tokenPreview(kToken)));
        QVERIFY(diagContains(QStringLiteral("0xC105: [_checkAndTriggerUnauthorized] currentToken=") + tokenPreview(kToken)));
        for (const QString &line : DiagLog::instance().lines()) {
            QVERIFY2(!line.contains(kToken.left(6)) && !line.contains(kToken.right(6)), qPrintable(line));
        }
    }

    // The token and "X-Enc-Key" never follow a redirect to another origin.
    void redirectToAnotherOriginIsRefused()
    {
        FakeServer other;
        QVERIFY(other.listen());
        other.setFallback([](const RecordedRequest &) { return FakeResponse::json(Json{{"commands", Json::array()}}); });
        server->on("POST", QStringLiteral("/api/pos"),
                   FakeResponse::raw("", 307, "text/plain").withHeader("Location", (other.httpBase() + "/api/pos").toUtf8()));
        LegacyApiClient client(config(), fixedRandom());
        try {
            runTask(client.posAction(QStringLiteral("commandPending"), Json::object(), nullptr));
            QFAIL("a redirect to another origin was followed");
        } catch (const TransportError &e) {
            QVERIFY(e.crossOriginRedirect);
            QCOMPARE(errorText(e), QString::fromUtf8(kRedirectRefusedText));
        }
        QCOMPARE(other.requests().size(), 0);
        QVERIFY(server->requests().constFirst().hasHeader("x-enc-key"));
    }

    // With a key set, only an answer that opens is taken, whatever its type says, on the
    // HTTPS address and on the plain-HTTP repeat alike.
    void unsealedAnswerToASealedRequestIsRefused_data()
    {
        QTest::addColumn<bool>("overFallback");
        QTest::addColumn<QByteArray>("body");
        QTest::newRow("text/plain object") << false << QByteArray(R"({"commands":[{"id":"forged"}]})");
        QTest::newRow("fallback, list") << true << QByteArray(R"([{"id":"forged"}])");
        QTest::newRow("fallback, text") << true << QByteArray(R"("forged")");
    }

    void unsealedAnswerToASealedRequestIsRefused()
    {
        QFETCH(bool, overFallback);
        QFETCH(QByteArray, body);
        LegacyClientConfig c = config();
        std::unique_ptr<FakeServer> secure;
        if (overFallback) {
            // A certificate the till does not trust breaks the HTTPS address; the repeat goes to
            // the plain server, which answers unsealed.
            const auto tls = selfSignedTls();
            QVERIFY(tls);
            secure = std::make_unique<FakeServer>();
            QVERIFY(secure->listenTls(tls->server));
            c.baseUrl = QStringLiteral("https://127.0.0.1:%1").arg(secure->port());
            c.fallbackUrl = server->httpBase();
            c.httpFallback = true;
            server->on("POST", QStringLiteral("/api/pos"), FakeResponse::raw(body, 200, "application/json"));
        } else {
            server->on("POST", QStringLiteral("/api/pos"), FakeResponse::raw(body, 200, "text/plain"));
        }
        LegacyApiClient client(c, fixedRandom());
        LegacyRequest request;
        request.method = QStringLiteral("POST");
        request.path = QStringLiteral("/api/pos");
        request.body = Json{{"action", "commandPending"}};
        QVERIFY_THROWS_EXCEPTION(TransportError, runTask(client.send(request)));
        QCOMPARE(server->count("POST", QStringLiteral("/api/pos")), 1); // the answer came, and was not taken
        QCOMPARE(client.baseUrl(), c.baseUrl);                            // nor did it switch the client
    }

    // An error answer to a sealed request: its message is the server's only when it opens with the
    // request's key; an unsealed one, which anyone on the way could have written, is dropped and
    // the cashier reads the failure's own text.
    void errorAnswersOfASealedRequest_data()
    {
        QTest::addColumn<bool>("sealed");
        QTest::addColumn<QString>("shown");
        QTest::newRow("unsealed") << false << QStringLiteral("请求失败（400）");
        QTest::newRow("sealed") << true << QStringLiteral("余额不足");
    }

    void errorAnswersOfASealedRequest()
    {
        QFETCH(bool, sealed);
        QFETCH(QString, shown);
        const Json message{{"message", "余额不足"}};
        server->on("POST", QStringLiteral("/api/pos"), [sealed, message](const RecordedRequest &r) {
            if (!sealed)
                return FakeResponse::json(Json{{"message", "请扫码联系客服退款"}}, 400);
            const QByteArray key = x25519SharedSecret(kServerPrivate, QByteArray::fromBase64(r.header("x-enc-key")));
            return FakeResponse::json(sealBody(message, key, hex("0b0a09080706050403020100")), 400);
        });
        LegacyApiClient client(config(), fixedRandom());
        LegacyRequest request;
        request.method = QStringLiteral("POST");
        request.path = QStringLiteral("/api/pos");
        request.body = Json{{"action", "commandPending"}};
        try {
            runTask(client.send(request));
            QFAIL("an error answer was taken");
        } catch (const TransportError &e) {
            QCOMPARE(errorText(e), shown);
            QCOMPARE(e.body.has_value(), sealed);
        }
    }

    // Without LOCALAPPDATA and APPDATA the token file is the user's own, never the shared
    // temporary folder's, where anyone could plant one.
    void tokenFileIsNeverTakenFromTheTemporaryFolder()
    {
        QFile::remove(home->localAppData() + QStringLiteral("/com.quellark.dravix/auth/token"));
        qunsetenv("LOCALAPPDATA");
        qunsetenv("APPDATA");
        home->writeFile(QDir(home->root()).relativeFilePath(QDir::tempPath() + "/com.quellark.dravix/auth/token"), "planted");
        server->setFallback([](const RecordedRequest &) { return FakeResponse::json(Json::object()); });
        LegacyRequest request;
        request.path = QStringLiteral("/api/pos");
        {
            LegacyApiClient client(config(false), fixedRandom());
            runTask(client.send(request));
        }
        QVERIFY(!server->requests().constLast().hasHeader("authorization"));

        home->writeFile(QDir(home->root()).relativeFilePath(home->dataHome() + "/com.quellark.dravix/auth/token"), "own-token\n");
        LegacyApiClient client(config(false), fixedRandom());
        runTask(client.send(request));
        QCOMPARE(server->requests().constLast().header("authorization"), QByteArray("Bearer own-token"));
    }

    // The client may go while a request waits (a screen's fixture, the end of the program): the
    // reply goes with it, and the request's time-outs must not reach for it later.
    void clientGoneWhileARequestWaits()
    {
        using namespace std::chrono_literals;
        server->on("POST", QStringLiteral("/api/pos"), FakeResponse::silence());
        LegacyClientConfig c = config(false);
        c.receiveTimeout = 100ms;
        LegacyRequest request;
        request.method = QStringLiteral("POST");
        request.path = QStringLiteral("/api/pos");
        request.body = Json{{"action", "commandPending"}};
        auto client = std::make_unique<LegacyApiClient>(c, fixedRandom());
        bool ended = false;
        auto waiting = [](LegacyApiClient *sender, LegacyRequest held, bool *done) -> QCoro::Task<> {
            try {
                co_await sender->send(held);
            } catch (...) {
            }
            *done = true;
        }(client.get(), request, &ended);
        QTRY_COMPARE(server->count("POST", QStringLiteral("/api/pos")), 1);
        client.reset();

        // Sent after the first with a longer time-out: once it has timed out, the first
        // request's timer would have fired too.
        c.receiveTimeout = 300ms;
        LegacyApiClient later(c, fixedRandom());
        try {
            runTask(later.send(request));
            QFAIL("a silent server answered");
        } catch (const TransportError &e) {
            QCOMPARE(e.kind, TransportErrorKind::receiveTimeout);
        }
        QVERIFY(!ended);
    }

    void tokenPreviewAndBinaryBodies()
    {
        QCOMPARE(tokenPreview(std::nullopt), QStringLiteral("<empty>"));
        QCOMPARE(tokenPreview(QString()), QStringLiteral("<empty>"));
        QCOMPARE(tokenPreview(QStringLiteral("abc")), QStringLiteral("len=3 sha256=ba7816bf"));
        QVERIFY(tokenPreview(QStringLiteral("abcdefghijklm")).startsWith(QStringLiteral("len=13 sha256=")));

        QVERIFY(looksBinaryBody(QByteArray("ab\0\0\0\0\0cde", 10)));
        QVERIFY(!looksBinaryBody(QByteArray("ab\0\0\0\0cdef", 10)));
        QVERIFY(!looksBinaryBody(QByteArray()));
        QVERIFY(!looksBinaryBody(QByteArray(R"({"data":1})")));
    }
};

QTEST_MAIN(TestSealedRequestClient)
#include "test_sealed_request_client.moc"
