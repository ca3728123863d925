// Server pictures: address resolution and the picture control's loading, error and HTTP retry
// states against a fake image host over real HTTP.

#include "server/server_config.h"
#include "ui/server_image.h"
#include "server/server_image_url.h"
#include "testkit/fake_server.h"

#include <QBuffer>
#include <QLabel>
#include <QSignalSpy>
#include <QTest>

namespace {

// Builds the bytes of a solid red PNG in memory. Tests tell fixtures apart by their size, and the
// red fill is what the painted-pixel check looks for.
QByteArray png(int w, int h)
{
    QImage image(w, h, QImage::Format_RGB32);
    image.fill(Qt::red);
    QByteArray bytes;
    QBuffer buffer(&bytes);
    buffer.open(QIODevice::WriteOnly);
    image.save(&buffer, "PNG");
    return bytes;
}

} // namespace

// Runs the picture control against a FakeServer that is rebuilt for every test and data row. The
// environment reader, the switch to HTTP and the fallback permission are process-wide, so init
// sets them up afresh instead of relying on what the previous test left.
class ServerImageTest : public QObject {
    Q_OBJECT

    std::unique_ptr<FakeServer> host;

    // Replaces the whole environment reader. An empty imageHost leaves VELK_IMAGE_URL unset rather
    // than set to an empty text, which sends resolution to VELK_API_URL. The host is captured by
    // value because the reader outlives this call.
    void useHost(const QString &imageHost)
    {
        setServerEnvReader([imageHost](const QString &key) -> std::optional<QString> {
            if (key == QLatin1String("VELK_IMAGE_URL") && !imageHost.isEmpty())
                return imageHost;
            if (key == QLatin1String("VELK_API_URL"))
                return QStringLiteral("https://api.example");
            return std::nullopt;
        });
    }

private slots:
    // The server must be listening before httpBase() is read, since the address includes its port.
    void init()
    {
        host = std::make_unique<FakeServer>();
        QVERIFY(host->listen());
        host->on("GET", "/img/a.png", FakeResponse::raw(png(40, 20), 200, "image/png"));
        // The 150 ms delay keeps the control in its loading state long enough for a test to
        // observe it.
        host->on("GET", "/img/slow.png", FakeResponse::raw(png(4, 4), 200, "image/png").after(150));
        // Status and content type both claim a good picture, so the failure can only come from
        // decoding the body.
        host->on("GET", "/img/broken.png", FakeResponse::raw("not a picture", 200, "image/png"));
        resetImagesToHttpsForTesting();
        // Needed for every test because noRetryWithoutFallback turns it off and cleanup does not
        // turn it back on.
        setImageHttpFallbackAllowed(true);
        useHost(host->httpBase());
    }

    void cleanup()
    {
        setServerEnvReader({});
        resetImagesToHttpsForTesting();
        host.reset();
    }

    // The http column decides whether the process-wide switch is thrown before the address is
    // resolved.
    void resolvesAddresses_data()
    {
        QTest::addColumn<QString>("hostSetting");
        QTest::addColumn<QString>("path");
        QTest::addColumn<bool>("http");
        QTest::addColumn<QString>("expected");
        // A path of blanks gives an empty address, not the bare image host.
        QTest::newRow("blank") << "https://img.example" << "   " << false << "";
        QTest::newRow("leading slash, blanks") << "https://img.example" << "  /p/a.jpg " << false << "https://img.example/p/a.jpg";
        QTest::newRow("no slash") << "https://img.example" << "p/a.jpg" << false << "https://img.example/p/a.jpg";
        // Host and path are joined without trimming either, so a slash on both sides stays
        // doubled.
        QTest::newRow("host slash kept") << "https://img.example/" << "/p/a.jpg" << false << "https://img.example//p/a.jpg";
        QTest::newRow("whole address") << "https://img.example" << "https://cdn.example/a.jpg" << false << "https://cdn.example/a.jpg";
        QTest::newRow("capital scheme is relative") << "https://img.example" << "HTTPS://cdn.example/a.jpg" << false << "https://img.example/HTTPS://cdn.example/a.jpg";
        QTest::newRow("switched: https to http") << "https://img.example" << "https://cdn.example/a.jpg" << true << "http://cdn.example/a.jpg";
        // Only the scheme changes; port 8443 is kept.
        QTest::newRow("switched: relative") << "https://img.example:8443" << "a.jpg" << true << "http://img.example:8443/a.jpg";
        QTest::newRow("switched: http stays") << "https://img.example" << "http://cdn.example/a.jpg" << true << "http://cdn.example/a.jpg";
        QTest::newRow("no image host: server address") << "" << "/a.jpg" << false << "https://api.example/a.jpg";
    }

