/*
 * Sends requests to the older server, sealing the body of a POST to a trusted host with a key made
 * for that request, and opens the answer with the same key. send runs the path: onRequest adds
 * token and seal, transmit does the network exchange, and onResponse or onError judges the result.
 * Both may turn to httpFallback, which repeats the request over plain HTTP and, on success, moves
 * m_baseUrl for later requests. The request carries its AES key, login mark and repeat mark along
 * this path, so each step can decide without looking at the sealed body.
 */
#include "server/sealed_request_client.h"

#include "core/debug_console.h"
#include "core/dotenv.h"
#include "core/error_handlers.h"
#include "core/folders.h"

#include "core/json_fields.h"
#include "core/kv_store.h"
#include "core/lazy_library.h"
#include "server/api_client.h"
#include "server/json_body.h"
#include "server/reply_wait.h"
#include "server/server_config.h"
#include "server/server_text.h"

#include <openssl/evp.h>

#include <QCoreApplication>
#include <QCryptographicHash>
#include <QDir>
#include <QFile>
#include <QNetworkAccessManager>
#include <QNetworkReply>
#include <QNetworkRequest>
#include <QPointer>
#include <QRandomGenerator>
#include <QUrl>

#include <memory>

// Opened on the first call (core/lazy_library.h).
#define LIBCRYPTO_CALL(fn) LAZY_CALL(libcryptoLibrary(), fn)

namespace {

// Where no address is configured: the local server of a development install.
const char *const kDefaultLegacyBase = "http://127.0.0.1:8080";

// A sealed text is laid out as nonce, cipher text, tag. Five plain bytes therefore become 12 + 5 +
// 16 = 33 bytes.
constexpr int kKeySize = 32;
constexpr int kNonceSize = 12;
constexpr int kTagSize = 16;

// The deleters call libcrypto through the same lazily opened library that made the objects. As
// unique_ptr deleters they also run when a function leaves by an exception, and they are skipped
// for null.
struct PKeyFree {
    void operator()(EVP_PKEY *p) const { LIBCRYPTO_CALL(EVP_PKEY_free)(p); }
};
struct PKeyCtxFree {
    void operator()(EVP_PKEY_CTX *p) const { LIBCRYPTO_CALL(EVP_PKEY_CTX_free)(p); }
};
struct CipherCtxFree {
    void operator()(EVP_CIPHER_CTX *p) const { LIBCRYPTO_CALL(EVP_CIPHER_CTX_free)(p); }
};
using PKey = std::unique_ptr<EVP_PKEY, PKeyFree>;
using PKeyCtx = std::unique_ptr<EVP_PKEY_CTX, PKeyCtxFree>;
using CipherCtx = std::unique_ptr<EVP_CIPHER_CTX, CipherCtxFree>;

const unsigned char *bytesOf(const QByteArray &b)
{
    return reinterpret_cast<const unsigned char *>(b.constData());
}

// Throws instead of returning null, so callers may use the key without a check of their own.
PKey privateKeyOf(const QByteArray &privateKey)
{
    if (privateKey.size() != kKeySize)
        throw SealingError("X25519 private key must be 32 bytes");
    PKey key(LIBCRYPTO_CALL(EVP_PKEY_new_raw_private_key)(EVP_PKEY_X25519, nullptr, bytesOf(privateKey), kKeySize));
    if (!key)
        throw SealingError("X25519 private key rejected");
    return key;
}

// A blank value counts as not set, and a failed read is logged and treated the same way. Callers
// then fall back to their default through value_or.
std::optional<QString> envValue(const QString &key)
{
    try {
        const QString v = DotEnv::get(key).trimmed();
        if (!v.isEmpty())
            return v;
    } catch (...) {
        debugConsole(QStringLiteral("[ApiClient] .env value ") + key + QStringLiteral(" unreadable: ")
                     + exceptionText(std::current_exception()));
    }
    return std::nullopt;
}

bool isWholeAddress(const QString &address)
{
    const QUrl url(address.trimmed(), QUrl::StrictMode);
    return url.isValid() && !url.scheme().isEmpty() && !url.host().isEmpty();
}

QString sealedSchemeOf(const QString &address)
{
    return QUrl(address).scheme().toLower();
}

// An empty result means that no private folder is known; legacyToken then finds no file to read.
QString tokenFilePath()
{
    QString folder = qEnvironmentVariable("LOCALAPPDATA").trimmed();
    if (folder.isEmpty())
        folder = qEnvironmentVariable("APPDATA").trimmed();
    if (!folder.isEmpty())
        return QDir(folder).filePath(QStringLiteral("com.quellark.dravix/auth/token"));
    // Never the shared temporary folder: anyone could plant a token there.
    const QString own = dataFolderPath();
    return own.isEmpty() ? QString() : own + QStringLiteral("/auth/token");
}

void diagAndConsole(const QString &line)
{
    debugConsole(line);
    serverDiag(line);
}

// Takes the address and method from the request. Status, body, format mark and redirect mark stay
// at their defaults, and callers set those that apply.
TransportError transportError(const LegacyRequest &request, TransportErrorKind kind, QString inner, QString message)
{
    TransportError e;
    e.kind = kind;
    e.requestUrl = request.url();
    e.method = request.method;
    e.innerType = std::move(inner);
    e.message = std::move(message);
    return e;
}

// A substring test, so that parameters do not matter: "application/json; charset=utf-8" counts,
// "application/problem+json" does not.
bool isJsonType(const QByteArray &contentType)
{
    return contentType.toLower().contains("application/json");
}

} // namespace

QByteArray systemRandomBytes(int count)
{
    QByteArray out(count, Qt::Uninitialized);
    // The generator fills whole 32-bit words, count / 4 of them. A 32-byte key takes 8 words and a
    // 12-byte nonce takes 3.
    QRandomGenerator::system()->generate(reinterpret_cast<quint32 *>(out.data()),
                                         reinterpret_cast<quint32 *>(out.data()) + count / 4);
    // Fills the bytes after the last whole word. For a count of 14 these are bytes 12 and 13; for
    // a multiple of four the loop does not run.
    for (int i = count - count % 4; i < count; ++i)
        out[i] = char(QRandomGenerator::system()->bounded(256));
    return out;
}

