/*
 * Sends requests to the server and turns their outcome into data or an exception. send() prepares
 * a request and hands it to dispatch(), which adds the bearer token, lets transmit() make a single
 * attempt and then decides on a repeat: after a token refresh for a 401, or over plain HTTP when
 * configured. Refreshes use a second transport and go straight to transmit(), so a 401 there
 * cannot start another refresh. Requests that meet a 401 together share the refresh in flight. The
 * address is read on first use, so send() begins with ensureConfigured().
 */
#include "server/api_client.h"

#include "core/debug_console.h"
#include "core/error_handlers.h"

#include "core/json_fields.h"
#include "server/json_body.h"
#include "server/reply_wait.h"
#include "server/server_config.h"
#include "server/server_image_url.h"
#include "server/server_text.h"
#include "server/token_store.h"

#include <QCoro/QCoroSignal>
#include <QFile>
#include <QHttpMultiPart>
#include <QMetaEnum>
#include <QNetworkAccessManager>
#include <QNetworkReply>
#include <QNetworkRequest>
#include <QRegularExpression>
#include <QUrl>

#include <stdexcept>

namespace {

// A header parameter value (names, file names) without the characters that would end it.
QByteArray quotedParam(const QString &value)
{
    // Line breaks are dropped and a double quote becomes %22, so the name a"b is written as
    // "a%22b" and cannot end the parameter early.
    QByteArray bytes = value.toUtf8();
    bytes.replace('\r', "").replace('\n', "").replace('"', "%22");
    return '"' + bytes + '"';
}

QString encodedQuery(const Json &query)
{
    // Anything but an object, null included, means no query at all.
    if (!query.is_object())
        return {};
    QStringList pairs;
    auto add = [&](const std::string &key, const Json &value) {
        // A null value leaves its key out instead of sending it empty; this holds for nulls inside
        // an array as well.
        if (value.is_null())
            return;
        pairs << QString::fromLatin1(QUrl::toPercentEncoding(QString::fromStdString(key))) + QLatin1Char('=')
                     + QString::fromLatin1(QUrl::toPercentEncoding(jsonWrittenText(value)));
    };
    for (auto it = query.begin(); it != query.end(); ++it) {
        // An array repeats its key once for each element: two values under "id" give two id= pairs
        // joined by "&". An empty array adds nothing.
        if (it->is_array()) {
            for (const Json &item : *it)
                add(it.key(), item);
        } else {
            add(it.key(), *it);
        }
    }
    return pairs.join(QLatin1Char('&'));
}

QString schemeOf(const QString &address)
{
    static const QRegularExpression scheme(QStringLiteral("^([A-Za-z][A-Za-z0-9+.-]*):"));
    // The result is lower case, so "HTTPS" and "https" compare equal; an address without a scheme
    // gives an empty string.
    const auto m = scheme.match(address.trimmed());
    return m.hasMatch() ? m.captured(1).toLower() : QString();
}

TransportErrorKind kindOf(QNetworkReply::NetworkError error, bool sslFailed)
{
    // A failed TLS check decides the kind whatever code Qt reports beside it.
    if (sslFailed)
        return TransportErrorKind::badCertificate;
    switch (error) {
    case QNetworkReply::OperationCanceledError: return TransportErrorKind::cancel;
    case QNetworkReply::SslHandshakeFailedError: return TransportErrorKind::badCertificate;
    case QNetworkReply::TimeoutError: return TransportErrorKind::connectionTimeout;
    case QNetworkReply::ConnectionRefusedError:
    case QNetworkReply::RemoteHostClosedError:
    case QNetworkReply::HostNotFoundError:
    case QNetworkReply::TemporaryNetworkFailureError:
    case QNetworkReply::NetworkSessionFailedError:
    case QNetworkReply::BackgroundRequestNotAllowedError:
    case QNetworkReply::UnknownNetworkError:
    case QNetworkReply::ProxyConnectionRefusedError:
    case QNetworkReply::ProxyConnectionClosedError:
    case QNetworkReply::ProxyNotFoundError:
    case QNetworkReply::ProxyTimeoutError:
    case QNetworkReply::UnknownProxyError: return TransportErrorKind::connectionError;
    // Codes for HTTP statuses also land here, which is why transmit() looks at the status before
    // it asks for a kind.
    default: return TransportErrorKind::unknown;
    }
}

int defaultPortOf(const QUrl &url)
{
    const QString scheme = url.scheme().toLower();
    return scheme == QLatin1String("https") ? 443 : scheme == QLatin1String("http") ? 80 : -1;
}

bool sameOrigin(const QUrl &a, const QUrl &b)
{
    // Scheme, host and port must all match. An omitted port counts as the scheme's default, so
    // https without a port equals https with port 443.
    return a.scheme().compare(b.scheme(), Qt::CaseInsensitive) == 0
        && a.host().compare(b.host(), Qt::CaseInsensitive) == 0
        && a.port(defaultPortOf(a)) == b.port(defaultPortOf(b));
}

QString errorName(QNetworkReply::NetworkError error)
{
    // valueToKey gives null for a number the enum does not name.
    const char *key = QMetaEnum::fromType<QNetworkReply::NetworkError>().valueToKey(error);
    return key ? QString::fromLatin1(key) : QStringLiteral("NetworkError");
}

} // namespace

