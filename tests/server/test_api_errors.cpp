// The answer envelope, the typed errors made from it and from transport failures, and the one
// user-facing text of any failure.

#include "server/api_error.h"

#include <QTest>

namespace {

// Runs table-driven Qt tests that feed JSON answers, HTTP statuses and transport failures into the
// error factories and compare the code, message, status and diagnostic lines that come out.
// Helpers ahead of the class build the inputs and turn a thrown subtype into a name that a table
// row can hold. A slot ending in _data fills the rows, and Qt Test then calls the slot of the same
// name once per row. init and cleanup run around each of these calls, so captured diagnostics
// belong to one row. The later slots check errorText with typed values and with exception
// pointers, where the static type is gone.
Json parse(const char *text)
{
    return Json::parse(text);
}

// The subtype an ApiError is thrown as.
QString thrownAs(const ApiError &error)
{
    // The factories return plain ApiError values, so the subtype shows only once raise() throws.
    // Handlers are tried from top to bottom: a base class placed above its subtypes would take
    // them all, which is why ApiError stays last.
    try {
        error.raise();
    } catch (const UnauthorizedError &) {
        return QStringLiteral("Unauthorized");
    } catch (const ForbiddenError &) {
        return QStringLiteral("Forbidden");
    } catch (const NotFoundError &) {
        return QStringLiteral("NotFound");
    } catch (const ConflictError &) {
        return QStringLiteral("Conflict");
    } catch (const InvalidParamsError &) {
        return QStringLiteral("InvalidParams");
    } catch (const RateLimitedError &) {
        return QStringLiteral("RateLimited");
    } catch (const InternalError &) {
        return QStringLiteral("Internal");
    } catch (const NetworkFallbackFailedError &) {
        return QStringLiteral("NetworkFallbackFailed");
    } catch (const NetworkError &) {
        return QStringLiteral("Network");
    } catch (const ApiError &) {
        return QStringLiteral("ApiError");
    }
}

// With the defaults this is a failure that got no answer: no status, no body. The fixed URL and
// inner type reappear word for word in the expected log lines of fromTransportError_data, so a
// change here breaks those rows.
TransportError transport(TransportErrorKind kind, std::optional<int> status = std::nullopt,
                         std::optional<Json> body = std::nullopt)
{
    TransportError e;
    e.kind = kind;
    e.statusCode = status;
    e.body = std::move(body);
    e.requestUrl = QStringLiteral("https://s.example/api/v1/x?a=1");
    e.innerType = QStringLiteral("RemoteHostClosedError");
    return e;
}

// Stands for a failure that is neither an ApiError nor a TransportError. It owns its text, so the
// pointer from what() lives as long as the exception object.
struct PlainError : std::exception {
    explicit PlainError(std::string t) : text(std::move(t)) {}
    const char *what() const noexcept override { return text.c_str(); }
    std::string text;
};

} // namespace

class ApiErrorTest : public QObject {
    Q_OBJECT

    QStringList diag;
    // The sink that was installed before the row. It has to be put back, because the one set in
    // init captures this and writes to diag.
    DiagSink previous;

private slots:
    void init()
    {
        diag.clear();
        previous = setServerDiagSink([this](const QString &l) { diag << l; });
    }
    // Qt Test calls this after a failed row too, so a failure does not leave the capturing sink
    // installed.
    void cleanup() { setServerDiagSink(previous); }

    void envelope_data()
    {
        QTest::addColumn<QString>("body");
        QTest::addColumn<QString>("payload"); // JSON text, or "throw:<Subtype>:<message>"
        // Having the key is what counts, not its value: the payload is null, not the whole object.
        QTest::newRow("data null") << R"({"data": null})" << "null";
        // Only an object under "error" raises. Text there is passed over and the data, 5, is
        // returned.
        QTest::newRow("error text ignored") << R"({"data": 5, "error": "x"})" << "5";
        QTest::newRow("neither key") << R"({"a": 1})" << R"({"a":1})";
        QTest::newRow("not an object") << "[1,2]" << "[1,2]";
        QTest::newRow("conflict") << R"({"error": {"code": "CONFLICT", "message": "已存在"}})" << "throw:Conflict:已存在";
        // An error object wins over data even when it is empty. The missing code becomes INTERNAL
        // and the missing message the default text.
        QTest::newRow("empty error object") << R"({"error": {}, "data": 1})" << "throw:Internal:未知错误";
        QTest::newRow("invented code") << R"({"error": {"code": "TEAPOT", "message": "m"}})" << "throw:Internal:m";
        // NETWORK is a code given to transport failures on this side, so a server that sends it
        // gets INTERNAL like any unknown code.
        QTest::newRow("NETWORK from the server") << R"({"error": {"code": "NETWORK", "message": "m"}})" << "throw:Internal:m";
        // The closing colon matters: splitting "throw:Forbidden:" still gives three parts, the
        // last one empty, so expected[2] exists.
        QTest::newRow("empty message kept") << R"({"error": {"code": "FORBIDDEN", "message": ""}})" << "throw:Forbidden:";
    }