// The length is passed in as the room available and comes back as the bytes written, so it is
// compared again after the call.
QByteArray x25519PublicKey(const QByteArray &privateKey)
{
    PKey key = privateKeyOf(privateKey);
    QByteArray out(kKeySize, '\0');
    size_t len = kKeySize;
    if (LIBCRYPTO_CALL(EVP_PKEY_get_raw_public_key)(key.get(), reinterpret_cast<unsigned char *>(out.data()), &len) != 1
        || len != size_t(kKeySize))
        throw SealingError("X25519 public key not available");
    return out;
}

// Each side gets the same 32 bytes from its own private key and the other's public key. onRequest
// uses them as the AES-256 key, which is why any other length is an error.
QByteArray x25519SharedSecret(const QByteArray &privateKey, const QByteArray &peerPublicKey)
{
    if (peerPublicKey.size() != kKeySize)
        throw SealingError("X25519 public key must be 32 bytes");
    PKey key = privateKeyOf(privateKey);
    PKey peer(LIBCRYPTO_CALL(EVP_PKEY_new_raw_public_key)(EVP_PKEY_X25519, nullptr, bytesOf(peerPublicKey), kKeySize));
    if (!peer)
        throw SealingError("X25519 public key rejected");
    PKeyCtx ctx(LIBCRYPTO_CALL(EVP_PKEY_CTX_new)(key.get(), nullptr));
    size_t len = kKeySize;
    QByteArray out(kKeySize, '\0');
    // OpenSSL refuses a peer point whose shared secret would be all zeros.
    if (!ctx || LIBCRYPTO_CALL(EVP_PKEY_derive_init)(ctx.get()) != 1 || LIBCRYPTO_CALL(EVP_PKEY_derive_set_peer)(ctx.get(), peer.get()) != 1
        || LIBCRYPTO_CALL(EVP_PKEY_derive)(ctx.get(), reinterpret_cast<unsigned char *>(out.data()), &len) != 1
        || len != size_t(kKeySize))
        throw SealingError("X25519 key agreement failed");
    return out;
}

// Returns nonce, cipher text and tag in one array, the form that aesGcmOpen splits again. A nonce
// must not be used twice with the same key, since GCM then loses its protection; the caller
// supplies a new one for each body.
QByteArray aesGcmSeal(const QByteArray &plain, const QByteArray &aesKey, const QByteArray &nonce)
{
    if (aesKey.size() != kKeySize || nonce.size() != kNonceSize)
        throw SealingError("AES-256-GCM needs a 32-byte key and a 12-byte nonce");
    CipherCtx ctx(LIBCRYPTO_CALL(EVP_CIPHER_CTX_new)());
    // GCM adds no padding, so the cipher text is as long as the plain text and only the tag needs
    // extra room.
    QByteArray cipher(int(plain.size()) + kTagSize, '\0');
    int len = 0;
    int total = 0;
    auto *out = reinterpret_cast<unsigned char *>(cipher.data());
    // The order matters: the cipher is chosen first, then the nonce length is set, and key and
    // nonce follow in a second init that relies on that length.
    if (!ctx || LIBCRYPTO_CALL(EVP_EncryptInit_ex)(ctx.get(), LIBCRYPTO_CALL(EVP_aes_256_gcm)(), nullptr, nullptr, nullptr) != 1
        || LIBCRYPTO_CALL(EVP_CIPHER_CTX_ctrl)(ctx.get(), EVP_CTRL_GCM_SET_IVLEN, kNonceSize, nullptr) != 1
        || LIBCRYPTO_CALL(EVP_EncryptInit_ex)(ctx.get(), nullptr, nullptr, bytesOf(aesKey), bytesOf(nonce)) != 1
        || LIBCRYPTO_CALL(EVP_EncryptUpdate)(ctx.get(), out, &len, bytesOf(plain), int(plain.size())) != 1)
        throw SealingError("AES-256-GCM encryption failed");
    total = len;
    if (LIBCRYPTO_CALL(EVP_EncryptFinal_ex)(ctx.get(), out + total, &len) != 1)
        throw SealingError("AES-256-GCM encryption failed");
    total += len;
    // The tag exists only after the final step, and it is written directly behind the cipher text.
    if (LIBCRYPTO_CALL(EVP_CIPHER_CTX_ctrl)(ctx.get(), EVP_CTRL_GCM_GET_TAG, kTagSize, out + total) != 1)
        throw SealingError("AES-256-GCM tag not available");
    cipher.truncate(total + kTagSize);
    return nonce + cipher;
}

