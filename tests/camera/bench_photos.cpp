// bench_photos: the time to encode one 1920 x 1080 frame as the host's JPEG and queue it as an
// order photo, and the longest stall of the UI thread while 20 such photos upload through the
// queue to the fake server. Run by hand: build/tests/camera/bench_photos
#include "camera_fixture.h"

#include "channels/camera_capture.h"

#include "camera/intake_photo_store.h"
#include "camera/photo_upload_queue.h"

#include "../core/run_task.h"

#include <QApplication>
#include <QElapsedTimer>
#include <QTimer>
#include <QThread>
#include <QAbstractEventDispatcher>

#include <algorithm>
#include <cstdio>

int main(int argc, char **argv)
{
    qputenv("QT_QPA_PLATFORM", "offscreen");
    QApplication app(argc, argv);
    CameraRig rig;
    // The server answers from a thread of its own, so only the till's work counts on this one.
    QThread serverThread;
    auto *anchor = new QObject; // the server thread's context for the calls below
    anchor->moveToThread(&serverThread);
    serverThread.start();
    fake::FakeServer *server = nullptr;
    QMetaObject::invokeMethod(
        anchor,
        [&server] {
            server = new fake::FakeServer;
            server->listen();
            server->on("POST", QStringLiteral("/order-images"), fake::FakeResponse::data({{"id", "img"}}).after(5));
        },
        Qt::BlockingQueuedConnection);
    ApiClient client(server->apiBase(), nullptr, [] { return QString(); });
    PhotoUploadQueue queue(rig.services->photoStore, [&client] { return &client; });
    QCoreApplication::processEvents();

    const QImage frame = testPicture(1920, 1080);
    const int rounds = 20;
    std::vector<double> encodeMs;
    std::vector<double> enqueueMs;
    std::vector<std::pair<QString, QString>> photos;
    for (int i = 0; i < rounds; ++i) {
        QElapsedTimer t;
        t.start();
        const auto encoded = encodeJpeg(frame);
        encodeMs.push_back(t.nsecsElapsed() / 1e6);
        const QByteArray jpeg = std::get<JpegCapture>(encoded).jpeg;
        t.restart();
        const QString path = IntakePhotoStore::savePhotoToWorkspace(jpeg);
        rig.services->photoStore.enqueuePhotos({{QStringLiteral("L%1").arg(i), path}}, QStringLiteral("O1"));
        enqueueMs.push_back(t.nsecsElapsed() / 1e6);
    }
    std::sort(encodeMs.begin(), encodeMs.end());
    std::sort(enqueueMs.begin(), enqueueMs.end());
    std::printf("encode 1920x1080 JPEG q90: median %.1f ms, max %.1f ms\n", encodeMs[rounds / 2], encodeMs.back());
    std::printf("save + enqueue one photo:  median %.1f ms, max %.1f ms\n", enqueueMs[rounds / 2], enqueueMs.back());

    // The UI thread's longest gap between ticks of a 1 ms timer while the batch uploads.
    QElapsedTimer clock;
    clock.start();
    qint64 last = 0;
    qint64 worst = 0;
    QTimer tick;
    tick.setTimerType(Qt::PreciseTimer);
    QObject::connect(&tick, &QTimer::timeout, [&] {
        const qint64 now = clock.nsecsElapsed();
        if (last && now - last > 16'000'000 && qEnvironmentVariableIsSet("BENCH_PHOTOS_VERBOSE"))
            std::printf("  stall %.1f ms at %.0f ms\n", (now - last) / 1e6, now / 1e6);
        if (last)
            worst = std::max(worst, now - last);
        last = now;
    });
    // First an idle second: what the machine itself costs the timer.
    tick.start(1);
    {
        QEventLoop idle;
        QTimer::singleShot(1000, &idle, &QEventLoop::quit);
        idle.exec();
    }
    const qint64 idleWorst = worst;
    worst = 0;
    last = 0;
    QElapsedTimer batch;
    batch.start();
    runTask(queue.refreshQueueCounts());
    tick.stop();
    int sent = 0;
    QMetaObject::invokeMethod(
        anchor,
        [&] {
            sent = server->count(QStringLiteral("/order-images"));
            delete server;
            delete anchor;
        },
        Qt::BlockingQueuedConnection);
    serverThread.quit();
    serverThread.wait();
    const bool allSent = sent == rounds && queue.state().pending == 0;
    std::printf("idle second: longest timer gap %.1f ms\n", idleWorst / 1e6);
    std::printf("20 photos uploaded with 3 workers in %.0f ms; longest UI-thread stall %.1f ms (limit 16 ms)%s\n",
                batch.nsecsElapsed() / 1e6, worst / 1e6, allSent ? "" : " -- NOT ALL SENT");
    return allSent && worst <= 16'000'000 ? 0 : 1;
}
