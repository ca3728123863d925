// The camera channel end to end: the application's client over the main window's channel,
// served by the host's handler over a fed frame source (and over Qt Multimedia on a machine
// without a camera, as CI is).
#include "camera_fixture.h"

#include "channels/camera_capture.h"
#include "host_window.h"
#include "platform/linux/camera_source.h"

#include "camera/camera_channel.h"
#include "camera/camera_preview.h"
#include "core/debug_console.h"
#include "core/startup_log.h"
#include "testkit/temp_home.h"

#include "../core/run_task.h"

#include <QSignalSpy>
#include <QStandardPaths>
#include <QTest>

namespace {

// A real host window with the fed source behind its camera channel. Tests reach it by two roads:
// client goes through the application's CameraChannel, while call() and callError() talk to the
// same channel directly and see the host's raw answers.
struct HostWithFedCamera {
    HostWithFedCamera()
        : window(QStringList{})
    {
        auto fed = std::make_unique<FakeFrameSource>();
        // The empty name in the middle is there to be filtered out: the host has to list two
        // cameras, not three.
        fed->devices = {QStringLiteral("USB Camera"), QString(), QStringLiteral("Desk Cam")};
        // The pointer is taken before the move, since the unique_ptr is empty afterwards.
        source = fed.get();
        handler = installCameraChannel(window, std::move(fed));
        handler->setFrameWait(25, std::chrono::milliseconds(20));
    }
    // The window has to be declared before client, whose initialiser already asks it for the
    // messenger.
    HostWindow window;
    FakeFrameSource *source = nullptr;
    CameraChannelHandler *handler = nullptr;
    CameraChannel client{&window.messenger()};

    // Leaves CameraChannel out, so the answer map arrives unshaped and a host error comes out of
    // runTask as an exception.
    QVariant call(const QString &method, const QVariant &arguments = {})
    {
        MethodChannel channel(window.messenger(), QString::fromLatin1(kCameraChannelName));
        return runTask(channel.invokeMethod(method, arguments));
    }
    // Turns the expected exception into a value that can be compared. A call that succeeds gives
    // the code "none", so a missing error shows up as a plain mismatch in the caller's QCOMPARE.
    MethodError callError(const QString &method, const QVariant &arguments = {})
    {
        try {
            call(method, arguments);
        } catch (const MethodError &e) {
            return e;
        }
        return MethodError(QStringLiteral("none"), QString());
    }
};

} // namespace

class TestCameraChannel : public QObject {
    Q_OBJECT

private slots:
    // Runs once before the tests and points the standard paths at test locations, away from the
    // user's own files.
    void initTestCase() { QStandardPaths::setTestModeEnabled(true); }

    void startPreviewCaptureStop()
    {
        HostWithFedCamera host;
        QCOMPARE(runTask(host.client.enumerateCameras()), (QStringList{"USB Camera", "Desk Cam"}));

        // The second camera is asked for, so a host that just opened the first one would be caught
        // by the check of the running device.
        const qint64 texture = runTask(host.client.startCamera(QStringLiteral("Desk Cam")));
        QVERIFY(texture >= 0);
        QCOMPARE(host.source->running, QStringLiteral("Desk Cam"));

        // The preview follows the texture through queued frames.
        CameraPreview preview(host.window.textureRegistry());
        preview.setTextureId(texture);
        const QImage picture = testPicture();
        host.source->feed(picture);
        // The frame arrives through the event loop, so the check has to keep that loop turning
        // until the count is reached.
        QTRY_COMPARE(preview.framesShown(), 1);
        // The preview must match pixel for pixel; only the capture below goes through lossy JPEG
        // and is given a tolerance.
        QCOMPARE(preview.frame(), picture);

        const CaptureResult shot = runTask(host.client.captureFrame());
        QVERIFY(shot.frame);
        QVERIFY(!shot.errorCode);
        const QImage decoded = QImage::fromData(shot.frame->jpeg, "JPEG");
        QCOMPARE(decoded.size(), picture.size());
        QVERIFY2(pictureDifference(decoded, picture) < 4, "the JPEG shows the fed picture");
        // A second capture with no new frame fed still succeeds, so the latest frame stays
        // available while the session runs. The raw call is used here to read the width and height
        // that the host reports.
        const QVariantMap answer = host.call(QStringLiteral("captureFrame")).toMap();
        QCOMPARE(answer.value("width").toInt(), 640);
        QCOMPARE(answer.value("height").toInt(), 480);

        // A second start replaces the session with a new texture.
        const qint64 second = runTask(host.client.startCamera(QStringLiteral("USB Camera")));
        QVERIFY(second != texture);
        // The old texture must leave the registry on a restart, or each change of camera would
        // leave one behind.
        QVERIFY(!host.window.textureRegistry()->isRegistered(texture));

        runTask(host.client.stopCamera());
        QVERIFY(host.source->running.isEmpty());
        QVERIFY(!host.window.textureRegistry()->isRegistered(second));
        // After a stop a capture waits and finds no frame.
        QCOMPARE(host.callError(QStringLiteral("captureFrame")).code(), QStringLiteral("no_frame"));
        QCOMPARE(host.callError(QStringLiteral("captureFrame")).message(), QStringLiteral("截图失败（no_frame）"));
        runTask(host.client.stopCamera()); // twice is harmless
    }

