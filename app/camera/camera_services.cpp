#include "camera/camera_services.h"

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