// Builds the multipart body: the text fields first, the file part last. It throws when the media
// type is malformed or the file cannot be opened. Each call makes a new form, so a repeated
// request gets a body that has not been read yet.
std::unique_ptr<QHttpMultiPart> UploadFile::toFormData() const
{
    std::optional<QByteArray> type;
    if (contentType) {
        // The characters allowed in a type, a subtype or a parameter name. With the pattern below
        // "image/png" passes, while "png" has no subtype and throws.
        static const QString token = QStringLiteral("[!#$%&'*+.^_`|~0-9A-Za-z-]+");
        static const QRegularExpression mediaType(
            QLatin1Char('^') + token + QLatin1Char('/') + token
            + QStringLiteral("(\\s*;\\s*") + token + QStringLiteral("=(\"[^\"\\r\\n]*\"|") + token
            + QStringLiteral("))*\\s*$"));
        if (!mediaType.match(*contentType).hasMatch())
            throw std::invalid_argument("Invalid media type: " + contentType->toStdString());
        type = contentType->trimmed().toUtf8();
    }
    auto form = std::make_unique<QHttpMultiPart>(QHttpMultiPart::FormDataType);
    if (fields.is_object()) {
        for (auto it = fields.begin(); it != fields.end(); ++it) {
            if (it.key() == "file")
                continue; // the file part takes this name
            QHttpPart part;
            part.setRawHeader("Content-Disposition",
                              "form-data; name=" + quotedParam(QString::fromStdString(it.key())));
            part.setBody(jsonWrittenText(*it).toUtf8());
            form->append(part);
        }
    }
    QHttpPart filePart;
    filePart.setRawHeader("Content-Disposition", "form-data; name=\"file\"; filename="
                                                     + quotedParam(fileName));
    filePart.setRawHeader("Content-Type", type.value_or("application/octet-stream"));
    // Bytes in memory take precedence; the path is looked at only when there are none.
    if (bytes) {
        filePart.setBody(*bytes);
    } else {
        // The file belongs to the form, because Qt reads from it while sending. If opening fails,
        // the exception frees both.
        auto *file = new QFile(filePath.value_or(QString()), form.get());
        if (!filePath || !file->open(QIODevice::ReadOnly))
            throw std::runtime_error((QStringLiteral("无法读取要上传的文件：") + filePath.value_or(QString())).toStdString());
        filePart.setBodyDevice(file);
    }
    form->append(filePart);
    return form;
}

// One request as it travels through the pipeline. All passes share the same object: dispatch()
// changes bearer, base and flags between attempts, and the flags are what limits the repeats.
struct ApiClient::Prepared {
    QString base;
    QString path;
    QString method;
    QString query;
    QString responseType;
    std::optional<Json> json;
    std::optional<UploadFile> upload;
    std::optional<QString> bearer;
    RequestFlags flags;
    std::optional<std::chrono::milliseconds> receiveTimeout;
    std::shared_ptr<RequestCancel> cancel;

    // Put together on each call, so a changed base applies to the next attempt. Without a query no
    // "?" is added.
    QString url() const { return base + path + (query.isEmpty() ? QString() : QLatin1Char('?') + query); }
};

