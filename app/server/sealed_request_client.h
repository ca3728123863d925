#pragma once
// The older client of the server's action-style interface under "/api" (`LegacyApiClient`). It
// takes its bearer token from the older places (KVStore "jwt_token", else the token file), seals
// the JSON bodies of POST requests to the chain's own hosts, and has its own HTTPS-to-HTTP
// fallback. Sealing: a fresh X25519 key pair per request, the raw shared secret with the
// server's public key as the AES-256-GCM key, the body sent as {"enc": base64(nonce | cipher
// text | tag)} with the ephemeral public key in "X-Enc-Key"; a sealed answer has the same form.
// A request that cannot be sealed is not sent: the caller gets the error.
//
// Only the command poller's fallback transport sends through it, and only while no REST
// transport is installed.

#include "core/json.h"
#include "server/api_error.h"
#include "server/till_command_poller.h"

#include <QByteArray>
#include <QCoro/QCoroTask>
#include <QList>
#include <QObject>
#include <QPair>
#include <QString>
#include <QStringList>

#include <chrono>
#include <functional>
#include <memory>
#include <optional>
#include <stdexcept>

class QNetworkAccessManager;
class RequestCancel;

// The error of a request that could not be sealed; it never reached the network.
class SealingError : public std::runtime_error {
public:
    using std::runtime_error::runtime_error;
};

// Random bytes for keys and nonces: the system's secure source unless a test gives its own.
using RandomBytes = std::function<QByteArray(int count)>;
QByteArray systemRandomBytes(int count);

// X25519 and AES-256-GCM over OpenSSL. Each throws SealingError when OpenSSL refuses (a key of
// the wrong length, a shared secret of a low-order point).
QByteArray x25519PublicKey(const QByteArray &privateKey);
QByteArray x25519SharedSecret(const QByteArray &privateKey, const QByteArray &peerPublicKey);
// nonce | cipher text | tag of `plain`; the other opens it (none for anything that does not).
QByteArray aesGcmSeal(const QByteArray &plain, const QByteArray &aesKey, const QByteArray &nonce);
std::optional<QByteArray> aesGcmOpen(const QByteArray &sealed, const QByteArray &aesKey);
// {"enc": base64(nonce | cipher text | tag)} of the body's UTF-8 JSON text.
Json sealBody(const Json &body, const QByteArray &aesKey, const QByteArray &nonce);
// The value inside a sealed body (bytes of JSON text), none for anything that does not open.
std::optional<Json> openSealedBody(const QByteArray &body, const QByteArray &aesKey);

// "/api/admin", "/api/promo" and "/api/print" to their "/appapi/..." form in V2 mode; every
// other path as it is.
QString mapLegacyPath(const QString &path, bool v2Mode);

// A token for the log without any of its characters: "<empty>", or its length and the first
// 8 hexadecimal digits of its SHA-256 ("len=40 sha256=1a2b3c4d").
QString tokenPreview(const std::optional<QString> &token);
// At least one NUL among the first 128 bytes, and NULs are at least half of them.
bool looksBinaryBody(const QByteArray &body);
bool looksLikeTlsVerifyFailure(const TransportError &error);
bool looksCorruptBody(const TransportError &error);
QString tlsFailureKind(const TransportError &error);

struct LegacyClientConfig {
    bool v2Mode = false;
    QString baseUrl;
    QString fallbackUrl;       // used only when it is a whole address
    QString serverPublicKey;   // base64 of the server's 32-byte X25519 public key
    QStringList trustedHosts;  // exact host names that get sealed bodies
    QString trustedDomainSuffix;
    bool httpFallback = false; // the deployment's HTTP_FALLBACK switch
    std::chrono::milliseconds connectTimeout{20000};
    std::chrono::milliseconds receiveTimeout{60000};
    std::chrono::milliseconds fallbackConnectTimeout{10000};

    // V2, V2API_URL / API_URL, V2API_URL_HTTP_FALLBACK / API_URL_HTTP_FALLBACK,
    // LEGACY_SERVER_PUBLIC_KEY, LEGACY_TRUSTED_HOSTS (comma separated),
    // LEGACY_TRUSTED_DOMAIN_SUFFIX and HTTP_FALLBACK of .env.
    static LegacyClientConfig fromEnv();
};

struct LegacyRequest {
    QString method = QStringLiteral("GET");
    QString path;
    std::optional<Json> body;
    QList<QPair<QByteArray, QByteArray>> headers;
    std::shared_ptr<RequestCancel> cancel;
    // Set on the way: the base address, the request's AES key when sealed, the fallback mark.
    QString baseUrl;
    std::optional<QByteArray> encAesKey;
    bool httpFallbackRetried = false;
    bool loginRequest = false;

    QString url() const { return baseUrl + path; }
    QByteArray header(const QByteArray &name) const; // empty when absent (any letter case)
    void setHeader(const QByteArray &name, const QByteArray &value);
    std::optional<QString> bearerToken() const;
};

struct LegacyResponse {
    int status = 0;
    QByteArray contentType;
    QByteArray raw;
    std::optional<Json> json; // the body as JSON when it is JSON (opened when it was sealed)
};

class LegacyApiClient : public QObject {
    Q_OBJECT
public:
    explicit LegacyApiClient(LegacyClientConfig config, RandomBytes random = systemRandomBytes,
                             QObject *parent = nullptr);
    ~LegacyApiClient() override;

    // The process's client, built from .env on first use.
    static LegacyApiClient &instance();

    QString baseUrl() const { return m_baseUrl; }
    const LegacyClientConfig &config() const { return m_config; }

    // Throws SealingError (nothing sent) or TransportError.
    QCoro::Task<LegacyResponse> send(LegacyRequest request);

    // The bearer token of the older places, cached after the first hit.
    std::optional<QString> legacyToken();
    bool isTrustedHost(const QString &address) const;
    bool isLoginRequest(const LegacyRequest &request) const;

    // legacyPosTransport: POST "/api/pos" with {"action": action} and the parameters.
    QCoro::Task<Json> posAction(QString action, Json params, std::shared_ptr<RequestCancel> cancel);

private:
    void onRequest(LegacyRequest &request);
    QCoro::Task<LegacyResponse> onResponse(LegacyRequest request, LegacyResponse response);
    QCoro::Task<std::optional<LegacyResponse>> onError(LegacyRequest request, TransportError error);
    QCoro::Task<LegacyResponse> transmit(LegacyRequest request, std::chrono::milliseconds connectTimeout);
    QCoro::Task<std::optional<LegacyResponse>> httpFallback(LegacyRequest request, TransportError error);
    void checkAndTriggerUnauthorized(const LegacyRequest &request);
    QByteArray serverKey();

    LegacyClientConfig m_config;
    RandomBytes m_random;
    QString m_baseUrl;
    std::optional<QString> m_token;
    std::optional<QByteArray> m_serverKey;
    bool m_fallbackNoticeShown = false;
    std::unique_ptr<QNetworkAccessManager> m_nam;
};

// The older form of the command transport, over the process's LegacyApiClient.
PosCommandTransport legacyPosTransport();
