#pragma once
// What the camera pages need, built once per application instance: the channel client, the
// preview textures, the camera list and choice, the recognizer, the photo store and the queue.

#include "camera/camera_channel.h"
#include "camera/camera_settings.h"
#include "camera/camera_shown.h"
#include "camera/garment_recognizer.h"
#include "camera/intake_photo_store.h"
#include "camera/order_image_upload.h"
#include "camera/photo_upload_queue.h"

#include <QCoro/QCoroTask>
#include <QPointer>

#include <functional>
#include <memory>
#include <optional>

class ApiClient;
class CatalogProviders;
class CurrentShopProvider;
class LocalDatabase;
class Messenger;
class TextureRegistry;

struct CameraServicesOptions {
    Messenger *messenger = nullptr;     // the host's channels (none: no camera)
    TextureRegistry *textures = nullptr; // the preview pictures
    CurrentShopProvider *shop = nullptr;
    std::function<ApiClient *()> client;
    std::function<LocalDatabase &()> database;
    CatalogProviders *catalogue = nullptr;
};

class CameraServices {
public:
    explicit CameraServices(CameraServicesOptions options);
    ~CameraServices();

    CameraChannel channel;
    TextureRegistry *textures;
    CameraListProvider cameraList;
    CameraSelectionNotifier cameraSelection;
    GarmentRecognizer recognizer;
    IntakePhotoStore photoStore;
    OrderImageUpload orderImages; // the photo page's uploads
    CatalogProviders *catalogue;
    std::function<ApiClient *()> client;

    // The app-wide upload queue, created on first use (which also starts its start-up run).
    PhotoUploadQueue &uploadQueue();

private:
    std::unique_ptr<PhotoUploadQueue> m_queue;
};

struct CameraStart {
    enum Outcome { Started, NoCamera, Abandoned };
    Outcome outcome = Abandoned;
    qint64 textureId = 0;
};

// Starts the camera the shop chose (or the only one there is) once the saved choice is read.
// `wanted` is asked after every wait; a camera started for a screen that is gone is stopped
// again. Channel failures are thrown for the screen to word.
QCoro::Task<CameraStart> startChosenCamera(CameraServices &services, std::function<bool()> wanted);

// startChosenCamera worded for a capture screen: without a camera it names the settings page; a
// failure is logged after `logTag` and shown as `failureText` words it.
QCoro::Task<ScreenCamera> startScreenCamera(CameraServices &services, std::function<bool()> wanted, QString logTag,
                                            std::function<QString(const std::exception &)> failureText);