// Gives none for a wrong key size, a text that is too short, a failed library call or a tag that
// does not match, so callers cannot tell these cases apart. No decrypted byte is handed out before
// the tag has been checked.
std::optional<QByteArray> aesGcmOpen(const QByteArray &all, const QByteArray &aesKey)
{
    // The shortest valid input is 12 + 16 = 28 bytes, which is a sealed empty text.
    if (aesKey.size() != kKeySize || all.size() < kNonceSize + kTagSize)
        return std::nullopt;
    const QByteArray nonce = all.left(kNonceSize);
    const QByteArray tag = all.right(kTagSize);
    const QByteArray cipher = all.mid(kNonceSize, all.size() - kNonceSize - kTagSize);
    CipherCtx ctx(LIBCRYPTO_CALL(EVP_CIPHER_CTX_new)());
    QByteArray plain(cipher.size() + 16, '\0');
    int len = 0;
    int total = 0;
    auto *out = reinterpret_cast<unsigned char *>(plain.data());
    if (!ctx || LIBCRYPTO_CALL(EVP_DecryptInit_ex)(ctx.get(), LIBCRYPTO_CALL(EVP_aes_256_gcm)(), nullptr, nullptr, nullptr) != 1
        || LIBCRYPTO_CALL(EVP_CIPHER_CTX_ctrl)(ctx.get(), EVP_CTRL_GCM_SET_IVLEN, kNonceSize, nullptr) != 1
        || LIBCRYPTO_CALL(EVP_DecryptInit_ex)(ctx.get(), nullptr, nullptr, bytesOf(aesKey), bytesOf(nonce)) != 1
        || LIBCRYPTO_CALL(EVP_DecryptUpdate)(ctx.get(), out, &len, bytesOf(cipher), int(cipher.size())) != 1)
        return std::nullopt;
    total = len;
    // The control call takes a non-const pointer, so it gets a copy of the tag.
    QByteArray tagCopy = tag;
    // The tag must be set before the final step, because that step compares it and fails on any
    // change to the nonce, cipher text or tag.
    if (LIBCRYPTO_CALL(EVP_CIPHER_CTX_ctrl)(ctx.get(), EVP_CTRL_GCM_SET_TAG, kTagSize, tagCopy.data()) != 1
        || LIBCRYPTO_CALL(EVP_DecryptFinal_ex)(ctx.get(), out + total, &len) != 1)
        return std::nullopt;
    total += len;
    plain.truncate(total);
    return plain;
}

// The whole JSON text is sealed and wrapped as base64 in a single field. The 7 bytes of {"a":1}
// become 7 + 28 = 35 sealed bytes and 48 base64 characters.
Json sealBody(const Json &body, const QByteArray &aesKey, const QByteArray &nonce)
{
    const std::string plain = body.dump();
    const QByteArray sealed = aesGcmSeal(QByteArray(plain.data(), qsizetype(plain.size())), aesKey, nonce).toBase64();
    return Json{{"enc", sealed.toStdString()}};
}

// Undoes sealBody step by step and gives none at the first step that fails: outer JSON, the "enc"
// field, base64, the tag, and the inner JSON. A plain, unsealed answer therefore fails at the
// missing field.
std::optional<Json> openSealedBody(const QByteArray &body, const QByteArray &aesKey)
{
    const std::optional<Json> outer = parseJsonBody(body);
    if (!outer || aesKey.size() != kKeySize)
        return std::nullopt;
    const QString enc = stringAt(*outer, "enc");
    if (enc.isEmpty())
        return std::nullopt;
    // A stray character ends the decoding instead of being skipped, so damaged text does not reach
    // the cipher.
    const auto decoded = QByteArray::fromBase64Encoding(enc.toLatin1(), QByteArray::AbortOnBase64DecodingErrors);
    if (!decoded)
        return std::nullopt;
    const std::optional<QByteArray> plain = aesGcmOpen(*decoded, aesKey);
    if (!plain)
        return std::nullopt;
    return parseJsonBody(*plain);
}

// Only these three exact paths move, not paths below them. mid(5) drops "/api/", so "/api/print"
// becomes "/appapi/print".
QString mapLegacyPath(const QString &path, bool v2Mode)
{
    if (!v2Mode)
        return path;
    if (path == QLatin1String("/api/admin") || path == QLatin1String("/api/promo") || path == QLatin1String("/api/print"))
        return QStringLiteral("/appapi/") + path.mid(5);
    return path;
}

// Lets two log lines be compared without writing the token itself: equal lengths and equal first 8
// hex digits of the hash point to the same token.
QString tokenPreview(const std::optional<QString> &token)
{
    if (!token || token->isEmpty())
        return QStringLiteral("<empty>");
    const QByteArray hash = QCryptographicHash::hash(token->toUtf8(), QCryptographicHash::Sha256).toHex();
    return QStringLiteral("len=%1 sha256=%2").arg(token->size()).arg(QString::fromLatin1(hash.left(8)));
}

// Looks at the first 128 bytes at most and asks for NULs in at least half of them. In a body of
// 100 bytes 50 NULs are enough and 49 are not; an empty body is not binary.
bool looksBinaryBody(const QByteArray &body)
{
    const int counted = int(qMin<qsizetype>(body.size(), 128));
    if (counted == 0)
        return false;
    int nuls = 0;
    for (int i = 0; i < counted; ++i)
        if (body.at(i) == '\0')
            ++nuls;
    return nuls > 0 && nuls * 2 >= counted;
}

// Works on the lower-cased texts of the error. The first two phrases are enough by themselves; a
// handshake word needs a certificate word beside it, so that a handshake broken for another reason
// does not count.
bool looksLikeTlsVerifyFailure(const TransportError &error)
{
    const QString all = (error.message + QLatin1Char(' ') + error.innerType + QLatin1Char(' ')
                         + QString::fromUtf8(error.what()))
                            .toLower();
    if (all.contains(QLatin1String("certificate_verify_failed"))
        || all.contains(QLatin1String("unable to get local issuer certificate")))
        return true;
    return (all.contains(QLatin1String("handshakeexception")) || all.contains(QLatin1String("handshake error")))
        && (all.contains(QLatin1String("certificate")) || all.contains(QLatin1String("cert_")));
}

// Applies only to errors marked as format errors. A NUL at the start or four in a row is proof
// enough; a single NUL elsewhere counts only together with the parser's "unexpected character"
// message, which transmit uses for malformed JSON.
bool looksCorruptBody(const TransportError &error)
{
    if (!error.formatError)
        return false;
    const QByteArray &source = error.rawBody;
    if (source.startsWith('\0') || source.contains(QByteArray(4, '\0')))
        return true;
    return error.message.toLower().contains(QLatin1String("unexpected character")) && source.contains('\0');
}

// The first match gives the reason written to the log, so a certificate text is reported before
// the more general error kind.
QString tlsFailureKind(const TransportError &error)
{
    if (looksLikeTlsVerifyFailure(error))
        return QStringLiteral("tls_cert_verify_failed");
    if (error.kind == TransportErrorKind::badCertificate)
        return QStringLiteral("bad_certificate");
    if (looksCorruptBody(error))
        return QStringLiteral("corrupted_response_body");
    return QStringLiteral("unknown");
}

