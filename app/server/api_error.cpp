/*
 * Turns failed requests into typed errors, and caught failures into one text a screen can show.
 * fromTransportError prefers the server's own error object and otherwise falls back on the kind of
 * failure or the HTTP status. An ApiError travels by value, so its subtype is lost on the way and
 * the code string stands in for it until raise() restores the subtype. unwrapResponse and its
 * shape-checking forms do the same for an error inside a decoded answer. Diagnostic lines leave
 * through one process-wide sink.
 */
#include "server/api_error.h"

#include "core/json_fields.h"
#include "core/lenient_json.h"
#include "core/startup_log.h"
#include "core/strict_json.h"
#include "server/server_text.h"

#include <QRegularExpression>
#include <QStringList>

QString transportKindName(TransportErrorKind kind)
{
    switch (kind) {
    case TransportErrorKind::connectionTimeout: return QStringLiteral("connectionTimeout");
    case TransportErrorKind::sendTimeout: return QStringLiteral("sendTimeout");
    case TransportErrorKind::receiveTimeout: return QStringLiteral("receiveTimeout");
    case TransportErrorKind::badCertificate: return QStringLiteral("badCertificate");
    case TransportErrorKind::badResponse: return QStringLiteral("badResponse");
    case TransportErrorKind::cancel: return QStringLiteral("cancel");
    case TransportErrorKind::connectionError: return QStringLiteral("connectionError");
    case TransportErrorKind::unknown: return QStringLiteral("unknown");
    }
    return QStringLiteral("unknown");
}

const char *TransportError::what() const noexcept
{
    QString text = QStringLiteral("TransportError [") + transportKindName(kind) + QStringLiteral("]: ")
                   + message;
    if (statusCode)
        text += QStringLiteral(" (status %1)").arg(*statusCode);
    // Kept in a member because the caller gets a bare pointer, which stays valid until the next
    // what() on this object or its end. Kind badResponse, message "m" and status 502 give
    // "TransportError [badResponse]: m (status 502)".
    m_what = text.toStdString();
    return m_what.c_str();
}

ApiError::ApiError(QString m_code, QString m_message, std::optional<int> status)
    : code(std::move(m_code)), message(std::move(m_message)), statusCode(status)
{
}

QString ApiError::toString() const
{
    return QStringLiteral("AppException(") + code + QStringLiteral("): ") + message;
}

const char *ApiError::what() const noexcept
{
    m_what = toString().toStdString();
    return m_what.c_str();
}

namespace {
// A throw uses the static type of its operand, so the subtype has to arrive as E; through an
// ApiError reference only the base part would be thrown. The subtype constructors take no cause,
// hence the copy.
template <class E>
[[noreturn]] void raiseAs(const ApiError &source, E error)
{
    error.cause = source.cause;
    throw error;
}
} // namespace

void ApiError::raise() const
{
    if (code == QLatin1String("UNAUTHORIZED")) raiseAs(*this, UnauthorizedError(message, statusCode));
    if (code == QLatin1String("FORBIDDEN")) raiseAs(*this, ForbiddenError(message, statusCode));
    if (code == QLatin1String("NOT_FOUND")) raiseAs(*this, NotFoundError(message, statusCode));
    if (code == QLatin1String("CONFLICT")) raiseAs(*this, ConflictError(message, statusCode));
    if (code == QLatin1String("INVALID_PARAMS")) raiseAs(*this, InvalidParamsError(message, statusCode));
    if (code == QLatin1String("RATE_LIMITED")) raiseAs(*this, RateLimitedError(message, statusCode));
    // The two network types take no status, and the fallback one brings its own fixed text, so a
    // status or another message held here does not reach the catcher.
    if (code == QLatin1String("NETWORK")) raiseAs(*this, NetworkError(message));
    if (code == QLatin1String("NETWORK_FALLBACK_FAILED")) raiseAs(*this, NetworkFallbackFailedError());
    // INTERNAL and any code not listed above end here; message and status are kept, the unlisted
    // code becomes INTERNAL.
    raiseAs(*this, InternalError(message, statusCode));
}

