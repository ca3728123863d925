/*
 * Runs print jobs as two conversations that meet in one PrintJob. layoutPdf registers the job,
 * sends its index with the request and waits; the plug-in's calls come back through
 * handlePrintingCallback, which looks the job up by that index. There onLayout runs the job's
 * layout function for the page bytes, and onCompleted settles its PrintCompletion, which wakes
 * layoutPdf. The job must be in m_jobs before the request goes out. The destructor clears the
 * shared m_alive flag and fails the jobs still listed, so a coroutine waiting on a completion ends
 * without touching the table.
 */
#include "printing/printing_channel.h"

#include "core/debug_console.h"
#include "core/error_handlers.h"

#include <QCoro/QCoroSignal>

#include <QObject>
#include <QTimer>

#include <stdexcept>

namespace {

// Starts at 1 because a callback with a missing or unreadable "job" reads as index 0, which then
// matches no job.
std::atomic<qint64> g_nextJobIndex{1};

// A missing key gives an invalid QVariant, so absent, null and non-text values all count as no
// text. An empty string does count as text.
bool hasText(const QVariantMap &map, const char *key)
{
    return map.value(QString::fromLatin1(key)).typeId() == QMetaType::QString;
}

QString textOf(const QVariantMap &map, const char *key)
{
    return map.value(QString::fromLatin1(key)).toString();
}

void readText(const QVariantMap &map, const char *key, std::optional<QString> &out)
{
    if (hasText(map, key))
        out.emplace(textOf(map, key));
}

// Strict about the type: a number 1 or a text "true" gives the fallback, not true.
bool flagOr(const QVariantMap &map, const char *key, bool fallback)
{
    const QVariant v = map.value(QString::fromLatin1(key));
    return v.typeId() == QMetaType::Bool ? v.toBool() : fallback;
}

double real(const QVariantMap &map, const char *key)
{
    return map.value(QString::fromLatin1(key)).toDouble();
}

} // namespace

// The completion of one job: settled once by the plug-in's "onCompleted".
class PrintCompletion : public QObject {
    Q_OBJECT
public:
    // Kept beside the signal because a signal leaves no trace: whoever comes after settled() was
    // emitted has to look here instead of waiting.
    bool done = false;
    // Stays empty when the plug-in reported completion without a yes or no; layoutPdf reads that
    // as false.
    std::optional<bool> value;
    bool failed = false;
    QString error;
    void succeed(std::optional<bool> v)
    {
        // The first outcome wins, so the destructor's late fail() cannot overwrite a result that
        // already came in.
        if (done)
            return;
        done = true;
        value = v;
        // Emitted last: the coroutine woken by it reads the fields set above.
        emit settled();
    }
    void fail(const QString &e)
    {
        if (done)
            return;
        done = true;
        failed = true;
        error = e;
        emit settled();
    }
signals:
    void settled();
};

// Held by shared_ptr from the table, from the running layoutPdf and from a callback in progress,
// so removing it from the table does not pull it from under either coroutine.
struct PrintJob {
    qint64 index = 0;
    PrintLayout layout;
    PrintCompletion completion;
};

Printer Printer::fromMap(const QVariantMap &map)
{
    if (!hasText(map, "url"))
        throw std::invalid_argument("printer without url");
    Printer p;
    p.url = textOf(map, "url");
    // The url stands in for a missing name, so a printer without one can still be shown and told
    // apart.
    p.name = hasText(map, "name") ? textOf(map, "name") : p.url;
    readText(map, "model", p.model);
    readText(map, "location", p.location);
    readText(map, "comment", p.comment);
    p.isDefault = flagOr(map, "default", false);
    // A printer that does not say whether it is available counts as available.
    p.isAvailable = flagOr(map, "available", true);
    return p;
}

PageFormat requestPageFormat()
{
    // Points are mm / 25.4 * 72: 20 mm gives 56.69, and the 210 x 297 mm sheet gives 595.28 x
    // 841.89.
    const double margin = 56.69291338582677;
    return {595.275590551181, 841.8897637795275, margin, margin, margin, margin};
}

std::shared_ptr<PrintJob> PrintJobTable::add(PrintLayout layout)
{
    auto job = std::make_shared<PrintJob>();
    job->index = g_nextJobIndex++;
    job->layout = std::move(layout);
    m_jobs.insert(job->index, job);
    return job;
}

