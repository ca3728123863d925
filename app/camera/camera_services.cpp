/*
 * Holds the camera parts together and runs the start of a preview. A capture screen awaits
 * startScreenCamera, which runs startChosenCamera: that waits for the saved choice, then for the
 * camera list, picks a name from both and asks the channel to start it. What comes back is a
 * texture id, an error text or an abandoned mark.
 */
#include "camera/camera_services.h"

#include "core/debug_console.h"

// options.client feeds three members, so it is copied and not moved. Members are built in
// declaration order, which puts channel before cameraList, built from it.
CameraServices::CameraServices(CameraServicesOptions options)
    : channel(options.messenger)
    , textures(options.textures)
    , cameraList(channel)
    , cameraSelection(options.shop)
    , recognizer(options.client)
    , photoStore(options.database)
    , orderImages(options.client)
    , catalogue(options.catalogue)
    , client(options.client)
{
}

CameraServices::~CameraServices() = default;

PhotoUploadQueue &CameraServices::uploadQueue()
{
    // m_queue is the last member, so it is destroyed before the photoStore and client it was made
    // with.
    if (!m_queue)
        m_queue = std::make_unique<PhotoUploadQueue>(photoStore, client);
    return *m_queue;
}

QCoro::Task<CameraStart> startChosenCamera(CameraServices &services, std::function<bool()> wanted)
{
    CameraStart start;
    auto settling = services.cameraSelection.settled();
    co_await settling;
    auto listing = services.cameraList.future();
    const QStringList cameras = co_await listing;
    // start still holds its default outcome, Abandoned.
    if (!wanted())
        co_return start;
    const std::optional<QString> chosen = chooseCameraToStart(services.cameraSelection.selection(), cameras);
    if (!chosen) {
        start.outcome = CameraStart::NoCamera;
        co_return start;
    }
    auto starting = services.channel.startCamera(*chosen);
    const qint64 id = co_await starting;
    if (!wanted()) {
        auto stopping = services.channel.stopCamera();
        co_await stopping;
        co_return start;
    }
    start.outcome = CameraStart::Started;
    start.textureId = id;
    co_return start;
}

QCoro::Task<ScreenCamera> startScreenCamera(CameraServices &services, std::function<bool()> wanted, QString logTag,
                                            std::function<QString(const std::exception &)> failureText)
{
    ScreenCamera camera;
    try {
        auto starting = startChosenCamera(services, std::move(wanted));
        const CameraStart start = co_await starting;
        if (start.outcome == CameraStart::Abandoned)
            camera.abandoned = true;
        else if (start.outcome == CameraStart::NoCamera)
            camera.error = QStringLiteral("未检测到可用摄像头，请先在 打印设置-摄像头 中选择");
        else
            camera.textureId = start.textureId;
    } catch (const std::exception &e) {
        debugConsole(logTag + QStringLiteral(" 启动失败: ") + QString::fromUtf8(e.what()));
        camera.error = failureText(e);
    }
    co_return camera;
}
