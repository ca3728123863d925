// The devices of dravix.exe driven the way the application drives them, for a test on the Linux
// side that owns the peers (a PulseAudio server, a pseudo-terminal behind a COM port): the main
// window is made as dravix.exe makes it, with its channels and the Win32 devices behind them,
// and the application's own clients call them. Each step is one JSON line on standard output.
//
//   dravix_devices_probe camera NAME     list the cameras, start NAME, capture, diagnostics
//   dravix_devices_probe camera-feed     the camera channel over the DirectShow source with a
//                                        session whose samples the probe delivers from a thread
//                                        of its own: preview frames, a capture, diagnostics
//   dravix_devices_probe fonts OWN OWNFAMILY NEW NEWFAMILY
//                                        OWN registered as the application's font, then NEW
//                                        installed in the system while the main window runs,
//                                        then WM_FONTCHANGE: which families Qt knows when
//   dravix_devices_probe placement       the main window's outer rectangle as created
//   dravix_devices_probe dpi             WM_DPICHANGED to 144 DPI with a suggested rectangle:
//                                        the main window's outer rectangle afterwards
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
#include "host/channels/camera_channel.h"
#include "host/platform/windows/camera_source_windows.h"
#include "server/api_error.h"

#include "embedding/method_channel.h"

#include <QApplication>
#include <QFont>
#include <QFontDatabase>
#include <QFontInfo>
#include <QImage>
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
#include <thread>
#include <vector>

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

QCoro::Task<> pause(int ms)
{
    QTimer timer;
    timer.setSingleShot(true);
    timer.start(ms);
    co_await timer;
}

// A camera of 638 x 480 at 24 bits, bottom-up, rows padded to 1916 bytes: top half one colour,
// bottom half another, as the grabber delivers it (B, G, R).
constexpr int kFedWidth = 638;
constexpr int kFedHeight = 480;
constexpr int kFedStride = 1916;
std::vector<uint8_t> fedSample(QRgb top, QRgb bottom)
{
    std::vector<uint8_t> bytes(size_t(kFedStride) * kFedHeight, 0x5A); // the padding: neither colour
    for (int row = 0; row < kFedHeight; ++row) {
        const QRgb colour = row < kFedHeight / 2 ? top : bottom;
        uint8_t *p = bytes.data() + size_t(kFedHeight - 1 - row) * kFedStride;
        for (int x = 0; x < kFedWidth; ++x, p += 3) {
            p[0] = uint8_t(qBlue(colour));
            p[1] = uint8_t(qGreen(colour));
            p[2] = uint8_t(qRed(colour));
        }
    }
    return bytes;
}

// One delivery from a thread of its own, as the graph's streaming thread delivers.
bool deliver(wincam::CameraFrameState &state, const std::vector<uint8_t> &bytes, long length)
{
    bool converted = false;
    std::thread streaming([&] { converted = wincam::ConvertSample(state, bytes.data(), length); });
    streaming.join();
    return converted;
}

QJsonObject describeFrame(const QImage &frame, const wincam::CameraFrameState &state)
{
    bool sessionBuffer = false;
    for (const wincam::FrameBuffer *buffer : state.buffers)
        sessionBuffer = sessionBuffer || (buffer && frame.constBits() == buffer->data());
    return {{"width", frame.width()},
            {"height", frame.height()},
            {"top", QString::number(frame.pixel(kFedWidth - 1, 0) & 0xFFFFFF, 16)},
            {"bottom", QString::number(frame.pixel(0, kFedHeight - 1) & 0xFFFFFF, 16)},
            {"sessionBuffer", sessionBuffer}};
}

