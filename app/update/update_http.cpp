/*
 * Fetches the update feed into memory and the update package into a file, over HTTPS and through
 * one shared network manager. Both coroutines check the address, send the request and put a
 * ReplyGuard on the reply before they wait for it to finish. The guard can abort the reply and
 * keeps the reason; after the wait, failure() turns the outcome into an UpdateHttpError that is
 * thrown to the awaiting caller. A cancel token reaches a running download through the same guard.
 */
#include "update/update_http.h"

#include "server/reply_wait.h"
#include "server/server_text.h"

#include <QCoro/QCoroSignal>

#include <QFile>
#include <QNetworkAccessManager>
#include <QNetworkReply>
#include <QNetworkRequest>
#include <QSslConfiguration>
#include <QTimer>

#include <memory>
#include <optional>

namespace {

QList<QSslCertificate> g_extraCertificates;

QNetworkAccessManager &updateNetwork()
{
    // One manager of its own: ApiClient's settings (token, fallback to HTTP) never apply here.
    static QNetworkAccessManager *manager = new QNetworkAccessManager;
    // Made on first use and never deleted, so no destructor runs at process exit. It belongs to
    // the thread of the first call, and later requests must come from that thread too.
    return *manager;
}

void requireHttps(const QUrl &url)
{
    if (url.scheme().compare(QLatin1String("https"), Qt::CaseInsensitive) != 0 || url.host().isEmpty())
        throw UpdateHttpError(UpdateHttpError::Kind::Insecure,
                              QStringLiteral("更新地址必须使用 HTTPS: ") + url.toString(QUrl::RemoveUserInfo));
}

QNetworkRequest makeRequest(const QUrl &url, const UpdateHttpTimeouts &timeouts)
{
    QNetworkRequest request(url);
    // Each redirect now waits for redirectAllowed, which ReplyGuard emits; a request sent without
    // a guard would stop at its first redirect.
    request.setAttribute(QNetworkRequest::RedirectPolicyAttribute, QNetworkRequest::UserVerifiedRedirectPolicy);
    request.setMaximumRedirectsAllowed(10);
    // Limits a pause without any bytes, not the whole transfer, so a long but steady download is
    // not cut off.
    request.setTransferTimeout(timeouts.receiveMs);
    if (!g_extraCertificates.isEmpty()) {
        QSslConfiguration ssl = QSslConfiguration::defaultConfiguration();
        ssl.addCaCertificates(g_extraCertificates);
        request.setSslConfiguration(ssl);
    }
    return request;
}

bool isRedirect(QNetworkReply *reply)
{
    const int status = reply->attribute(QNetworkRequest::HttpStatusCodeAttribute).toInt();
    return status >= 300 && status < 400;
}

// Watches one reply: the connect time-out until the answer's headers arrive, redirects that
// must stay on HTTPS, the most it may bring, and the reason a reply was aborted.
struct ReplyGuard {
    std::optional<UpdateHttpError> abortReason;
    QTimer connectTimer;
    UpdateHttpLimit limit;

