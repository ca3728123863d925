#pragma once
// The one HTTP client of the application. Every request runs through one pipeline of ours:
// bearer token, one shared token refresh for all requests that met a 401 (each repeated once),
// and, when the deployment enables it, a one-time repeat over plain HTTP of an HTTPS request
// that failed at the connection level, after whose success the whole process stays on HTTP.
// A redirect is followed only within the server's origin (the refresh follows none), so the
// token never goes to another host; a 3xx to another origin fails with kRedirectRefusedText.
// Transport failures reach callers as ApiError; answers are returned as they came, callers pass
// them through unwrapResponse. The client must outlive the requests it has in flight (it lives
// as long as the session scope).

#include "core/json.h"
#include "server/api_error.h"

#include <QByteArray>
#include <QCoro/QCoroTask>
#include <QObject>
#include <QString>

#include <chrono>
#include <functional>
#include <memory>
#include <optional>
#include <stdexcept>
#include <variant>

class QHttpMultiPart;
class QNetworkAccessManager;
class TokenStore;

// One file sent as a multipart form under the field "file".
struct UploadFile {
    QString fieldName = QStringLiteral("file");
    QString fileName;
    Json fields = Json::object();     // further form fields (texts, numbers, flags)
    std::optional<QString> contentType; // a MIME media type such as "image/jpeg"
    std::optional<QByteArray> bytes;    // the content in memory, or
    std::optional<QString> filePath;    // a local file

    // A fresh multipart body (a body can be sent once only). Throws std::invalid_argument for a
    // content type that is not a media type and std::runtime_error for a file that cannot be read.
    std::unique_ptr<QHttpMultiPart> toFormData() const;
};

using RequestBody = std::variant<std::monostate, Json, UploadFile>;

// Lets the owner of a request end it while it is under way (a long poll stopped at logout): the
// request then fails with a transport error of the kind cancel, and is not repeated.
class RequestCancel : public QObject {
    Q_OBJECT
public:
    void cancel();
    bool isCancelled() const { return m_cancelled; }
signals:
    void cancelled();

private:
    bool m_cancelled = false;
};
// What an answer gives: decoded JSON, its bytes or its text, by the request's response type.
using ResponseData = std::variant<Json, QByteArray, QString>;

struct ApiRequest {
    QString path = {};                        // relative to the base address, e.g. "/auth/refresh"
    QString method = QStringLiteral("GET");
    RequestBody data = std::monostate{};
    Json query = nullptr;                     // an object of query parameters, or null
    QString responseType = QStringLiteral("json"); // "bytes", "text", anything else JSON
    bool skipAuth = false;                    // a 401 of this request is never refreshed
    std::optional<std::chrono::milliseconds> receiveTimeout = {}; // in place of the client's
    std::shared_ptr<RequestCancel> cancel = {};
};

// The server's address could not be read (the .env configuration was never loaded): the request
// was not sent. The client tries again at its next request.
class ServerAddressUnavailable : public std::runtime_error {
public:
    explicit ServerAddressUnavailable(const QString &reason);
    QString reason() const { return m_reason; }

private:
    QString m_reason;
};

struct ApiClientOptions {
    std::chrono::milliseconds connectTimeout{20000};
    std::chrono::milliseconds receiveTimeout{60000};      // main client
    std::chrono::milliseconds plainReceiveTimeout{30000}; // the refresh client
    bool httpFallback = false; // HTTP_FALLBACK of .env
};

class ApiClient : public QObject {
    Q_OBJECT
public:
    // baseUrl is the server's address followed by "/api/v1"; shopId gives the current shop's id
    // or the empty text.
    ApiClient(QString baseUrl, TokenStore *tokens, std::function<QString()> shopId,
              ApiClientOptions options = {}, QObject *parent = nullptr);
    ~ApiClient() override;

    // From .env (serverBaseUrl, HTTP_FALLBACK) with the current shop of `shopId`. The address is
    // read at the client's first use, so that a start without it goes on to the login page; until
    // it can be read every request fails with ServerAddressUnavailable.
    static std::unique_ptr<ApiClient> fromConfiguration(TokenStore *tokens,
                                                        std::function<QString()> shopId,
                                                        QObject *parent = nullptr);

    // As configured; reading them configures the client (and throws as a request would).
    QString baseUrl();
    const ApiClientOptions &options();
    // The main transport's, after any switch; empty while the client is not configured.
    QString currentBaseUrl() const;
    bool switchedToHttp() const { return m_switchedToHttp; }

    // Called, and awaited, when a 401 cannot be cured. The value current at the time is used.
    std::function<QCoro::Task<>()> onUnauthorized;

    // The generic request: the answer's data by response type. Throws ApiError for transport
    // failures and error statuses; other failures (a file that cannot be read) pass unchanged.
    QCoro::Task<ResponseData> send(ApiRequest request);

    QCoro::Task<Json> request(ApiRequest request);        // response type JSON
    QCoro::Task<QByteArray> requestBytes(ApiRequest request);
    QCoro::Task<QString> requestText(ApiRequest request);
    template <class T>
    QCoro::Task<T> request(ApiRequest request, std::function<T(const ResponseData &)> decoder)
    {
        ResponseData data = co_await send(std::move(request));
        co_return decoder(data);
    }

    QCoro::Task<Json> uploadBytes(QString path, QByteArray bytes, QString fileName,
                                  std::optional<QString> contentType = std::nullopt,
                                  Json fields = Json::object());
    QCoro::Task<Json> uploadFile(QString path, QString fileName, QString filePath,
                                 std::optional<QString> contentType = std::nullopt,
                                 Json fields = Json::object());

    // The refresh that every 401 of this moment shares; gives the new access token.
    QCoro::Task<QString> sharedRefresh();

    struct Prepared;
    struct Transport;

private:
    struct Configuration {
        QString baseUrl;
        ApiClientOptions options;
    };
    ApiClient(std::function<Configuration()> configure, TokenStore *tokens, std::function<QString()> shopId,
              QObject *parent);
    // Builds the transports from the configuration on first use; throws ServerAddressUnavailable.
    void ensureConfigured();
    struct RefreshState;
    QCoro::Task<ResponseData> dispatch(std::shared_ptr<Prepared> request);
    // A POST of one file as multipart/form-data, with the form's other fields.
    QCoro::Task<Json> upload(QString path, UploadFile file, QString fileName, std::optional<QString> contentType,
                             Json fields);
    QCoro::Task<ResponseData> transmit(Transport &transport, std::shared_ptr<Prepared> request);
    QCoro::Task<> runRefresh(std::shared_ptr<RefreshState> state);
    QCoro::Task<QString> refreshAccessToken();
    QCoro::Task<> callUnauthorized();
    bool shouldFallbackToHttp(const TransportError &error, const Prepared &request) const;

    std::function<Configuration()> m_configure; // empty once configured
    QString m_baseUrl;
    TokenStore *m_tokens;
    std::function<QString()> m_shopId;
    ApiClientOptions m_options;
    std::unique_ptr<Transport> m_main;
    std::unique_ptr<Transport> m_plain;
    std::shared_ptr<RefreshState> m_refreshInFlight;
    bool m_switchedToHttp = false;
};

// The "http" form of an "https" address (scheme in any letter case); none for any other scheme
// and for an address that cannot be parsed.
std::optional<QString> httpVariant(const QString &address);
