/*
 * Answers HTTP/1.1 requests on the loopback address from a script and keeps a log of what was
 * asked. Bytes of a socket gather in its Connection; process() cuts one request off the front,
 * records it, has answer() pick the response and deliver() write it, then turns to the next
 * request in the buffer. One-time overrides come before routes, and routes before the fallback.
 * Everything runs on signals and timers, so nothing is answered unless the event loop of the
 * server's thread runs. A test starts it with listen() or listenTls() before it asks for a base
 * address.
 */
#include "testkit/fake_server.h"

#include <QEventLoop>
#include <QNetworkAccessManager>
#include <QNetworkReply>
#include <QNetworkRequest>
#include <QPointer>
#include <QProcess>
#include <QSslKey>
#include <QSslServer>
#include <QTcpServer>
#include <QTemporaryDir>
#include <QTcpSocket>
#include <QTimer>
#include <QUrl>

namespace fake {

namespace {

// Requests of sentinel() carry this path after the API prefix; they are answered at once and
// never recorded.
const QString kSentinelRoute = QStringLiteral("/__sentinel__");

QByteArray reasonPhrase(int status)
{
    switch (status) {
    case 200: return "OK";
    case 201: return "Created";
    case 204: return "No Content";
    case 400: return "Bad Request";
    case 401: return "Unauthorized";
    case 403: return "Forbidden";
    case 404: return "Not Found";
    case 409: return "Conflict";
    case 429: return "Too Many Requests";
    case 500: return "Internal Server Error";
    case 502: return "Bad Gateway";
    case 503: return "Service Unavailable";
    default: return "Status";
    }
}

// Compares with the stored names as they are, so it relies on takeRequest() having put them in
// lower case. The first of several equal headers wins. A missing header and an empty one both give
// an empty value; hasHeader() tells them apart.
QByteArray headerOf(const QList<QPair<QByteArray, QByteArray>> &headers, const QByteArray &name)
{
    const QByteArray lower = name.toLower();
    for (const auto &[key, value] : headers) {
        if (key == lower)
            return value;
    }
    return {};
}

// The parameter `key` of a header value such as `form-data; name="file"; filename="a.jpg"`.
std::optional<QString> headerParam(const QByteArray &value, const QByteArray &key)
{
    for (QByteArray piece : value.split(';')) {
        piece = piece.trimmed();
        const int eq = piece.indexOf('=');
        // Skips pieces without a value, such as the leading form-data. `key` must be given in
        // lower case, as only the name found is lowered.
        if (eq < 0 || piece.left(eq).trimmed().toLower() != key)
            continue;
        QByteArray v = piece.mid(eq + 1).trimmed();
        // The size check keeps a single quote character from counting as both the opening and the
        // closing one.
        if (v.size() >= 2 && v.startsWith('"') && v.endsWith('"'))
            v = v.mid(1, v.size() - 2);
        return QString::fromUtf8(v);
    }
    return std::nullopt;
}

// Parses one request from the front of `buffer`. Returns false while it is incomplete; sets
// `bad` when the bytes are not HTTP at all.
bool takeRequest(QByteArray &buffer, RecordedRequest &out, bool &bad)
{
    bad = false;
    const int headerEnd = buffer.indexOf("\r\n\r\n");
    if (headerEnd < 0) {
        // A request line starts with an upper-case method; anything else (a TLS hello) is not
        // going to become HTTP.
        if (!buffer.isEmpty() && !(buffer[0] >= 'A' && buffer[0] <= 'Z'))
            bad = true;
        return false;
    }
    // Splitting at the line feed leaves a carriage return on each line, which trimmed() takes off.
    const QList<QByteArray> lines = buffer.left(headerEnd).split('\n');
    const QList<QByteArray> requestLine = lines.value(0).trimmed().split(' ');
    if (requestLine.size() < 3) {
        bad = true;
        return false;
    }
    RecordedRequest req;
    req.method = requestLine[0];
    // The request line holds only path and query; the made-up host turns them into a full URL that
    // QUrl can take apart. The path stays percent-encoded, so routes are compared in encoded form.
    const QUrl target(QString::fromUtf8("http://fake" + requestLine[1]));
    req.path = target.path(QUrl::FullyEncoded);
    req.query = QUrlQuery(target);
    for (int i = 1; i < lines.size(); ++i) {
        const QByteArray line = lines[i].trimmed();
        const int colon = line.indexOf(':');
        if (colon <= 0)
            continue;
        req.headers.append({line.left(colon).trimmed().toLower(), line.mid(colon + 1).trimmed()});
    }
    int pos = headerEnd + 4;
    // Example: for "5\r\nhello\r\n0\r\n\r\n", counted from pos 0, the first size is 5 and its data
    // starts at 3, so pos moves to 3 + 5 + 2 = 10. There the size is 0, dataStart is 13, the
    // closing line break is found at 13, and pos ends at 15, the full length.
    if (headerOf(req.headers, "transfer-encoding").toLower().contains("chunked")) {
        QByteArray body;
        for (;;) {
            const int lineEnd = buffer.indexOf("\r\n", pos);
            if (lineEnd < 0)
                return false;
            bool ok = false;
            // Chunk sizes are hexadecimal and may carry an extension after a semicolon, which is
            // dropped: "1a;x" gives 26.
            const int size = buffer.mid(pos, lineEnd - pos).split(';').value(0).trimmed().toInt(&ok, 16);
            if (!ok) {
                bad = true;
                return false;
            }
            const int dataStart = lineEnd + 2;
            // Waits for the chunk's data and the line break behind it, so that pos never moves
            // past the end of the buffer.
            if (buffer.size() < dataStart + size + 2)
                return false;
            if (size == 0) {
                const int trailerEnd = buffer.indexOf("\r\n", dataStart);
                if (trailerEnd < 0)
                    return false;
                pos = trailerEnd + 2;
                break;
            }
            body += buffer.mid(dataStart, size);
            pos = dataStart + size + 2;
        }
        req.body = body;
    } else {
        // Without a Content-Length this is 0, so a plain GET is complete at its blank line.
        const qsizetype length = headerOf(req.headers, "content-length").toLongLong();
        if (buffer.size() < pos + length)
            return false;
        req.body = buffer.mid(pos, length);
        pos += int(length);
    }
    // Only a complete request is cut from the buffer. Each earlier return leaves the bytes as they
    // were, and the next call parses again from the start with more of them. What lies past pos
    // belongs to the next request on the connection.
    buffer.remove(0, pos);
    out = std::move(req);
    return true;
}

} // namespace

QByteArray RecordedRequest::header(const QByteArray &name) const
{
    return headerOf(headers, name);
}

bool RecordedRequest::hasHeader(const QByteArray &name) const
{
    const QByteArray lower = name.toLower();
    for (const auto &pair : headers) {
        if (pair.first == lower)
            return true;
    }
    return false;
}

QString RecordedRequest::queryValue(const QString &key) const
{
    return query.queryItemValue(key, QUrl::FullyDecoded);
}

// Parses with exceptions turned off: a body that is not JSON gives a discarded value, so a test
// can check is_discarded() instead of catching.
Json RecordedRequest::json() const
{
    return Json::parse(body.constData(), body.constData() + body.size(), nullptr, false);
}

// Walks from delimiter to delimiter and copies out what lies between. Another content type or a
// missing boundary gives no parts, and a last part with no delimiter after it is left out.
std::vector<FormPart> RecordedRequest::formParts() const
{
    std::vector<FormPart> parts;
    const QByteArray type = header("content-type");
    if (!type.toLower().startsWith("multipart/form-data"))
        return parts;
    const auto boundary = headerParam(type, "boundary");
    if (!boundary)
        return parts;
    const QByteArray delimiter = "--" + boundary->toUtf8();
    int pos = body.indexOf(delimiter);
    while (pos >= 0) {
        pos += delimiter.size();
        // Two dashes right after the delimiter mark the end of the whole form.
        if (body.mid(pos, 2) == "--")
            break;
        pos += 2; // CRLF after the delimiter
        const int headEnd = body.indexOf("\r\n\r\n", pos);
        if (headEnd < 0)
            break;
        // The line break before a delimiter belongs to the delimiter, not to the part. With
        // headEnd at 60 and next at 70, the body starts at 64 and is 6 bytes long. An empty part
        // has next at headEnd + 4 and so a length of 0.
        const int next = body.indexOf("\r\n" + delimiter, headEnd + 4);
        if (next < 0)
            break;
        FormPart part;
        for (const QByteArray &line : body.mid(pos, headEnd - pos).split('\n')) {
            const int colon = line.indexOf(':');
            if (colon <= 0)
                continue;
            const QByteArray name = line.left(colon).trimmed().toLower();
            const QByteArray value = line.mid(colon + 1).trimmed();
            if (name == "content-disposition") {
                // fileName stays unset when the header has no filename, which tells a plain field
                // from an uploaded file, even one with an empty name.
                part.name = headerParam(value, "name").value_or(QString());
                part.fileName = headerParam(value, "filename");
            } else if (name == "content-type") {
                part.contentType = value;
            }
        }
        part.body = body.mid(headEnd + 4, next - headEnd - 4);
        parts.push_back(std::move(part));
        // Steps over the line break onto the delimiter itself, where the loop expects pos to be.
        pos = next + 2;
    }
    return parts;
}

FakeResponse FakeResponse::data(const Json &payload, int status)
{
    return json(Json{{"data", payload}}, status);
}

FakeResponse FakeResponse::error(int status, const QString &code, const QString &message)
{
    return json(Json{{"error", {{"code", code.toStdString()}, {"message", message.toStdString()}}}},
                status);
}

// The text goes out as UTF-8, and dump() throws if a string in `body` is not valid UTF-8.
FakeResponse FakeResponse::json(const Json &body, int status)
{
    const std::string text = body.dump();
    return raw(QByteArray(text.data(), qsizetype(text.size())), status,
               "application/json; charset=utf-8");
}

// Sets no length, as deliver() works it out from the body. An empty content type leaves that
// header out altogether.
FakeResponse FakeResponse::raw(const QByteArray &body, int status, const QByteArray &contentType)
{
    FakeResponse r;
    r.status = status;
    r.body = body;
    if (!contentType.isEmpty())
        r.headers.append({"Content-Type", contentType});
    return r;
}

// deliver() aborts the socket for this one without writing a byte, so the client sees the
// connection drop instead of a status.
FakeResponse FakeResponse::close()
{
    FakeResponse r;
    r.closeConnection = true;
    return r;
}

// process() leaves the connection busy for good after this, so later requests on the same
// connection get no answer either. A delay set with after() has no effect on it.
FakeResponse FakeResponse::silence()
{
    FakeResponse r;
    r.neverAnswer = true;
    return r;
}

FakeResponse &FakeResponse::after(int ms)
{
    delayMs = ms;
    return *this;
}

// Adds a header without replacing one of the same name. Giving Content-Length or Transfer-Encoding
// here keeps deliver() from adding a length of its own.
FakeResponse &FakeResponse::withHeader(const QByteArray &name, const QByteArray &value)
{
    headers.append({name, value});
    return *this;
}

// Per-connection parser state, kept as the socket's child so it goes with the socket.
struct FakeServer::Connection : QObject {
    // Bytes received but not yet parsed: part of a request, or several requests sent without
    // waiting for answers.
    QByteArray buffer;
    bool busy = false; // an answer is pending; HTTP/1.1 answers go out in order
    // Set anew from the Connection header of each request; decides whether the socket is closed
    // after the answer.
    bool keepAlive = true;
    // Copied into each recorded request, so a test can see which requests shared a connection.
    int id = 0;
};

FakeServer::FakeServer(QObject *parent) : QObject(parent), server_(new QTcpServer(this))
{
    connect(server_, &QTcpServer::newConnection, this, &FakeServer::onNewConnection);
}

FakeServer::~FakeServer() = default;

// With port 0 the system picks a free one, which port() then reports.
bool FakeServer::listen(quint16 port)
{
    return server_->listen(QHostAddress::LocalHost, port);
}

// Takes the place of listen(): the plain server is deleted, and with it its listening port and any
// sockets it still owns. Failed handshakes are added to rejected_, the counter that process() also
// raises for bytes that are not HTTP.
bool FakeServer::listenTls(const QSslConfiguration &tls, quint16 port)
{
    delete server_;
    auto *secure = new QSslServer(this);
    secure->setSslConfiguration(tls);
    secure->setHandshakeTimeout(5000);
    connect(secure, &QSslServer::errorOccurred, this, [this](QSslSocket *, QAbstractSocket::SocketError) { ++rejected_; });
    connect(secure, &QSslServer::peerVerifyError, this, [](QSslSocket *, const QSslError &) {});
    connect(secure, &QSslServer::sslErrors, this, [this](QSslSocket *, const QList<QSslError> &) { ++rejected_; });
    server_ = secure;
    tls_ = true;
    // This signal comes once the handshake is done and the socket is ready to be taken;
    // newConnection would come before that.
    connect(server_, &QTcpServer::pendingConnectionAvailable, this, &FakeServer::onNewConnection);
    return server_->listen(QHostAddress::LocalHost, port);
}

std::optional<TlsIdentity> selfSignedTls()
{
    QTemporaryDir dir;
    if (!dir.isValid())
        return std::nullopt;
    const QString key = dir.filePath(QStringLiteral("key.pem"));
    const QString cert = dir.filePath(QStringLiteral("cert.pem"));
    // RSA, not an EC key: wine's certificate check refuses a P-256 signature whose r or s is
    // shorter than 32 bytes (about one in 128) as "the signature of the certificate is invalid".
    QProcess openssl;
    // The key is written without a passphrase so that QSslKey can read it as it is. The address
    // stands in subjectAltName because clients match an IP host against that entry.
    openssl.start(QStringLiteral("openssl"),
                  {QStringLiteral("req"), QStringLiteral("-x509"), QStringLiteral("-newkey"), QStringLiteral("rsa:2048"),
                   QStringLiteral("-nodes"),
                   QStringLiteral("-keyout"), key, QStringLiteral("-out"), cert, QStringLiteral("-days"), QStringLiteral("2"),
                   QStringLiteral("-subj"), QStringLiteral("/CN=127.0.0.1"), QStringLiteral("-addext"),
                   QStringLiteral("subjectAltName=IP:127.0.0.1")});
    if (!openssl.waitForFinished(30000) || openssl.exitCode() != 0)
        return std::nullopt;
    QFile keyFile(key);
    QFile certFile(cert);
    if (!keyFile.open(QIODevice::ReadOnly) || !certFile.open(QIODevice::ReadOnly))
        return std::nullopt;
    TlsIdentity identity;
    identity.certificate = QSslCertificate(certFile.readAll(), QSsl::Pem);
    const QSslKey privateKey(keyFile.readAll(), QSsl::Rsa, QSsl::Pem);
    if (identity.certificate.isNull() || privateKey.isNull())
        return std::nullopt;
    identity.server = QSslConfiguration::defaultConfiguration();
    identity.server.setLocalCertificate(identity.certificate);
    identity.server.setPrivateKey(privateKey);
    // Clients are not asked for a certificate of their own.
    identity.server.setPeerVerifyMode(QSslSocket::VerifyNone);
    return identity;
}

// Is 0 until the server listens, so addresses built from it are of use only after listen() or
// listenTls() has succeeded.
quint16 FakeServer::port() const
{
    return server_->serverPort();
}

QString FakeServer::httpBase() const
{
    return QStringLiteral("http://127.0.0.1:%1").arg(port());
}

QString FakeServer::httpsBase() const
{
    return QStringLiteral("https://127.0.0.1:%1").arg(port());
}

QString FakeServer::apiBase() const
{
    return httpBase() + apiPrefix_;
}

// The response is kept in the handler, so each matching request gets the same one until a newer
// route covers it.
void FakeServer::on(const QByteArray &method, const QString &route, FakeResponse response)
{
    on(method, route, [response](const RecordedRequest &) { return response; });
}

// The method "*" matches any method. A route added later wins over an earlier one that also
// matches, so a test can replace a default without clearing it.
void FakeServer::on(const QByteArray &method, const QString &route, Handler handler)
{
    routes_.push_back({method, Route::Exact, route, {}, std::move(handler)});
}

void FakeServer::onPrefix(const QByteArray &method, const QString &routePrefix, Handler handler)
{
    routes_.push_back({method, Route::Prefix, routePrefix, {}, std::move(handler)});
}

// The pattern may match anywhere in the route; anchor it with ^ and $ to cover the whole.
void FakeServer::onPattern(const QByteArray &method, const QRegularExpression &pattern,
                           Handler handler)
{
    routes_.push_back({method, Route::Pattern, {}, pattern, std::move(handler)});
}

// The fallback, the request log and the counters stay as they are.
void FakeServer::clearRoutes()
{
    routes_.clear();
    overrides_.clear();
}

void FakeServer::failNext(const QString &route, int status, int times)
{
    answerNext(route, FakeResponse::error(status, QStringLiteral("INTERNAL"),
                                          QStringLiteral("scripted failure")),
               times);
}

// Overrides look at the route alone, whatever the method, and those for one route are used up in
// the order added. After failNext(r, 500, 2) and answerNext(r, x), with times at 1, requests one
// and two get the 500, the third gets x and the fourth goes to the routes again.
void FakeServer::answerNext(const QString &route, FakeResponse response, int times)
{
    overrides_.push_back({route, std::move(response), times});
}

void FakeServer::closeNext(const QString &route, int times)
{
    answerNext(route, FakeResponse::close(), times);
}

void FakeServer::setFallback(Handler handler)
{
    fallback_ = std::move(handler);
}

// Routes are compared without the API prefix and the query, and the copies come in order of
// arrival.
QList<RecordedRequest> FakeServer::requestsTo(const QString &route) const
{
    QList<RecordedRequest> out;
    for (const auto &r : requests_) {
        if (r.route == route)
            out.append(r);
    }
    return out;
}

int FakeServer::count(const QString &route) const
{
    return int(requestsTo(route).size());
}

int FakeServer::count(const QByteArray &method, const QString &route) const
{
    int n = 0;
    for (const auto &r : requests_) {
        if (r.route == route && r.method == method)
            ++n;
    }
    return n;
}

// Empties the log and the answer counts together, so count() and answered() start again from zero
// side by side.
void FakeServer::clearRequests()
{
    requests_.clear();
    answered_.clear();
}

// Counts answers handed to the socket, dropped connections included. It stays behind count() while
// an answer is delayed, and for good when the response is silence or the client left before its
// answer.
int FakeServer::answered(const QString &route) const
{
    return answered_.value(route);
}

// Lets requests already on their way reach the server before a test checks what was or was not
// asked. It runs an event loop while it waits, so other events of the test are handled meanwhile.
// False means that a round failed or the time for all rounds together ran out.
bool FakeServer::sentinel(int timeoutMs)
{
    // A client of its own, so that no cookie, token or queue of the program's is touched; three
    // rounds, so that the program's network thread has had its turn in between even on a loaded
    // machine (two once fell short there).
    QNetworkAccessManager client;
    QEventLoop loop;
    QTimer timeout;
    timeout.setSingleShot(true);
    connect(&timeout, &QTimer::timeout, &loop, &QEventLoop::quit);
    timeout.start(timeoutMs);
    const QString base = (tls_ ? httpsBase() : httpBase()) + apiPrefix_ + kSentinelRoute;
    for (int round = 0; round < 3 && timeout.isActive(); ++round) {
        QNetworkRequest request{QUrl(base)};
        if (tls_) {
            QSslConfiguration trustAll = QSslConfiguration::defaultConfiguration();
            // The server's certificate may be self-signed; the check is turned off for this
            // request alone, not in the default configuration.
            trustAll.setPeerVerifyMode(QSslSocket::VerifyNone);
            request.setSslConfiguration(trustAll);
        }
        QNetworkReply *reply = client.get(request);
        connect(reply, &QNetworkReply::finished, &loop, &QEventLoop::quit);
        if (!reply->isFinished())
            loop.exec();
        // The timer ends the same loop, so a reply still unfinished here means the time ran out.
        const bool ok = reply->isFinished() && reply->error() == QNetworkReply::NoError;
        reply->deleteLater();
        if (!ok)
            return false;
    }
    return timeout.isActive();
}

void FakeServer::onNewConnection()
{
    // One signal can stand for several waiting connections, hence the loop.
    while (QTcpSocket *socket = server_->nextPendingConnection()) {
        auto *conn = new Connection;
        conn->setParent(socket);
        conn->setObjectName(QStringLiteral("fakeConnection"));
        conn->id = ++connections_;
        connect(socket, &QTcpSocket::readyRead, this, [this, socket] { onReadable(socket); });
        connect(socket, &QTcpSocket::disconnected, socket, &QObject::deleteLater);
        // Bytes that came before readyRead was connected raise no signal for this slot, so they
        // are read here; otherwise a client that sent its whole request early would wait forever.
        if (socket->bytesAvailable() > 0)
            onReadable(socket);
    }
}

void FakeServer::onReadable(QTcpSocket *socket)
{
    auto *conn = socket->findChild<Connection *>(QStringLiteral("fakeConnection"));
    if (!conn)
        return;
    conn->buffer += socket->readAll();
    process(socket);
}

// Handles at most one request per pass and does nothing while an answer is pending; bytes that
// arrive meanwhile stay in the buffer until the answer is sent.
void FakeServer::process(QTcpSocket *socket)
{
    auto *conn = socket->findChild<Connection *>(QStringLiteral("fakeConnection"));
    if (!conn || conn->busy)
        return;
    RecordedRequest req;
    bool bad = false;
    if (!takeRequest(conn->buffer, req, bad)) {
        if (bad) {
            ++rejected_;
            conn->buffer.clear();
            socket->abort();
        }
        return;
    }
    req.connectionId = conn->id;
    req.route = req.path;
    // The slash must follow the prefix: with a prefix of "/v1", "/v1/products" becomes "/products"
    // while "/v10/products" stays whole.
    if (!apiPrefix_.isEmpty() && req.path.startsWith(apiPrefix_ + QLatin1Char('/')))
        req.route = req.path.mid(apiPrefix_.size());
    // HTTP/1.1 keeps connections open unless the client asks for "close".
    conn->keepAlive = req.header("connection").toLower() != "close";
    const bool sentinel = req.route == kSentinelRoute;
    if (!sentinel) {
        // Recorded and announced before the answer is chosen, so a handler that calls count()
        // already sees its own request.
        requests_.append(req);
        emit requestReceived(req);
    }

    const FakeResponse response = sentinel ? FakeResponse::data(Json::object()) : answer(req);
    if (response.neverAnswer) {
        conn->busy = true;
        return;
    }
    QPointer<QTcpSocket> guard(socket);
    // Everything is captured by value because a delayed answer runs after this call has returned.
    // The guarded pointer is null if the client hung up and the socket was deleted; nothing is
    // sent or counted then.
    auto send = [this, guard, response, req, sentinel] {
        if (!guard)
            return;
        auto *c = guard->findChild<Connection *>(QStringLiteral("fakeConnection"));
        const bool keep = c && c->keepAlive;
        deliver(guard, response, keep);
        if (!sentinel) {
            ++answered_[req.route];
            emit answerSent(req);
        }
        // Takes up the next request already in the buffer, for which no further readyRead may
        // come. A socket that deliver() closed or aborted is no longer in the connected state, so
        // its remaining bytes are not served.
        if (c && guard && guard->state() == QAbstractSocket::ConnectedState) {
            c->busy = false;
            process(guard);
        }
    };
    if (response.delayMs > 0) {
        conn->busy = true;
        QTimer::singleShot(response.delayMs, this, send);
    } else {
        send();
    }
}

// Picks the response: the oldest override for the route, else the newest matching route, else the
// fallback, else a 404 whose message names the route.
FakeResponse FakeServer::answer(const RecordedRequest &request)
{
    for (auto it = overrides_.begin(); it != overrides_.end(); ++it) {
        if (it->route != request.route)
            continue;
        FakeResponse r = it->response;
        // With times at 2, the first request leaves 1 and the second brings it to 0 and removes
        // the entry. The response is copied beforehand because erasing destroys it, and the loop
        // ends here because the iterator is no longer valid.
        if (--it->remaining <= 0)
            overrides_.erase(it);
        return r;
    }
    for (auto it = routes_.rbegin(); it != routes_.rend(); ++it) {
        if (it->method != "*" && it->method != request.method)
            continue;
        bool match = false;
        switch (it->kind) {
        case Route::Exact: match = request.route == it->route; break;
        case Route::Prefix: match = request.route.startsWith(it->route); break;
        case Route::Pattern: match = it->pattern.match(request.route).hasMatch(); break;
        }
        if (match)
            return it->handler(request);
    }
    if (fallback_)
        return fallback_(request);
    return FakeResponse::error(404, QStringLiteral("NOT_FOUND"),
                               QStringLiteral("no route for ") + request.route);
}

void FakeServer::deliver(QTcpSocket *socket, const FakeResponse &response, bool keepAlive)
{
    if (response.closeConnection) {
        socket->abort();
        return;
    }
    QByteArray out = "HTTP/1.1 " + QByteArray::number(response.status) + ' '
                     + reasonPhrase(response.status) + "\r\n";
    bool hasLength = false; // a chunked body (written by the test) has none
    for (const auto &[name, value] : response.headers) {
        if (name.toLower() == "content-length" || name.toLower() == "transfer-encoding")
            hasLength = true;
        out += name + ": " + value + "\r\n";
    }
    // The length is sent even for an empty body, as 0; without it a client on a kept connection
    // could not tell where the answer ends.
    if (!hasLength)
        out += "Content-Length: " + QByteArray::number(response.body.size()) + "\r\n";
    out += keepAlive ? "Connection: keep-alive\r\n" : "Connection: close\r\n";
    out += "\r\n";
    out += response.body;
    socket->write(out);
    // Closes only after the bytes written above have gone out, unlike abort(), which would throw
    // them away.
    if (!keepAlive)
        socket->disconnectFromHost();
}

} // namespace fake
