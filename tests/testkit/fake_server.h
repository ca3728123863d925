#pragma once
// A fake of the chain's server: plain HTTP/1.1 on 127.0.0.1 and a random port, running in the
// caller's event loop. Tests (and the development server) fill it with routes and canned answers
// in the server's envelope and read back every request it received. Nothing here depends on
// Qt Test, so a stand-alone program can serve with it.
//
// Routes are matched on the path after the API prefix ("/api/v1" unless told otherwise); a path
// outside the prefix is matched as it is (image files, for example). An "https" address at this
// port makes a TLS client fail against the plain socket, which is how tests reach the HTTPS
// failure paths.

#include "core/json.h"

#include <QByteArray>
#include <QHash>
#include <QList>
#include <QObject>
#include <QPair>
#include <QRegularExpression>
#include <QSslCertificate>
#include <QSslConfiguration>
#include <QString>
#include <QUrlQuery>

#include <functional>
#include <optional>
#include <vector>

class QTcpServer;
class QTcpSocket;

namespace fake {

// One part of a multipart/form-data body.
struct FormPart {
    QString name;
    std::optional<QString> fileName;
    QByteArray contentType;
    QByteArray body;
};

struct RecordedRequest {
    QByteArray method;
    QString path;  // the whole path as sent, without the query
    QString route; // the path after the API prefix (the path itself outside the prefix)
    QUrlQuery query;
    QList<QPair<QByteArray, QByteArray>> headers; // names in lower case, in arrival order
    QByteArray body;
    int connectionId = 0; // which TCP connection carried it

    QByteArray header(const QByteArray &name) const; // empty when absent
    bool hasHeader(const QByteArray &name) const;
    QString queryValue(const QString &key) const;
    Json json() const; // the body parsed as JSON; null when it is not JSON
    std::vector<FormPart> formParts() const; // empty unless the body is multipart/form-data
};

// What the server does with one request.
struct FakeResponse {
    int status = 200;
    QList<QPair<QByteArray, QByteArray>> headers; // Content-Length is added unless given, or chunked
    QByteArray body;
    int delayMs = 0;             // wait this long before answering (or closing)
    bool closeConnection = false; // close the connection without an answer
    bool neverAnswer = false;     // keep the connection open and silent

    static FakeResponse data(const Json &payload, int status = 200);  // {"data": payload}
    static FakeResponse error(int status, const QString &code, const QString &message);
    static FakeResponse json(const Json &body, int status = 200);     // any JSON body
    static FakeResponse raw(const QByteArray &body, int status = 200,
                            const QByteArray &contentType = "application/octet-stream");
    static FakeResponse close();
    static FakeResponse silence();

    FakeResponse &after(int ms);
    FakeResponse &withHeader(const QByteArray &name, const QByteArray &value);
};

using Handler = std::function<FakeResponse(const RecordedRequest &)>;

// A fresh self-signed certificate and key for 127.0.0.1 (made with the openssl program), as a
// server configuration; the certificate is what a client must trust. None when openssl fails.
struct TlsIdentity {
    QSslConfiguration server;
    QSslCertificate certificate;
};
std::optional<TlsIdentity> selfSignedTls();

class FakeServer : public QObject {
    Q_OBJECT
public:
    explicit FakeServer(QObject *parent = nullptr);
    ~FakeServer() override;

    // Listens on 127.0.0.1 (port 0: a free port). False when the port cannot be bound.
    bool listen(quint16 port = 0);
    // The same over TLS with this server configuration (certificate and key); see
    // selfSignedTls() for a certificate of 127.0.0.1. httpsBase() then reaches it.
    bool listenTls(const QSslConfiguration &tls, quint16 port = 0);
    quint16 port() const;
    QString httpBase() const;  // "http://127.0.0.1:<port>"
    QString httpsBase() const; // "https://127.0.0.1:<port>" (a TLS client fails here)
    QString apiBase() const;   // httpBase() + the API prefix
    QString apiPrefix() const { return apiPrefix_; }
    void setApiPrefix(const QString &prefix) { apiPrefix_ = prefix; }

    // Routes; method "*" matches any method. The latest route that matches wins, so a test
    // can override a default route.
    void on(const QByteArray &method, const QString &route, FakeResponse response);
    void on(const QByteArray &method, const QString &route, Handler handler);
    void onPrefix(const QByteArray &method, const QString &routePrefix, Handler handler);
    void onPattern(const QByteArray &method, const QRegularExpression &pattern, Handler handler);
    void clearRoutes();

    // Scenario helpers: the next `times` requests to the route get this answer instead of the
    // route's own; they are used up in order.
    void failNext(const QString &route, int status, int times = 1);
    void answerNext(const QString &route, FakeResponse response, int times = 1);
    void closeNext(const QString &route, int times = 1);

    // What arrives without a route: 404 {"error": {"code": "NOT_FOUND", ...}}.
    void setFallback(Handler handler);

    const QList<RecordedRequest> &requests() const { return requests_; }
    QList<RecordedRequest> requestsTo(const QString &route) const;
    int count(const QString &route) const;
    int count(const QByteArray &method, const QString &route) const;
    void clearRequests();
    // Connections that started with something other than an HTTP request line (a TLS hello).
    int rejectedConnections() const { return rejected_; }
    int connectionCount() const { return connections_; }

    // Answers delivered to the route so far (closed connections count, silent ones do not).
    int answered(const QString &route) const;

    // Proof of silence: sends a request of its own now (its own client and connection, never
    // recorded), three times over, and waits until each has been answered. Whatever the program sent
    // before has arrived by then, so a count read afterwards is final: "nothing went out" reads
    // `QVERIFY(server.sentinel()); QCOMPARE(server.count(route), 0);`. False on timeout.
    bool sentinel(int timeoutMs = 5000);

signals:
    void requestReceived(const fake::RecordedRequest &request);
    // An answer to `request` has been written (or its connection closed as told).
    void answerSent(const fake::RecordedRequest &request);

private:
    struct Route {
        QByteArray method;
        enum Kind { Exact, Prefix, Pattern } kind;
        QString route;
        QRegularExpression pattern;
        Handler handler;
    };
    struct Override {
        QString route;
        FakeResponse response;
        int remaining;
    };
    struct Connection;

    void onNewConnection();
    void onReadable(QTcpSocket *socket);
    void process(QTcpSocket *socket);
    FakeResponse answer(const RecordedRequest &request);
    void deliver(QTcpSocket *socket, const FakeResponse &response, bool keepAlive);

    QTcpServer *server_ = nullptr;
    QString apiPrefix_ = QStringLiteral("/api/v1");
    std::vector<Route> routes_;
    std::vector<Override> overrides_;
    Handler fallback_;
    QList<RecordedRequest> requests_;
    QHash<QString, int> answered_;
    bool tls_ = false;
    int rejected_ = 0;
    int connections_ = 0;
};

} // namespace fake

using fake::FakeResponse;
using fake::FakeServer;
using fake::RecordedRequest;
using fake::selfSignedTls;
