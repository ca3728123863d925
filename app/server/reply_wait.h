#pragma once
// The wait on one network reply that both server clients share: a time-out for reaching the
// server, one for each wait on its answer, the request's cancel, and a reply that goes with its
// client's access manager while it waits (then nothing may touch it, now or later).

#include <QCoro/QCoroTask>
#include <QPointer>
#include <QString>

#include <chrono>
#include <memory>

class QNetworkReply;
class RequestCancel;

// The ceiling of one answer of the server's: an answer that announces more, or grows past it, is
// aborted as it arrives.
inline constexpr qint64 kMaxAnswerBytes = 32LL * 1024 * 1024;

struct ReplyWaitTimes {
    std::chrono::milliseconds connect; // until the server is reached
    std::chrono::milliseconds receive; // each wait on the answer, once the request is sent
    qint64 maxBytes = kMaxAnswerBytes;
};

// How the wait ended. With none of the flags set the reply finished on its own.
struct ReplyWaitEnd {
    bool gone = false; // the reply was deleted under the wait
    bool cancelled = false;
    bool connectTimedOut = false;
    bool receiveTimedOut = false;
    bool sslFailed = false;
    bool tooLarge = false; // the answer passed ReplyWaitTimes::maxBytes
    QString sslErrors; // the TLS errors' texts, each followed by a space
};

// A reply the caller owns for one request: deleted later when the holder goes, unless its
// access manager took it first.
class HeldReply {
public:
    explicit HeldReply(QNetworkReply *reply) : m_reply(reply) {}
    ~HeldReply();
    HeldReply(const HeldReply &) = delete;
    HeldReply &operator=(const HeldReply &) = delete;

    QNetworkReply *get() const { return m_reply.data(); }
    QNetworkReply *operator->() const { return m_reply.data(); }
    explicit operator bool() const { return !m_reply.isNull(); }

private:
    QPointer<QNetworkReply> m_reply;
};

// Waits until `reply` has finished or one of the ends above came first (a time-out, the cancel
// or an answer above the ceiling aborts the reply). A cancel given already cancelled aborts at once.
QCoro::Task<ReplyWaitEnd> waitForReply(QNetworkReply *reply, ReplyWaitTimes times, std::shared_ptr<RequestCancel> cancel);
