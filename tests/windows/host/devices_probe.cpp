// The devices of dravix.exe driven the way the application drives them, for a test on the Linux
// side that owns the peers (a PulseAudio server, a pseudo-terminal behind a COM port): the main
// window is made as dravix.exe makes it, with its channels and the Win32 devices behind them,
// and the application's own clients call them. Each step is one JSON line on standard output.
//
//   dravix_devices_probe camera NAME     list the cameras, start NAME, capture, diagnostics
//   dravix_devices_probe audio MIC DIR   record from the device named MIC until DIR\stop
//                                        exists (the clip goes to DIR\recorded.wav), then play
//                                        DIR\reply.wav as a spoken reply until DIR\done exists
//   dravix_devices_probe pole PORT       connect the pole display on PORT, show 128.50 to
//                                        collect, clear it
#include "assistant/assistant_audio.h"
#include "camera/camera_channel.h"
#include "customer_display/pole_display.h"
#include "host/host_window.h"
#include "host/runner_common.h"
#include "server/api_error.h"

#include "embedding/method_channel.h"

#include <QApplication>
#include <QCoro/QCoroTimer>
#include <QElapsedTimer>
#include <QFile>
#include <QFileInfo>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QTimer>
#include <QVariantMap>

#include <windows.h>
#include <objbase.h>

#include <cstdio>
#include <optional>

namespace {

void say(const QJsonObject &line)
{
    std::fputs(QJsonDocument(line).toJson(QJsonDocument::Compact).constData(), stdout);
    std::fputc('\n', stdout);
    std::fflush(stdout);
}

QJsonObject failure(const char *step, const std::exception &e)
{
    QJsonObject line{{"step", QString::fromLatin1(step)}, {"ok", false}, {"text", errorText(e)}};
    if (const auto *method = dynamic_cast<const MethodError *>(&e)) {
        line.insert("code", method->code());
        line.insert("message", method->message());
    }
    return line;
}

QCoro::Task<bool> waitForFile(QString path, int ms)
{
    QElapsedTimer since;
    since.start();
    while (!QFileInfo::exists(path)) {
        if (since.elapsed() > ms)
            co_return false;
        QTimer timer;
        timer.setSingleShot(true);
        timer.start(50);
        co_await timer;
    }
    co_return true;
}

QCoro::Task<int> camera(Messenger &messenger, QString name)
{
    const CameraChannel channel(&messenger);
    auto listing = channel.enumerateCameras();
    const QStringList cameras = co_await listing;
    say({{"step", "enumerate"}, {"cameras", QJsonArray::fromStringList(cameras)}});
    try {
        auto starting = channel.startCamera(name);
        const qint64 id = co_await starting;
        say({{"step", "start"}, {"ok", true}, {"texture", id}});
    } catch (const std::exception &e) {
        say(failure("start", e));
    }
    auto capturing = channel.captureFrame();
    const CaptureResult captured = co_await capturing;
    QJsonObject capture{{"step", "capture"}, {"ok", bool(captured.frame)}};
    if (!captured.frame) {
        capture.insert("code", captured.errorCode.value_or(QString()));
        capture.insert("text", cameraErrorText(captured));
    }
    say(capture);
    auto diagnosing = channel.cameraDiagnostics();
    const QString diagnostics = co_await diagnosing;
    say({{"step", "diagnostics"}, {"text", diagnostics}});
    co_return 0;
}

QCoro::Task<int> audio(Messenger &messenger, QString microphone, QString folder)
{
    AssistantAudio audio(&messenger);
    auto listing = audio.listRecordDevices();
    const std::vector<RecordDevice> devices = co_await listing;
    QJsonArray names;
    QString micId;
    for (const RecordDevice &device : devices) {
        names.append(device.name);
        if (device.name == microphone)
            micId = device.id;
    }
    say({{"step", "devices"}, {"devices", names}, {"chosen", micId}});
    if (micId.isEmpty())
        co_return 1;
    try {
        auto starting = audio.startRecording(micId);
        co_await starting;
        say({{"step", "recording"}, {"ok", true}, {"path", audio.recordingPath().value_or(QString())}});
    } catch (const std::exception &e) {
        say(failure("recording", e));
        co_return 1;
    }
    auto stopAsked = waitForFile(folder + QStringLiteral("/stop"), 120000);
    if (!co_await stopAsked)
        co_return 1;
    auto stopping = audio.stopRecording();
    const std::optional<RecordedClip> clip = co_await stopping;
    if (!clip) {
        say({{"step", "stopped"}, {"ok", false}});
        co_return 1;
    }
    QFile recorded(folder + QStringLiteral("/recorded.wav"));
    if (!recorded.open(QIODevice::WriteOnly) || recorded.write(clip->bytes) != clip->bytes.size())
        co_return 1;
    recorded.close();
    say({{"step", "stopped"}, {"ok", true}, {"bytes", int(clip->bytes.size())}});

    QFile reply(folder + QStringLiteral("/reply.wav"));
    if (!reply.open(QIODevice::ReadOnly))
        co_return 1;
    try {
        auto playing = audio.playSpeech(reply.readAll());
        co_await playing;
        say({{"step", "playing"}, {"ok", true}, {"path", audio.lastSpeechPath().value_or(QString())}});
    } catch (const std::exception &e) {
        say(failure("playing", e));
        co_return 1;
    }
    auto heard = waitForFile(folder + QStringLiteral("/done"), 120000);
    co_await heard;
    auto releasing = audio.release();
    co_await releasing;
    co_return 0;
}

int pole(const QString &port)
{
    PoleDisplay &display = poleDisplay();
    const bool connected = display.connect(2400, port);
    say({{"step", "connect"}, {"ok", connected}, {"port", display.portName()}});
    if (!connected)
        return 1;
    display.showAmount(128.5, QStringLiteral("收款"));
    display.clear();
    say({{"step", "sent"}, {"lastSent", display.lastSent()}});
    return 0;
}

QCoro::Task<> runScript(HostWindow &window, QStringList arguments)
{
    int code = 2;
    try {
        const QString command = arguments.value(0);
        if (command == QLatin1String("camera") && arguments.size() == 2) {
            auto running = camera(window.messenger(), arguments.at(1));
            code = co_await running;
        } else if (command == QLatin1String("audio") && arguments.size() == 3) {
            auto running = audio(window.messenger(), arguments.at(1), arguments.at(2));
            code = co_await running;
        } else if (command == QLatin1String("pole") && arguments.size() == 2) {
            code = pole(arguments.at(1));
        } else {
            say({{"step", "usage"}, {"ok", false}});
        }
    } catch (const std::exception &e) {
        say(failure("script", e));
        code = 3;
    }
    // As the main window's close: devices stopped, then the loop ends.
    window.destroyHost();
    QCoreApplication::exit(code);
}

} // namespace

int main(int argc, char **argv)
{
    // As dravix.exe's main thread: a single-threaded apartment for the camera's COM objects.
    (void)CoInitializeEx(nullptr, COINIT_APARTMENTTHREADED);
    QApplication app(argc, argv);
    QStringList arguments = QCoreApplication::arguments();
    arguments.removeFirst();
    const std::unique_ptr<HostWindow> window = CreateMainWindow({});
    if (!window) {
        say({{"step", "window"}, {"ok", false}});
        return 1;
    }
    std::optional<QCoro::Task<>> script;
    QTimer::singleShot(0, window.get(), [&] { script.emplace(runScript(*window, arguments)); });
    const int code = app.exec();
    CoUninitialize();
    return code;
}