    void envelope()
    {
        QFETCH(QString, body);
        QFETCH(QString, payload);
        const Json json = Json::parse(body.toStdString());
        if (!payload.startsWith(QLatin1String("throw:"))) {
            QCOMPARE(unwrapResponse(json), Json::parse(payload.toStdString()));
            return;
        }
        // "throw:Conflict:已存在" splits into "throw", "Conflict" and "已存在". A message with an ASCII
        // colon of its own would be cut, and only its first piece compared.
        const QStringList expected = payload.split(QLatin1Char(':'));
        try {
            unwrapResponse(json);
            QFAIL("no error thrown");
        } catch (const ApiError &e) {
            QCOMPARE(thrownAs(e), expected[1]);
            QCOMPARE(e.message, expected[2]);
            // unwrapResponse sees only the JSON, so its errors carry no HTTP status.
            QVERIFY(!e.statusCode);
        }
    }

    void errorCodesAndTexts_data()
    {
        QTest::addColumn<QString>("code");
        QTest::addColumn<QString>("subtype");
        QTest::addColumn<QString>("resultCode");
        // For known codes the input and the resulting code are the same string, so one pair fills
        // all three columns and names the row.
        for (const auto &[code, subtype] : std::vector<std::pair<const char *, const char *>>{
                 {"UNAUTHORIZED", "Unauthorized"}, {"FORBIDDEN", "Forbidden"}, {"NOT_FOUND", "NotFound"},
                 {"CONFLICT", "Conflict"}, {"INVALID_PARAMS", "InvalidParams"}, {"RATE_LIMITED", "RateLimited"},
                 {"INTERNAL", "Internal"}}) {
            QTest::newRow(code) << code << subtype << code;
        }
        QTest::newRow("lower-case is not a code") << "conflict" << "Internal" << "INTERNAL";
    }

    void errorCodesAndTexts()
    {
        QFETCH(QString, code);
        QFETCH(QString, subtype);
        QFETCH(QString, resultCode);
        // 422 belongs to none of the codes, which shows that the status is stored as given while
        // the code alone picks the subtype.
        const ApiError e = ApiError::fromMap(Json{{"code", code.toStdString()}, {"message", "服务器说"}}, 422);
        QCOMPARE(e.code, resultCode);
        QCOMPARE(thrownAs(e), subtype);
        QCOMPARE(e.statusCode, std::optional<int>(422));
        QCOMPARE(e.toString(), QStringLiteral("AppException(%1): 服务器说").arg(resultCode));
        QCOMPARE(QString::fromUtf8(e.what()), e.toString());
        // The user reads the message alone; the "AppException(code): " prefix is for toString()
        // and what().
        QCOMPARE(errorText(e), QStringLiteral("服务器说"));
    }

    void fromMapRejectsNonTextFields()
    {
        // A field of the wrong type is refused with a FormatError, not replaced by a default. Null
        // is different: it counts as absent and takes the defaults, as checked at the end.
        QVERIFY_THROWS_EXCEPTION(FormatError, ApiError::fromMap(parse(R"({"code": 5})")));
        QVERIFY_THROWS_EXCEPTION(FormatError, ApiError::fromMap(parse(R"({"message": ["a"]})")));
        QVERIFY_THROWS_EXCEPTION(FormatError, unwrapResponse(parse(R"({"error": {"code": true}})")));
        const ApiError nulls = ApiError::fromMap(parse(R"({"code": null, "message": null})"));
        QCOMPARE(nulls.code, QStringLiteral("INTERNAL"));
        QCOMPARE(nulls.message, QStringLiteral("未知错误"));
    }

    void fixedInstances_data()
    {
        QTest::addColumn<int>("status");
        QTest::addColumn<QString>("subtype");
        QTest::addColumn<QString>("message");
        QTest::newRow("401") << 401 << "Unauthorized" << "登录已过期，请重新登录";
        QTest::newRow("403") << 403 << "Forbidden" << "没有权限执行此操作";
        QTest::newRow("404") << 404 << "NotFound" << "请求的资源不存在";
        QTest::newRow("429") << 429 << "RateLimited" << "操作过于频繁，请稍后再试";
        QTest::newRow("500") << 500 << "Internal" << "服务器内部错误，请稍后重试";
        // A status without a text of its own has its number put into the general message, here
        // 502.
        QTest::newRow("502") << 502 << "Internal" << "请求失败（502）";
        QTest::newRow("0") << 0 << "Internal" << "请求失败（0）";
    }