std::shared_ptr<PrintJob> PrintJobTable::find(qint64 index) const
{
    // An unknown index gives a null pointer, which callers must check.
    return m_jobs.value(index);
}

void PrintJobTable::remove(qint64 index)
{
    m_jobs.remove(index);
}

PrintingChannel::PrintingChannel(Messenger &messenger)
    : m_messenger(messenger), m_plugin(messenger, QString::fromLatin1(kPrintingPluginChannel))
{
    // The handler captures `this`, which is why the destructor has to replace it with an empty
    // one.
    m_messenger.setHandler(QString::fromLatin1(kPrintingCallbackChannel),
                           [this](QString method, QVariant arguments) {
                               return handlePrintingCallback(std::move(method), std::move(arguments));
                           });
}

// Coroutines of layoutPdf may still be suspended here. They hold their own copy of the m_alive
// pointer and read the flag after resuming, before they would touch m_jobs.
PrintingChannel::~PrintingChannel()
{
    *m_alive = false;
    m_messenger.setHandler(QString::fromLatin1(kPrintingCallbackChannel), {});
    // No completion can come any more: a job still waiting for one ends on the next turn.
    for (const std::shared_ptr<PrintJob> &job : m_jobs.all())
        QTimer::singleShot(0, &job->completion, [job] { job->completion.fail(QStringLiteral("打印通道已关闭")); });
}

// Resolves to the plug-in's yes or no, and throws when the call fails or the plug-in reports an
// error text. The arguments are taken by value because the coroutine uses them after its caller
// may have moved on.
QCoro::Task<bool> PrintingChannel::layoutPdf(Printer printer, PrintLayout layout, QString jobName, bool raw,
                                             int feedLines)
{
    // Registered before the request is sent, since onLayout and onCompleted may arrive while
    // printPdf is still being awaited.
    std::shared_ptr<PrintJob> job = m_jobs.add(std::move(layout));
    std::shared_ptr<bool> alive = m_alive;
    const PageFormat format = requestPageFormat();
    QVariantMap args;
    args.insert(QStringLiteral("printer"), printer.url);
    args.insert(QStringLiteral("name"), jobName);
    args.insert(QStringLiteral("job"), job->index);
    args.insert(QStringLiteral("width"), format.width);
    args.insert(QStringLiteral("height"), format.height);
    args.insert(QStringLiteral("marginLeft"), format.marginLeft);
    args.insert(QStringLiteral("marginTop"), format.marginTop);
    args.insert(QStringLiteral("marginRight"), format.marginRight);
    args.insert(QStringLiteral("marginBottom"), format.marginBottom);
    args.insert(QStringLiteral("dynamic"), true);
    args.insert(QStringLiteral("usePrinterSettings"), true);
    if (raw) {
        args.insert(QStringLiteral("raw"), true);
        args.insert(QStringLiteral("rawFeedLines"), feedLines);
    }
    // The exception is kept and rethrown further down so that the job leaves the table on failure
    // as well as on success.
    std::exception_ptr failure;
    try {
        QCoro::Task<QVariant> call = m_plugin.invokeMethod(QStringLiteral("printPdf"), QVariant(args));
        co_await call;
        // The completion can arrive before the reply to printPdf. As settled() is emitted once per
        // job, waiting for it after that would hang for good.
        if (!job->completion.done) {
            PrintCompletion *completion = &job->completion;
            co_await qCoro(completion, &PrintCompletion::settled);
        }
    } catch (...) {
        failure = std::current_exception();
    }
    // m_jobs is a member of the channel and is gone with it, so the flag is read through the local
    // copy first.
    if (*alive)
        m_jobs.remove(job->index);
    // A failed call goes ahead of the completion, which may not have been settled at all in that
    // case.
    if (failure)
        std::rethrow_exception(failure);
    if (job->completion.failed)
        throw PrintJobError(job->completion.error);
    co_return job->completion.value.value_or(false);
}

QCoro::Task<bool> PrintingChannel::printPdfJob(QString jobName, PrintLayout layout, Printer printer)
{
    QCoro::Task<bool> task = layoutPdf(std::move(printer), std::move(layout), std::move(jobName), false);
    co_return co_await task;
}

// Differs from printPdfJob in the "raw" and "rawFeedLines" arguments; layoutPdf sends neither of
// them for a plain PDF job.
QCoro::Task<bool> PrintingChannel::printRawJob(int feedLines, QString jobName, PrintLayout layout, Printer printer)
{
    QCoro::Task<bool> task = layoutPdf(std::move(printer), std::move(layout), std::move(jobName), true, feedLines);
    co_return co_await task;
}