// A network manager with its address and time-outs. The client owns two, and transmit() compares
// against m_main to decide on the bearer header and the redirect policy.
struct ApiClient::Transport {
    Transport(QString base, std::chrono::milliseconds connect, std::chrono::milliseconds receive, bool json)
        : baseUrl(std::move(base)), connectTimeout(connect), receiveTimeout(receive), jsonContentType(json)
    {
    }
    // Made by the first request: the login page waits for the cashier, and an unused manager
    // already costs its share of Qt's network code at start.
    QNetworkAccessManager &nam()
    {
        if (!manager)
            manager = std::make_unique<QNetworkAccessManager>();
        return *manager;
    }
    std::unique_ptr<QNetworkAccessManager> manager;
    QString baseUrl;
    std::chrono::milliseconds connectTimeout;
    std::chrono::milliseconds receiveTimeout;
    bool jsonContentType; // the main client's default header
};

// The shared result of one token refresh. It is a QObject so that waiters can await its signal;
// once done is set, either token or error holds the outcome.
struct ApiClient::RefreshState : QObject {
    Q_OBJECT
public:
    bool done = false;
    std::optional<QString> token;
    std::exception_ptr error;
signals:
    void finished();
};

// The message is the text for the user, and the underlying reason is kept separately.
ServerAddressUnavailable::ServerAddressUnavailable(const QString &reason)
    : std::runtime_error(QStringLiteral("未能读取服务器地址（.env 配置未加载），请求未发送").toStdString()), m_reason(reason)
{
}

// The address is already known here, so the client is configured at once. The lambda holds copies
// and does not depend on the arguments' lifetime.
ApiClient::ApiClient(QString baseUrl, TokenStore *tokens, std::function<QString()> shopId,
                     ApiClientOptions options, QObject *parent)
    : ApiClient([baseUrl, options] { return Configuration{baseUrl, options}; }, tokens, std::move(shopId), parent)
{
    ensureConfigured();
}

ApiClient::ApiClient(std::function<Configuration()> configure, TokenStore *tokens, std::function<QString()> shopId,
                     QObject *parent)
    : QObject(parent), m_configure(std::move(configure)), m_tokens(tokens), m_shopId(std::move(shopId))
{
    // A handler that does nothing, so a 401 needs no special case when the owner sets none.
    onUnauthorized = []() -> QCoro::Task<> { co_return; };
}

ApiClient::~ApiClient() = default;

void ApiClient::ensureConfigured()
{
    // An empty m_configure marks the client as configured; from then on this returns at once.
    if (!m_configure)
        return;
    Configuration configuration;
    try {
        configuration = m_configure();
    } catch (...) {
        // m_configure is still set at this point, so the next request tries again, for instance
        // once the configuration has been loaded.
        const QString reason = exceptionText(std::current_exception());
        serverDiag(QStringLiteral("0xN001: [velk] ApiClient baseUrl unavailable: ") + reason);
        throw ServerAddressUnavailable(reason);
    }
    m_configure = nullptr;
    m_baseUrl = configuration.baseUrl;
    m_options = configuration.options;
    serverDiag(QStringLiteral("0xN001: [velk] ApiClient baseUrl=") + m_baseUrl);
    // Both transports start from the same address, but the plain one has its own receive time-out
    // and no default JSON header.
    m_plain = std::make_unique<Transport>(m_baseUrl, m_options.connectTimeout, m_options.plainReceiveTimeout, false);
    m_main = std::make_unique<Transport>(m_baseUrl, m_options.connectTimeout, m_options.receiveTimeout, true);
}

QString ApiClient::baseUrl()
{
    // May throw ServerAddressUnavailable, as options() may, because asking can be the first use.
    ensureConfigured();
    return m_baseUrl;
}

const ApiClientOptions &ApiClient::options()
{
    ensureConfigured();
    return m_options;
}

void RequestCancel::cancel()
{
    // A second call does nothing, so cancelled is emitted once. The flag is set before the signal,
    // so that a slot asking isCancelled() gets true.
    if (m_cancelled)
        return;
    m_cancelled = true;
    emit cancelled();
}

std::unique_ptr<ApiClient> ApiClient::fromConfiguration(TokenStore *tokens,
                                                        std::function<QString()> shopId,
                                                        QObject *parent)
{
    // Runs on the first use and not here, so a client can be created before the configuration is
    // loaded.
    auto configure = [] {
        Configuration configuration;
        configuration.baseUrl = apiBaseUrl(); // throws while .env is not loaded
        configuration.options.httpFallback = httpFallbackConfigured();
        setImageHttpFallbackAllowed(configuration.options.httpFallback);
        return configuration;
    };
    return std::unique_ptr<ApiClient>(new ApiClient(configure, tokens, std::move(shopId), parent));
}

