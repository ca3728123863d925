/*
 * Runs print jobs one after another and shares each outcome among the callers that asked for it.
 * submitPrintJob files a job in m_pending and m_chain and starts runChain if it isn't running;
 * runChain passes each job through checkBreakerAndSend to sendPrintJob, which races the channel
 * against a timer. The outcome goes back through the job's PendingPrintResult. A time-out or error
 * sets the breaker, which refuses that printer's later jobs until it expires. Coroutines can
 * outlive the queue, so those that use members after an await copy m_alive and test it first.
 */
#include "printing/print_queue.h"

#include "core/clock.h"
#include "core/debug_console.h"
#include "core/error_handlers.h"

#include <QCoro/QCoroSignal>
#include <QCoro/QCoroTimer>

#include <QTimer>

#include <utility>

// The shared result of one queued job: every caller that joined it awaits the same outcome.
class PendingPrintResult : public QObject {
    Q_OBJECT
public:
    bool done = false;
    bool value = false;
    std::exception_ptr error;
    // The first outcome wins and later calls do nothing. The fields are written before the signal,
    // because waiters read them on waking.
    void settle(bool v, std::exception_ptr e)
    {
        if (done)
            return;
        done = true;
        value = v;
        error = std::move(e);
        emit settled();
    }
signals:
    void settled();
};

struct PrintQueue::Task {
    QString key;
    PrintLayout layout;
    Printer printer;
    int feedLines = 6;
    bool raw = false;
    std::shared_ptr<PendingPrintResult> result;
};

namespace {

QString boolText(bool b)
{
    return b ? QStringLiteral("true") : QStringLiteral("false");
}

// Prefers a MethodError's message and takes its code when the message is empty; anything not
// derived from std::exception reads "unknown error".
QString exceptionMessage(const std::exception_ptr &e)
{
    try {
        std::rethrow_exception(e);
    } catch (const MethodError &m) {
        return m.message().isEmpty() ? m.code() : m.message();
    } catch (const std::exception &x) {
        return QString::fromUtf8(x.what());
    } catch (...) {
        return QStringLiteral("unknown error");
    }
}

// Awaits a task and tells whether it ended within the time; the task runs on after a time-out.
class RaceState : public QObject {
    Q_OBJECT
public:
    bool finished = false;
    bool value = false;
    std::exception_ptr error;
    // Sets finished before the signal: a time-out emits done() as well, so this flag is what tells
    // the two apart.
    void finish()
    {
        finished = true;
        emit done();
    }
signals:
    void done();
};

// Puts the outcome, thrown or returned, into the shared state. Holding the state by shared_ptr
// lets a job that ends after its time-out still write it, with nobody waiting.
QCoro::Task<> runInto(QCoro::Task<bool> task, std::shared_ptr<RaceState> state)
{
    try {
        state->value = co_await std::move(task);
    } catch (...) {
        state->error = std::current_exception();
    }
    state->finish();
}

} // namespace

// Works on UTF-16 units one for one, so the length stays the same: "收银-1.2" becomes "___1_2".
QString sanitizeJobName(const QString &jobName)
{
    QString key = jobName;
    for (QChar &c : key) {
        const char16_t u = c.unicode();
        const bool ok = (u >= 'a' && u <= 'z') || (u >= 'A' && u <= 'Z') || (u >= '0' && u <= '9') || u == '_';
        if (!ok)
            c = QLatin1Char('_');
    }
    return key;
}

PrintQueue::PrintQueue(PrintingChannel &channel, std::function<void(const PrintEvent &)> report, Timing timing,
                       QObject *parent)
    : QObject(parent), m_channel(channel), m_report(std::move(report)), m_timing(timing)
{
}

PrintQueue::~PrintQueue()
{
    *m_alive = false;
    // A caller still waiting on a job would otherwise wait for ever (and its run never end). It
    // hears on the next turn of the event loop, once whatever owned the queue is gone too.
    for (const std::shared_ptr<PendingPrintResult> &result : std::as_const(m_pending)) {
        if (result->done)
            continue;
        // The captured pointer keeps the result alive until the timer fires, although m_pending
        // goes with the queue.
        QTimer::singleShot(0, result.get(), [result] {
            result->settle(false, std::make_exception_ptr(PrintQueueClosedError()));
        });
    }
}