// The mode is read first because it decides which pair of address keys is used. Missing values
// become defaults or empty texts, so building the configuration does not fail on them.
LegacyClientConfig LegacyClientConfig::fromEnv()
{
    LegacyClientConfig c;
    c.v2Mode = envValue(QStringLiteral("V2")).value_or(QString()).toLower() == QLatin1String("true");
    c.baseUrl = envValue(c.v2Mode ? QStringLiteral("V2API_URL") : QStringLiteral("API_URL"))
                    .value_or(QString::fromLatin1(kDefaultLegacyBase));
    c.fallbackUrl = envValue(c.v2Mode ? QStringLiteral("V2API_URL_HTTP_FALLBACK") : QStringLiteral("API_URL_HTTP_FALLBACK"))
                        .value_or(QString());
    c.serverPublicKey = envValue(QStringLiteral("LEGACY_SERVER_PUBLIC_KEY")).value_or(QString());
    // Splitting an empty value still gives one empty entry, which is skipped, as is a blank one
    // between commas. " A.example, ,b.example" leaves a.example and b.example.
    for (const QString &host : envValue(QStringLiteral("LEGACY_TRUSTED_HOSTS")).value_or(QString()).split(QLatin1Char(',')))
        if (!host.trimmed().isEmpty())
            c.trustedHosts << host.trimmed().toLower();
    c.trustedDomainSuffix = envValue(QStringLiteral("LEGACY_TRUSTED_DOMAIN_SUFFIX")).value_or(QString()).toLower();
    c.httpFallback = httpFallbackConfigured();
    return c;
}

// Header names are compared without case and the first match wins. An absent header and an empty
// one both give an empty value.
QByteArray LegacyRequest::header(const QByteArray &name) const
{
    for (const auto &h : headers)
        if (h.first.compare(name, Qt::CaseInsensitive) == 0)
            return h.second;
    return {};
}

// Replaces an existing value under any spelling of the name, so that a token set by the caller is
// not sent next to the one onRequest sets.
void LegacyRequest::setHeader(const QByteArray &name, const QByteArray &value)
{
    for (auto &h : headers)
        if (h.first.compare(name, Qt::CaseInsensitive) == 0) {
            h.second = value;
            return;
        }
    headers.append({name, value});
}

// The seven characters of "Bearer " are matched with their case; other schemes give none.
std::optional<QString> LegacyRequest::bearerToken() const
{
    const QByteArray auth = header("Authorization");
    if (!auth.startsWith("Bearer "))
        return std::nullopt;
    return QString::fromUtf8(auth.mid(7));
}

// The address is copied from m_config because the parameter has already been moved from. m_baseUrl
// is kept apart from the configured address since httpFallback changes it at run time.
LegacyApiClient::LegacyApiClient(LegacyClientConfig config, RandomBytes random, QObject *parent)
    : QObject(parent), m_config(std::move(config)), m_random(std::move(random)), m_baseUrl(m_config.baseUrl),
      m_nam(std::make_unique<QNetworkAccessManager>())
{
    if (m_baseUrl.isEmpty())
        m_baseUrl = QString::fromLatin1(kDefaultLegacyBase);
}

// Destroying the access manager deletes the replies still waiting, which transmit then sees as
// gone.
LegacyApiClient::~LegacyApiClient() = default;

// The client belongs to the application object and is deleted with it. The guarded pointer turns
// null at that moment, so a later call makes a new client instead of using a dangling one.
LegacyApiClient &LegacyApiClient::instance()
{
    static QPointer<LegacyApiClient> client;
    if (!client)
        client = new LegacyApiClient(LegacyClientConfig::fromEnv(), systemRandomBytes, QCoreApplication::instance());
    return *client;
}

// Looks in memory, then in the key-value store, then in the token file. A token that is found is
// kept in m_token and returned from there; an empty result is not kept, so the next call searches
// again.
std::optional<QString> LegacyApiClient::legacyToken()
{
    if (m_token)
        return m_token;
    std::optional<QString> found;
    try {
        if (KVStore::isInitialized())
            found = KVStore::instance().getString(QStringLiteral("jwt_token"));
    } catch (...) {
        // The token file below stands in.
        debugConsole(QStringLiteral("[ApiClient] stored token unreadable: ") + exceptionText(std::current_exception()));
    }
    // An empty stored token counts as absent, so the file is tried for it too.
    if (!found || found->isEmpty()) {
        found.reset();
        QFile file(tokenFilePath());
        if (file.exists() && file.open(QIODevice::ReadOnly))
            found = QString::fromUtf8(file.readAll()).trimmed();
    }
    if (found && !found->isEmpty())
        m_token = found;
    return m_token;
}

// Decides whether a POST is sealed. The host is lower-cased because the configured list is stored
// that way, and an address without scheme or host is refused before any comparison.
bool LegacyApiClient::isTrustedHost(const QString &address) const
{
    if (!isWholeAddress(address))
        return false;
    const QString host = QUrl(address).host().toLower();
    if (m_config.trustedHosts.contains(host))
        return true;
    return !m_config.trustedDomainSuffix.isEmpty() && host.endsWith(m_config.trustedDomainSuffix);
}

// Marks the requests that go out without the stored token and whose refusal is not handled as an
// expired session. An action other than passwordLogin on the same path is an ordinary request and
// does take the token.
bool LegacyApiClient::isLoginRequest(const LegacyRequest &request) const
{
    if (request.method.toUpper() != QLatin1String("POST") || request.path != QLatin1String("/api/login"))
        return false;
    // A body that is no object cannot name its action and is taken for a password login.
    if (!request.body || !request.body->is_object()) {
        const QString type = request.body ? QString::fromLatin1(request.body->type_name()) : QStringLiteral("null");
        serverDiag(QStringLiteral("0xC102: [ApiClient] /api/login unrecognized body type=") + type
                + QStringLiteral(", fallback=passwordLogin"));
        return true;
    }
    const QString action = stringAt(*request.body, "action");
    serverDiag(QStringLiteral("0xC101: [ApiClient] /api/login action=") + action + QStringLiteral(" method=")
            + request.method.toUpper());
    return action.isEmpty() || action == QLatin1String("passwordLogin");
}

