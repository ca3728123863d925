/*
 * Runs commands that a server queues for this device. A single-shot timer starts pollOnce(), which
 * waits on the server for a new sequence number, scans the pending commands and sets the timer
 * again; a repeating timer runs fullCommandScan() beside it. Both go through
 * scanPendingCommands(), where m_scanning admits one scan at a time, and commands are claimed,
 * executed and reported in turn. start() opens a new run and stop() cancels its requests, so a
 * coroutine resumed after an await has to check that the poller still exists and that its run is
 * current before it changes the polling state.
 */
#include "server/till_command_poller.h"

#include "core/debug_console.h"
#include "core/error_handlers.h"
#include "core/json_fields.h"
#include "core/lenient_json.h"
#include "server/api_client.h"
#include "server/api_error.h"
#include "server/server_config.h"

#include <QPointer>
#include <QTimer>

#include <stdexcept>

namespace {

// The server holds a wait for this long; the request's own receive time-out leaves it room.
constexpr int kWaitSeconds = 25;
// Gives 35 s against the 25 s hold. A shorter limit would cut off idle waits, and pollOnce() would
// count each as a failure and back off.
constexpr std::chrono::milliseconds kWaitReceiveTimeout{(kWaitSeconds + 10) * 1000};

std::string utf8(const QString &text)
{
    return text.toStdString();
}

QString commandPath(const Json &params, const char *tail)
{
    return QStringLiteral("/pos/commands/") + pathSegment(textAt(params, "command_id")) + QLatin1String(tail);
}

} // namespace

Json normalizeCommandMap(const Json &value)
{
    if (value.is_object())
        return value;
    if (value.is_string()) {
        const std::string &text = value.get_ref<const std::string &>();
        if (!text.empty()) {
            // The false argument makes a syntax error yield a discarded value instead of an
            // exception. The text {"a":1} gives that object; [1], broken text and values of other
            // types give an empty object.
            Json parsed = Json::parse(text, nullptr, false);
            if (!parsed.is_discarded() && parsed.is_object())
                return parsed;
        }
    }
    return Json::object();
}

PosCommandTransport posCommandTransport(ApiClient &client)
{
    // The returned function may outlive the client, so it holds a guarded pointer and checks it on
    // each call.
    QPointer<ApiClient> api(&client);
    return [api](QString action, Json params, std::shared_ptr<RequestCancel> cancel) -> QCoro::Task<Json> {
        if (!api)
            throw std::runtime_error("the server client is gone");
        ApiRequest request;
        request.cancel = cancel;
        if (action == QLatin1String("commandWait")) {
            request.path = QStringLiteral("/pos/commands/wait");
            request.query = Json{{"seq", params.value("seq", Json(-1))}, {"timeout", params.value("timeout", Json(kWaitSeconds))}};
            request.receiveTimeout = kWaitReceiveTimeout;
            const Json answer = co_await api->request(std::move(request));
            const Json payload = unwrapResponse(answer);
            // Not a failure: pollOnce() then skips the scan and starts the next wait without
            // delay.
            if (!payload.is_object())
                co_return Json{{"changed", false}};
            Json result{{"changed", true}};
            if (payload.contains("seq"))
                result["seq"] = payload["seq"];
            co_return result;
        }
        if (action == QLatin1String("commandPending")) {
            request.path = QStringLiteral("/pos/commands/pending");
            request.query = Json{{"device_id", params.value("device_id", Json(""))}, {"limit", params.value("limit", Json(20))}};
            const Json answer = co_await api->request(std::move(request));
            co_return Json{{"commands", unwrapResponse(answer)}};
        }
        if (action == QLatin1String("commandClaim")) {
            request.path = commandPath(params, "/claim");
            request.method = QStringLiteral("POST");
            request.data = Json{{"device_id", params.value("device_id", Json(""))}};
            const Json answer = co_await api->request(std::move(request));
            co_return Json{{"command", unwrapResponse(answer)}};
        }
        if (action == QLatin1String("commandResult")) {
            request.path = commandPath(params, "/result");
            request.method = QStringLiteral("POST");
            Json body{{"device_id", params.value("device_id", Json(""))}, {"status", params.value("status", Json(""))}};
            if (params.contains("result"))
                body["result"] = params["result"];
            if (params.contains("error"))
                body["error"] = params["error"];
            request.data = std::move(body);
            const Json answer = co_await api->request(std::move(request));
            unwrapResponse(answer);
            co_return Json::object();
        }
        if (action == QLatin1String("commandPoke")) {
            request.path = QStringLiteral("/pos/commands/poke");
            const Json answer = co_await api->request(std::move(request));
            co_return normalizeCommandMap(unwrapResponse(answer));
        }
        throw std::runtime_error(utf8(QStringLiteral("未知指令动作：") + action));
    };
}