QCoro::Task<bool> PrintQueue::submitPrintJob(QString jobName, PrintLayout layout, Printer printer, int feedLines,
                                             bool raw)
{
    const QString key = sanitizeJobName(jobName);
    // Joined only when it is truly the same document for the same printer; the sanitised key
    // alone would merge different documents (a hyphen against a dot, every Chinese character).
    const QString pendingKey = jobName + QChar(0) + printer.name;
    // A joining caller gets the first job's outcome; its own layout, feed lines and raw flag are
    // not used.
    std::shared_ptr<PendingPrintResult> result = m_pending.value(pendingKey);
    if (result) {
        debugConsole(QStringLiteral("[Printer] ⏭ 同一任务已在队列中，复用结果 ") + key);
    } else {
        result = std::make_shared<PendingPrintResult>();
        auto task = std::make_shared<Task>();
        task->key = key;
        task->layout = std::move(layout);
        task->printer = std::move(printer);
        task->feedLines = feedLines;
        task->raw = raw;
        task->result = result;
        m_pending.insert(pendingKey, result);
        // Weak, because the connection belongs to the result itself: a shared_ptr in its own slot
        // would keep it alive for ever.
        std::weak_ptr<PendingPrintResult> weak = result;
        QObject::connect(result.get(), &PendingPrintResult::settled, this, [this, pendingKey, weak] {
            auto current = m_pending.value(pendingKey);
            // Removes the entry only while it still is this job's, not one put under the same key
            // later.
            if (current && current == weak.lock())
                m_pending.remove(pendingKey);
        });
        m_chain.push_back(task);
        // m_running is set as soon as runChain starts, so there is one loop; a job added while it
        // runs is picked up by that loop.
        if (!m_running)
            spawnGuarded(runChain());
    }
    // QCoro tasks start at once, so a job the breaker refuses can already be settled here;
    // awaiting a signal that has passed would never resume.
    if (!result->done) {
        PendingPrintResult *r = result.get();
        // From here on only the local result is used, so the wait can end after the queue is gone.
        co_await qCoro(r, &PendingPrintResult::settled);
    }
    if (result->error)
        std::rethrow_exception(result->error);
    co_return result->value;
}

QCoro::Task<> PrintQueue::runChain()
{
    m_running = true;
    std::shared_ptr<bool> alive = m_alive;
    while (*alive && !m_chain.empty()) {
        std::shared_ptr<Task> task = m_chain.front();
        m_chain.erase(m_chain.begin());
        bool value = false;
        std::exception_ptr error;
        try {
            QCoro::Task<bool> step =
                checkBreakerAndSend(task->key, task->layout, task->printer, task->feedLines, task->raw);
            value = co_await step;
        } catch (...) {
            error = std::current_exception();
        }
        if (!*alive)
            co_return; // its waiters have heard from the closing queue
        // Settled before the pause, so the caller doesn't wait for it. m_running stays true
        // meanwhile, and a job submitted in the pause waits for this loop.
        task->result->settle(value, error);
        // The pause belongs to the task: the next one starts only after it, also after a failure.
        QTimer pause;
        pause.setSingleShot(true);
        pause.setTimerType(Qt::PreciseTimer); // a coarse timer may end the pause 5% early
        pause.start(m_timing.pause);
        co_await pause;
    }
    if (*alive)
        m_running = false;
}

// Refuses only the printer held in the breaker, without asking the channel, reporting an event or
// extending the refusal.
QCoro::Task<bool> PrintQueue::checkBreakerAndSend(QString key, PrintLayout layout, Printer printer, int feedLines,
                                                  bool raw)
{
    const qint64 now = Clock::current().nowMicros();
    if (m_breakerPrinter && *m_breakerPrinter == printer.name && now < m_breakerUntilMicros) {
        // Rounds up so that 0 is never shown: 59.2 s left gives 59 + 1 = 60, and 0.3 s left gives
        // 1.
        const qint64 seconds = (m_breakerUntilMicros - now) / 1000000 + 1;
        throw PrintTimeoutError(QStringLiteral("打印机 [") + printer.name + QStringLiteral("] 无响应，已暂停本机打印 ")
                                + QString::number(seconds)
                                + QStringLiteral(" 秒。请检查打印机电源/纸张，或清空 Windows 打印队列后重试。"));
    }
    QCoro::Task<bool> send = sendPrintJob(feedLines, std::move(key), std::move(layout), std::move(printer), raw);
    co_return co_await send;
}

