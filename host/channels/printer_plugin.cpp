/*
 * Drives print jobs between the application and the spooler. A print request starts a detached
 * coroutine and is answered at once; that coroutine asks the application for the document, submits
 * it, polls the queue and reports the end through a callback. Spooler calls run on worker threads,
 * and the coroutines await their futures. The messenger is held through a guarded pointer, because
 * it can disappear while a job is still waiting.
 */
#include "host/channels/printer_plugin.h"

#include "host/channels/printer_escpos.h"
#include "host/modules/printing_module.h"
#include "host/channels/print_spooler.h"

#include <QCoro/QCoroFuture>
#include <QCoro/QCoroTimer>

#include <QDebug>
#include <QPointer>
#include <QTimer>
#include <QVariantMap>
#include <QtConcurrent/QtConcurrentRun>

namespace {

// Suspends the calling coroutine without blocking its thread. The timer is a local of the
// coroutine and so lives until the wait is over; the thread needs a running event loop for it to
// fire.
QCoro::Task<> sleepMs(int ms)
{
    QTimer timer;
    timer.setSingleShot(true);
    timer.start(ms);
    co_await timer;
}

// Sends the final report of a job. The error key is present only when there is a text, and the
// application's answer is awaited but not examined.
QCoro::Task<> completeJob(QPointer<Messenger> messenger, qint64 job, bool completed, QString error)
{
    // The guarded pointer turns null once the messenger is destroyed; the report is then dropped
    // silently.
    if (!messenger)
        co_return;
    QVariantMap args{{QStringLiteral("job"), job}, {QStringLiteral("completed"), completed}};
    if (!error.isEmpty())
        args.insert(QStringLiteral("error"), error);
    QCoro::Task<MethodResult> call =
        messenger->send(QString::fromLatin1(kPrintingCallbackChannelName), QStringLiteral("onCompleted"), args);
    co_await call;
}

QCoro::Task<> runJobSteps(QPointer<Messenger> messenger, QVariantMap args);

// One job from its layout to its end in the queue; whatever fails ends the job as failed.
QCoro::Task<> runJob(QPointer<Messenger> messenger, QVariantMap args)
{
    QString failure;
    try {
        // Awaiting the steps brings their exceptions into this try block, including those thrown
        // on a worker and passed on by its future.
        QCoro::Task<> steps = runJobSteps(messenger, args);
        co_await steps;
        co_return;
    } catch (const std::exception &e) {
        // C++ does not allow co_await inside a catch handler, so the text is kept and the report
        // is sent after the handlers.
        failure = QString::fromUtf8(e.what());
    } catch (...) {
        failure = QStringLiteral("unknown error");
    }
    // The plug-in starts this coroutine without awaiting it, so an exception from the report has
    // to end here.
    try {
        QCoro::Task<> done = completeJob(messenger, args.value(QStringLiteral("job")).toLongLong(), false, failure);
        co_await done;
    } catch (const std::exception &e) {
        // The messenger is gone with the window: nobody is left to tell.
        qWarning("printer plugin: job %lld not reported: %s", args.value(QStringLiteral("job")).toLongLong(), e.what());
    } catch (...) {
        qWarning("printer plugin: job %lld not reported", args.value(QStringLiteral("job")).toLongLong());
    }
}

// Runs the stages in order: layout, submission, polling. Each regular failure reports itself
// through completeJob and returns; exceptions are left to runJob, which sends the report instead.
QCoro::Task<> runJobSteps(QPointer<Messenger> messenger, QVariantMap args)
{
    const qint64 job = args.value(QStringLiteral("job")).toLongLong();
    const std::string queue = args.value(QStringLiteral("printer")).toString().toStdString();
    const std::string title = args.value(QStringLiteral("name")).toString().toStdString();
    const bool raw = args.value(QStringLiteral("raw")).toBool();
    // The feed matters only for raw jobs; an absent key means 6 lines, while an explicit 0 is
    // kept.
    const int feed = args.contains(QStringLiteral("rawFeedLines")) ? args.value(QStringLiteral("rawFeedLines")).toInt() : 6;
    if (!messenger)
        co_return;
    QVariantMap layoutArgs{{QStringLiteral("job"), job}};
    // The page geometry is passed through unchanged, without checks or conversion.
    for (const char *k : {"width", "height", "marginLeft", "marginTop", "marginRight", "marginBottom"})
        layoutArgs.insert(QString::fromLatin1(k), args.value(QString::fromLatin1(k)));
    QCoro::Task<MethodResult> layout =
        messenger->send(QString::fromLatin1(kPrintingCallbackChannelName), QStringLiteral("onLayout"), layoutArgs);
    const MethodResult document = co_await layout;
    // Only a success that carries a byte array counts. An error reply supplies its own message; a
    // reply of another kind or type gets the fixed text.
    if (document.kind() != MethodResult::Kind::Success || document.value().typeId() != QMetaType::QByteArray) {
        // No document: the job is unknown to the application or its layout failed.
        const QString why = document.kind() == MethodResult::Kind::Error ? document.errorMessage()
                                                                         : QStringLiteral("没有可打印的文档");
        co_await completeJob(messenger, job, false, why);
        co_return;
    }
    const QByteArray bytes = document.value().toByteArray();
    // Submitted is the job's id; 0 when the queue refused it, -1 when printing is not available.
    QFuture<std::pair<int, QString>> submit = QtConcurrent::run([bytes, raw, feed, queue, title] {
        std::string message;
        // A raw job also needs the raster module, so this is checked before converting. The same
        // message variable carries the reason from whichever check failed.
        if (!SpoolerReady(message) || (raw && !RasterModule(message)))
            return std::make_pair(-1, QString::fromStdString(message));
        std::string data;
        try {
            // PDF jobs go to the queue as received; only raw jobs are converted, here on the
            // worker because rendering takes time.
            const QByteArray out = raw ? EscPosFromDocument(bytes, feed) : bytes;
            data.assign(out.constData(), size_t(out.size()));
        } catch (const std::exception &e) {
            // A failed conversion shares the value 0 with a refused submission, so its text is
            // wrapped in the same message below.
            return std::make_pair(0, QString::fromUtf8(e.what()));
        }
        const int id = SpoolerSubmitJob(queue, title, data, raw, message);
        return std::make_pair(id, QString::fromStdString(message));
    });
    const std::pair<int, QString> submitted = co_await submit;
    // Here the spooler's or module's message is passed on unwrapped, since no queue was involved
    // yet.
    if (submitted.first < 0) {
        co_await completeJob(messenger, job, false, submitted.second);
        co_return;
    }
    if (submitted.first == 0) {
        co_await completeJob(messenger, job, false, QStringLiteral("打印队列拒绝了任务（") + submitted.second + QStringLiteral("）"));
        co_return;
    }
    const int id = submitted.first;
    // The job's end in the queue is its completion; a stuck printer keeps it running.
    for (;;) {
        // Each round asks on a worker again, as the state query may block. Completed and Failed
        // leave the loop; Running falls through to the pause.
        QFuture<std::pair<SpoolerJobOutcome, QString>> poll = QtConcurrent::run([queue, id] {
            std::string message;
            const SpoolerJobOutcome o = SpoolerJobState(queue, id, message);
            return std::make_pair(o, QString::fromStdString(message));
        });
        const std::pair<SpoolerJobOutcome, QString> state = co_await poll;
        if (state.first == SpoolerJobOutcome::Completed) {
            co_await completeJob(messenger, job, true, QString());
            co_return;
        }
        if (state.first == SpoolerJobOutcome::Failed) {
            co_await completeJob(messenger, job, false, state.second);
            co_return;
        }
        co_await sleepMs(50);
        // The messenger may have gone during the pause. Polling then stops, but the job already in
        // the queue is not cancelled.
        if (!messenger)
            co_return;
    }
}

// Builds one map per queue. Empty model, location and info texts leave their keys out, while the
// two flags are set for every queue.
QVariantList listedPrinters(const std::vector<SpoolerQueue> &queues)
{
    QVariantList list;
    for (const SpoolerQueue &q : queues) {
        QVariantMap m;
        m.insert(QStringLiteral("url"), QString::fromStdString(q.name));
        m.insert(QStringLiteral("name"), QString::fromStdString(q.name));
        if (!q.model.empty())
            m.insert(QStringLiteral("model"), QString::fromStdString(q.model));
        if (!q.location.empty())
            m.insert(QStringLiteral("location"), QString::fromStdString(q.location));
        if (!q.info.empty())
            m.insert(QStringLiteral("comment"), QString::fromStdString(q.info));
        m.insert(QStringLiteral("default"), q.isDefault);
        m.insert(QStringLiteral("available"), q.available);
        list << m;
    }
    return list;
}

} // namespace