    void fixedInstances()
    {
        QFETCH(int, status);
        QFETCH(QString, subtype);
        QFETCH(QString, message);
        const ApiError e = ApiError::fromStatus(status);
        QCOMPARE(thrownAs(e), subtype);
        QCOMPARE(e.message, message);
        // The status chooses the subtype and message but is not kept in the error.
        QVERIFY(!e.statusCode);
        const NetworkFallbackFailedError fallback;
        QCOMPARE(fallback.toString(), QStringLiteral("AppException(NETWORK_FALLBACK_FAILED): 网络连接失败：HTTPS 降级到明文 HTTP 后仍不可用，请检查网络后重试"));
    }

    void fromTransportError_data()
    {
        QTest::addColumn<int>("kind");
        QTest::addColumn<int>("status");  // -1 none
        QTest::addColumn<QString>("body"); // "" none
        QTest::addColumn<bool>("fallbackFailed");
        QTest::addColumn<QString>("code");
        QTest::addColumn<QString>("message");
        QTest::addColumn<int>("resultStatus");
        QTest::addColumn<QString>("logged"); // "" nothing
        using K = TransportErrorKind;
        // The error object decides even though the fallback flag is set, and only in this case is
        // the status, 400, kept in the result.
        QTest::newRow("error object wins") << int(K::badResponse) << 400 << R"({"error": {"code": "INVALID_PARAMS", "message": "缺少字段"}})" << true
                                           << "INVALID_PARAMS" << "缺少字段" << 400 << "";
        // Without an error object 409 does not become CONFLICT; the number survives only inside
        // the message.
        QTest::newRow("409 without body") << int(K::badResponse) << 409 << "" << false << "INTERNAL" << "请求失败（409）" << -1 << "";
        QTest::newRow("fallback failed") << int(K::connectionError) << -1 << "" << true << "NETWORK_FALLBACK_FAILED"
                                         << "网络连接失败：HTTPS 降级到明文 HTTP 后仍不可用，请检查网络后重试" << -1
                                         << "0xN003: [velk] HTTPS 与明文 HTTP 均不可用 uri=https://s.example/api/v1/x?a=1 type=connectionError inner=RemoteHostClosedError";
        // Connection and send time-outs are reported as a link failure: NETWORK, the "unavailable"
        // text and one log line. The receive time-out below shares the code but has another text
        // and logs nothing.
        QTest::newRow("connection time-out") << int(K::connectionTimeout) << -1 << "" << false << "NETWORK" << "网络连接不可用，请检查网络后重试" << -1
                                             << "0xN002: [velk] 链路失败 type=connectionTimeout uri=https://s.example/api/v1/x?a=1";
        QTest::newRow("send time-out") << int(K::sendTimeout) << -1 << "" << false << "NETWORK" << "网络连接不可用，请检查网络后重试" << -1
                                       << "0xN002: [velk] 链路失败 type=sendTimeout uri=https://s.example/api/v1/x?a=1";
        QTest::newRow("receive time-out") << int(K::receiveTimeout) << -1 << "" << false << "NETWORK" << "网络连接超时，请检查网络后重试" << -1 << "";
        // A failure with no status that is not a network one is worded as status 0.
        QTest::newRow("bad certificate") << int(K::badCertificate) << -1 << "" << false << "INTERNAL" << "请求失败（0）" << -1 << "";
        QTest::newRow("cancelled") << int(K::cancel) << -1 << "" << false << "INTERNAL" << "请求失败（0）" << -1 << "";
        // The top-level message is not used here, whereas errorText does show such a message for a
        // transport error.
        QTest::newRow("503 with message") << int(K::badResponse) << 503 << R"({"message": "维护中"})" << false << "INTERNAL" << "请求失败（503）" << -1 << "";
    }

    void fromTransportError()
    {
        QFETCH(int, kind);
        QFETCH(int, status);
        QFETCH(QString, body);
        QFETCH(bool, fallbackFailed);
        QFETCH(QString, code);
        QFETCH(QString, message);
        QFETCH(int, resultStatus);
        QFETCH(QString, logged);
        // Turns the table's markers, -1 and "", into absent values. Json::parse would throw on an
        // empty string, so the check has to come first.
        TransportError t = transport(TransportErrorKind(kind), status < 0 ? std::nullopt : std::optional<int>(status),
                                     body.isEmpty() ? std::nullopt : std::optional<Json>(Json::parse(body.toStdString())));
        t.flags.httpFallbackFailed = fallbackFailed;
        const ApiError e = ApiError::fromTransportError(t);
        QCOMPARE(e.code, code);
        QCOMPARE(e.message, message);
        QCOMPARE(e.statusCode.value_or(-1), resultStatus);
        // Comparing the whole list also catches a surplus line, or any line in a row that expects
        // none.
        QCOMPARE(diag, logged.isEmpty() ? QStringList() : QStringList{logged});
    }

