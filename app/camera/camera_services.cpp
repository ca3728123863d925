#include "camera/camera_services.h"

CameraServices::CameraServices(CameraServicesOptions options)
    : channel(options.messenger)
    , textures(options.textures)
    , cameraList(channel)
    , cameraSelection(options.shop)
    , recognizer(options.client)
    , photoStore(options.database)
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