QString ApiClient::currentBaseUrl() const
{
    // The address in use now: empty until configured, and after a switch to HTTP different from
    // baseUrl(), which keeps the configured one.
    return m_main ? m_main->baseUrl : QString();
}

// Gives the answer in the form named by responseType. A transport failure leaves as the ApiError
// made from it; other exceptions, such as an unreadable upload file, pass through unchanged.
QCoro::Task<ResponseData> ApiClient::send(ApiRequest request)
{
    ensureConfigured();
    // Shared, because the passes of dispatch() and the transport coroutine all work on this one
    // object.
    auto prepared = std::make_shared<Prepared>();
    prepared->base = m_main->baseUrl;
    prepared->path = request.path;
    // An empty method means GET, and "post" is sent as "POST".
    prepared->method = request.method.isEmpty() ? QStringLiteral("GET") : request.method.toUpper();
    prepared->query = encodedQuery(request.query);
    prepared->responseType = request.responseType;
    prepared->flags.skipAuth = request.skipAuth;
    prepared->receiveTimeout = request.receiveTimeout;
    prepared->cancel = std::move(request.cancel);
    if (auto *json = std::get_if<Json>(&request.data)) {
        prepared->json = std::move(*json);
    } else if (auto *upload = std::get_if<UploadFile>(&request.data)) {
        upload->toFormData(); // an unusable file or media type fails before anything is sent
        prepared->upload = std::move(*upload);
        prepared->flags.multipart = true;
    }
    std::optional<TransportError> failure;
    try {
        co_return co_await dispatch(prepared);
    } catch (const TransportError &error) {
        failure = error;
    }
    ApiError::fromTransportError(*failure).raise();
}

QCoro::Task<Json> ApiClient::request(ApiRequest request)
{
    // Overrides whatever the caller set: the std::get below needs the JSON alternative and would
    // throw for another one. requestBytes() and requestText() do the same for theirs.
    request.responseType = QStringLiteral("json");
    ResponseData data = co_await send(std::move(request));
    co_return std::get<Json>(std::move(data));
}

QCoro::Task<QByteArray> ApiClient::requestBytes(ApiRequest request)
{
    request.responseType = QStringLiteral("bytes");
    ResponseData data = co_await send(std::move(request));
    co_return std::get<QByteArray>(std::move(data));
}

QCoro::Task<QString> ApiClient::requestText(ApiRequest request)
{
    request.responseType = QStringLiteral("text");
    ResponseData data = co_await send(std::move(request));
    co_return std::get<QString>(std::move(data));
}

QCoro::Task<Json> ApiClient::uploadBytes(QString path, QByteArray bytes, QString fileName,
                                         std::optional<QString> contentType, Json fields)
{
    UploadFile file;
    // Only bytes is set here and only filePath in uploadFile(); toFormData() chooses the source by
    // that.
    file.bytes = std::move(bytes);
    return upload(std::move(path), std::move(file), std::move(fileName), std::move(contentType), std::move(fields));
}

QCoro::Task<Json> ApiClient::uploadFile(QString path, QString fileName, QString filePath,
                                        std::optional<QString> contentType, Json fields)
{
    UploadFile file;
    file.filePath = std::move(filePath);
    return upload(std::move(path), std::move(file), std::move(fileName), std::move(contentType), std::move(fields));
}

QCoro::Task<Json> ApiClient::upload(QString path, UploadFile file, QString fileName, std::optional<QString> contentType,
                                    Json fields)
{
    file.fileName = std::move(fileName);
    file.contentType = std::move(contentType);
    file.fields = std::move(fields);
    // A named request: g++ 12 destroys a braced struct built in a co_await statement twice.
    ApiRequest posted{.path = std::move(path), .method = QStringLiteral("POST"), .data = std::move(file)};
    Json answer = co_await request(std::move(posted));
    co_return answer;
}

