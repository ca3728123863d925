// The application's side of the printing channels, for dravix.exe's host code under wine: a
// HostWindow (never shown) wires the printing plug-in and the printer channel as in dravix.exe,
// and this program makes the calls the application makes, one step after another, from a JSON
// list of steps, and writes what came back as a JSON list. tests/host/test_windows_printing
// writes the steps and the documents and reads the answers; the bytes themselves it reads at
// its printers' sockets.
//
//   print_peer.exe <steps.json> <answers.json>
//
// Run beside the install folder: its DLLs on WINEPATH, DRAVIX_MODULE_DIR naming it for the raster
// module and Qt's plug-ins. A step is {"call": "printPdf", "args": {...}, "document": path} (answers onLayout with the
// file's bytes and waits for onCompleted), {"call": "listPrinters"}, {"call": "cancelPrintJob",
// "args": {...}} or {"call": "openCashDrawer", "args": {...}}. Whole numbers in "args" arrive
// as 32-bit integers where they fit, as the application's codec sends them.
#include "host/host_window.h"

#include "host/channels/printer_plugin.h"

#include <QApplication>
#include <QElapsedTimer>
#include <QFile>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QTimer>

#include <QCoro/QCoroTimer>

#include <cmath>
#include <cstdio>
#include <limits>

namespace {

QVariant codecValue(const QJsonValue &value)
{
    if (value.isDouble()) {
        const double d = value.toDouble();
        if (std::floor(d) == d && std::abs(d) < 9e15) {
            if (d >= std::numeric_limits<int>::min() && d <= std::numeric_limits<int>::max())
                return int(d);
            return qint64(d);
        }
        return d;
    }
    if (value.isObject()) {
        QVariantMap map;
        const QJsonObject object = value.toObject();
        for (auto it = object.begin(); it != object.end(); ++it)
            map.insert(it.key(), codecValue(it.value()));
        return map;
    }
    if (value.isArray()) {
        QVariantList list;
        for (const QJsonValue &v : value.toArray())
            list << codecValue(v);
        return list;
    }
    return value.toVariant();
}

QJsonObject answerOf(const MethodResult &result)
{
    QJsonObject answer;
    switch (result.kind()) {
    case MethodResult::Kind::Success:
        answer.insert(QStringLiteral("value"), QJsonValue::fromVariant(result.value()));
        break;
    case MethodResult::Kind::Error:
        answer.insert(QStringLiteral("error"), QJsonObject{{QStringLiteral("code"), result.errorCode()},
                                                           {QStringLiteral("message"), result.errorMessage()}});
        break;
    case MethodResult::Kind::NotImplemented:
        answer.insert(QStringLiteral("notImplemented"), true);
        break;
    }
    return answer;
}

struct PendingJob {
    QByteArray document;
    QJsonObject layout;
    QJsonObject completed;
    bool done = false;
};

class Peer {
public:
    explicit Peer(HostWindow &host) : m_host(host)
    {
        host.messenger().setHandler(QString::fromLatin1(kPrintingCallbackChannelName),
                                    [this](QString method, QVariant arguments) -> QCoro::Task<MethodResult> {
                                        co_return callback(method, arguments.toMap());
                                    });
    }