    void resolvesAddresses()
    {
        QFETCH(QString, hostSetting);
        QFETCH(QString, path);
        QFETCH(bool, http);
        QFETCH(QString, expected);
        useHost(hostSetting);
        if (http)
            switchImagesToHttp();
        QCOMPARE(resolveImageUrl(path), expected);
    }

    void showsAPhotoAfterLoading()
    {
        ServerImageOptions options;
        options.width = 80;
        options.height = 40;
        // The label is created as a child of the given parent, which then owns it, and its object
        // name lets findChild locate it.
        options.loadingBuilder = [](QWidget *parent) {
            auto *l = new QLabel(QStringLiteral("加载中"), parent);
            l->setObjectName(QStringLiteral("customLoading"));
            return l;
        };
        ServerImage image(QStringLiteral("/img/slow.png"), options);
        image.show();
        // Read before the event loop runs again, so the delayed answer cannot have arrived yet.
        QCOMPARE(image.state(), ServerImage::State::loading);
        QVERIFY(image.findChild<QLabel *>(QStringLiteral("customLoading"))->isVisible());
        QTRY_COMPARE(image.state(), ServerImage::State::shown);
        // image() keeps the decoded 4x4 size, while the widget keeps the 80x40 box from the
        // options.
        QCOMPARE(image.image().size(), QSize(4, 4));
        QVERIFY(image.findChild<QWidget *>(QStringLiteral("serverImagePicture"))->isVisible());
        QCOMPARE(image.size(), QSize(80, 40));

        // This relies on setPath leaving the shown state at once. Otherwise the wait would pass on
        // the old picture and the size check would still read 4x4.
        image.setPath(QStringLiteral("img/a.png"));
        QTRY_COMPARE(image.state(), ServerImage::State::shown);
        QCOMPARE(image.image().size(), QSize(40, 20));
        const QImage shot = image.grab().toImage();
        // The 40x20 picture has to be doubled to fill the 80x40 box. Drawn unscaled from the top
        // left it would end at pixel (39, 19), just short of the sampled one.
        QCOMPARE(shot.pixelColor(40, 20), QColor(Qt::red)); // painted, covering the box
    }

    void failuresShowTheErrorDisplay_data()
    {
        QTest::addColumn<QString>("path");
        QTest::addColumn<bool>("custom");
        QTest::newRow("404, placeholder") << "/img/missing.png" << false;
        QTest::newRow("404, error builder") << "/img/missing.png" << true;
        QTest::newRow("undecodable") << "/img/broken.png" << false;
        QTest::newRow("blank path") << "  " << false;
    }

    // Covers a missing file, an undecodable body and a blank path, each of which must end in
    // failed without an HTTP retry.
    void failuresShowTheErrorDisplay()
    {
        QFETCH(QString, path);
        QFETCH(bool, custom);
        ServerImageOptions options;
        if (custom) {
            options.errorBuilder = [](QWidget *parent) {
                auto *l = new QLabel(QStringLiteral("无图"), parent);
                l->setObjectName(QStringLiteral("customError"));
                return l;
            };
        }
        ServerImage image(path, options);
        image.show();
        QTRY_COMPARE(image.state(), ServerImage::State::failed);
        const char *expected = custom ? "customError" : "serverImagePlaceholder";
        QVERIFY(image.findChild<QWidget *>(QLatin1String(expected))->isVisible());
        QVERIFY(!image.retryOverHttp());
        // The blank path has nothing to fetch and the others ask once, so a second request would
        // mean an unwanted retry.
        QVERIFY(host->requests().size() <= 1);
    }