    void errorTextOfTransportErrors_data()
    {
        QTest::addColumn<int>("kind");
        QTest::addColumn<int>("status");
        QTest::addColumn<QString>("body");
        QTest::addColumn<QString>("text");
        using K = TransportErrorKind;
        QTest::newRow("502 with message") << int(K::badResponse) << 502 << R"({"message": "网关故障"})" << "网关故障";
        // The text "null" is treated as no message, so the status decides the wording.
        QTest::newRow("502 message null text") << int(K::badResponse) << 502 << R"({"message": "null"})" << "服务器开小差了，请稍后重试";
        QTest::newRow("error object message") << int(K::badResponse) << 400 << R"({"error": {"message": "参数错", "code": "X"}})" << "参数错";
        QTest::newRow("error object inner error") << int(K::badResponse) << 400 << R"({"error": {"error": "内层"}})" << "内层";
        // An error object with neither message nor inner error is shown as its JSON text.
        QTest::newRow("empty error object as text") << int(K::badResponse) << 400 << R"({"error": {}})" << "{}";
        // A top-level error text goes before a top-level message.
        QTest::newRow("top-level error text") << int(K::badResponse) << 400 << R"({"error": "顶层", "message": "次要"})" << "顶层";
        QTest::newRow("401") << int(K::badResponse) << 401 << "" << "登录已过期，请重新登录";
        QTest::newRow("403") << int(K::badResponse) << 403 << "" << "没有权限执行此操作";
        QTest::newRow("404") << int(K::badResponse) << 404 << "" << "请求的资源不存在";
        QTest::newRow("429") << int(K::badResponse) << 429 << "" << "操作过于频繁，请稍后再试";
        QTest::newRow("500") << int(K::badResponse) << 500 << "" << "服务器开小差了，请稍后重试";
        QTest::newRow("503") << int(K::badResponse) << 503 << "" << "服务器开小差了，请稍后重试";
        QTest::newRow("418") << int(K::badResponse) << 418 << "" << "请求失败（418）";
        // Here a send time-out reads as a time-out, while fromTransportError words the same kind
        // as "unavailable".
        QTest::newRow("send time-out") << int(K::sendTimeout) << -1 << "" << "网络连接超时，请检查网络后重试";
        QTest::newRow("connection time-out") << int(K::connectionTimeout) << -1 << "" << "网络连接超时，请检查网络后重试";
        QTest::newRow("bad certificate") << int(K::badCertificate) << -1 << "" << "安全证书校验失败，请检查系统时间或网络代理";
        QTest::newRow("bad response") << int(K::badResponse) << -1 << "" << "服务器响应异常，请稍后重试";
        QTest::newRow("cancel") << int(K::cancel) << -1 << "" << "请求已取消";
        QTest::newRow("connection error") << int(K::connectionError) << -1 << "" << "网络连接不可用，请检查网络后重试";
        QTest::newRow("unknown") << int(K::unknown) << -1 << "" << "网络错误，请稍后重试";
    }

    void errorTextOfTransportErrors()
    {
        QFETCH(int, kind);
        QFETCH(int, status);
        QFETCH(QString, body);
        QFETCH(QString, text);
        const TransportError t = transport(TransportErrorKind(kind), status < 0 ? std::nullopt : std::optional<int>(status),
                                           body.isEmpty() ? std::nullopt : std::optional<Json>(Json::parse(body.toStdString())));
        QCOMPARE(errorText(t), text);
        // The same failure must read the same when it arrives as an exception pointer.
        QCOMPARE(errorText(std::make_exception_ptr(t)), text);
    }