    void hostErrors()
    {
        HostWithFedCamera host;
        // Before any start.
        const MethodError notRunning = host.callError(QStringLiteral("captureFrame"));
        QCOMPARE(notRunning.code(), QStringLiteral("not_running"));
        QCOMPARE(notRunning.message(), QStringLiteral("摄像头未启动"));
        // Diagnostics before the first start are an empty map rather than an error, so they can be
        // asked for at any time.
        QVERIFY(host.call(QStringLiteral("cameraDiagnostics")).toMap().isEmpty());

        // The argument has to be a non-empty string by itself: a map holding the name, a null, an
        // empty string and a number all give bad_args. The last two rows pass that check but name
        // no listed device, and "usb camera" shows that the match is case-sensitive.
        const struct {
            QVariant argument;
            const char *code;
            const char *message;
        } starts[] = {
            {QVariantMap{{"name", "USB Camera"}}, "bad_args", "缺少摄像头名称"},
            {QVariant(), "bad_args", "缺少摄像头名称"},
            {QString(), "bad_args", "缺少摄像头名称"},
            {QVariant(qint64(3)), "bad_args", "缺少摄像头名称"},
            {QStringLiteral("usb camera"), "start_failed", "摄像头启动失败，请检查设备"},
            {QStringLiteral("Unplugged"), "start_failed", "摄像头启动失败，请检查设备"},
        };
        for (const auto &c : starts) {
            const MethodError e = host.callError(QStringLiteral("startCamera"), c.argument);
            QCOMPARE(e.code(), QString::fromLatin1(c.code));
            QCOMPARE(e.message(), QString::fromUtf8(c.message));
        }
        // A failed start leaves a stopped session: the capture waits, then no frame.
        QCOMPARE(host.callError(QStringLiteral("captureFrame")).code(), QStringLiteral("no_frame"));

        bool notImplemented = false;
        // callError() is of no use here, as the type of the exception is the very thing under
        // test.
        try {
            host.call(QStringLiteral("zoom"));
        } catch (const MethodNotImplemented &) {
            notImplemented = true;
        }
        QVERIFY(notImplemented);

        // Without a texture registry there is no preview to start.
        CameraChannelHandler bare(std::make_unique<FakeFrameSource>(), nullptr);
        // The handler is called without a messenger, so the error is read from the result instead
        // of being caught. This source lists no devices either, yet the answer is no_registrar:
        // the missing registry is reported ahead of a failed start.
        const MethodResult r = runTask(bare.handle(QStringLiteral("startCamera"), QStringLiteral("USB Camera")));
        QCOMPARE(r.errorCode(), QStringLiteral("no_registrar"));
        QCOMPARE(r.errorMessage(), QStringLiteral("无法获取纹理注册器"));
    }