// One pass through the pipeline: bearer header, the transport, then the 401 and fallback rules.
// Repeats come back through here, so they meet the same rules (bounded by the request's flags).
QCoro::Task<ResponseData> ApiClient::dispatch(std::shared_ptr<Prepared> request)
{
    // Read again on each pass, so the repeat after a refresh carries the token the store holds by
    // then.
    const auto &token = m_tokens ? m_tokens->accessToken() : std::optional<QString>();
    if (token && !token->isEmpty())
        request->bearer = *token;
    else
        request->bearer.reset();

    // The error is kept and handled after the catch block, because C++ allows no co_await inside a
    // handler and the steps below have to wait.
    std::optional<TransportError> first;
    try {
        co_return co_await transmit(*m_main, request);
    } catch (const TransportError &error) {
        first = error;
    }

    // Requests marked skipAuth, such as those whose 401 is itself the answer, get neither a
    // refresh nor the onUnauthorized call.
    if (first->statusCode == 401 && !request->flags.skipAuth) {
        // This is the repeat's own 401: the renewed token was refused too, so no further refresh
        // is tried.
        if (request->flags.authRetried) {
            co_await callUnauthorized();
        } else {
            std::optional<QString> fresh;
            try {
                fresh = co_await sharedRefresh();
            } catch (...) {
                // The refresh has logged its own failure; the request goes on as unauthorised.
                debugConsole(QStringLiteral("[velk] 刷新令牌后未重发: ") + exceptionText(std::current_exception()));
            }
            if (!fresh) {
                co_await callUnauthorized();
            } else {
                // Set before the repeat, which runs through this same method. Without it a server
                // that keeps answering 401 would cause refresh after refresh.
                request->flags.authRetried = true;
                std::optional<ResponseData> repeated;
                try {
                    repeated = co_await dispatch(request);
                } catch (...) {
                    // the repeat's own 401 has already reached onUnauthorized; the first error goes on
                    debugConsole(QStringLiteral("[velk] 刷新令牌后重发失败: ") + exceptionText(std::current_exception()));
                }
                // When the repeat failed, control goes on below with the first error, not the
                // repeat's.
                if (repeated)
                    co_return std::move(*repeated);
            }
        }
    }

    // The error copied the flags when it was made; they may have changed since, for example by
    // authRetried.
    first->flags = request->flags;
    if (m_options.httpFallback && shouldFallbackToHttp(*first, *request)) {
        const auto fallback = httpVariant(request->base);
        if (!fallback) {
            serverDiag(QStringLiteral("0xN010: [velk] 无 HTTP 降级空间（baseUrl 非 https） type=")
                       + transportKindName(first->kind) + QStringLiteral(" uri=") + first->requestUrl);
        } else {
            request->base = *fallback;
            // Set before the repeat, so that the nested pass cannot try the same step again.
            request->flags.httpFallbackRetried = true;
            serverDiag(QStringLiteral("0xN011: [velk] HTTPS 链路失败 type=") + transportKindName(first->kind)
                       + QStringLiteral("，尝试降级明文重发 ") + *fallback);
            std::optional<ResponseData> repeated;
            QString repeatError;
            try {
                repeated = co_await dispatch(request);
            } catch (const TransportError &error) {
                repeatError = QStringLiteral("TransportError type=") + transportKindName(error.kind);
            } catch (const ApiError &) {
                repeatError = QStringLiteral("ApiError ");
            } catch (...) {
                repeatError = QStringLiteral("Exception ");
            }
            // The client switches only after a repeat has succeeded. Both transports change
            // together, so later refreshes use the same address as the requests.
            if (repeated) {
                m_switchedToHttp = true;
                m_main->baseUrl = *fallback;
                m_plain->baseUrl = *fallback;
                switchImagesToHttp();
                serverDiag(QStringLiteral("0xN012: [velk] 降级成功，已切明文 HTTP: ") + *fallback);
                debugConsole(QStringLiteral("[velk] HTTPS 不可用，已降级到明文 HTTP: ") + *fallback);
                co_return std::move(*repeated);
            }
            request->flags.httpFallbackFailed = true;
            // Refreshed once more, so that the caller can tell from the error that the second way
            // was tried.
            first->flags = request->flags;
            serverDiag(QStringLiteral("0xN013: [velk] 明文重发失败 uri=") + *fallback
                       + QStringLiteral(" err=") + repeatError);
        }
    }
    throw *first;
}