ApiError ApiError::fromMap(const Json &error, std::optional<int> status)
{
    auto textOf = [&](const char *key, const QString &fallback) {
        const auto wrongType = [key](const Json &found) {
            throw FormatError(std::string("error \"") + key + "\" must be a string, got " + found.type_name());
        };
        return json_field::text(error, key, wrongType).value_or(fallback);
    };
    // textOf runs only for an object; any other JSON value gets both defaults instead of a
    // FormatError.
    const QString code = error.is_object() ? textOf("code", QStringLiteral("INTERNAL"))
                                           : QStringLiteral("INTERNAL");
    const QString message = error.is_object() ? serverText(textOf("message", QStringLiteral("未知错误")))
                                              : QStringLiteral("未知错误");
    // The codes taken over from a server. NETWORK and NETWORK_FALLBACK_FAILED describe failures
    // seen on this side, so an answer with code "NETWORK" comes out as INTERNAL, its message and
    // status kept.
    static const QStringList own = {
        QStringLiteral("UNAUTHORIZED"), QStringLiteral("FORBIDDEN"), QStringLiteral("NOT_FOUND"),
        QStringLiteral("CONFLICT"), QStringLiteral("INVALID_PARAMS"), QStringLiteral("RATE_LIMITED"),
    };
    if (own.contains(code))
        return ApiError(code, message, status);
    return ApiError(QStringLiteral("INTERNAL"), message, status);
}

// Returning the subtypes as ApiError slices them, which loses nothing, as they add no fields and
// the code survives. statusCode stays empty: 404 gives NOT_FOUND without a status, 502 gives
// INTERNAL with "请求失败（502）".
ApiError ApiError::fromStatus(int status)
{
    switch (status) {
    case 401: return UnauthorizedError();
    case 403: return ForbiddenError();
    case 404: return NotFoundError();
    case 429: return RateLimitedError();
    case 500: return InternalError();
    default: return InternalError(QStringLiteral("请求失败（%1）").arg(status));
    }
}

ApiError ApiError::fromTransportError(const TransportError &error)
{
    // The first matching check wins. They sit in a lambda so that whichever one returns, the cause
    // is still attached below.
    ApiError result = [&]() -> ApiError {
        if (error.crossOriginRedirect)
            return InternalError(QString::fromUtf8(kRedirectRefusedText));
        if (error.innerType == QLatin1String(kAnswerTooLargeType))
            return InternalError(QString::fromUtf8(kAnswerTooLargeText));
        // The server's own words beat anything derived from the status, and this is the one branch
        // that passes the status on. A code or message of the wrong type makes fromMap throw
        // FormatError, which then leaves without a cause.
        if (error.body && error.body->is_object()) {
            const auto it = error.body->find("error");
            if (it != error.body->end() && it->is_object())
                return fromMap(*it, error.statusCode);
        }
        // Tested before the kind, since a connection kind would otherwise turn this into a plain
        // NETWORK error.
        if (error.flags.httpFallbackFailed) {
            serverDiag(QStringLiteral("0xN003: [velk] HTTPS 与明文 HTTP 均不可用 uri=") + error.requestUrl
                       + QStringLiteral(" type=") + transportKindName(error.kind)
                       + QStringLiteral(" inner=") + error.innerType);
            return NetworkFallbackFailedError();
        }
        switch (error.kind) {
        case TransportErrorKind::connectionTimeout:
        case TransportErrorKind::connectionError:
        case TransportErrorKind::sendTimeout:
            serverDiag(QStringLiteral("0xN002: [velk] 链路失败 type=") + transportKindName(error.kind)
                       + QStringLiteral(" uri=") + error.requestUrl);
            return NetworkError(QStringLiteral("网络连接不可用，请检查网络后重试"));
        case TransportErrorKind::receiveTimeout:
            return NetworkError(QStringLiteral("网络连接超时，请检查网络后重试"));
        default:
            // A kind such as cancel or badCertificate without a status passes 0, which gives
            // INTERNAL with "请求失败（0）".
            return fromStatus(error.statusCode.value_or(0));
        }
    }();
    // A copy, since the argument may be a caught exception that dies with its handler; copies of
    // the ApiError then share it.
    result.cause = std::make_shared<TransportError>(error);
    return result;
}

// The codes set by these constructors are the strings raise() compares and, for the first six, the
// ones fromMap accepts, so a change has to be made in all those places.
UnauthorizedError::UnauthorizedError(QString m, std::optional<int> s)
    : ApiError(QStringLiteral("UNAUTHORIZED"), std::move(m), s) {}
ForbiddenError::ForbiddenError(QString m, std::optional<int> s)
    : ApiError(QStringLiteral("FORBIDDEN"), std::move(m), s) {}
