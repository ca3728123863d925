// bench_print: the time from submitting a 2 KiB raw job to its last byte at the printer, through
// the till's path (queue, channel, plug-in, CUPS), next to `lp -o raw` for the same bytes to the
// same queue. Needs the private cupsd of scripts/test (CUPS_SERVER); without one it says so and
// exits 77 (skipped).
//   bench_print [--rounds N] [--check]   --check: exit 1 when the till is over 20 % slower
#include "tests/testkit/cups_queue.h"

#include "host/channels/printer_plugin.h"
#include "printing/print_service.h"

#include "tests/core/run_task.h"

#include <QApplication>
#include <QProcess>
#include <QTemporaryFile>

#include <algorithm>
#include <cstdio>

namespace {

double median(QList<qint64> v)
{
    std::sort(v.begin(), v.end());
    return v.isEmpty() ? 0 : v.size() % 2 ? v[v.size() / 2] : (v[v.size() / 2 - 1] + v[v.size() / 2]) / 2.0;
}

bool waitJobs(ByteListener &l, int n)
{
    const qint64 until = ByteListener::nowMs() + 20000;
    while (l.jobs().size() < n && ByteListener::nowMs() < until)
        QCoreApplication::processEvents(QEventLoop::WaitForMoreEvents, 5);
    return l.jobs().size() >= n;
}

} // namespace

int main(int argc, char **argv)
{
    QApplication app(argc, argv);
    int rounds = 7;
    bool check = false;
    for (int i = 1; i < argc; ++i) {
        if (QByteArray(argv[i]) == "--rounds" && i + 1 < argc)
            rounds = std::max(1, atoi(argv[++i]));
        else if (QByteArray(argv[i]) == "--check")
            check = true;
    }
    if (qEnvironmentVariableIsEmpty("CUPS_SERVER")) {
        std::fprintf(stderr, "bench_print: skipped: CUPS_SERVER is not set (scripts/test starts a private cupsd)\n");
        return 77;
    }
    const QString problem = cupsProblem();
    if (!problem.isEmpty()) {
        std::fprintf(stderr, "bench_print: %s\n", qPrintable(problem));
        return 1;
    }
    CupsQueue cups(QStringLiteral("bench"));
    if (!cups.problem().isEmpty()) {
        std::fprintf(stderr, "bench_print: lpadmin: %s\n", qPrintable(cups.problem()));
        return 1;
    }
    ByteListener &listener = cups.listener();
    const QString queue = cups.name();
    Messenger messenger;
    InstallPrintingPlugin(messenger);
    PrintService::Deps deps;
    deps.messenger = &messenger;
    deps.startHooks = false;
    deps.queueTiming.pause = std::chrono::milliseconds(0);
    PrintService service(std::move(deps));
    const Printer printer{queue, queue, {}, {}, {}, false, true};

    QByteArray job;
    while (job.size() < 2048)
        job += "\x1B\x61\x01 2 KiB raw receipt line 0123456789\n";
    job.truncate(2048);
    auto layout = [job](PageFormat) -> QCoro::Task<QByteArray> { co_return job; };

    // One job of each kind first, so neither side pays for a cold start.
    int expected = 0;
    if (!runTask(service.submitPrintJob(QStringLiteral("Bench_warm"), layout, printer, 6, true)) || !waitJobs(listener, ++expected)) {
        std::fprintf(stderr, "bench_print: the warm-up job did not arrive\n");
        return 1;
    }
    const QByteArray wire = listener.jobs().last(); // the very bytes the till sent
    QTemporaryFile file;
    file.open();
    file.write(wire);
    file.flush();
    lpRaw(queue, file.fileName());
    waitJobs(listener, ++expected);

    QList<qint64> till, lp;
    for (int r = 0; r < rounds; ++r) {
        qint64 t0 = ByteListener::nowMs();
        runTask(service.submitPrintJob(QStringLiteral("Bench_%1").arg(r), layout, printer, 6, true));
        if (!waitJobs(listener, ++expected) || listener.jobs().last() != wire) {
            std::fprintf(stderr, "bench_print: a till job did not arrive whole\n");
                return 1;
        }
        till << listener.lastByteAt() - t0;
        t0 = ByteListener::nowMs();
        QProcess lpProcess;
        lpProcess.start(QStringLiteral("lp"), {QStringLiteral("-d"), queue, QStringLiteral("-o"), QStringLiteral("raw"),
                                               file.fileName()});
        if (!waitJobs(listener, ++expected) || listener.jobs().last() != wire) {
            std::fprintf(stderr, "bench_print: an lp job did not arrive whole\n");
                return 1;
        }
        lp << listener.lastByteAt() - t0;
        lpProcess.waitForFinished(5000);
    }
    const double t = median(till), l = median(lp);
    const double ratio = l > 0 ? t / l : 0;
    std::printf("bench_print: %d rounds, %lld bytes each\n", rounds, qint64(wire.size()));
    std::printf("  till raw path : median %.1f ms\n", t);
    std::printf("  lp -o raw     : median %.1f ms\n", l);
    std::printf("  till / lp     : %.2f (%s the 20 %% limit)\n", ratio, ratio <= 1.2 ? "within" : "over");
    return check && ratio > 1.2 ? 1 : 0;
}
