/*
 * Waits for a network reply while timers, a cancel signal and a size limit can each end it early.
 * Every early end sets its flag and then aborts the reply, which finishes it and resumes the
 * coroutine. The handlers refer to locals of the coroutine and are bound to a local context
 * object, so they are disconnected when the wait is over.
 */
#include "server/reply_wait.h"

#include "server/api_client.h"

#include <QCoro/QCoroNetworkReply>
#include <QNetworkReply>
#include <QSslError>
#include <QTimer>

HeldReply::~HeldReply()
{
    // Deletion is deferred because the reply may still be delivering a signal.
    if (m_reply)
        m_reply->deleteLater();
}

QCoro::Task<ReplyWaitEnd> waitForReply(QNetworkReply *reply, ReplyWaitTimes times, std::shared_ptr<RequestCancel> cancel)
{
    const QPointer<QNetworkReply> live(reply);
    ReplyWaitEnd end;
    QObject context;
    QTimer connectTimer;
    QTimer receiveTimer;
    connectTimer.setSingleShot(true);
    receiveTimer.setSingleShot(true);
    // The guarded pointer makes a late timer or cancel harmless once the reply has been deleted.
    const auto abort = [live] {
        if (live)
            live->abort();
    };
    if (cancel)
        QObject::connect(cancel.get(), &RequestCancel::cancelled, &context, [&] {
            end.cancelled = true;
            abort();
        });
    QObject::connect(&connectTimer, &QTimer::timeout, &context, [&] {
        end.connectTimedOut = true;
        abort();
    });
    QObject::connect(&receiveTimer, &QTimer::timeout, &context, [&] {
        end.receiveTimedOut = true;
        abort();
    });
    // Nothing answers a reply that is gone: its waits stop with it.
    QObject::connect(reply, &QObject::destroyed, &context, [&] {
        connectTimer.stop();
        receiveTimer.stop();
    });
    auto connected = [&] { connectTimer.stop(); };
    // Restarted at each sign of progress, so the limit is on silence and not on the whole
    // download: with 10 seconds, a piece every 9 seconds keeps the wait alive.
    auto waiting = [&] {
        connectTimer.stop();
        receiveTimer.start(times.receive);
    };
    QObject::connect(reply, &QNetworkReply::encrypted, &context, connected);
    QObject::connect(reply, &QNetworkReply::uploadProgress, &context, [&](qint64 sent, qint64) {
        if (sent > 0)
            connected();
    });
    const auto tooLarge = [&] {
        end.tooLarge = true;
        abort();
    };
    QObject::connect(reply, &QNetworkReply::metaDataChanged, &context, [&, reply] {
        const QVariant announced = reply->header(QNetworkRequest::ContentLengthHeader);
        // An answer of exactly maxBytes passes. The announced length may be absent, hence the
        // second check on the bytes received.
        if (announced.isValid() && announced.toLongLong() > times.maxBytes)
            tooLarge();
    });
    QObject::connect(reply, &QNetworkReply::downloadProgress, &context, [&](qint64 received, qint64) {
        if (received > times.maxBytes)
            tooLarge();
    });
    QObject::connect(reply, &QNetworkReply::requestSent, &context, waiting);
    QObject::connect(reply, &QNetworkReply::metaDataChanged, &context, waiting);
    QObject::connect(reply, &QNetworkReply::readyRead, &context, waiting);
    QObject::connect(reply, &QNetworkReply::sslErrors, &context, [&](const QList<QSslError> &errors) {
        end.sslFailed = true;
        for (const QSslError &e : errors)
            end.sslErrors += e.errorString() + QLatin1Char(' ');
    });
    connectTimer.start(times.connect);
    // A cancel from before the connect above sent its signal to nobody here, so the state is read
    // once as well.
    if (cancel && cancel->isCancelled()) {
        end.cancelled = true;
        abort();
    }
    // The abort above may already have finished the reply, and its finished signal would not come
    // again.
    if (live && !live->isFinished())
        co_await qCoro(reply).waitForFinished();
    connectTimer.stop();
    receiveTimer.stop();
    end.gone = !live;
    co_return end;
}