PosCommandPoller::PosCommandPoller(std::function<QString()> deviceId, QObject *parent)
    : PosCommandPoller(std::move(deviceId), Timing{}, parent)
{
}

PosCommandPoller::PosCommandPoller(std::function<QString()> deviceId, Timing timing, QObject *parent)
    : QObject(parent), m_deviceId(std::move(deviceId)), m_timing(timing), m_waitTimer(new QTimer(this)),
      m_scanTimer(new QTimer(this))
{
    // Single-shot because pollOnce() sets it again when it is done, so the next delay counts from
    // the end of a cycle.
    m_waitTimer->setSingleShot(true);
    m_waitTimer->setTimerType(Qt::PreciseTimer);
    connect(m_waitTimer, &QTimer::timeout, this, [this] { spawnGuarded(pollOnce()); });
    m_scanTimer->setInterval(m_timing.scanInterval);
    connect(m_scanTimer, &QTimer::timeout, this, [this] { spawnGuarded(fullCommandScan()); });
}

PosCommandPoller::~PosCommandPoller()
{
    // Whatever is still awaited resumes now and, seeing the loop stopped, ends.
    m_running = false;
    if (m_cancel)
        m_cancel->cancel();
}

void PosCommandPoller::registerExecutor(const QString &kind, PosCommandExecutor executor)
{
    // A command of a kind missing here is still claimed and then reported as failed, so executors
    // belong in place before start().
    m_executors.insert(kind, std::move(executor));
}

std::optional<std::chrono::milliseconds> PosCommandPoller::nextPollDelay() const
{
    if (!m_waitTimer->isActive())
        return std::nullopt;
    // This is the full delay that was set, not the time left; while a cycle runs the timer is
    // stopped and the answer is none.
    return std::chrono::milliseconds(m_waitTimer->interval());
}

void PosCommandPoller::start()
{
    if (m_running)
        return;
    // Set before scheduleNextPoll(), which ignores calls while stopped. begin() makes cycles of an
    // earlier run stale, and the cancel object is new because stop() has already cancelled the old
    // one.
    m_running = true;
    m_runs.begin();
    m_lastSeq.reset();
    m_backoff = std::chrono::milliseconds(0);
    m_cancel = std::make_shared<RequestCancel>();
    debugConsole(QStringLiteral("[PosCmd] long-polling started"));
    scheduleNextPoll(std::chrono::milliseconds(0));
    m_scanTimer->start();
}

void PosCommandPoller::stop()
{
    const bool wasRunning = m_running;
    // Cleared before cancel(), so that a coroutine resumed by the cancellation already sees the
    // loop stopped and schedules nothing.
    m_running = false;
    m_waitTimer->stop();
    m_scanTimer->stop();
    if (m_cancel)
        m_cancel->cancel();
    if (wasRunning)
        debugConsole(QStringLiteral("[PosCmd] long-polling stopped"));
}

void PosCommandPoller::scheduleNextPoll(std::chrono::milliseconds delay)
{
    if (!m_running)
        return;
    m_waitTimer->start(delay);
}

QCoro::Task<Json> PosCommandPoller::call(QString action, Json params)
{
    // The copy stays in this coroutine's frame until the answer is in. A transport that is a
    // coroutine lambda keeps its captures inside the function object, which would otherwise vanish
    // if m_transport were replaced during the wait.
    PosCommandTransport transport = m_transport ? m_transport : m_fallbackTransport;
    if (!transport)
        throw std::runtime_error("no command transport");
    QCoro::Task<Json> sent = transport(std::move(action), std::move(params), m_cancel);
    Json result = co_await sent;
    co_return result;
}