QCoro::Task<int> fedCamera(HostWindow &window)
{
    // The channel of the main window over a DirectShow source whose session this probe feeds.
    auto owned = std::make_unique<DirectShowFrameSource>();
    DirectShowFrameSource &source = *owned;
    source.feedInsteadOfDevice({"VideoInfo", kFedWidth, kFedHeight, 24}, "preview");
    installCameraChannel(window, std::move(owned));
    const CameraChannel channel(&window.messenger());
    qint64 id = -1;
    try {
        auto starting = channel.startCamera(QStringLiteral("Dravix-Fed-Camera"));
        id = co_await starting;
        say({{"step", "start"}, {"ok", true}, {"texture", id}});
    } catch (const std::exception &e) {
        say(failure("start", e));
        co_return 1;
    }
    // Three frames, each seen by the preview before the next; one short delivery among them.
    const QRgb colours[3][2] = {{0xD02020, 0x2040D0}, {0x20B040, 0xF0F0F0}, {0xE0C020, 0x202020}};
    QJsonArray frames;
    for (int i = 0; i < 3; ++i) {
        const std::vector<uint8_t> bytes = fedSample(colours[i][0], colours[i][1]);
        if (i == 1 && deliver(source.frameState(), bytes, 1000))
            co_return 1; // a short delivery must not be converted
        if (!deliver(source.frameState(), bytes, long(bytes.size())))
            co_return 1;
        QImage frame;
        for (int round = 0; round < 200; ++round) {
            frame = window.textureRegistry()->latestFrame(id);
            if (!frame.isNull() && (frame.pixel(0, 0) & 0xFFFFFF) == colours[i][0])
                break;
            auto waiting = pause(10);
            co_await waiting;
        }
        frames.append(describeFrame(frame, source.frameState()));
    }
    say({{"step", "preview"}, {"frames", frames}});
    auto capturing = channel.captureFrame();
    const CaptureResult captured = co_await capturing;
    QJsonObject capture{{"step", "capture"}, {"ok", bool(captured.frame)}};
    if (captured.frame) {
        const QImage decoded = QImage::fromData(captured.frame->jpeg, "JPEG");
        capture.insert("jpegWidth", decoded.width());
        capture.insert("jpegHeight", decoded.height());
        capture.insert("top", QString::number(decoded.pixel(kFedWidth / 2, 40) & 0xFFFFFF, 16));
        capture.insert("bottom", QString::number(decoded.pixel(kFedWidth / 2, kFedHeight - 40) & 0xFFFFFF, 16));
    } else {
        capture.insert("code", captured.errorCode.value_or(QString()));
    }
    say(capture);
    auto diagnosing = channel.cameraDiagnostics();
    const QString diagnostics = co_await diagnosing;
    say({{"step", "diagnostics"}, {"text", diagnostics}});
    auto stopping = channel.stopCamera();
    co_await stopping;
    co_return 0;
}

// A font installed while the window runs is unknown to Qt until the system announces the change,
// and known afterwards; the application's own font stays.
QCoro::Task<int> fonts(HostWindow &window, QStringList arguments)
{
    const int own = QFontDatabase::addApplicationFont(arguments.at(0));
    const QString ownFamily = arguments.at(1);
    const QString newFamily = arguments.at(3);
    const bool ownBefore = own >= 0 && QFontDatabase::families().contains(ownFamily);
    const std::wstring path = arguments.at(2).toStdWString();
    const int added = AddFontResourceExW(path.c_str(), 0, nullptr);
    const bool seenBeforeMessage = QFontDatabase::families().contains(newFamily);
    SendMessageW(reinterpret_cast<HWND>(window.winId()), WM_FONTCHANGE, 0, 0);
    auto settling = pause(0);
    co_await settling;
    const QStringList after = QFontDatabase::families();
    // The application's font resolves to the new family once it is there.
    QFont wanted(newFamily);
    say({{"step", "fonts"},
         {"added", added},
         {"ownBefore", ownBefore},
         {"beforeMessage", seenBeforeMessage},
         {"after", after.contains(newFamily)},
         {"ownAfter", after.contains(ownFamily)},
         {"resolved", QFontInfo(wanted).family()}});
    RemoveFontResourceExW(path.c_str(), 0, nullptr);
    co_return 0;
}

// The main window's outer rectangle as dravix.exe creates it, before anything else moves it.
int placement(HostWindow &window)
{
    RECT outer{};
    GetWindowRect(reinterpret_cast<HWND>(window.winId()), &outer);
    say({{"step", "placement"},
         {"left", int(outer.left)},
         {"top", int(outer.top)},
         {"width", int(outer.right - outer.left)},
         {"height", int(outer.bottom - outer.top)}});
    return 0;
}

// The system suggests a rectangle with a new DPI: the window takes it.
QCoro::Task<int> dpiChange(HostWindow &window)
{
    window.show();
    auto showing = pause(0);
    co_await showing;
    const auto hwnd = reinterpret_cast<HWND>(window.winId());
    RECT suggested{100, 80, 100 + 1000, 80 + 700}; // within the lane's 1280 x 900 screen
    SendMessageW(hwnd, WM_DPICHANGED, MAKEWPARAM(144, 144), reinterpret_cast<LPARAM>(&suggested));
    auto settling = pause(0);
    co_await settling;
    RECT outer{};
    GetWindowRect(hwnd, &outer);
    say({{"step", "dpi"},
         {"left", int(outer.left)},
         {"top", int(outer.top)},
         {"width", int(outer.right - outer.left)},
         {"height", int(outer.bottom - outer.top)}});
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
        } else if (command == QLatin1String("camera-feed") && arguments.size() == 1) {
            auto running = fedCamera(window);
            code = co_await running;
        } else if (command == QLatin1String("fonts") && arguments.size() == 5) {
            auto running = fonts(window, arguments.mid(1));
            code = co_await running;
        } else if (command == QLatin1String("placement") && arguments.size() == 1) {
            code = placement(window);
        } else if (command == QLatin1String("dpi") && arguments.size() == 1) {
            auto running = dpiChange(window);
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