// Decoded at the first sealed request and kept. A wrong key is not remembered: each later attempt
// decodes it again and throws again, so no request goes out with it.
QByteArray LegacyApiClient::serverKey()
{
    if (!m_serverKey) {
        const auto decoded = QByteArray::fromBase64Encoding(m_config.serverPublicKey.trimmed().toLatin1(),
                                                            QByteArray::AbortOnBase64DecodingErrors);
        if (!decoded || decoded.decoded.size() != kKeySize)
            throw SealingError("server public key is not 32 bytes of base64");
        m_serverKey = *decoded;
    }
    return *m_serverKey;
}

// Prepares the request in place, in a fixed order: the path is mapped first because the login
// check compares paths, and that check comes before sealing because it reads "action" from the
// body, which sealing replaces.
void LegacyApiClient::onRequest(LegacyRequest &request)
{
    request.path = mapLegacyPath(request.path, m_config.v2Mode);
    request.loginRequest = isLoginRequest(request);
    if (!request.loginRequest) {
        const std::optional<QString> token = legacyToken();
        if (token && !token->isEmpty())
            request.setHeader("Authorization", "Bearer " + token->toUtf8());
        else
            serverDiag(QStringLiteral("0xC103: [ApiClient] no token available for authenticated request url=")
                    + request.url());
    }
    if (request.method.toUpper() == QLatin1String("POST") && isTrustedHost(request.baseUrl)) {
        // A request that cannot be sealed must not go out in the clear: it is not sent at all.
        try {
            // A new key pair for every request gives every request its own AES key. Only the
            // public half is sent, and the server derives the same key from it.
            const QByteArray ephemeral = m_random(kKeySize);
            const QByteArray publicKey = x25519PublicKey(ephemeral);
            const QByteArray aesKey = x25519SharedSecret(ephemeral, serverKey());
            // Set even when there is no body, so a POST without one also announces its key and
            // accepts only a sealed answer.
            request.encAesKey = aesKey;
            request.setHeader("X-Enc-Key", publicKey.toBase64());
            if (request.body)
                request.body = sealBody(*request.body, aesKey, m_random(kNonceSize));
        } catch (const std::exception &e) {
            // The error is logged and thrown on to the caller of send, which has not reached
            // transmit yet.
            const QString why = QString::fromUtf8(e.what());
            serverDiag(QStringLiteral("0xC501: [ApiClient] 请求加密失败: ") + why);
            throw SealingError(("request not sent, sealing failed: " + why).toStdString());
        }
    }
}

// Runs one request from preparation to checked answer. It throws TransportError for a failed
// exchange and SealingError when the request could not be sealed.
QCoro::Task<LegacyResponse> LegacyApiClient::send(LegacyRequest request)
{
    // Read at the start of each request, so requests made after a switch to HTTP use the new
    // address at once.
    request.baseUrl = m_baseUrl;
    if (request.method.isEmpty())
        request.method = QStringLiteral("GET");
    onRequest(request);
    // The client may be deleted while the exchange waits; this pointer shows it before any member
    // is used again.
    QPointer<LegacyApiClient> self(this);
    std::optional<TransportError> failure;
    LegacyResponse response;
    try {
        QCoro::Task<LegacyResponse> sent = transmit(request, m_config.connectTimeout);
        response = co_await sent;
    } catch (const TransportError &e) {
        // The error is stored and handled after the block because co_await is not allowed inside a
        // catch handler.
        failure = e;
    }
    if (!self)
        throw std::runtime_error("the older client is gone");
    if (failure) {
        // An answer from here is returned without going through onResponse: it comes from
        // httpFallback, which has already opened its seal.
        QCoro::Task<std::optional<LegacyResponse>> handled = onError(request, *failure);
        std::optional<LegacyResponse> resolved = co_await handled;
        if (!resolved)
            throw *failure;
        co_return std::move(*resolved);
    }
    QCoro::Task<LegacyResponse> checked = onResponse(request, std::move(response));
    LegacyResponse out = co_await checked;
    co_return out;
}