    void diagnosticsAndFailureReport()
    {
        // The temporary home comes first, so that the log started two lines below is set up with
        // that home in place.
        TempHome home;
        StartupLog::resetForTesting();
        StartupLog::init();
        HostWithFedCamera host;
        runTask(host.client.startCamera(QStringLiteral("USB Camera")));
        host.source->feed(QImage());         // dropped
        host.source->feed(testPicture(320, 240));
        // Both frames count as samples, the dropped null image included, so 2 samples go with 1
        // dropped. Waiting for the count makes sure that the figures below describe the second
        // frame.
        QTRY_COMPARE(host.handler->capture()->diagnostics().value("samples").toLongLong(), 2);
        host.source->events << QStringLiteral("1");
        const QVariantMap map = host.call(QStringLiteral("cameraDiagnostics")).toMap();
        // The number of keys is pinned, so a key added to or removed from the diagnostics has to
        // be changed here too.
        QCOMPARE(map.size(), 17);
        QCOMPARE(map.value("device").toString(), QStringLiteral("USB Camera"));
        QCOMPARE(map.value("pin").toString(), QStringLiteral("capture"));
        QCOMPARE(map.value("width").toInt(), 320);
        // Four bytes per pixel: 320 * 4 = 1280 for a row, and 320 * 240 * 4 = 307200 expected for
        // the frame.
        QCOMPARE(map.value("stride").toInt(), 1280);
        QCOMPARE(map.value("dropped").toLongLong(), 1);
        QCOMPARE(map.value("expected").toLongLong(), 320 * 240 * 4);
        QCOMPARE(map.value("events").toString(), QStringLiteral("1"));
        QCOMPARE(map.value("running").toBool(), true);
        // Read once: the next call shows only what came in between.
        QCOMPARE(host.call(QStringLiteral("cameraDiagnostics")).toMap().value("events").toString(), QString());

        // The client folds the map into one log line of key=value parts. Spaces inside a value
        // become underscores, as in USB_Camera, and an empty value becomes a dash, so the line can
        // still be split at spaces.
        const QString line = runTask(host.client.cameraDiagnostics());
        QVERIFY2(line.contains(QStringLiteral("device=USB_Camera")), qPrintable(line));
        QVERIFY(line.contains(QStringLiteral("events=-")));
        QVERIFY(line.contains(QStringLiteral("format=RGB_32")));
        QVERIFY(line.endsWith(QStringLiteral("width=320")) || line.contains(QStringLiteral("running=true")));

        runTask(host.client.stopCamera());
        // A stop clears what belongs to the live session, such as the pin, the graph state and the
        // sample count. The device and the frame size stay, so a report written after a failure
        // still tells which camera it was about.
        const QVariantMap stopped = host.call(QStringLiteral("cameraDiagnostics")).toMap();
        QCOMPARE(stopped.value("running").toBool(), false);
        QCOMPARE(stopped.value("pin").toString(), QString());
        QCOMPARE(stopped.value("graph_state").toString(), QString());
        QCOMPARE(stopped.value("samples").toLongLong(), 0);
        QCOMPARE(stopped.value("device").toString(), QStringLiteral("USB Camera"));
        QCOMPARE(stopped.value("width").toInt(), 320);

        // A failed capture is logged with the diagnostics and lands in startup.log.
        QStringList lines;
        DebugConsoleCapture capture([&lines](const QString &l) { lines << l; });
        // The camera is stopped at this point, which is what makes this capture fail with
        // no_frame.
        const CaptureResult failed = runTask(host.client.captureFrame());
        QCOMPARE(failed.errorCode.value_or(QString()), QStringLiteral("no_frame"));
        QVERIFY(!failed.frame);
        QCOMPARE(cameraErrorText(failed), QStringLiteral("未收到画面帧，请检查摄像头画面是否正常"));
        // The expected text ends with the separator, so it matches only if a diagnostics part
        // follows; filter() looks for a substring, which leaves the content of that part open.
        const QString expected = QStringLiteral("[Camera] Camera.capture failed code=no_frame message=截图失败（no_frame） | ");
        QVERIFY2(!lines.filter(expected).isEmpty(), qPrintable(lines.join('\n')));
        QFile log(StartupLog::filePath());
        QVERIFY(log.open(QIODevice::ReadOnly));
        QVERIFY(QString::fromUtf8(log.readAll()).contains(QStringLiteral("Camera.capture failed code=no_frame")));
        // Resets the log while the temporary home still exists, since home is destroyed only at
        // the end of this scope.
        StartupLog::resetForTesting();
    }