// Finds the job by printer url and job name, not by index. It does not settle the PrintCompletion,
// so a layoutPdf waiting on that job goes on waiting for its own outcome.
QCoro::Task<bool> PrintingChannel::cancelPrintJob(QString jobName, Printer printer)
{
    QVariantMap args;
    args.insert(QStringLiteral("printer"), printer.url);
    args.insert(QStringLiteral("name"), jobName);
    try {
        QCoro::Task<QVariant> call = m_plugin.invokeMethod(QStringLiteral("cancelPrintJob"), QVariant(args));
        const QVariant answer = co_await call;
        bool ok = false;
        const qint64 n = answer.toLongLong(&ok);
        // Any non-zero number means cancelled, and a true converts to 1. A 0, a false, an empty
        // answer or a text that is no number means not cancelled.
        co_return answer.isValid() && !answer.isNull() && ok && n != 0;
    } catch (...) {
        co_return false;
    }
}

// All or nothing: one entry without a text "url", or one that is no map, makes Printer::fromMap
// throw and the whole call fail.
QCoro::Task<QList<Printer>> PrintingChannel::listPrinters()
{
    QCoro::Task<QVariant> call = m_plugin.invokeMethod(QStringLiteral("listPrinters"), QVariant(QVariantMap{}));
    const QVariant answer = co_await call;
    if (answer.typeId() != QMetaType::QVariantList)
        throw std::runtime_error("listPrinters: no list in the answer");
    QList<Printer> printers;
    for (const QVariant &entry : answer.toList())
        printers << Printer::fromMap(entry.toMap());
    co_return printers;
}

QCoro::Task<MethodResult> PrintingChannel::handlePrintingCallback(QString method, QVariant arguments)
{
    const QVariantMap args = arguments.toMap();
    const qint64 index = args.value(QStringLiteral("job")).toLongLong();
    // This reference keeps the job and its layout function alive across the co_await below, even
    // if layoutPdf removes the job meanwhile.
    std::shared_ptr<PrintJob> job = m_jobs.find(index);
    if (method == QLatin1String("onLayout")) {
        // A job that is no longer listed is answered with an empty success, not an error.
        if (!job)
            co_return MethodResult::success();
        // The page is laid out for the measures the plug-in sends here, which may differ from
        // those layoutPdf asked for. A missing measure reads as 0.
        const PageFormat format{real(args, "width"),       real(args, "height"),      real(args, "marginLeft"),
                                real(args, "marginTop"),   real(args, "marginRight"), real(args, "marginBottom")};
        QString error;
        QString stack;
        try {
            QCoro::Task<QByteArray> layout = job->layout(format);
            const QByteArray bytes = co_await layout;
            co_return MethodResult::success(QVariant(bytes));
        } catch (...) {
            // Both texts are taken inside the handler, as the current exception is no longer
            // available after it.
            error = exceptionText(std::current_exception());
            stack = currentStackText();
        }
        onFrameworkError(error, stack, QStringLiteral("while generating a PDF"));
        co_return MethodResult::error(QStringLiteral("layout_failed"), error);
    }
    if (method == QLatin1String("onCompleted")) {
        if (job) {
            const QVariant completed = args.value(QStringLiteral("completed"));
            const QVariant error = args.value(QStringLiteral("error"));
            // An error text counts only together with false: false with a text fails the job,
            // false alone is a plain no, true is a yes whatever the error says, and a value that
            // is no bool settles without an answer.
            const bool isFalse = completed.typeId() == QMetaType::Bool && !completed.toBool();
            if (isFalse && error.typeId() == QMetaType::QString)
                job->completion.fail(error.toString());
            else if (completed.typeId() == QMetaType::Bool)
                job->completion.succeed(completed.toBool());
            else
                job->completion.succeed(std::nullopt);
        }
        co_return MethodResult::success();
    }
    if (method == QLatin1String("onHtmlRendered") || method == QLatin1String("onHtmlError")
        || method == QLatin1String("onPageRasterized") || method == QLatin1String("onPageRasterEnd")) {
        if (job)
            co_return MethodResult::error(QStringLiteral("unsupported"), method + QStringLiteral(" is not supported"));
        co_return MethodResult::success();
    }
    co_return MethodResult::success();
}

#include "printing_channel.moc"
