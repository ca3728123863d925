/*
 * Builds the pictures, workspace photos and wired-up objects that the camera tests run on.
 * CameraHost puts a channel handler behind a messenger and keeps a raw pointer to the fed source,
 * so a test pushes frames in at the bottom and reads answers at the top. CameraRig adds the fake
 * server, stores, database, services and a window around such a host. Its constructor builds each
 * part after the ones it points to, and its destructor takes them down in the reverse order.
 */
#include "camera_fixture.h"

#include "core/kv_store.h"
#include "core/preferences_store.h"
#include "camera/intake_photo_store.h"
#include "ui/overlay.h"
#include "ui/screen_adapt.h"

#include <QBuffer>
#include <QPainter>
#include <QTest>

using fake::FakeResponse;

QImage testPicture(int width, int height)
{
    // The new image holds uninitialised pixels, so the four blocks below have to cover all of it.
    // The right and bottom blocks take the remainder: a width of 5 splits into 2 and 3.
    QImage image(width, height, QImage::Format_RGB32);
    QPainter painter(&image);
    painter.fillRect(0, 0, width / 2, height / 2, QColor(220, 30, 30));
    painter.fillRect(width / 2, 0, width - width / 2, height / 2, QColor(30, 200, 40));
    painter.fillRect(0, height / 2, width / 2, height - height / 2, QColor(30, 40, 210));
    painter.fillRect(width / 2, height / 2, width - width / 2, height - height / 2, QColor(240, 240, 240));
    return image;
}

double pictureDifference(const QImage &a, const QImage &b)
{
    // Pictures of different sizes get the largest possible difference, which fails a threshold
    // test and keeps the loop inside both images.
    if (a.size() != b.size())
        return 255;
    // Both sides become 32-bit pixels so that a scan line can be read as an array of QRgb.
    const QImage x = a.convertToFormat(QImage::Format_RGB32);
    const QImage y = b.convertToFormat(QImage::Format_RGB32);
    double sum = 0;
    for (int row = 0; row < x.height(); ++row) {
        const auto *p = reinterpret_cast<const QRgb *>(x.constScanLine(row));
        const auto *q = reinterpret_cast<const QRgb *>(y.constScanLine(row));
        for (int col = 0; col < x.width(); ++col)
            sum += std::abs(qRed(p[col]) - qRed(q[col])) + std::abs(qGreen(p[col]) - qGreen(q[col]))
                   + std::abs(qBlue(p[col]) - qBlue(q[col]));
    }
    // Three channels per pixel: a single pixel that is off by 30 in red alone gives 30 / 3 = 10.
    return sum / (3.0 * x.width() * x.height());
}

QByteArray testJpeg()
{
    QByteArray bytes;
    QBuffer buffer(&bytes);
    buffer.open(QIODevice::WriteOnly);
    testPicture(64, 48).save(&buffer, "JPEG", 90);
    return bytes;
}

QString workspacePhoto(const QByteArray &bytes)
{
    return IntakePhotoStore::savePhotoToWorkspace(bytes.isEmpty() ? testJpeg() : bytes);
}

namespace {

// The parameters are taken by value and so live in the coroutine frame, which keeps the handler
// and its arguments alive across the await.
QCoro::Task<MethodResult> serve(std::shared_ptr<CameraChannelHandler> handler, QString method, QVariant arguments)
{
    auto handling = handler->handle(std::move(method), std::move(arguments));
    co_return co_await handling;
}

} // namespace

CameraHost::CameraHost(QStringList devices)
{
    auto fed = std::make_unique<FakeFrameSource>();
    fed->devices = std::move(devices);
    source = fed.get();
    handler = std::make_shared<CameraChannelHandler>(std::move(fed), &textures);
    handler->setFrameWait(5, std::chrono::milliseconds(20));
    // The lambda holds its own share of the handler and returns the task of serve(), so no
    // coroutine depends on the lambda's captures.
    auto h = handler;
    messenger.setHandler(QString::fromLatin1(kCameraChannelName),
                         [h](QString method, QVariant arguments) { return serve(h, std::move(method), std::move(arguments)); });
}

CameraRig::CameraRig(QStringList devices) : home(std::make_unique<TempHome>())
{
    KVStore::installForTesting(BoxKVStore::open(home->documents()));
    PreferencesStore::resetShared();
    ScreenAdapt::instance().setScreenSize(QSizeF(1024, 768));
    server.listen();
    Json products = {{"products",
                      {{{"id", "p1"}, {"name", "白衬衫"}, {"code", "SH01"}, {"pccode", "PC1"}, {"style", "上衣"},
                        {"stuff", "衬衫"}, {"price", 20}, {"adv_price", 0}, {"cost", 1}, {"od", 1}, {"unit", "件"},
                        {"created_at", "2025-01-01T00:00:00.000"}, {"status", "active"}, {"eta_hours", 24}},
                       {{"id", "p2"}, {"name", "羊毛大衣"}, {"code", "CO02"}, {"pccode", "PC2"}, {"style", "外套"},
                        {"stuff", "大衣"}, {"price", 45.5}, {"adv_price", 0}, {"cost", 1}, {"od", 2}, {"unit", "件"},
                        {"created_at", "2025-01-01T00:00:00.000"}, {"status", "active"}, {"eta_hours", 24}}}}};
    server.on("GET", QStringLiteral("/products"), FakeResponse::data(products));
    server.on("GET", QStringLiteral("/catalog"),
              FakeResponse::data({{"categories", Json::array()}, {"colors", {{{"id", 1}, {"name", "白色"}, {"od", 0}}}},
                                  {"details", Json::array()}, {"parts", Json::array()}, {"effects", Json::array()}}));
    Shop s;
    s.id = QStringLiteral("s1");
    shop.set(s);
    database = LocalDatabase::open(home->root() + QStringLiteral("/db"));
    // The shop id is read through the callback at each request for it, so a test can change the
    // shop later.
    client = std::make_unique<ApiClient>(server.apiBase(), nullptr, [this] { return shop.shopId(); });
    catalogue = std::make_unique<CatalogProviders>([this] { return client.get(); }, &shop, &versions);
    host = std::make_unique<CameraHost>(std::move(devices));
    // The options carry pointers and callbacks into this rig, so the services must go before what
    // they refer to.
    CameraServicesOptions options;
    options.messenger = &host->messenger;
    options.textures = &host->textures;
    options.shop = &shop;
    options.client = [this] { return client.get(); };
    options.database = [this]() -> LocalDatabase & { return *database; };
    options.catalogue = catalogue.get();
    services = std::make_unique<CameraServices>(std::move(options));
    window = std::make_unique<QWidget>();
    window->resize(1024, 768);
    overlay = Overlay::install(window.get());
    window->show();
}

// The explicit resets finish with every user of the stores before the stores themselves are reset;
// implicit member destruction would run only after this body.
CameraRig::~CameraRig()
{
    window.reset();
    services.reset();
    host.reset();
    catalogue.reset();
    client.reset();
    database.reset();
    KVStore::resetForTesting();
    PreferencesStore::resetShared();
}

// Emits one frame and handles the events pending at that moment. It does not wait, so a test that
// needs a later effect has to poll for it.
void CameraRig::feedFrame(const QImage &frame)
{
    host->source->feed(frame);
    QCoreApplication::processEvents();
}

QString CameraRig::toast() const
{
    return overlay->currentToastText();
}