// Judges an answer with a success status. It returns the answer, possibly from the HTTP repeat or
// with its seal opened, or throws when the content cannot be used.
QCoro::Task<LegacyResponse> LegacyApiClient::onResponse(LegacyRequest request, LegacyResponse response)
{
    // Tested before the seal, because a body full of NULs would only be reported as a failed
    // decryption and the repeat would not be tried.
    if (sealedSchemeOf(request.baseUrl) == QLatin1String("https") && looksBinaryBody(response.raw)) {
        serverDiag(QStringLiteral("0xC301: [ApiClient] onResponse: NUL-byte body detected, attempting HTTP fallback uri=")
                + request.url());
        diagAndConsole(QStringLiteral("0xC301: [ApiClient] NUL-byte body detected uri=") + request.url());
        // An error made up for the repeat: the format mark and the raw bytes are what
        // looksCorruptBody examines when the reason for the log is chosen.
        TransportError corrupt = transportError(request, TransportErrorKind::unknown, QStringLiteral("FormatException"),
                                                QStringLiteral("corrupted_response_body_") + QChar(0));
        corrupt.formatError = true;
        corrupt.rawBody = response.raw;
        QCoro::Task<std::optional<LegacyResponse>> fallback = httpFallback(request, corrupt);
        std::optional<LegacyResponse> replaced = co_await fallback;
        if (!replaced) {
            serverDiag(QStringLiteral("0xC30F: [ApiClient] onResponse: HTTP fallback also failed, rejecting with NUL-body error"));
            diagAndConsole(QStringLiteral("0xC30F: [ApiClient] HTTP fallback ALSO FAILED - both HTTPS and HTTP unreachable"));
            TransportError rejected = transportError(request, TransportErrorKind::unknown, QStringLiteral("FormatException"),
                                                     QStringLiteral("corrupted_response_body_nul_bytes"));
            rejected.formatError = true;
            rejected.flags.httpFallbackRetried = true;
            throw rejected;
        }
        // The replacement is already opened if the request was sealed, so it must skip the branch
        // below, which would try to open it a second time.
        response = std::move(*replaced);
    } else if (request.encAesKey) {
        // A sealed request takes a sealed answer only, whatever type the answer claims.
        std::optional<Json> opened = openSealedBody(response.raw, *request.encAesKey);
        if (!opened) {
            serverDiag(QStringLiteral("0xC502: [ApiClient] 响应解密失败（被篡改/伪造）uri=") + request.url());
            diagAndConsole(QStringLiteral("0xC502: [ApiClient] 响应解密失败，已拒绝使用该响应数据"));
            TransportError invalid = transportError(request, TransportErrorKind::badResponse, QStringLiteral("EncError"),
                                                    QStringLiteral("enc_response_invalid"));
            // The status is that of the received answer, so it lies between 200 and 299 although
            // the error kind is badResponse.
            invalid.statusCode = response.status;
            throw invalid;
        }
        response.json = std::move(opened);
    }
    if (!request.loginRequest && response.json && response.json->is_object()) {
        const Json &b = *response.json;
        const QString reason = stringAt(b, "reason");
        // The field must be a real boolean; an absent field, null or 0 does not count as false.
        const bool successFalse = b.contains("success") && b["success"].is_boolean() && !b["success"].get<bool>();
        // The server can refuse a session inside a successful HTTP answer, so the text decides.
        // The message field counts only with success set to false, while the error field counts
        // alone. The answer is still returned to the caller.
        if (reason == QLatin1String("expired") || reason == QLatin1String("not_existed_or_disabled")
            || stringAt(b, "error") == QStringLiteral("未授权") || (successFalse && stringAt(b, "message") == QStringLiteral("未授权"))) {
            serverDiag(QStringLiteral("0xC104: [ApiClient] request auth header=") + tokenPreview(request.bearerToken()));
            checkAndTriggerUnauthorized(request);
        }
    }
    co_return response;
}

// Gives an answer only when the HTTP repeat produced one; in all other cases it throws the error
// it was given, with the body replaced by the opened one for a sealed request.
QCoro::Task<std::optional<LegacyResponse>> LegacyApiClient::onError(LegacyRequest request, TransportError error)
{
    if (request.encAesKey) {
        // The server's message of a sealed request's error answer counts only once it opens with
        // the request's key: an unsealed body could come from anyone on the way, and the
        // cashier then reads the failure's own text.
        std::optional<Json> opened;
        if (error.body && error.body->is_object() && !error.rawBody.isEmpty())
            opened = openSealedBody(error.rawBody, *request.encAesKey);
        error.body = std::move(opened);
    }
    // Only failures that point to a broken HTTPS link lead to a repeat. Time-outs, cancels and
    // ordinary error statuses do not, unless their content looks corrupt.
    if (sealedSchemeOf(request.baseUrl) == QLatin1String("https")
        && (looksLikeTlsVerifyFailure(error) || error.kind == TransportErrorKind::badCertificate || looksCorruptBody(error))) {
        QCoro::Task<std::optional<LegacyResponse>> fallback = httpFallback(request, error);
        std::optional<LegacyResponse> answer = co_await fallback;
        if (answer)
            co_return answer;
    }
    // Reached after the repeat, so a 401 is reported only when no other answer replaced it.
    if (error.statusCode == 401 && !request.loginRequest)
        checkAndTriggerUnauthorized(request);
    throw error;
}

// Logs the token known now beside the one the request carried. Differing previews show that the
// request went out with an older token.
void LegacyApiClient::checkAndTriggerUnauthorized(const LegacyRequest &request)
{
    serverDiag(QStringLiteral("0xC105: [_checkAndTriggerUnauthorized] currentToken=") + tokenPreview(legacyToken())
            + QStringLiteral(" requestToken=") + tokenPreview(request.bearerToken()) + QStringLiteral(" url=")
            + request.url());
}