    void httpsFailureRetriesOverHttpAndSwitchesAll()
    {
        useHost(host->httpsBase()); // TLS against the plain port fails at the connection
        ServerImage image(QStringLiteral("/img/a.png"));
        // Retrying is a passing state that polling could miss, so the spy records it.
        QSignalSpy states(&image, &ServerImage::stateChanged);
        image.show();
        QTRY_COMPARE(image.state(), ServerImage::State::shown);
        QVERIFY(states.contains(QVariantList{QVariant::fromValue(ServerImage::State::retrying)}));
        QCOMPARE(image.address(), host->httpBase() + QStringLiteral("/img/a.png"));
        QVERIFY(host->rejectedConnections() >= 1);
        // The switch is thrown once the HTTP attempt has delivered a picture;
        // retryHappensOncePerPath shows that a failed attempt leaves it off.
        QVERIFY(imagesUseHttp());

        // Every picture built afterwards goes straight to HTTP.
        const int rejected = host->rejectedConnections();
        // Even a full https address is rewritten at construction. The unchanged rejection count
        // below proves that no TLS connection was tried first.
        ServerImage later(host->httpsBase() + QStringLiteral("/img/slow.png"));
        QCOMPARE(later.address(), host->httpBase() + QStringLiteral("/img/slow.png"));
        QTRY_COMPARE(later.state(), ServerImage::State::shown);
        QCOMPARE(host->rejectedConnections(), rejected);
    }

    void retryHappensOncePerPath()
    {
        auto gone = std::make_unique<FakeServer>();
        QVERIFY(gone->listen());
        // Listening and then closing yields a port where connections fail; the address has to be
        // taken before the server is destroyed.
        const QString https = gone->httpsBase();
        gone.reset(); // neither HTTPS nor HTTP answers there
        ServerImage image(https + QStringLiteral("/a.png"));
        QSignalSpy states(&image, &ServerImage::stateChanged);
        // The control is never shown here, so this also requires loading to begin without show().
        QTRY_COMPARE(image.state(), ServerImage::State::failed);
        QVERIFY(image.retryOverHttp());
        QVERIFY(image.address().startsWith(QLatin1String("http://")));
        QCOMPARE(states.count(QVariantList{QVariant::fromValue(ServerImage::State::retrying)}), 1);
        QVERIFY(!imagesUseHttp());

        // A new path starts from HTTPS again.
        image.setPath(https + QStringLiteral("/b.png"));
        // Right after setPath the retry flag is either cleared already or set again because the
        // new path is itself retrying; both are accepted.
        QVERIFY(!image.retryOverHttp() || image.state() == ServerImage::State::retrying);
        QTRY_COMPARE(image.state(), ServerImage::State::failed);
        // The spy keeps counting across paths: one retry for a.png plus one for b.png.
        QCOMPARE(states.count(QVariantList{QVariant::fromValue(ServerImage::State::retrying)}), 2);
    }

    void noRetryWithoutFallback()
    {
        setImageHttpFallbackAllowed(false);
        useHost(host->httpsBase());
        ServerImage image(QStringLiteral("/img/a.png"));
        QTRY_COMPARE(image.state(), ServerImage::State::failed);
        QVERIFY(!image.retryOverHttp());
        // The TLS attempt breaks off before any HTTP request is sent, so a count above zero would
        // reveal a forbidden fallback.
        QCOMPARE(host->count("/img/a.png"), 0);
        QVERIFY(!imagesUseHttp());
    }
};

// Widgets need a full application object, which this main provides.
QTEST_MAIN(ServerImageTest)
#include "test_server_image.moc"