    ReplyGuard(QNetworkReply *reply, const UpdateHttpTimeouts &timeouts, UpdateHttpLimit answerLimit)
        : limit(std::move(answerLimit))
    {
        QObject::connect(reply, &QNetworkReply::metaDataChanged, reply, [this, reply] {
            // Refuses an oversized answer by its Content-Length, before the body is fetched: with
            // a limit of 1000, 1001 is aborted and 1000 passes. The downloadProgress check below
            // covers answers that announce no length.
            const QVariant announced = reply->header(QNetworkRequest::ContentLengthHeader);
            if (!isRedirect(reply) && announced.isValid() && announced.toLongLong() > limit.bytes)
                abortTooLarge(reply);
        });
        QObject::connect(reply, &QNetworkReply::downloadProgress, reply, [this, reply](qint64 received, qint64) {
            if (!isRedirect(reply) && received > limit.bytes)
                abortTooLarge(reply);
        });
        connectTimer.setSingleShot(true);
        connectTimer.setInterval(timeouts.connectMs);
        QObject::connect(&connectTimer, &QTimer::timeout, reply, [this, reply, timeouts] {
            abortWith(reply, UpdateHttpError(UpdateHttpError::Kind::Connect,
                                             QStringLiteral("连接更新服务器超时（%1 ms）").arg(timeouts.connectMs)));
        });
        QObject::connect(reply, &QNetworkReply::metaDataChanged, &connectTimer, &QTimer::stop);
        QObject::connect(reply, &QNetworkReply::redirected, reply, [this, reply](const QUrl &target) {
            if (target.scheme().compare(QLatin1String("https"), Qt::CaseInsensitive) == 0) {
                emit reply->redirectAllowed();
                return;
            }
            abortWith(reply, UpdateHttpError(UpdateHttpError::Kind::Insecure,
                                             QStringLiteral("拒绝离开 HTTPS 的重定向: ") +
                                                 target.toString(QUrl::RemoveUserInfo)));
        });
        connectTimer.start();
    }

    void abortTooLarge(QNetworkReply *reply) { abortWith(reply, UpdateHttpError(UpdateHttpError::Kind::TooLarge, limit.text)); }

    void abortWith(QNetworkReply *reply, UpdateHttpError error)
    {
        // The first reason wins. It is stored before abort(), because abort() can emit finished at
        // once and the waiting coroutine then reads it through failure().
        if (!abortReason)
            abortReason = std::move(error);
        reply->abort();
    }

    // The failure of a finished reply, if any.
    std::optional<UpdateHttpError> failure(QNetworkReply *reply) const
    {
        // The order matters. An abort by the guard also ends in OperationCanceledError, so its own
        // reason comes first and what remains is the transfer time-out. A 404 sets an error too,
        // but it has a status, so it passes the Network case and becomes Status; a refused
        // connection has status 0 and becomes Network.
        if (abortReason)
            return abortReason;
        const int status = reply->attribute(QNetworkRequest::HttpStatusCodeAttribute).toInt();
        if (reply->error() == QNetworkReply::OperationCanceledError)
            return UpdateHttpError(UpdateHttpError::Kind::Timeout, QStringLiteral("更新服务器响应超时"));
        if (reply->error() != QNetworkReply::NoError && status == 0)
            return UpdateHttpError(UpdateHttpError::Kind::Network, reply->errorString());
        if (status < 200 || status > 299)
            return UpdateHttpError(UpdateHttpError::Kind::Status, QStringLiteral("HTTP %1").arg(status), status);
        return std::nullopt;
    }
};

} // namespace

void UpdateCancelToken::cancel(const QString &reason)
{
    // Only the first call counts. The reason is set before the signal, because the connected slots
    // read it.
    if (m_cancelled)
        return;
    m_cancelled = true;
    m_reason = reason;
    emit cancelled();
}

void setUpdateTrustedCertificatesForTesting(const QList<QSslCertificate> &certificates)
{
    g_extraCertificates = certificates;
}

QCoro::Task<QByteArray> fetchUpdateFeed(QUrl url, UpdateHttpTimeouts timeouts)
{
    requireHttps(url);
    std::unique_ptr<QNetworkReply> reply(updateNetwork().get(makeRequest(url, timeouts)));
    ReplyGuard guard(reply.get(), timeouts, {kMaxAnswerBytes, QString::fromUtf8(kAnswerTooLargeText)});
    // A reply that has already finished does not emit finished again, so waiting for it here would
    // never end.
    if (!reply->isFinished()) {
        auto finished = qCoro(reply.get(), &QNetworkReply::finished);
        co_await finished;
    }
    if (auto failure = guard.failure(reply.get()))
        throw *failure;
    co_return reply->readAll();
}