void InstallPrintingPlugin(Messenger &messenger)
{
    // The handler captures a guarded pointer instead of the reference, so a job that outlives the
    // messenger can notice it.
    QPointer<Messenger> self(&messenger);
    messenger.setHandler(
        QString::fromLatin1(kPrintingPluginChannelName),
        [self](QString method, QVariant arguments) -> QCoro::Task<MethodResult> {
            // Arguments that are not a map give an empty one, so the lookups below fall back to
            // empty values.
            const QVariantMap args = arguments.toMap();
            if (method == QLatin1String("printPdf")) {
                QCoro::Task<> run = runJob(self, args);
                (void)run; // runs on by itself: the answer does not wait for the job
                // Success here only means the request was taken, and echoes the job number; the
                // outcome follows later as onCompleted.
                co_return MethodResult::success(args.value(QStringLiteral("job")).toLongLong());
            }
            if (method == QLatin1String("cancelPrintJob")) {
                const std::string queue = args.value(QStringLiteral("printer")).toString().toStdString();
                const std::string title = args.value(QStringLiteral("name")).toString().toStdString();
                // Cancelling works on the queue alone and does not touch the polling coroutine.
                // That one sees the cancelled job as Failed and reports it. The answer is 1 or 0,
                // not a number of jobs.
                QFuture<bool> cancel = QtConcurrent::run([queue, title] { return SpoolerCancelJobsNamed(queue, title); });
                const bool cancelled = co_await cancel;
                co_return MethodResult::success(qint64(cancelled ? 1 : 0));
            }
            if (method == QLatin1String("listPrinters")) {
                // The queues and the message are returned together by value, so nothing is shared
                // between the worker and this coroutine.
                QFuture<std::pair<bool, std::pair<std::vector<SpoolerQueue>, std::string>>> list = QtConcurrent::run([] {
                    std::vector<SpoolerQueue> queues;
                    std::string message;
                    const bool ok = SpoolerListQueues(queues, message);
                    return std::make_pair(ok, std::make_pair(queues, message));
                });
                const auto listed = co_await list;
                if (!listed.first)
                    co_return MethodResult::error(QStringLiteral("list_failed"),
                                                  QString::fromStdString(listed.second.second));
                co_return MethodResult::success(listedPrinters(listed.second.first));
            }
            co_return MethodResult::notImplemented();
        });
}
