#pragma once
// The one app-wide print queue: jobs run one at a time in the order submitted, 200 ms apart,
// each at most 15 s; the same job asked for again while it is pending joins it; a printer that
// hung (60 s) or failed (15 s) is refused for a while (one breaker slot for the process); every
// failure becomes a PrintEvent that is logged and reported.

#include "printing/printing_channel.h"

#include <QHash>
#include <QObject>
#include <QString>
#include <QVariantMap>

#include <QCoro/QCoroTask>

#include <chrono>
#include <functional>
#include <memory>
#include <optional>

struct PrintEvent {
    QString code; // "not_accepted", "timeout", "error", "cancelled"
    QString jobName;
    QString message;
    QVariantMap payload; // "printer", and "raw" except for "cancelled"
};

// The time-out errors of the queue: the 15 s one and the breaker's refusal.
class PrintTimeoutError : public std::runtime_error {
public:
    explicit PrintTimeoutError(const QString &message) : std::runtime_error(message.toStdString()) {}
};

// What a job still waiting hears when its queue goes away: it will not print.
class PrintQueueClosedError : public std::runtime_error {
public:
    PrintQueueClosedError() : std::runtime_error("打印队列已关闭") {}
};

// Every character outside a-z, A-Z, 0-9 and "_" becomes "_": the name the channel is given.
QString sanitizeJobName(const QString &jobName);

class PendingPrintResult;

struct PrintQueueTiming {
    std::chrono::milliseconds jobTimeout{15000};
    std::chrono::milliseconds pause{200};
};

class PrintQueue : public QObject {
    Q_OBJECT
public:
    using Timing = PrintQueueTiming;
    // `report` receives every event (logging included is the queue's).
    PrintQueue(PrintingChannel &channel, std::function<void(const PrintEvent &)> report, Timing timing = {},
               QObject *parent = nullptr);
    ~PrintQueue() override;

    // The pending yes/no of the job. A job with the same name for the same printer that is
    // still queued or running is joined instead of queued again.
    QCoro::Task<bool> submitPrintJob(QString jobName, PrintLayout layout, Printer printer, int feedLines = 6,
                                     bool raw = false);

    int pendingCount() const { return int(m_pending.size()); }
    std::optional<QString> breakerPrinter() const { return m_breakerPrinter; }

private:
    QCoro::Task<> runChain();
    QCoro::Task<bool> checkBreakerAndSend(QString key, PrintLayout layout, Printer printer, int feedLines, bool raw);
    QCoro::Task<bool> sendPrintJob(int feedLines, QString key, PrintLayout layout, Printer printer, bool raw);
    QCoro::Task<> tripCircuitBreaker(Printer printer, QString key, bool raw, std::optional<QString> reason,
                                     std::chrono::seconds duration);
    void reportPrintEvent(const PrintEvent &event);

    struct Task;
    PrintingChannel &m_channel;
    std::function<void(const PrintEvent &)> m_report;
    Timing m_timing;
    QHash<QString, std::shared_ptr<PendingPrintResult>> m_pending; // exact name + printer
    std::vector<std::shared_ptr<Task>> m_chain;
    bool m_running = false;
    std::optional<QString> m_breakerPrinter;
    qint64 m_breakerUntilMicros = 0;
    std::shared_ptr<bool> m_alive = std::make_shared<bool>(true);
};