NotFoundError::NotFoundError(QString m, std::optional<int> s)
    : ApiError(QStringLiteral("NOT_FOUND"), std::move(m), s) {}
ConflictError::ConflictError(QString m, std::optional<int> s)
    : ApiError(QStringLiteral("CONFLICT"), std::move(m), s) {}
InvalidParamsError::InvalidParamsError(QString m, std::optional<int> s)
    : ApiError(QStringLiteral("INVALID_PARAMS"), std::move(m), s) {}
RateLimitedError::RateLimitedError(QString m, std::optional<int> s)
    : ApiError(QStringLiteral("RATE_LIMITED"), std::move(m), s) {}
InternalError::InternalError(QString m, std::optional<int> s)
    : ApiError(QStringLiteral("INTERNAL"), std::move(m), s) {}
NetworkError::NetworkError(QString m) : ApiError(QStringLiteral("NETWORK"), std::move(m)) {}
NetworkFallbackFailedError::NetworkFallbackFailedError()
    : ApiError(QStringLiteral("NETWORK_FALLBACK_FAILED"),
               QStringLiteral("网络连接失败：HTTPS 降级到明文 HTTP 后仍不可用，请检查网络后重试"))
{
}

// Only an object under "error" counts as a refusal: {"error":null,"data":[1]} gives [1]. An error
// object wins even when "data" is present as well.
Json unwrapResponse(const Json &body)
{
    if (body.is_object()) {
        const auto error = body.find("error");
        if (error != body.end() && error->is_object())
            ApiError::fromMap(*error).raise();
        const auto data = body.find("data");
        if (data != body.end())
            return *data;
    }
    return body;
}

Json unwrapObject(const Json &body)
{
    // The shape is checked on the payload, not the envelope: {"data":null} passes unwrapResponse
    // and is refused here.
    Json payload = unwrapResponse(body);
    if (!payload.is_object())
        throw FormatError(std::string("expected an object, got ") + payload.type_name());
    return payload;
}

Json unwrapArray(const Json &body)
{
    Json payload = unwrapResponse(body);
    if (!payload.is_array())
        throw FormatError(std::string("expected an array, got ") + payload.type_name());
    return payload;
}

// Candidates in order: error.message, error.error if the former is missing, error itself, then the
// top-level message. The last is read only when fieldAt finds no "error" at all.
std::optional<QString> errorMessageInBody(const Json &body)
{
    if (!body.is_object())
        return std::nullopt;
    const Json *error = fieldAt(body, "error");
    if (error && error->is_object()) {
        const Json *inner = fieldAt(*error, "message");
        if (!inner)
            inner = fieldAt(*error, "error");
        if (inner) {
            const QString text = jsonTextForm(*inner);
            if (!text.isEmpty())
                return serverText(text);
        }
    }
    const Json *top = error ? error : fieldAt(body, "message");
    if (top) {
        const QString text = jsonTextForm(*top);
        if (!text.isEmpty() && text != QLatin1String("null"))
            return serverText(text);
    }
    return std::nullopt;
}