// One network exchange without any repeat. The request is taken by value so that the coroutine
// keeps its own copy across the wait. Statuses from 200 to 299 give a response; everything else
// throws TransportError.
QCoro::Task<LegacyResponse> LegacyApiClient::transmit(LegacyRequest request, std::chrono::milliseconds connectTimeout)
{
    QNetworkRequest networkRequest{QUrl(request.url(), QUrl::StrictMode)};
    for (const auto &h : request.headers)
        networkRequest.setRawHeader(h.first, h.second);
    // The token and "X-Enc-Key" would travel with a redirect Qt follows: within the origin
    // only, and over the plain-HTTP repeat not at all (its 3xx counts as a failure).
    networkRequest.setAttribute(QNetworkRequest::RedirectPolicyAttribute,
                                request.httpFallbackRetried ? QNetworkRequest::ManualRedirectPolicy
                                                            : QNetworkRequest::SameOriginRedirectPolicy);
    QByteArray body;
    if (request.body) {
        const std::string text = request.body->dump();
        body = QByteArray(text.data(), qsizetype(text.size()));
        // A content type set by the caller is kept.
        if (request.header("Content-Type").isEmpty())
            networkRequest.setRawHeader("Content-Type", "application/json; charset=utf-8");
    }
    const QByteArray verb = request.method.toUpper().toLatin1();
    // sendCustomRequest takes any verb, so one call serves all methods. The body-less form avoids
    // sending an empty body.
    QNetworkReply *reply = request.body ? m_nam->sendCustomRequest(networkRequest, verb, body)
                                        : m_nam->sendCustomRequest(networkRequest, verb);
    // The reply is a child of the client's access manager: when the client goes while this
    // request waits, the reply goes with it, and neither a timer nor the clean-up may touch it.
    const HeldReply held(reply);
    const ReplyWaitTimes times{connectTimeout, m_config.receiveTimeout};
    const ReplyWaitEnd end = co_await waitForReply(reply, times, request.cancel);
    // Must be the first check: the reply has been deleted, and everything further down reads from
    // it.
    if (end.gone)
        throw transportError(request, TransportErrorKind::cancel, QStringLiteral("Cancelled"),
                             QStringLiteral("the client was closed"));

    // More than one flag may be set, and the order decides which is reported. The user's cancel
    // comes before the time-outs.
    if (end.cancelled)
        throw transportError(request, TransportErrorKind::cancel, QStringLiteral("Cancelled"),
                             QStringLiteral("the request was cancelled"));
    if (end.connectTimedOut)
        throw transportError(request, TransportErrorKind::connectionTimeout, QStringLiteral("ConnectTimeout"),
                             QStringLiteral("no connection within the connect time-out"));
    if (end.receiveTimedOut)
        throw transportError(request, TransportErrorKind::receiveTimeout, QStringLiteral("ReceiveTimeout"),
                             QStringLiteral("no answer within the receive time-out"));
    // Checked before the body is read, so the part that did arrive is dropped.
    if (end.tooLarge) {
        TransportError e = transportError(request, TransportErrorKind::badResponse, QString::fromLatin1(kAnswerTooLargeType),
                                          QStringLiteral("answer larger than %1 bytes").arg(times.maxBytes));
        throw e;
    }
    const QVariant statusAttribute = reply->attribute(QNetworkRequest::HttpStatusCodeAttribute);
    const QByteArray bytes = reply->readAll();
    // Qt reports this when the same-origin policy stops a redirect. It has its own branch before
    // the status checks so that the error carries the redirect mark instead of a plain status.
    if (reply->error() == QNetworkReply::InsecureRedirectError) {
        serverDiag(QStringLiteral("0xC206: [ApiClient] cross-origin redirect refused uri=") + request.url());
        TransportError e = transportError(request, TransportErrorKind::badResponse, QStringLiteral("RedirectRefused"),
                                          QStringLiteral("redirect to another origin refused"));
        if (statusAttribute.isValid())
            e.statusCode = statusAttribute.toInt();
        e.crossOriginRedirect = true;
        throw e;
    }
    // No status means that no HTTP answer arrived. TLS trouble becomes badCertificate, the kind
    // that lets onError try plain HTTP; a refused or lost connection does not.
    if (!statusAttribute.isValid()) {
        const bool tls = end.sslFailed || reply->error() == QNetworkReply::SslHandshakeFailedError;
        throw transportError(request, tls ? TransportErrorKind::badCertificate : TransportErrorKind::connectionError,
                             tls ? QStringLiteral("HandshakeException") : QStringLiteral("SocketException"),
                             (end.sslErrors + reply->errorString()).trimmed());
    }
    LegacyResponse response;
    response.status = statusAttribute.toInt();
    response.contentType = reply->header(QNetworkRequest::ContentTypeHeader).toByteArray();
    response.raw = bytes;
    // An answer that claims to be JSON must parse, whatever its status: a 500 with broken JSON is
    // thrown as a format error that carries status 500. An empty body is allowed and leaves json
    // unset.
    if (isJsonType(response.contentType) && !bytes.trimmed().isEmpty()) {
        response.json = parseJsonBody(bytes);
        if (!response.json) {
            TransportError e = transportError(request, TransportErrorKind::unknown, QStringLiteral("FormatException"),
                                              QStringLiteral("FormatException: Unexpected character"));
            e.formatError = true;
            e.rawBody = bytes;
            e.statusCode = response.status;
            throw e;
        }
    } else if (!bytes.trimmed().isEmpty()) {
        // Without the claim the parse is only an attempt, and a failure leaves json unset.
        response.json = parseJsonBody(bytes);
    }
    // Redirects that were not followed end here too, such as a 302 in answer to the HTTP repeat.
    if (response.status < 200 || response.status > 299) {
        TransportError e = transportError(request, TransportErrorKind::badResponse, QStringLiteral("HttpStatus"),
                                          QStringLiteral("status %1").arg(response.status));
        e.statusCode = response.status;
        e.rawBody = bytes;
        // The parsed body goes along for the server's message; onError replaces it when the
        // request was sealed.
        e.body = response.json;
        throw e;
    }
    co_return response;
}