    // What the client makes of answers a host should not give, and of no host at all.
    void clientAnswers()
    {
        struct Case {
            const char *name;
            std::function<MethodResult()> answer;
            const char *code;
            const char *text;
        };
        // Each row gives the host's answer, then the code and the user's text that the client must
        // make of it. A known code gets a text of its own in place of the host's message, as
        // too_large does, while an unlisted one such as "weird" is shown inside a general text. A
        // width that is not a number spoils the whole result, even with JPEG bytes present.
        const Case cases[] = {
            {"null", [] { return MethodResult::success(); }, "empty_result", "摄像头无返回"},
            {"no jpeg", [] { return MethodResult::success(QVariantMap{{"width", 1}}); }, "empty_jpeg", "截图为空"},
            {"zero bytes", [] { return MethodResult::success(QVariantMap{{"jpeg", QByteArray()}}); }, "empty_jpeg", "截图为空"},
            {"text width",
             [] { return MethodResult::success(QVariantMap{{"jpeg", QByteArray("x")}, {"width", "wide"}}); }, "unknown",
             "未知错误"},
            {"host code", [] { return MethodResult::error("too_large", "截图失败（too_large）"); }, "too_large", "照片体积超出上限"},
            {"no message", [] { return MethodResult::error("weird", QString()); }, "weird", "未知原因（weird）"},
            {"not implemented", [] { return MethodResult::notImplemented(); }, "unknown", "未知错误"},
        };
        for (const Case &c : cases) {
            Messenger messenger;
            // A coroutine lambda reads its captures from the lambda object, so it takes a copy of
            // the answer and the messenger is declared outside the call that uses it.
            auto answer = c.answer;
            messenger.setHandler(QString::fromLatin1(kCameraChannelName),
                                 [answer](QString method, QVariant) -> QCoro::Task<MethodResult> {
                                     // A failed capture makes the client ask for diagnostics as
                                     // well; that request gets an empty map so that the row's
                                     // answer goes to the capture alone.
                                     if (method == QLatin1String("cameraDiagnostics"))
                                         co_return MethodResult::success(QVariantMap());
                                     co_return answer();
                                 });
            QStringList lines;
            DebugConsoleCapture capture([&lines](const QString &l) { lines << l; });
            const CaptureResult r = runTask(CameraChannel(&messenger).captureFrame());
            QVERIFY2(!r.frame, c.name);
            QCOMPARE(r.errorCode.value_or(QString()), QString::fromLatin1(c.code));
            QCOMPARE(cameraErrorText(r), QString::fromUtf8(c.text));
            // An empty diagnostics map adds no " | " part.
            QVERIFY2(!lines.isEmpty() && !lines.last().contains(QStringLiteral(" | ")), c.name);
            // A missing host message is logged as an empty field; the code is not put in its
            // place.
            if (QByteArray(c.name) == "no message")
                QVERIFY(lines.last().endsWith(QStringLiteral("message=")));
        }
        // A result with neither a frame nor a code still gives a readable text, with a question
        // mark where the code would be.
        QCOMPARE(cameraErrorText(CaptureResult{}), QStringLiteral("未知原因（?）"));

        // No host channel: an empty list after one line, a start that fails, a stop that is only logged.
        QStringList lines;
        DebugConsoleCapture capture([&lines](const QString &l) { lines << l; });
        // No handler is registered on this messenger, so each call below fails in the channel
        // itself. Listing and stopping absorb that failure, while starting passes it on, because
        // its caller needs to know that there is no picture.
        Messenger empty;
        CameraChannel client(&empty);
        QCOMPARE(runTask(client.enumerateCameras()), QStringList());
        QCOMPARE(lines.filter(QStringLiteral("[Camera] enumerate error: ")).size(), 1);
        bool failed = false;
        try {
            runTask(client.startCamera(QStringLiteral("x")));
        } catch (const std::exception &) {
            failed = true;
        }
        QVERIFY(failed);
        runTask(client.stopCamera());
        QCOMPARE(lines.filter(QStringLiteral("[Camera] stop error: ")).size(), 1);

        // A negative texture id is a failed start.
        Messenger negative;
        // For the channel this is a successful answer, so it is the client that has to reject the
        // id. The exact exception type is checked here, unlike in the start without a host above.
        negative.setHandler(QString::fromLatin1(kCameraChannelName), [](QString, QVariant) -> QCoro::Task<MethodResult> {
            co_return MethodResult::success(qint64(-1));
        });
        failed = false;
        try {
            runTask(CameraChannel(&negative).startCamera(QStringLiteral("x")));
        } catch (const CameraStartError &) {
            failed = true;
        }
        QVERIFY(failed);
    }

