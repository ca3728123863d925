#pragma once
// Server-to-till commands. After a login the till waits in a long-poll loop for a change of its
// command list, fetches the pending commands, claims each one, runs it with the executor of its
// kind and reports the outcome. A failing wait backs off from 2 s, doubling, up to 30 s; a full
// scan every 30 s catches changes whose notification was missed. Stopping (logout, expiry,
// closing) aborts the request in flight, and nothing of a stopped loop schedules again.

#include "core/json.h"
#include "core/load_tags.h"

#include <QCoro/QCoroTask>
#include <QHash>
#include <QObject>
#include <QString>

#include <chrono>
#include <functional>
#include <memory>
#include <optional>

class ApiClient;
class QTimer;
class RequestCancel;

struct PosCommandResult {
    std::optional<QString> error; // none: the command succeeded
};

// Runs one command kind with the command's payload.
using PosCommandExecutor = std::function<QCoro::Task<PosCommandResult>(Json payload)>;
// Carries one action ("commandWait", "commandPending", ...) with its parameters to the server and
// gives the result map. `cancel` ends the request when the loop stops.
using PosCommandTransport
    = std::function<QCoro::Task<Json>(QString action, Json params, std::shared_ptr<RequestCancel> cancel)>;

// A command map read leniently: an object as it is, the text form of an object parsed, anything
// else an empty object.
Json normalizeCommandMap(const Json &value);

// The REST form of the actions over the app's client. Command ids go into the paths as one
// percent-encoded segment each.
PosCommandTransport posCommandTransport(ApiClient &client);

class PosCommandPoller : public QObject {
    Q_OBJECT
public:
    struct Timing {
        std::chrono::milliseconds scanInterval{30000};
        std::chrono::milliseconds backoffStart{2000};
        std::chrono::milliseconds backoffMax{30000};
    };
    // `deviceId` gives the till's id as already resolved, the empty text while there is none.
    explicit PosCommandPoller(std::function<QString()> deviceId, QObject *parent = nullptr);
    PosCommandPoller(std::function<QString()> deviceId, Timing timing, QObject *parent = nullptr);
    ~PosCommandPoller() override;

    void start();
    void stop();

    void registerExecutor(const QString &kind, PosCommandExecutor executor);
    bool hasExecutor(const QString &kind) const { return m_executors.contains(kind); }
    void setTransport(PosCommandTransport transport) { m_transport = std::move(transport); }
    // Used for an action while no transport is set (the older sealed client).
    void setFallbackTransport(PosCommandTransport transport) { m_fallbackTransport = std::move(transport); }

    bool running() const { return m_running; }
    bool polling() const { return m_polling; }
    bool scanning() const { return m_scanning; }
    std::optional<qint64> lastSeq() const { return m_lastSeq; }
    std::chrono::milliseconds backoff() const { return m_backoff; }
    // The delay of the scheduled next wait, none while a wait is in flight or the loop stopped.
    std::optional<std::chrono::milliseconds> nextPollDelay() const;

    // One wait cycle and one full scan, as the timers run them.
    QCoro::Task<> pollOnce();
    QCoro::Task<> fullCommandScan();

signals:
    // After each wait cycle ends (for tests and the log).
    void cycleEnded();
    // After each command's report was sent (or failed to be).
    void commandReported(const QString &commandId, const QString &status);

private:
    void scheduleNextPoll(std::chrono::milliseconds delay);
    QCoro::Task<Json> call(QString action, Json params);
    QCoro::Task<std::optional<qint64>> waitForCommands(QString deviceId);
    QCoro::Task<> scanPendingCommands(QString deviceId);
    QCoro::Task<> handleCommand(QString deviceId, Json command);
    QCoro::Task<> reportCommandResult(QString deviceId, QString commandId, std::optional<QString> error, bool ok);
    QCoro::Task<qint64> pokeCommandSeq();

    std::function<QString()> m_deviceId;
    Timing m_timing;
    QHash<QString, PosCommandExecutor> m_executors;
    PosCommandTransport m_transport;
    PosCommandTransport m_fallbackTransport;
    QTimer *m_waitTimer = nullptr;
    QTimer *m_scanTimer = nullptr;
    bool m_running = false;
    bool m_polling = false;
    bool m_scanning = false;
    std::optional<qint64> m_lastSeq;
    std::chrono::milliseconds m_backoff{0};
    std::shared_ptr<RequestCancel> m_cancel; // of the current run
    LoadTags m_runs; // a start supersedes the earlier run, so a late answer of an old run is known
};