bool ApiClient::shouldFallbackToHttp(const TransportError &error, const Prepared &request) const
{
    if (schemeOf(request.base) != QLatin1String("https"))
        return false;
    // One try for each request, and none at all once the client has switched.
    if (request.flags.httpFallbackRetried || m_switchedToHttp)
        return false;
    if (!error.hasAnswer()) {
        switch (error.kind) {
        case TransportErrorKind::connectionTimeout:
        case TransportErrorKind::badCertificate:
        case TransportErrorKind::connectionError:
        case TransportErrorKind::unknown: return true;
        default: return false;
        }
    }
    return error.formatError;
}

// Makes exactly one attempt over the given transport and never repeats. Failures of the exchange
// are thrown as TransportError, filled in as far as the attempt got: without an HTTP answer there
// is no status, and with one the status and often the raw body are added.
QCoro::Task<ResponseData> ApiClient::transmit(Transport &transport, std::shared_ptr<Prepared> request)
{
    const QString address = request->url();
    // Gathers what each failure has in common. It uses only values held by this coroutine, not
    // members of the client.
    auto failure = [&](TransportErrorKind kind, QString inner, QString message) {
        TransportError e;
        e.kind = kind;
        e.requestUrl = address;
        e.method = request->method;
        e.flags = request->flags;
        e.innerType = std::move(inner);
        e.message = std::move(message);
        return e;
    };

    // Repeats pass here too, so a request cancelled during a token refresh is not sent again.
    if (request->cancel && request->cancel->isCancelled())
        throw failure(TransportErrorKind::cancel, QStringLiteral("Cancelled"), QStringLiteral("the request was cancelled"));

    // Kept for the origin check after the answer, which compares it with the address the reply
    // ended at.
    const QUrl target(address, QUrl::StrictMode);
    QNetworkRequest networkRequest{target};
    // Qt would follow a redirect anywhere with a copy of the headers, the bearer token among
    // them. The main client follows one within the server's own origin; the refresh none at all,
    // so that its token and its answer never pass through another address.
    networkRequest.setAttribute(QNetworkRequest::RedirectPolicyAttribute,
                                &transport == m_main.get() ? QNetworkRequest::SameOriginRedirectPolicy
                                                           : QNetworkRequest::ManualRedirectPolicy);
    std::unique_ptr<QHttpMultiPart> form;
    QByteArray body;
    if (request->upload) {
        // No Content-Type is set for a form: Qt writes that header itself, with the boundary that
        // separates the parts.
        form = request->upload->toFormData();
    } else {
        if (request->json) {
            const std::string text = request->json->dump();
            body = QByteArray(text.data(), qsizetype(text.size()));
        }
        // The main transport sends the JSON type even without a body; the plain one only together
        // with a JSON body.
        if (request->json || transport.jsonContentType)
            networkRequest.setRawHeader("Content-Type", "application/json");
    }
    // The refresh over the plain transport goes without this header, as its token travels in the
    // body.
    if (&transport == m_main.get() && request->bearer)
        networkRequest.setRawHeader("Authorization", "Bearer " + request->bearer->toUtf8());

    const QByteArray verb = request->method.toLatin1();
    QNetworkAccessManager &nam = transport.nam();
    QNetworkReply *reply = form ? nam.sendCustomRequest(networkRequest, verb, form.get())
                           : request->json ? nam.sendCustomRequest(networkRequest, verb, body)
                                           : nam.sendCustomRequest(networkRequest, verb);
    // Qt reads the form while sending, so it has to live as long as the reply; as its child it is
    // freed along with it.
    if (form)
        form.release()->setParent(reply);
    // The reply is a child of the access manager: when the client goes while this request
    // waits, the reply goes with it, and neither a timer nor the clean-up may touch it then.
    const HeldReply held(reply);
    // Sending the body has no time-out of its own.
    const ReplyWaitTimes times{transport.connectTimeout, request->receiveTimeout.value_or(transport.receiveTimeout)};
    const ReplyWaitEnd end = co_await waitForReply(reply, times, request->cancel);
    // Tested first: the reply no longer exists, and each read further down would touch freed
    // memory.
    if (end.gone)
        throw failure(TransportErrorKind::cancel, QStringLiteral("Cancelled"), QStringLiteral("the client was closed"));

    // These outcomes are known from the wait itself, so they are settled before the reply's own
    // error code is read.
    if (end.cancelled)
        throw failure(TransportErrorKind::cancel, QStringLiteral("Cancelled"), QStringLiteral("the request was cancelled"));
    if (end.connectTimedOut)
        throw failure(TransportErrorKind::connectionTimeout, QStringLiteral("ConnectTimeout"),
                      QStringLiteral("no connection within the connect time-out"));
    if (end.receiveTimedOut)
        throw failure(TransportErrorKind::receiveTimeout, QStringLiteral("ReceiveTimeout"),
                      QStringLiteral("no answer within the receive time-out"));
    if (end.tooLarge) {
        serverDiag(QStringLiteral("0xN005: [velk] 响应超过上限，已中止 uri=") + address);
        TransportError e = failure(TransportErrorKind::badResponse, QString::fromLatin1(kAnswerTooLargeType),
                                   QStringLiteral("answer larger than %1 bytes").arg(times.maxBytes));
        throw e;
    }

    const QVariant statusAttribute = reply->attribute(QNetworkRequest::HttpStatusCodeAttribute);
    const QByteArray bytes = reply->readAll();
    const QNetworkReply::NetworkError networkError = reply->error();
    // Comes before the status checks, so that an answer from another origin is never taken as the
    // server's, even with status 200.
    if (networkError == QNetworkReply::InsecureRedirectError || !sameOrigin(reply->url(), target)) {
        serverDiag(QStringLiteral("0xN004: [velk] 拒绝跨源重定向 uri=") + address + QStringLiteral(" to=")
                   + reply->header(QNetworkRequest::LocationHeader).toUrl().toString(QUrl::RemoveUserInfo | QUrl::RemoveQuery));
        TransportError e = failure(TransportErrorKind::badResponse, QStringLiteral("RedirectRefused"),
                                   QStringLiteral("redirect to another origin refused"));
        e.statusCode = statusAttribute.isValid() ? std::optional<int>(statusAttribute.toInt()) : std::nullopt;
        e.crossOriginRedirect = true;
        throw e;
    }
    // No status means no HTTP answer arrived, so the kind comes from the network error alone.
    if (!statusAttribute.isValid()) {
        throw failure(kindOf(networkError, end.sslFailed), errorName(networkError), reply->errorString());
    }
    const int status = statusAttribute.toInt();
    // Checked before networkError, because Qt reports statuses such as 404 as errors too and
    // kindOf() would turn those into unknown. A redirect of the refresh also ends here, since its
    // transport follows none.
    if (status < 200 || status > 299) {
        TransportError e = failure(TransportErrorKind::badResponse, QStringLiteral("HttpStatus"),
                                   QStringLiteral("status %1").arg(status));
        e.statusCode = status;
        e.rawBody = bytes;
        e.body = parseJsonBody(bytes);
        throw e;
    }
    // A good status with a network error means the transfer broke off after the headers. The
    // partial body must not be returned as an answer.
    if (networkError != QNetworkReply::NoError) {
        TransportError e = failure(kindOf(networkError, end.sslFailed), errorName(networkError),
                                   reply->errorString());
        e.statusCode = status;
        e.rawBody = bytes;
        throw e;
    }
    if (request->responseType == QLatin1String("bytes"))
        co_return ResponseData(bytes);
    if (request->responseType == QLatin1String("text"))
        co_return ResponseData(QString::fromUtf8(bytes));
    // A success without content, such as a 204, is JSON null and not a format error.
    if (bytes.trimmed().isEmpty())
        co_return ResponseData(Json(nullptr));
    auto parsed = parseJsonBody(bytes);
    if (!parsed) {
        TransportError e = failure(TransportErrorKind::badResponse, QStringLiteral("FormatException"),
                                   QStringLiteral("the answer is not JSON"));
        e.statusCode = status;
        e.rawBody = bytes;
        // Marks a successful status whose body could not be parsed; shouldFallbackToHttp() looks
        // at this mark.
        e.formatError = true;
        throw e;
    }
    co_return ResponseData(std::move(*parsed));
}