QCoro::Task<> PosCommandPoller::pollOnce()
{
    if (!m_running || m_polling)
        co_return;
    m_polling = true;
    m_waitTimer->stop();
    // The poller can be destroyed during an await below; self tells so, and no member may be
    // touched until it has been checked.
    QPointer<PosCommandPoller> self(this);
    const LoadTag run = m_runs.join();
    const QString deviceId = m_deviceId ? m_deviceId() : QString();
    if (deviceId.isEmpty()) {
        // A missing device id is no error but is retried after the first backoff step. As
        // m_backoff is left at that step, a failure in the next cycle doubles it.
        m_backoff = m_timing.backoffStart;
        m_polling = false;
        scheduleNextPoll(m_timing.backoffStart);
        emit cycleEnded();
        co_return;
    }

    std::exception_ptr failure;
    try {
        QCoro::Task<std::optional<qint64>> waiting = waitForCommands(deviceId);
        const std::optional<qint64> seq = co_await waiting;
        if (!self)
            co_return;
        if (seq && run.live()) {
            // Stored before the scan: if the scan throws, the next wait still starts from the new
            // number, and the commands left over remain for a later scan.
            m_lastSeq = seq;
            QCoro::Task<> scan = scanPendingCommands(deviceId);
            co_await scan;
            if (!self)
                co_return;
        }
    } catch (...) {
        failure = std::current_exception();
    }
    if (!self)
        co_return;
    // A cycle of an earlier run (stopped, then started again) leaves the new run's state alone.
    if (run.live()) {
        if (failure && m_running) {
            // With a start of 2 s and a maximum of 10 s, for example, the delays run 2, 4, 8, 10,
            // 10. A wait cancelled by stop() does not count, since m_running is false by then.
            m_backoff = m_backoff.count() == 0 ? m_timing.backoffStart : m_backoff * 2;
            if (m_backoff > m_timing.backoffMax)
                m_backoff = m_timing.backoffMax;
            debugConsole(QStringLiteral("[PosCmd] wait failed: ") + exceptionText(failure) + QStringLiteral(" (backoff ")
                         + QString::number(m_backoff.count() / 1000) + QStringLiteral("s)"));
        } else if (!failure) {
            m_backoff = std::chrono::milliseconds(0);
        }
    }
    m_polling = false;
    // After a stop and restart during the wait, the new run's first poll may have returned at the
    // m_polling check and left no timer set. This old cycle therefore starts the new run's poll at
    // once.
    if (m_running)
        scheduleNextPoll(run.live() ? m_backoff : std::chrono::milliseconds(0));
    emit cycleEnded();
}

QCoro::Task<std::optional<qint64>> PosCommandPoller::waitForCommands(QString deviceId)
{
    Json params{{"device_id", utf8(deviceId)},
                {"seq", m_lastSeq ? Json(*m_lastSeq) : Json(-1)},
                {"timeout", kWaitSeconds}};
    QCoro::Task<Json> sent = call(QStringLiteral("commandWait"), std::move(params));
    const Json result = co_await sent;
    if (!result.is_object() || !lenientBoolAt(result, "changed"))
        co_return std::nullopt;
    co_return optionalJsonWholeAt(result, "seq");
}

QCoro::Task<> PosCommandPoller::scanPendingCommands(QString deviceId)
{
    // The caller is not told that its scan was skipped; the one under way goes on.
    if (m_scanning)
        co_return;
    m_scanning = true;
    QPointer<PosCommandPoller> self(this);
    std::exception_ptr failure;
    try {
        Json params{{"device_id", utf8(deviceId)}, {"limit", 20}};
        QCoro::Task<Json> sent = call(QStringLiteral("commandPending"), std::move(params));
        const Json result = co_await sent;
        if (!self)
            co_return;
        const Json commands = result.is_object() ? result.value("commands", Json()) : Json();
        if (commands.is_array()) {
            for (const Json &element : commands) {
                if (!m_running)
                    break;
                if (!element.is_object())
                    continue;
                QCoro::Task<> handled = handleCommand(deviceId, normalizeCommandMap(element));
                co_await handled;
                if (!self)
                    co_return;
            }
        }
    } catch (...) {
        // Held back until m_scanning is cleared; leaving with the flag set would turn every later
        // scan into a no-op.
        failure = std::current_exception();
    }
    if (!self)
        co_return;
    m_scanning = false;
    if (failure)
        std::rethrow_exception(failure);
}

