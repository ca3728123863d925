/*
 * Answers the camera channel's method calls through a CameraCapture that is made on demand and
 * reused. A call passes through handleCall, which keeps the handler alive, to handle, which checks
 * arguments and state and turns a CaptureError into a method error. The capture refers to the
 * source, so m_source must stay declared before m_capture: members are destroyed in reverse order,
 * and the capture's destructor may still stop the source.
 */
#include "camera_channel.h"

#include "host_window.h"

#include "embedding/texture_registry.h"

#include <QObject>

CameraChannelHandler::CameraChannelHandler(std::unique_ptr<CameraFrameSource> source, TextureRegistry *registry)
    : m_source(std::move(source)), m_registry(registry)
{
}

CameraChannelHandler::~CameraChannelHandler()
{
    shutdown();
}

// The values are stored for a capture made later and also passed to one that exists already.
void CameraChannelHandler::setFrameWait(int rounds, std::chrono::milliseconds interval)
{
    m_waitRounds = rounds;
    m_waitInterval = interval;
    if (m_capture)
        m_capture->setFrameWait(rounds, interval);
}

// Runs from the window's shutdown step and again from the destructor; without a capture there is
// nothing to stop.
void CameraChannelHandler::shutdown()
{
    if (m_capture)
        m_capture->stop();
}

QCoro::Task<MethodResult> CameraChannelHandler::handle(QString method, QVariant arguments)
{
    if (method == QLatin1String("enumerateCameras")) {
        QVariantList names;
        // Empty names can be left out because a camera is chosen by name, not by its position in
        // the list, and startCamera refuses an empty name.
        for (const QString &name : m_source->videoInputs())
            if (!name.isEmpty())
                names << name;
        co_return MethodResult::success(names);
    }
    if (method == QLatin1String("startCamera")) {
        // Only the bare name: a map holding it is refused like nothing at all.
        if (arguments.typeId() != QMetaType::QString || arguments.toString().isEmpty())
            co_return MethodResult::error(QStringLiteral("bad_args"), QStringLiteral("缺少摄像头名称"));
        // Once the capture exists, captureFrame no longer answers "not_running": after a stop, or
        // a start that failed, it waits for a frame and then reports "no_frame".
        if (!m_capture) {
            m_capture = std::make_unique<CameraCapture>(*m_source);
            m_capture->setFrameWait(m_waitRounds, m_waitInterval);
        }
        if (!m_registry)
            co_return MethodResult::error(QStringLiteral("no_registrar"), QStringLiteral("无法获取纹理注册器"));
        // A running session is stopped inside start, so switching cameras needs no stopCamera
        // first; the application gets a new texture id each time.
        const qint64 id = m_capture->start(arguments.toString(), *m_registry);
        if (id < 0)
            co_return MethodResult::error(QStringLiteral("start_failed"), QStringLiteral("摄像头启动失败，请检查设备"));
        co_return MethodResult::success(id);
    }
    if (method == QLatin1String("stopCamera")) {
        if (m_capture)
            m_capture->stop();
        co_return MethodResult::success();
    }
    if (method == QLatin1String("captureFrame")) {
        if (!m_capture)
            co_return MethodResult::error(QStringLiteral("not_running"), QStringLiteral("摄像头未启动"));
        // The capture must survive this wait, and the reference held by handleCall sees to that.
        auto capturing = m_capture->captureJpeg();
        const auto outcome = co_await capturing;
        // The name serves as the error code and also appears inside the message: NoFrame gives the
        // code "no_frame" and the same word in the brackets.
        if (const auto *error = std::get_if<CaptureError>(&outcome)) {
            const QString name = captureErrorName(int(*error));
            co_return MethodResult::error(name, QStringLiteral("截图失败（") + name + QStringLiteral("）"));
        }
        const JpegCapture &jpeg = std::get<JpegCapture>(outcome);
        QVariantMap map;
        map.insert(QStringLiteral("jpeg"), jpeg.jpeg);
        map.insert(QStringLiteral("width"), jpeg.width);
        map.insert(QStringLiteral("height"), jpeg.height);
        co_return MethodResult::success(map);
    }
    // Before the capture exists the answer is an empty map, not an error.
    if (method == QLatin1String("cameraDiagnostics"))
        co_return MethodResult::success(m_capture ? m_capture->diagnostics() : QVariantMap());
    co_return MethodResult::notImplemented();
}

namespace {

// A free coroutine holding its own reference: a call in flight keeps the handler alive even
// when the window clears the channel meanwhile.
QCoro::Task<MethodResult> handleCall(std::shared_ptr<CameraChannelHandler> handler, QString method, QVariant arguments)
{
    // The member coroutine works through a plain this pointer; the handler parameter lives in this
    // coroutine's own frame until the wait ends.
    auto handling = handler->handle(std::move(method), std::move(arguments));
    co_return co_await handling;
}

} // namespace

CameraChannelHandler *installCameraChannel(HostWindow &window, std::unique_ptr<CameraFrameSource> source)
{
    // Without the channel the source is destroyed on return, as no handler takes it over.
    MethodChannel *channel = window.hostChannel(QString::fromLatin1(kCameraChannel));
    if (!channel)
        return nullptr;
    // The handler keeps the registry as a raw pointer, so the registry must stay valid for as long
    // as a call can start the camera.
    auto handler = std::make_shared<CameraChannelHandler>(std::move(source), window.textureRegistry());
    channel->setMethodCallHandler(
        [handler](QString method, QVariant arguments) { return handleCall(handler, std::move(method), std::move(arguments)); });
    // The stop step keeps the handler alive until the devices are stopped; the channel's handler
    // (cleared with the engine) holds the other reference.
    window.addDeviceShutdown([handler] { handler->shutdown(); });
    return handler.get();
}