// Returns a fresh access token and makes sure that at most one refresh runs at a time. Several
// requests can meet a 401 together, and the refresh token is spent by its first use, so a second
// parallel refresh would send a spent one.
QCoro::Task<QString> ApiClient::sharedRefresh()
{
    ensureConfigured();
    std::shared_ptr<RefreshState> state = m_refreshInFlight;
    if (!state) {
        state = std::make_shared<RefreshState>();
        // Stored before the refresh starts, because QCoro runs a task at once up to its first
        // wait. Without a refresh token the whole of runRefresh() ends inside the call and has to
        // find this slot to clear it.
        m_refreshInFlight = state;
        runRefresh(state);
    }
    // When the refresh has ended already, its signal is past and waiting for it would never
    // return.
    if (!state->done)
        co_await qCoro(state.get(), &RefreshState::finished);
    // Each waiter gets the same failure, and dispatch() treats it as unauthorised.
    if (state->error)
        std::rethrow_exception(state->error);
    // Every waiter gets its own copy: QCoro moves out of an lvalue handed to co_return.
    QString token = *state->token;
    co_return token;
}

QCoro::Task<> ApiClient::runRefresh(std::shared_ptr<RefreshState> state)
{
    // Nobody awaits this task, so both outcomes are stored in the state, where the waiters pick
    // them up.
    try {
        state->token = co_await refreshAccessToken();
    } catch (const std::exception &e) {
        state->error = std::current_exception();
        const QString why = QString::fromUtf8(e.what());
        serverDiag(QStringLiteral("0xN020: [velk] 刷新令牌失败 err=") + why);
        debugConsole(QStringLiteral("[velk] 刷新令牌失败: ") + why);
    } catch (...) {
        state->error = std::current_exception();
        serverDiag(QStringLiteral("0xN020: [velk] 刷新令牌失败 err=unknown"));
        debugConsole(QStringLiteral("[velk] 刷新令牌失败: unknown"));
    }
    // The result is complete and the slot free before the signal goes out: a resumed waiter finds
    // done set, and a later 401 starts a new refresh.
    state->done = true;
    if (m_refreshInFlight == state)
        m_refreshInFlight.reset();
    emit state->finished();
}