    void errorTextOfOtherErrors_data()
    {
        QTest::addColumn<QString>("what");
        QTest::addColumn<QString>("text");
        QTest::newRow("two lines") << "Exception: 打印机未连接\n第二行" << "打印机未连接";
        // The prefix is removed wherever it occurs, not just at the start: "StateException:
        // Exception: 坏了" loses "Exception: " twice, leaving "State坏了". Outer spaces go as well.
        QTest::newRow("nested prefix") << "  StateException: Exception: 坏了  " << "State坏了";
        // The limit is 80 characters; a longer text keeps its first 80 and gains an ellipsis, so
        // 81 become 80 plus one.
        QTest::newRow("81 characters") << QString(81, QChar(0x9519)) << QString(80, QChar(0x9519)) + QChar(0x2026);
        QTest::newRow("80 characters") << QString(80, QChar(0x9519)) << QString(80, QChar(0x9519));
        QTest::newRow("empty") << "" << "操作失败";
        QTest::newRow("only the prefix") << "Exception: " << "操作失败";
        // English is for the log, never for a screen.
        QTest::newRow("english") << "empty id in a request path" << "操作失败";
        QTest::newRow("a library's words") << "[json.exception.type_error.302] type must be string, but is null" << "操作失败";
        // Some Chinese in the text is enough to show it whole, Latin path included.
        QTest::newRow("chinese with a path") << "无法读取要上传的文件：/tmp/a.jpg" << "无法读取要上传的文件：/tmp/a.jpg";
    }

    void errorTextOfOtherErrors()
    {
        QFETCH(QString, what);
        QFETCH(QString, text);
        QCOMPARE(errorText(PlainError(what.toStdString())), text);
        // A thrown int has no text to read, so the general one is used. This check and those after
        // it do not depend on the row.
        QCOMPARE(errorText(std::make_exception_ptr(42)), QStringLiteral("操作失败"));
        QCOMPARE(errorText(std::make_exception_ptr(InternalError(QString()))), QString()); // server sent it empty
        QCOMPARE(errorText(ApiError(QStringLiteral("X"), QStringLiteral("Bad Gateway"))), QStringLiteral("Bad Gateway")); // the server's words
        QCOMPARE(errorText(FormatError("items is not a list")), QString::fromUtf8(kUnreadableAnswerText));
        QCOMPARE(errorText(std::make_exception_ptr(FormatError("total"))), QString::fromUtf8(kUnreadableAnswerText));
    }

    // A screen's own fallback, and which failures keep their own text.
    void errorTextWithAFallback()
    {
        const QString fallback = QStringLiteral("兜底");
        // Takes the error by value with its own type, so the exception pointer holds exactly that
        // type, even for an int.
        const auto text = [&fallback](auto error, ErrorTextFrom from) {
            return errorText(std::make_exception_ptr(error), fallback, from);
        };
        const auto any = ErrorTextFrom::anyFailure;
        // With anyFailure the server's text is trimmed, and one that is blank after trimming gives
        // way to the fallback.
        QCOMPARE(text(ApiError(QStringLiteral("X"), QStringLiteral("  服务器说  ")), any), QStringLiteral("服务器说"));
        QCOMPARE(text(ApiError(QStringLiteral("X"), QStringLiteral("  ")), any), fallback);
        QCOMPARE(text(std::runtime_error("Exception: 文件坏了 "), any), QStringLiteral("文件坏了"));
        QCOMPARE(text(std::runtime_error(""), any), fallback);
        QCOMPARE(text(std::runtime_error("plain"), any), fallback);
        QCOMPARE(text(FormatError("total"), any), QString::fromUtf8(kUnreadableAnswerText));
        QCOMPARE(text(42, any), fallback);
        // A null pointer is accepted and yields the fallback.
        QCOMPARE(errorText(nullptr, fallback), fallback);

        // With serverOnly an ApiError's text passes untouched, spaces and emptiness included; the
        // FormatError gets the screen's fallback instead of the unreadable-answer text.
        const auto server = ErrorTextFrom::serverOnly;
        QCOMPARE(text(ApiError(QStringLiteral("X"), QStringLiteral(" 服务器说 ")), server), QStringLiteral(" 服务器说 "));
        QCOMPARE(text(ApiError(QStringLiteral("X"), QString()), server), QString());
        QCOMPARE(text(FormatError("total"), server), fallback);

        // With serverOrOwn a FormatError shows its own what() text, prefix and English included,
        // so neither the stripping nor the Chinese-only rule applies. A value without text still
        // falls back.
        const auto own = ErrorTextFrom::serverOrOwn;
        QCOMPARE(text(ApiError(QStringLiteral("X"), QStringLiteral("服务器说")), own), QStringLiteral("服务器说"));
        QCOMPARE(text(FormatError("total"), own), QStringLiteral("FormatException: total"));
        QCOMPARE(text(42, own), fallback);
    }
};

// Runs the slots under a QCoreApplication, so no display is needed. The class with Q_OBJECT is
// defined in this source, so the moc output has to be included after it.
QTEST_GUILESS_MAIN(ApiErrorTest)
#include "test_api_errors.moc"
