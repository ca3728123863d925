#pragma once
// The camera as tests drive it: a frame source fed by the test behind the host's real channel
// handler, and a rig with the fake server, the local database, KVStore, the catalogue and the
// camera services over a window with the overlay.

#include "channels/camera_channel.h"
#include "testkit/screenshots.h"
#include "channels/camera_frame_source.h"

#include "camera/camera_services.h"
#include "catalogue/catalog_providers.h"
#include "core/data_version.h"
#include "core/local_database.h"
#include "embedding/method_channel.h"
#include "embedding/texture_registry.h"
#include "server/api_client.h"
#include "server/current_shop_provider.h"
#include "testkit/fake_server.h"
#include "testkit/temp_home.h"

#include <QImage>
#include <QWidget>

#include <memory>

class Overlay;

class FakeFrameSource : public CameraFrameSource {
    Q_OBJECT
public:
    QStringList devices;
    QString running; // the device streaming, empty when stopped
    int starts = 0;
    int stops = 0;
    QStringList events;
    bool refuse = false; // every start fails, as a device that cannot stream

    QStringList videoInputs() const override { return devices; }
    bool start(const QString &name) override
    {
        ++starts;
        if (refuse || !devices.contains(name))
            return false;
        running = name;
        return true;
    }
    void stop() override
    {
        ++stops;
        running.clear();
    }
    QString pixelFormat() const override { return QStringLiteral("RGB 32"); }
    QString requestedFormat() const override { return QStringLiteral("RGB32_640x480"); }
    QStringList takeEvents() override
    {
        QStringList out;
        out.swap(events);
        return out;
    }
    // Delivers a frame as the streaming thread would.
    void feed(const QImage &frame) { emit frameArrived(frame); }
};

// A picture that survives JPEG: big blocks of plain colours.
QImage testPicture(int width = 640, int height = 480);
// Mean absolute difference per channel between two pictures of one size (0..255).
double pictureDifference(const QImage &a, const QImage &b);

// The host side without a window: a messenger whose camera channel is served by the real
// handler over a fed source.
class CameraHost {
public:
    explicit CameraHost(QStringList devices = {QStringLiteral("USB Camera"), QStringLiteral("Desk Cam")});
    Messenger messenger;
    TextureRegistry textures;
    FakeFrameSource *source = nullptr; // owned by the handler
    std::shared_ptr<CameraChannelHandler> handler;
};

class CameraRig {
public:
    explicit CameraRig(QStringList devices = {QStringLiteral("USB Camera"), QStringLiteral("Desk Cam")});
    ~CameraRig();

    // Feeds the test picture until the page's preview shows a frame.
    void feedFrame(const QImage &frame = testPicture());
    QString toast() const;

    std::unique_ptr<TempHome> home;
    fake::FakeServer server;
    CurrentShopProvider shop;
    DataVersionProvider versions;
    std::unique_ptr<LocalDatabase> database;
    std::unique_ptr<ApiClient> client;
    std::unique_ptr<CatalogProviders> catalogue;
    std::unique_ptr<CameraHost> host;
    std::unique_ptr<CameraServices> services;
    std::unique_ptr<QWidget> window;
    Overlay *overlay = nullptr;
};


// A photo in the workspace with these bytes (a JPEG of the test picture by default).
QString workspacePhoto(const QByteArray &bytes = {});
QByteArray testJpeg();
