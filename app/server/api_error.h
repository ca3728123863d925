#pragma once
// The typed error of all server traffic, the transport failures it is made from, the answer
// envelope and the one user-facing text of any failure.

#include "core/json.h"
#include "server/format_error.h"

#include <QByteArray>
#include <QString>

#include <exception>
#include <functional>
#include <memory>
#include <optional>
#include <string>

// How a request failed below the level of the server's answer.
enum class TransportErrorKind {
    connectionTimeout,
    sendTimeout,
    receiveTimeout,
    badCertificate,
    badResponse, // an answer arrived with an error status, or could not be decoded
    cancel,
    connectionError,
    unknown,
};

// The fixed English name of a kind, as the log lines write it.
QString transportKindName(TransportErrorKind kind);

// Per-request state that the request pipeline reads and writes on its way.
struct RequestFlags {
    bool skipAuth = false;
    bool authRetried = false;
    bool httpFallbackRetried = false;
    bool httpFallbackFailed = false;
    bool multipart = false; // the body is rebuilt from its UploadFile for every attempt
};

// A failure of the HTTP transport: no answer, a time-out, a bad certificate, an error status or
// an answer that could not be decoded.
class TransportError : public std::exception {
public:
    TransportErrorKind kind = TransportErrorKind::unknown;
    std::optional<int> statusCode;   // the answer's status, when an answer arrived
    std::optional<Json> body;        // the answer's body decoded as JSON, when it is JSON
    QByteArray rawBody;
    QString requestUrl;              // the full address, query included
    QString method;
    RequestFlags flags;
    QString innerType;               // type name of the error underneath ("SocketException", ...)
    QString message;                 // the transport's own description
    bool formatError = false;        // the answer's body could not be decoded
    bool crossOriginRedirect = false; // the server sent the request on to another origin

    bool hasAnswer() const { return statusCode.has_value(); }
    const char *what() const noexcept override;

private:
    mutable std::string m_what;
};

class ApiError : public std::exception {
public:
    ApiError(QString code, QString message, std::optional<int> statusCode = std::nullopt);

    QString code;
    QString message;
    std::optional<int> statusCode;                // only for errors read from an answer's "error"
    std::shared_ptr<const TransportError> cause;  // the transport failure behind it, if any

    QString toString() const; // "AppException(" + code + "): " + message
    const char *what() const noexcept override;

    // Throws this error as the subtype of its code, so callers can catch ConflictError & co.
    [[noreturn]] void raise() const;

    // The server's error object; FormatError when "code" or "message" is present but not a text.
    static ApiError fromMap(const Json &error, std::optional<int> statusCode = std::nullopt);
    static ApiError fromTransportError(const TransportError &error);
    static ApiError fromStatus(int status);

private:
    mutable std::string m_what;
};

struct UnauthorizedError : ApiError {
    explicit UnauthorizedError(QString message = QStringLiteral("登录已过期，请重新登录"),
                               std::optional<int> status = std::nullopt);
};
struct ForbiddenError : ApiError {
    explicit ForbiddenError(QString message = QStringLiteral("没有权限执行此操作"),
                            std::optional<int> status = std::nullopt);
};
struct NotFoundError : ApiError {
    explicit NotFoundError(QString message = QStringLiteral("请求的资源不存在"),
                           std::optional<int> status = std::nullopt);
};
struct ConflictError : ApiError {
    explicit ConflictError(QString message, std::optional<int> status = std::nullopt);
};
struct InvalidParamsError : ApiError {
    explicit InvalidParamsError(QString message, std::optional<int> status = std::nullopt);
};
struct RateLimitedError : ApiError {
    explicit RateLimitedError(QString message = QStringLiteral("操作过于频繁，请稍后再试"),
                              std::optional<int> status = std::nullopt);
};
struct InternalError : ApiError {
    explicit InternalError(QString message = QStringLiteral("服务器内部错误，请稍后重试"),
                           std::optional<int> status = std::nullopt);
};
struct NetworkError : ApiError {
    explicit NetworkError(QString message = QStringLiteral("网络连接不可用，请检查网络后重试"));
};
struct NetworkFallbackFailedError : ApiError {
    NetworkFallbackFailedError();
};

// The text of a request that the server redirected to another origin: it was not followed, so
// the token and keys it carries stayed with the configured server.
inline constexpr const char *kRedirectRefusedText = "服务器将请求转向了其他地址，为保护登录信息已拒绝";

// The text of an answer that could not be read (a FormatError) wherever a screen shows it.
inline constexpr const char *kUnreadableAnswerText = "服务器返回的数据无法识别";

// The payload of an answer: throws the server's error when the body carries an "error" object,
// gives "data" when present (null included), else the body itself.
Json unwrapResponse(const Json &body);

// unwrapResponse, and the payload must be of this JSON shape (FormatError otherwise).
Json unwrapObject(const Json &body);
Json unwrapArray(const Json &body);

// The server's message in a decoded answer body, if it carries one.
std::optional<QString> errorMessageInBody(const Json &body);

// The one user-facing Chinese text of any failure; never empty except for an ApiError whose
// server message was empty. The server's messages are its own; of the program's other failures
// only Chinese texts are shown (an English one gives "操作失败", a FormatError
// kUnreadableAnswerText).
QString errorText(const std::exception &error);
QString errorText(std::exception_ptr error);

// Which failures keep their own text where a screen words failures its own way.
enum class ErrorTextFrom {
    anyFailure, // errorText's text, trimmed
    serverOnly, // the server's message (an ApiError's) as it is; any other failure gives the fallback
    serverOrOwn, // the server's message as it is; any other failure its own what()
};

// errorText with a fallback of the screen's own, for a failure that is not a std::exception, for a
// blank or English text (anyFailure) and for any failure that is not the server's (serverOnly).
QString errorText(std::exception_ptr error, const QString &fallback, ErrorTextFrom from = ErrorTextFrom::anyFailure);

// Where the client's diagnostic lines go (the diagnostic ring in the application, a capture in
// tests). Installing returns the previous sink.
using DiagSink = std::function<void(const QString &)>;
DiagSink setServerDiagSink(DiagSink sink);
void serverDiag(const QString &line);