    QCoro::Task<QJsonArray> run(QJsonArray steps)
    {
        QJsonArray answers;
        for (const QJsonValue &stepValue : steps) {
            const QJsonObject step = stepValue.toObject();
            const QString call = step.value(QStringLiteral("call")).toString();
            const QVariant args = codecValue(step.value(QStringLiteral("args")));
            QJsonObject answer;
            if (call == QLatin1String("openCashDrawer")) {
                QCoro::Task<MethodResult> sent = m_host.messenger().send(QString::fromLatin1(kPrinterChannel), call, args);
                answer = answerOf(co_await sent);
            } else if (call == QLatin1String("printPdf")) {
                QCoro::Task<QJsonObject> printed = printPdf(args.toMap(), step.value(QStringLiteral("document")).toString());
                answer = co_await printed;
            } else {
                QCoro::Task<MethodResult> sent = m_host.messenger().send(
                    QString::fromLatin1(kPrintingPluginChannelName), call, call == QLatin1String("listPrinters") ? QVariant(QVariantMap()) : args);
                answer = answerOf(co_await sent);
            }
            answer.insert(QStringLiteral("call"), call);
            answers << answer;
        }
        co_return answers;
    }

private:
    QCoro::Task<QJsonObject> printPdf(QVariantMap args, QString documentPath)
    {
        QFile file(documentPath);
        QJsonObject answer;
        if (!file.open(QIODevice::ReadOnly)) {
            answer.insert(QStringLiteral("peerError"), QStringLiteral("cannot read ") + documentPath);
            co_return answer;
        }
        const qint64 job = args.value(QStringLiteral("job")).toLongLong();
        auto pending = std::make_shared<PendingJob>();
        pending->document = file.readAll();
        m_jobs.insert(job, pending);
        QCoro::Task<MethodResult> sent = m_host.messenger().send(QString::fromLatin1(kPrintingPluginChannelName),
                                                                 QStringLiteral("printPdf"), args);
        answer = answerOf(co_await sent);
        // The plug-in reports the job's end in the queue; a minute is far past any job here.
        QElapsedTimer waited;
        waited.start();
        while (!pending->done && waited.elapsed() < 60000) {
            QTimer tick;
            tick.setSingleShot(true);
            tick.start(20);
            co_await tick;
        }
        m_jobs.remove(job);
        answer.insert(QStringLiteral("layout"), pending->layout);
        if (pending->done)
            answer.insert(QStringLiteral("completed"), pending->completed);
        co_return answer;
    }

    MethodResult callback(const QString &method, const QVariantMap &args)
    {
        const std::shared_ptr<PendingJob> pending = m_jobs.value(args.value(QStringLiteral("job")).toLongLong());
        if (!pending)
            return MethodResult::success(); // not a job of ours: nothing, as the application answers
        if (method == QLatin1String("onLayout")) {
            pending->layout = QJsonObject::fromVariantMap(args);
            return MethodResult::success(pending->document);
        }
        if (method == QLatin1String("onCompleted")) {
            pending->completed = QJsonObject::fromVariantMap(args);
            pending->done = true;
            return MethodResult::success();
        }
        return MethodResult::notImplemented();
    }

    HostWindow &m_host;
    QHash<qint64, std::shared_ptr<PendingJob>> m_jobs;
};

QCoro::Task<> runPeer(Peer &peer, QJsonArray steps, QString answersPath, int *exitCode)
{
    QCoro::Task<QJsonArray> run = peer.run(steps);
    const QJsonArray answers = co_await run;
    QFile out(answersPath);
    if (out.open(QIODevice::WriteOnly | QIODevice::Truncate) && out.write(QJsonDocument(answers).toJson()) > 0)
        *exitCode = 0;
    out.close();
    QCoreApplication::exit(*exitCode);
}

} // namespace

int main(int argc, char **argv)
{
    // Qt's plug-ins are in the install folder beside the modules (wine passes no QT_ variables).
    if (!qEnvironmentVariableIsEmpty("DRAVIX_MODULE_DIR"))
        QCoreApplication::addLibraryPath(qEnvironmentVariable("DRAVIX_MODULE_DIR"));
    QApplication app(argc, argv);
    const QStringList args = QCoreApplication::arguments();
    if (args.size() != 3) {
        std::fprintf(stderr, "usage: print_peer <steps.json> <answers.json>\n");
        return 2;
    }
    QFile stepsFile(args.at(1));
    if (!stepsFile.open(QIODevice::ReadOnly)) {
        std::fprintf(stderr, "print_peer: cannot read %s\n", qPrintable(args.at(1)));
        return 2;
    }
    const QJsonArray steps = QJsonDocument::fromJson(stepsFile.readAll()).array();
    HostWindow host({});
    Peer peer(host);
    int exitCode = 1;
    QTimer::singleShot(0, &app, [&] { runPeer(peer, steps, args.at(2), &exitCode); });
    app.exec();
    return exitCode;
}
