#pragma once
// The update's own HTTP client, apart from ApiClient (no token, time-outs of its own): the feed
// request and the package download. Only HTTPS is spoken: a plain-HTTP address fails before any
// request, and a redirect that leaves HTTPS is refused, because what is downloaded here is run.

#include <QCoro/QCoroTask>

#include <QByteArray>
#include <QList>
#include <QObject>
#include <QPointer>
#include <QSslCertificate>
#include <QString>
#include <QUrl>

#include <functional>
#include <stdexcept>

class QNetworkReply;

class UpdateHttpError : public std::runtime_error {
public:
    enum class Kind { Insecure, Connect, Timeout, Status, Network, Cancelled, File, TooLarge };
    UpdateHttpError(Kind kind, const QString &message, int status = 0)
        : std::runtime_error(message.toStdString()), m_kind(kind), m_status(status)
    {
    }
    Kind kind() const { return m_kind; }
    int status() const { return m_status; }
    bool isCancel() const { return m_kind == Kind::Cancelled; }

private:
    Kind m_kind;
    int m_status;
};

// Cancels the download it is given to; the download then fails with Kind::Cancelled.
class UpdateCancelToken : public QObject {
    Q_OBJECT
public:
    using QObject::QObject;
    void cancel(const QString &reason);
    bool isCancelled() const { return m_cancelled; }
    QString reason() const { return m_reason; }
signals:
    void cancelled();

private:
    bool m_cancelled = false;
    QString m_reason;
};

struct UpdateHttpTimeouts {
    int connectMs;
    int receiveMs; // longest silence while the answer arrives
};
inline constexpr UpdateHttpTimeouts kFeedTimeouts{10000, 15000};
inline constexpr UpdateHttpTimeouts kDownloadTimeouts{20000, 30 * 60 * 1000};

// The most an answer may bring: one that announces more, or grows past it, is aborted as it
// arrives and fails with Kind::TooLarge and `text`.
struct UpdateHttpLimit {
    qint64 bytes;
    QString text;
};

// GET of the feed; the body of a 2xx answer, at most the ceiling of a server's answer
// (server/reply_wait.h).
QCoro::Task<QByteArray> fetchUpdateFeed(QUrl url, UpdateHttpTimeouts timeouts = kFeedTimeouts);
// Streams `url` into `path` (deleted again on any failure), never more than `limit`.
// progress(received, total); total is below 1 when the server sends no length.
QCoro::Task<> downloadToFile(QUrl url, QString path, QPointer<UpdateCancelToken> cancel,
                             std::function<void(qint64, qint64)> progress, UpdateHttpLimit limit,
                             UpdateHttpTimeouts timeouts = kDownloadTimeouts);

// Tests: certificates to trust besides the system's (the fake server's own).
void setUpdateTrustedCertificatesForTesting(const QList<QSslCertificate> &certificates);