// Repeats a failed HTTPS request once over the fallback address. None means that the repeat was
// not possible or did not help, and the caller then goes on with the first failure. Errors of the
// repeat are logged and not thrown.
QCoro::Task<std::optional<LegacyResponse>> LegacyApiClient::httpFallback(LegacyRequest request, TransportError error)
{
    // Repeating over plain HTTP sends the token in the clear: only where the deployment allows it.
    if (!m_config.httpFallback || request.httpFallbackRetried || sealedSchemeOf(request.baseUrl) != QLatin1String("https"))
        co_return std::nullopt;
    // A usable configured address comes first, and the plain-HTTP form of the current one stands
    // in for it.
    QString fallbackBase;
    if (isWholeAddress(m_config.fallbackUrl))
        fallbackBase = m_config.fallbackUrl.trimmed();
    else if (const auto variant = httpVariant(m_baseUrl))
        fallbackBase = *variant;
    if (fallbackBase.isEmpty() || !isWholeAddress(fallbackBase))
        co_return std::nullopt;
    const QString kind = tlsFailureKind(error);
    QPointer<LegacyApiClient> self(this);
    try {
        const QUrl base(fallbackBase);
        QUrl target(request.url());
        target.setScheme(base.scheme());
        if (!base.host().isEmpty())
            target.setHost(base.host());
        // A base without a port gives -1, which removes the port of the HTTPS address, so 8443
        // does not leak into the HTTP address.
        target.setPort(base.port());
        const QString address = target.toString();
        serverDiag(QStringLiteral("0xC201: [ApiClient] HTTPS link broken (reason=") + kind
                + QStringLiteral("), retry with HTTP uri=") + address);
        diagAndConsole(QStringLiteral("0xC201: [ApiClient] HTTPS broken reason=") + kind + QStringLiteral(" => HTTP fallback attempt"));

        // The copy keeps the sealed body and its key header and goes straight to transmit. Passing
        // through send would seal the body again under another key.
        LegacyRequest repeat = request;
        repeat.httpFallbackRetried = true;
        // Host is left out because the repeat may go to another host, and Qt sets it from the
        // address.
        repeat.headers.clear();
        for (const auto &h : request.headers)
            if (h.first.toLower() != "host" && !h.second.isEmpty())
                repeat.headers.append(h);
        repeat.baseUrl = address.left(address.size() - request.path.size());
        std::optional<LegacyResponse> answer;
        std::optional<TransportError> failed;
        try {
            QCoro::Task<LegacyResponse> sent = transmit(repeat, m_config.fallbackConnectTimeout);
            answer = co_await sent;
        } catch (const TransportError &e) {
            failed = e;
        }
        // Checked before m_baseUrl and the notice mark are touched, since the client may have gone
        // during the wait.
        if (!self)
            co_return std::nullopt;
        // A redirect or an error status gives none, so the caller reports the original HTTPS
        // failure and not the status of the repeat.
        if (failed && failed->statusCode && *failed->statusCode >= 300 && *failed->statusCode <= 399) {
            serverDiag(QStringLiteral("0xC203: [ApiClient] HTTP fallback got redirect %1, treating as failed").arg(*failed->statusCode));
            co_return std::nullopt;
        }
        if (failed && failed->statusCode && *failed->statusCode >= 400) {
            serverDiag(QStringLiteral("0xC204: [ApiClient] HTTP fallback got error status=%1").arg(*failed->statusCode));
            co_return std::nullopt;
        }
        // What remains had no such status, for instance a time-out, a lost connection or malformed
        // JSON. It goes to the handler below, which logs it.
        if (failed)
            throw *failed;
        // Plain transport does not relax the rule for sealed requests: an answer that does not
        // open with the key is dropped.
        if (request.encAesKey) {
            std::optional<Json> opened = openSealedBody(answer->raw, *request.encAesKey);
            if (!opened) {
                serverDiag(QStringLiteral("0xC505: [ApiClient] HTTP fallback 响应解密失败（可能被篡改），拒绝使用"));
                co_return std::nullopt;
            }
            answer->json = std::move(opened);
        }
        // Moved only after the answer has passed all checks, so a failed repeat leaves the address
        // as it was. Later requests begin at the new address, and with an http scheme they no
        // longer qualify for a repeat.
        m_baseUrl = fallbackBase;
        // The switch itself is announced once per client.
        if (!m_fallbackNoticeShown) {
            m_fallbackNoticeShown = true;
            diagAndConsole(QStringLiteral("0x1B6: ⚠️ HTTPS不可用 reason=") + kind + QStringLiteral(" 已切换HTTP: ") + fallbackBase);
        }
        serverDiag(QStringLiteral("0xC202: [ApiClient] HTTP fallback activated baseUrl=") + fallbackBase + QStringLiteral(" reason=") + kind);
        diagAndConsole(QStringLiteral("0xC202: [ApiClient] HTTP fallback SUCCESS baseUrl=") + fallbackBase);
        co_return answer;
    } catch (const TransportError &e) {
        if (self) {
            serverDiag(QStringLiteral("0xC20F: [ApiClient] HTTP fallback retry failed reason=") + kind
                    + QStringLiteral(" errorType=") + e.innerType + QStringLiteral(" error=") + e.message);
            diagAndConsole(QStringLiteral("0xC20F: [ApiClient] HTTP fallback FAILED reason=") + kind
                           + QStringLiteral(" errorType=") + e.innerType);
        }
    } catch (const std::exception &e) {
        if (self) {
            serverDiag(QStringLiteral("0xC20F: [ApiClient] HTTP fallback retry failed reason=") + kind
                    + QStringLiteral(" errorType=Exception error=") + QString::fromUtf8(e.what()));
            diagAndConsole(QStringLiteral("0xC20F: [ApiClient] HTTP fallback FAILED reason=") + kind
                           + QStringLiteral(" errorType=Exception"));
        }
    }
    co_return std::nullopt;
}

// Sends one named action with its parameters as fields beside it: action "x" with {"a":1} goes out
// as {"action":"x","a":1}. A parameter that is itself called "action" takes the place of the name.
QCoro::Task<Json> LegacyApiClient::posAction(QString action, Json params, std::shared_ptr<RequestCancel> cancel)
{
    Json body{{"action", action.toStdString()}};
    if (params.is_object())
        for (auto it = params.begin(); it != params.end(); ++it)
            body[it.key()] = *it;
    LegacyRequest request;
    request.method = QStringLiteral("POST");
    request.path = QStringLiteral("/api/pos");
    request.body = std::move(body);
    request.cancel = std::move(cancel);
    QCoro::Task<LegacyResponse> sent = send(std::move(request));
    const LegacyResponse response = co_await sent;
    // An answer that is no JSON object gives an empty object, not an error.
    if (!response.json || !response.json->is_object())
        co_return Json::object();
    Json map = normalizeCommandMap(*response.json);
    const QString error = stringAt(map, "error");
    // A non-empty error text in the answer becomes an exception carrying that text, even though
    // the exchange itself succeeded. Callers therefore receive only maps without one.
    if (!error.isEmpty())
        throw std::runtime_error(error.toStdString());
    co_return map;
}

PosCommandTransport legacyPosTransport()
{
    // The lambda captures nothing and takes its arguments by value, so the coroutine does not
    // depend on the function object staying alive. The client is looked up at each call and not
    // held.
    return [](QString action, Json params, std::shared_ptr<RequestCancel> cancel) -> QCoro::Task<Json> {
        QCoro::Task<Json> sent = LegacyApiClient::instance().posAction(std::move(action), std::move(params), std::move(cancel));
        Json result = co_await sent;
        co_return result;
    };
}