namespace {
QString transportText(const TransportError &error)
{
    if (error.crossOriginRedirect)
        return QString::fromUtf8(kRedirectRefusedText);
    if (error.innerType == QLatin1String(kAnswerTooLargeType))
        return QString::fromUtf8(kAnswerTooLargeText);
    if (error.body) {
        // Emptiness is tested again because errorMessageInBody tests the text before serverText,
        // not after.
        if (const auto message = errorMessageInBody(*error.body); message && !message->isEmpty())
            return *message;
    }
    // A status outranks the kind, which counts only when there is no status. Unlike in fromStatus,
    // 502 and 503 share the text of 500.
    if (error.statusCode) {
        switch (*error.statusCode) {
        case 401: return QStringLiteral("登录已过期，请重新登录");
        case 403: return QStringLiteral("没有权限执行此操作");
        case 404: return QStringLiteral("请求的资源不存在");
        case 429: return QStringLiteral("操作过于频繁，请稍后再试");
        case 500:
        case 502:
        case 503: return QStringLiteral("服务器开小差了，请稍后重试");
        default: return QStringLiteral("请求失败（%1）").arg(*error.statusCode);
        }
    }
    switch (error.kind) {
    case TransportErrorKind::connectionTimeout:
    case TransportErrorKind::sendTimeout:
    case TransportErrorKind::receiveTimeout: return QStringLiteral("网络连接超时，请检查网络后重试");
    case TransportErrorKind::badCertificate: return QStringLiteral("安全证书校验失败，请检查系统时间或网络代理");
    case TransportErrorKind::badResponse: return QStringLiteral("服务器响应异常，请稍后重试");
    case TransportErrorKind::cancel: return QStringLiteral("请求已取消");
    case TransportErrorKind::connectionError: return QStringLiteral("网络连接不可用，请检查网络后重试");
    case TransportErrorKind::unknown: break;
    }
    return QStringLiteral("网络错误，请稍后重试");
}

bool holdsChinese(const QString &text)
{
    for (const QChar ch : text)
        if (ch.script() == QChar::Script_Han)
            return true;
    return false;
}

// Cuts a raw exception text to one short line: "Exception: 保存失败" followed by a second line becomes
// "保存失败". The prefix is removed wherever it occurs, not just at the start.
QString plainText(QString text, const QString &blank = QStringLiteral("操作失败"))
{
    text.remove(QStringLiteral("Exception: "));
    // Trimmed before the search for a line break, so a leading blank line does not leave the text
    // empty.
    text = text.trimmed();
    const int lineBreak = text.indexOf(QRegularExpression(QStringLiteral("[\r\n]")));
    if (lineBreak >= 0)
        text = text.left(lineBreak).trimmed();
    // Counted in UTF-16 units: 80 stay as they are, 81 become 80 and an ellipsis.
    if (text.size() > 80)
        text = text.left(80) + QChar(0x2026);
    if (text.isEmpty())
        return blank;
    return text;
}

// The program's own refusals are worded in Chinese; what is left in English (a parser's or a
// library's words, a check meant for the log) gives the screen's own words instead.
QString ownText(const std::exception &error, const QString &blank)
{
    if (dynamic_cast<const FormatError *>(&error))
        return QString::fromUtf8(kUnreadableAnswerText);
    const QString text = plainText(QString::fromUtf8(error.what()), blank);
    // The test sees the shortened text, so an English first line gives the blank text even if
    // Chinese follows below it.
    return holdsChinese(text) ? text : blank;
}
} // namespace

QString errorText(const std::exception &error)
{
    if (const auto *api = dynamic_cast<const ApiError *>(&error))
        return api->message;
    if (const auto *transport = dynamic_cast<const TransportError *>(&error))
        return transportText(*transport);
    return ownText(error, QStringLiteral("操作失败"));
}

QString errorText(std::exception_ptr error)
{
    // Rethrowing a null exception_ptr is undefined behaviour, so it is answered first.
    if (!error)
        return QStringLiteral("操作失败");
    try {
        std::rethrow_exception(error);
    } catch (const std::exception &e) {
        return errorText(e);
    } catch (...) {
        return QStringLiteral("操作失败");
    }
}

QString errorText(std::exception_ptr error, const QString &fallback, ErrorTextFrom from)
{
    if (!error)
        return fallback;
    try {
        std::rethrow_exception(error);
    } catch (const ApiError &api) {
        // Both server modes hand over the message untouched, even an empty one; only anyFailure
        // replaces a blank one by the fallback.
        if (from != ErrorTextFrom::anyFailure)
            return api.message;
        const QString text = api.message.trimmed();
        return text.isEmpty() ? fallback : text;
    } catch (const std::exception &e) {
        if (from == ErrorTextFrom::serverOnly)
            return fallback;
        // The raw what() is used before transportText is reached, so a TransportError gives its
        // English log line in this mode.
        if (from == ErrorTextFrom::serverOrOwn)
            return QString::fromUtf8(e.what());
        if (const auto *transport = dynamic_cast<const TransportError *>(&e))
            return transportText(*transport);
        return ownText(e, fallback);
    } catch (...) {
        return fallback;
    }
}

namespace {
DiagSink &diagSink()
{
    static DiagSink sink = [](const QString &line) { diagLog(line); };
    return sink;
}
} // namespace

DiagSink setServerDiagSink(DiagSink sink)
{
    // Assigned anew at once, as a moved-from function has no specified content. An empty sink may
    // be installed and silences serverDiag.
    DiagSink previous = std::move(diagSink());
    diagSink() = std::move(sink);
    return previous;
}

void serverDiag(const QString &line)
{
    if (diagSink())
        diagSink()(line);
}