QCoro::Task<QString> ApiClient::refreshAccessToken()
{
    // A missing store counts as having no token, so past the next check m_tokens is known to be
    // set.
    const auto refresh = m_tokens ? m_tokens->refreshToken() : std::optional<QString>();
    if (!refresh || refresh->isEmpty())
        throw std::runtime_error("无 refresh token");
    Json body{{"refresh_token", refresh->toStdString()}};
    const QString shop = m_shopId ? m_shopId() : QString();
    // The key is left out when no shop is known, instead of being sent empty.
    if (!shop.isEmpty())
        body["shop_id"] = shop.toStdString();
    auto request = std::make_shared<Prepared>();
    request->base = m_plain->baseUrl;
    request->path = QStringLiteral("/auth/refresh");
    request->method = QStringLiteral("POST");
    request->responseType = QStringLiteral("json");
    request->json = std::move(body);
    ResponseData answer = co_await transmit(*m_plain, request);
    const Json payload = unwrapResponse(std::get<Json>(answer));
    auto text = [&](const char *key) {
        const Json *value = fieldAt(payload, key);
        if (!value || !value->is_string())
            throw FormatError(std::string("refresh answer: \"") + key + "\" must be a string");
        return QString::fromStdString(value->get<std::string>());
    };
    // Both tokens are read before anything is stored, so an answer lacking one of them leaves the
    // old pair in place.
    const QString access = text("access_token");
    const QString renewed = text("refresh_token");
    // The old refresh token is spent now: the new pair is used even when it cannot be stored.
    co_await m_tokens->adoptRenewed(access, renewed);
    co_return access;
}

QCoro::Task<> ApiClient::callUnauthorized()
{
    // Calls a copy, which stays alive during the wait even if the owner replaces onUnauthorized
    // meanwhile.
    if (auto handler = onUnauthorized)
        co_await handler();
}

// Gives the same address with the scheme http; host, port and path stay. An invalid address, or
// one that is not https, gives nothing, and dispatch() then makes no repeat.
std::optional<QString> httpVariant(const QString &address)
{
    const QUrl url(address.trimmed(), QUrl::StrictMode);
    if (!url.isValid() || url.scheme().toLower() != QLatin1String("https"))
        return std::nullopt;
    QUrl http = url;
    http.setScheme(QStringLiteral("http"));
    return http.toString(QUrl::FullyEncoded);
}

#include "api_client.moc"