QCoro::Task<> PosCommandPoller::handleCommand(QString deviceId, Json command)
{
    const QString id = textAt(command, "id");
    const QString kind = textAt(command, "kind");
    if (id.isEmpty())
        co_return;
    QPointer<PosCommandPoller> self(this);
    Json claimed;
    try {
        Json params{{"device_id", utf8(deviceId)}, {"command_id", utf8(id)}};
        QCoro::Task<Json> sent = call(QStringLiteral("commandClaim"), std::move(params));
        claimed = co_await sent;
    } catch (...) {
        // A failed claim is logged and swallowed so that scanPendingCommands() goes on with the
        // next command.
        if (self)
            debugConsole(QStringLiteral("[PosCmd] claim ") + id + QStringLiteral(" failed: ")
                         + exceptionText(std::current_exception()));
        co_return;
    }
    if (!self)
        co_return;
    const Json claim = claimed.is_object() ? claimed.value("command", Json()) : Json();
    // Another till won the claim, or the command was withdrawn: nothing to do or report.
    if (!claim.is_object() || textAt(claim, "status") != QLatin1String("claimed"))
        co_return;

    std::optional<QString> error;
    bool ok = false;
    if (!m_executors.contains(kind)) {
        // The claim is already won at this point, so the command is reported as failed rather than
        // dropped without a word.
        error = QStringLiteral("本机未注册该指令类型的执行器：") + kind;
    } else {
        PosCommandExecutor executor = m_executors.value(kind);
        try {
            QCoro::Task<PosCommandResult> running = executor(normalizeCommandMap(command.value("payload", Json())));
            const PosCommandResult result = co_await running;
            // Even an empty error text counts as a failure; the report then carries the status
            // without an error key.
            ok = !result.error.has_value();
            error = result.error;
        } catch (...) {
            // For the server, not a screen: an English text keeps its words.
            const std::exception_ptr failure = std::current_exception();
            error = errorText(failure, exceptionText(failure).remove(QStringLiteral("Exception: ")).trimmed());
        }
        if (!self)
            co_return;
    }
    QCoro::Task<> report = reportCommandResult(deviceId, id, error, ok);
    co_await report;
}

QCoro::Task<> PosCommandPoller::reportCommandResult(QString deviceId, QString commandId, std::optional<QString> error,
                                                    bool ok)
{
    QPointer<PosCommandPoller> self(this);
    const QString status = ok ? QStringLiteral("done") : QStringLiteral("failed");
    try {
        Json params{{"device_id", utf8(deviceId)}, {"command_id", utf8(commandId)}, {"status", utf8(status)}};
        if (error && !error->isEmpty())
            params["error"] = utf8(*error);
        QCoro::Task<Json> sent = call(QStringLiteral("commandResult"), std::move(params));
        co_await sent;
    } catch (...) {
        if (self)
            debugConsole(QStringLiteral("[PosCmd] report ") + commandId + QStringLiteral(" failed: ")
                         + exceptionText(std::current_exception()));
    }
    // Emitted also when the report could not be sent; there is no second attempt here.
    if (self)
        emit commandReported(commandId, status);
}

QCoro::Task<qint64> PosCommandPoller::pokeCommandSeq()
{
    QCoro::Task<Json> sent = call(QStringLiteral("commandPoke"), Json::object());
    const Json result = co_await sent;
    // Without a number in the answer the last known one is returned, or 0 if there is none.
    if (const auto seq = optionalJsonWholeAt(result, "seq"))
        co_return *seq;
    co_return m_lastSeq.value_or(0);
}

QCoro::Task<> PosCommandPoller::fullCommandScan()
{
    if (!m_running)
        co_return;
    const QString deviceId = m_deviceId ? m_deviceId() : QString();
    if (deviceId.isEmpty())
        co_return;
    QPointer<PosCommandPoller> self(this);
    const LoadTag run = m_runs.join();
    try {
        QCoro::Task<> scan = scanPendingCommands(deviceId);
        co_await scan;
        // After a stop or restart during the scan the number is of no use to this run, and start()
        // has cleared m_lastSeq for the new one.
        if (!self || !m_running || !run.live())
            co_return;
        QCoro::Task<qint64> poke = pokeCommandSeq();
        const qint64 seq = co_await poke;
        // The next wait starts from this number; one already on its way keeps the number it was
        // sent with.
        if (self && run.live())
            m_lastSeq = seq;
    } catch (...) {
        if (self)
            debugConsole(QStringLiteral("[PosCmd] full scan failed: ") + exceptionText(std::current_exception()));
    }
}