QCoro::Task<bool> PrintQueue::sendPrintJob(int feedLines, QString key, PrintLayout layout, Printer printer, bool raw)
{
    debugConsole(QStringLiteral("0xP_SEND: 开始发送打印任务 ") + key + QStringLiteral(" (raw=") + boolText(raw)
                 + QStringLiteral(", feed=") + QString::number(feedLines) + QStringLiteral(")"));
    auto state = std::make_shared<RaceState>();
    std::shared_ptr<bool> alive = m_alive;
    QCoro::Task<bool> job = raw ? m_channel.printRawJob(feedLines, key, std::move(layout), printer)
                                : m_channel.printPdfJob(key, std::move(layout), printer);
    spawnGuarded(runInto(std::move(job), state));
    // The job may have finished within the call above; done() has then passed, and waiting for it
    // would last until the time-out.
    if (!state->finished) {
        QTimer timer;
        timer.setSingleShot(true);
        timer.setTimerType(Qt::PreciseTimer); // the full 15 s, not up to 5% less
        RaceState *s = state.get();
        QObject::connect(&timer, &QTimer::timeout, s, &RaceState::done);
        timer.start(m_timing.jobTimeout);
        // Woken by the job or by the timer; state->finished below says which. On a time-out the
        // job itself runs on in runInto.
        co_await qCoro(s, &RaceState::done);
        if (!*alive)
            throw PrintQueueClosedError();
    }
    QVariantMap payload{{QStringLiteral("printer"), printer.name}, {QStringLiteral("raw"), raw}};
    if (!state->finished) {
        debugConsole(QStringLiteral("0xP_TIMEOUT: 打印任务超时 ") + key);
        // Spawned, not awaited: the caller gets the time-out error while the cancelling goes on.
        QCoro::Task<> trip = tripCircuitBreaker(printer, key, raw, std::nullopt, std::chrono::seconds(60));
        spawnGuarded(std::move(trip));
        throw PrintTimeoutError(
            QStringLiteral("打印请求超过 15 秒仍未返回，已尝试取消该任务。请检查打印机是否卡住/缺纸。"));
    }
    if (state->error) {
        const QString text = exceptionMessage(state->error);
        debugConsole(QStringLiteral("0xP_ERROR: 打印任务失败 ") + key + QStringLiteral(" -> ") + text);
        QCoro::Task<> trip = tripCircuitBreaker(printer, key, raw, text, std::chrono::seconds(15));
        spawnGuarded(std::move(trip));
        std::rethrow_exception(state->error);
    }
    debugConsole(QStringLiteral("0xP_DONE: 打印任务返回 ") + key + QStringLiteral(" -> ") + boolText(state->value));
    // A plain refusal is reported and returned as false; it leaves the breaker alone.
    if (!state->value)
        reportPrintEvent({QStringLiteral("not_accepted"), key, QStringLiteral("打印机未接受任务"), payload});
    co_return state->value;
}

QCoro::Task<> PrintQueue::tripCircuitBreaker(Printer printer, QString key, bool raw, std::optional<QString> reason,
                                             std::chrono::seconds duration)
{
    // Set before the failing job's result is delivered (this runs up to its first await at once).
    m_breakerPrinter = printer.name;
    // There is one slot, so a second printer's failure replaces the first one's refusal.
    m_breakerUntilMicros = Clock::current().nowMicros() + qint64(duration.count()) * 1000000;
    PrintEvent event;
    // The presence of a reason tells an error from a time-out.
    event.code = reason ? QStringLiteral("error") : QStringLiteral("timeout");
    event.jobName = key;
    event.message = reason ? QStringLiteral("打印失败：") + *reason
                           : QStringLiteral("打印超时 15s，已熔断 ") + QString::number(duration.count())
                                 + QStringLiteral("s");
    event.payload = {{QStringLiteral("printer"), printer.name}, {QStringLiteral("raw"), raw}};
    reportPrintEvent(event);
    std::shared_ptr<bool> alive = m_alive;
    try {
        QCoro::Task<bool> cancel = m_channel.cancelPrintJob(key, printer);
        const bool cancelled = co_await cancel;
        if (!*alive)
            co_return;
        debugConsole(QStringLiteral("[Printer] 🧹 取消超时任务 ") + key + QStringLiteral(" -> ") + boolText(cancelled));
        if (cancelled)
            reportPrintEvent({QStringLiteral("cancelled"), key, QStringLiteral("已取消卡住的打印任务"),
                              {{QStringLiteral("printer"), printer.name}}});
    } catch (const std::exception &e) {
        debugConsole(QStringLiteral("[Printer] 取消打印任务失败: ") + QString::fromUtf8(e.what()));
    }
}

void PrintQueue::reportPrintEvent(const PrintEvent &event)
{
    debugConsole(QStringLiteral("[Printer] ") + event.code + QLatin1Char(' ') + event.jobName + QStringLiteral(": ")
                 + event.message);
    if (m_report)
        m_report(event);
}

#include "print_queue.moc"