    // The rule behind the rows: a saved name wins if it is listed exactly, otherwise the first
    // listed camera is chosen, and with an empty list there is no choice. An invalid QVariant
    // stands for "no value" in both the saved and the chosen column.
    void chooseCamera_data()
    {
        QTest::addColumn<QVariant>("saved");
        QTest::addColumn<QStringList>("listed");
        QTest::addColumn<QVariant>("chosen");
        const QStringList two{"A", "B"};
        QTest::newRow("saved and listed") << QVariant("B") << two << QVariant("B");
        QTest::newRow("saved, unplugged") << QVariant("C") << two << QVariant("A");
        QTest::newRow("saved empty") << QVariant("") << two << QVariant("A");
        QTest::newRow("nothing saved") << QVariant() << two << QVariant("A");
        QTest::newRow("case differs") << QVariant("b") << two << QVariant("A");
        QTest::newRow("no cameras") << QVariant("A") << QStringList() << QVariant();
    }
    void chooseCamera()
    {
        QFETCH(QVariant, saved);
        QFETCH(QStringList, listed);
        QFETCH(QVariant, chosen);
        // Validity is tested rather than emptiness, so "saved empty" reaches the function as a
        // present but empty string and "nothing saved" as nullopt.
        const std::optional<QString> s = saved.isValid() ? std::optional<QString>(saved.toString()) : std::nullopt;
        const std::optional<QString> c = chooseCameraToStart(s, listed);
        // Presence is compared first; a mismatch ends the test here, so the name is compared only
        // when both sides have one.
        QCOMPARE(c.has_value(), chosen.isValid());
        if (c)
            QCOMPARE(*c, chosen.toString());
    }

    // The size limit is inclusive: exactly kMaxJpegBytes passes and one byte more is too large.
    // Zero bytes count as a failed encoding, not as a small picture.
    void jpegLimits()
    {
        QCOMPARE(checkJpegSize(kMaxJpegBytes), CaptureError::None);
        QCOMPARE(checkJpegSize(kMaxJpegBytes + 1), CaptureError::TooLarge);
        QCOMPARE(checkJpegSize(0), CaptureError::Encode);
        const auto tooLarge = encodeJpeg(testPicture(), 100);
        // The held alternative is checked before std::get, which would throw if the encoder had
        // returned a picture.
        QVERIFY(std::holds_alternative<CaptureError>(tooLarge));
        QCOMPARE(std::get<CaptureError>(tooLarge), CaptureError::TooLarge);
        // The numeric codes map to fixed names, and a number without a name, such as 42, falls
        // back to "unknown".
        QCOMPARE(captureErrorName(8), QStringLiteral("too_large"));
        QCOMPARE(captureErrorName(42), QStringLiteral("unknown"));
    }

    // The machine of CI has no camera: Qt Multimedia lists none and every start fails.
    void qtMultimediaWithoutCamera()
    {
        auto qtSource = std::make_unique<QtCameraFrameSource>();
        // The list has to be read before the source is moved into the handler. With a camera
        // attached the expectations below would not hold, so the test is skipped rather than
        // failed.
        if (!qtSource->videoInputs().isEmpty())
            QSKIP("this machine has a camera");
        TextureRegistry textures;
        CameraChannelHandler handler(std::move(qtSource), &textures);
        const MethodResult list = runTask(handler.handle(QStringLiteral("enumerateCameras"), {}));
        // Having no cameras is a successful answer with an empty list, not an error.
        QCOMPARE(list.value().toList().size(), 0);
        // A texture registry is supplied above, so the start gets past no_registrar and fails on
        // the device itself.
        const MethodResult start = runTask(handler.handle(QStringLiteral("startCamera"), QStringLiteral("Integrated Camera")));
        QCOMPARE(start.errorCode(), QStringLiteral("start_failed"));
    }
};

// Supplies main() with an application object, which gives the tests their event loop. The moc file
// is included below because the Q_OBJECT class is defined in this source file and not in a header.
QTEST_MAIN(TestCameraChannel)
#include "test_camera_channel.moc"