QCoro::Task<> downloadToFile(QUrl url, QString path, QPointer<UpdateCancelToken> cancel,
                             std::function<void(qint64, qint64)> progress, UpdateHttpLimit limit,
                             UpdateHttpTimeouts timeouts)
{
    requireHttps(url);
    // A cancel before the start emitted its signal with nothing connected, so the flag is asked
    // here. No wait lies between this check and the connect below, so a cancel on this thread
    // cannot fall in between.
    if (cancel && cancel->isCancelled())
        throw UpdateHttpError(UpdateHttpError::Kind::Cancelled, cancel->reason());
    auto file = std::make_unique<QFile>(path);
    if (!file->open(QIODevice::WriteOnly | QIODevice::Truncate))
        throw UpdateHttpError(UpdateHttpError::Kind::File, QStringLiteral("无法写入 ") + path + QStringLiteral(": ") +
                                                                file->errorString());
    std::unique_ptr<QNetworkReply> reply(updateNetwork().get(makeRequest(url, timeouts)));
    ReplyGuard guard(reply.get(), timeouts, std::move(limit));
    QNetworkReply *r = reply.get();
    QFile *f = file.get();
    qint64 written = 0;
    QObject::connect(r, &QNetworkReply::readyRead, r, [&guard, &written, r, f] {
        if (isRedirect(r))
            return; // the body of a redirect
        while (r->bytesAvailable() > 0) {
            // Counts the buffered bytes before writing them, so the file does not grow past the
            // limit: at a limit of 1000 with 900 written, 100 more bytes pass and 101 abort.
            if (written + r->bytesAvailable() > guard.limit.bytes) {
                guard.abortTooLarge(r);
                return;
            }
            const QByteArray chunk = r->read(256 * 1024);
            written += chunk.size();
            if (f->write(chunk) != chunk.size()) {
                guard.abortWith(r, UpdateHttpError(UpdateHttpError::Kind::File,
                                                   QStringLiteral("写入升级包失败: ") + f->errorString()));
                return;
            }
        }
    });
    // Progress of a redirect's body is held back, so its numbers do not mix with those of the real
    // answer. `total` is -1 when the length is unknown.
    QObject::connect(r, &QNetworkReply::downloadProgress, r, [progress, r](qint64 received, qint64 total) {
        const int status = r->attribute(QNetworkRequest::HttpStatusCodeAttribute).toInt();
        if (progress && (status < 300 || status >= 400))
            progress(received, total);
    });
    if (cancel)
        QObject::connect(cancel.data(), &UpdateCancelToken::cancelled, r, [&guard, r, cancel] {
            guard.abortWith(r, UpdateHttpError(UpdateHttpError::Kind::Cancelled,
                                               cancel ? cancel->reason() : QStringLiteral("cancelled")));
        });
    if (!r->isFinished()) {
        auto finished = qCoro(r, &QNetworkReply::finished);
        co_await finished;
    }
    std::optional<UpdateHttpError> failure = guard.failure(r);
    // Bytes may still be buffered when finished arrives; they get the same limit check as in the
    // readyRead handler before they are written.
    if (!failure && written + r->bytesAvailable() > guard.limit.bytes)
        failure = UpdateHttpError(UpdateHttpError::Kind::TooLarge, guard.limit.text);
    if (!failure && r->bytesAvailable() > 0 && f->write(r->readAll()) < 0)
        failure = UpdateHttpError(UpdateHttpError::Kind::File, QStringLiteral("写入升级包失败: ") + f->errorString());
    // QFile buffers its writes, so a full disk may show only at the flush.
    if (!failure && !f->flush())
        failure = UpdateHttpError(UpdateHttpError::Kind::File, QStringLiteral("写入升级包失败: ") + f->errorString());
    // Closed before the removal, since Windows does not delete a file this process still holds
    // open. A normal return leaves the file in place, with no checksum compared here.
    f->close();
    if (failure) {
        QFile::remove(path);
        throw *failure;
    }
}
