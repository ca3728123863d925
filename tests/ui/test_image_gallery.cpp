/*
 * Tests the full-window image gallery and the thumbnail strip that opens it, with pictures loaded
 * from a local fake server. The server starts once for the class, while a new window with its own
 * overlay is built before each test and deleted after it. A tap on a thumbnail or a call to
 * showImageGallery puts the gallery on that overlay as a page, where the tests look it up and read
 * its state. Loading finishes later, so load states are polled instead of read once.
 */
#include "testkit/fake_server.h"

#include "ui/image_gallery.h"
#include "ui/overlay.h"
#include "server/server_image_url.h"
#include "ui/photo_view.h"

#include <QBuffer>
#include <QImage>
#include <QLabel>
#include <QPushButton>
#include <QTest>
#include <QWheelEvent>

using fake::FakeResponse;
using fake::FakeServer;

namespace {
// Encodes a small red picture in memory, so the tests need no image file on disk. QBuffer writes
// straight into bytes, which therefore has to outlive it.
QByteArray png()
{
    QImage image(40, 20, QImage::Format_RGB32);
    image.fill(Qt::red);
    QByteArray bytes;
    QBuffer buffer(&bytes);
    buffer.open(QIODevice::WriteOnly);
    image.save(&buffer, "PNG");
    return bytes;
}
} // namespace

class TestImageGallery : public QObject {
    Q_OBJECT
    FakeServer m_server;
    QWidget *m_window = nullptr;
    Overlay *m_overlay = nullptr;

    // The ids count up from "0" and the entries share one address, so a test can tell them apart
    // only by id or position.
    std::vector<GalleryImage> images(int count, const QString &path = QStringLiteral("/img/ok.png"))
    {
        std::vector<GalleryImage> list;
        for (int i = 0; i < count; ++i)
            list.push_back(GalleryImage{QString::number(i), m_server.httpBase() + path});
        return list;
    }
    // Gives null when no page is open or the top page is of another type, so QVERIFY(gallery())
    // checks both.
    ImageGallery *gallery() const { return qobject_cast<ImageGallery *>(m_overlay->topPage()); }

private slots:
    void initTestCase()
    {
        QVERIFY(m_server.listen());
        m_server.setApiPrefix(QString());
        m_server.on("GET", "/img/ok.png", FakeResponse::raw(png(), 200, "image/png"));
        m_server.on("GET", "/img/missing.png", FakeResponse::raw("no", 404, "text/plain"));
    }
    void init()
    {
        m_window = new QWidget;
        m_window->resize(1024, 768);
        m_overlay = Overlay::install(m_window);
        m_window->show();
    }
    void cleanup() { delete m_window; }

    void opensAtTheTappedThumbnailAndPages()
    {
        // The strip lives on the stack although m_window is its parent. It is destroyed at the end
        // of the test, before cleanup() deletes the window, so the window does not delete it a
        // second time.
        ImageThumbStrip strip(images(5), 60, false, {}, m_window);
        strip.show();
        QCOMPARE(strip.thumbnails().size(), size_t(5));
        // Index 2 is shown as "3 / 5" because the badge counts from one. One page forward gives 4,
        // and two Left keys then give 2, which is index 1, the page polled below.
        QTest::mouseClick(strip.thumbnails()[2], Qt::LeftButton);
        QVERIFY(gallery());
        QCOMPARE(gallery()->size(), m_window->size()); // fills the window
        QCOMPARE(gallery()->badgeText(), QStringLiteral("3 / 5"));
        gallery()->nextPage();
        QCOMPARE(gallery()->badgeText(), QStringLiteral("4 / 5"));
        QTest::keyClick(gallery(), Qt::Key_Left);
        QTest::keyClick(gallery(), Qt::Key_Left);
        QCOMPARE(gallery()->badgeText(), QStringLiteral("2 / 5"));
        QTRY_COMPARE(gallery()->page(1)->state(), PhotoView::State::Loaded);
        QTest::mouseClick(gallery()->closeButton(), Qt::LeftButton);
        QCOMPARE(m_overlay->pageCount(), 0);
    }

    void onePhotoHasNoBadgeAndNoPaging()
    {
        showImageGallery(m_window, images(1));
        QVERIFY(gallery());
        QCOMPARE(gallery()->badgeText(), QString());
        QVERIFY(!gallery()->findChild<QLabel *>(QStringLiteral("galleryBadge"))->isVisible());
        gallery()->nextPage();
        QCOMPARE(gallery()->currentIndex(), 0);
    }

    void zoomStopsAtHalfAndFiveTimes()
    {
        showImageGallery(m_window, images(1));
        PhotoView *page = gallery()->page(0);
        QTRY_COMPARE(page->state(), PhotoView::State::Loaded);
        const QPointF centre = QRectF(page->rect()).center();
        for (int i = 0; i < 30; ++i) {
            // An angle delta of 120 is one notch of an ordinary wheel. Thirty notches overrun the
            // limit, so the exact 5.0 afterwards shows a clamp and not the place where the steps
            // happened to end.
            QWheelEvent in(centre, page->mapToGlobal(centre), {}, QPoint(0, 120), Qt::NoButton, Qt::NoModifier,
                           Qt::NoScrollPhase, false);
            QApplication::sendEvent(page, &in);
        }
        QCOMPARE(page->zoom(), 5.0);
        for (int i = 0; i < 30; ++i) {
            QWheelEvent out(centre, page->mapToGlobal(centre), {}, QPoint(0, -120), Qt::NoButton, Qt::NoModifier,
                            Qt::NoScrollPhase, false);
            QApplication::sendEvent(page, &out);
        }
        QCOMPARE(page->zoom(), 0.5);
    }

    void failedPhotoShowsTheErrorWithoutClosing()
    {
        std::vector<GalleryImage> list = images(1);
        list.push_back(GalleryImage{QStringLiteral("x"), m_server.httpBase() + QStringLiteral("/img/missing.png")});
        showImageGallery(m_window, list, 1);
        PhotoView *page = gallery()->page(1);
        QTRY_COMPARE(page->state(), PhotoView::State::Failed);
        auto *text = page->findChild<QLabel *>(QStringLiteral("galleryErrorText"));
        QVERIFY(text && text->isVisible());
        QCOMPARE(text->text(), QStringLiteral("图片加载失败"));
        QCOMPARE(m_overlay->pageCount(), 1);

        ImageThumbStrip strip({list[1]}, 60, false, {}, m_window);
        strip.show();
        auto *thumb = qobject_cast<PhotoView *>(strip.thumbnails()[0]);
        QTRY_COMPARE(thumb->state(), PhotoView::State::Failed);
        QVERIFY(thumb->findChild<QWidget *>(QStringLiteral("photoError")));
    }

    void httpsFailureRetriesOnceOverHttp()
    {
        setImageHttpFallbackAllowed(true);
        PhotoView photo(m_server.httpsBase() + QStringLiteral("/img/ok.png"), PhotoView::Fit::Contain);
        QTRY_COMPARE(photo.state(), PhotoView::State::Loaded);
        QVERIFY(photo.address().startsWith(QStringLiteral("http://")));
        QVERIFY(imagesUseHttp());
        // The switch to http outlasts the photo that caused it. Without this reset imagesUseHttp()
        // would still be true at the last check below.
        resetImagesToHttpsForTesting();

        // Without the fallback the failure shows as it is.
        setImageHttpFallbackAllowed(false);
        PhotoView strict(m_server.httpsBase() + QStringLiteral("/img/ok.png"), PhotoView::Fit::Contain);
        QTRY_COMPARE(strict.state(), PhotoView::State::Failed);
        QVERIFY(!imagesUseHttp());
    }

    void emptyListOpensNothingAndTakesNoSpace()
    {
        showImageGallery(m_window, {});
        QCOMPARE(m_overlay->pageCount(), 0);
        ImageThumbStrip strip({}, 60, true, [](const GalleryImage &) {}, m_window);
        // An empty strip reports zero as its hint and as its maximum, so a layout cannot stretch
        // it either.
        QCOMPARE(strip.sizeHint().height(), 0);
        QCOMPARE(strip.maximumHeight(), 0);
    }

    void deleteButtonOnlyWithAnAction()
    {
        ImageThumbStrip withoutAction(images(2), 60, true, {}, m_window);
        QVERIFY(withoutAction.findChildren<QPushButton *>(QStringLiteral("thumbDelete")).isEmpty());
        QStringList deleted;
        ImageThumbStrip strip(images(2), 60, true, [&](const GalleryImage &image) { deleted << image.id; }, m_window);
        strip.show();
        const auto buttons = strip.findChildren<QPushButton *>(QStringLiteral("thumbDelete"));
        QCOMPARE(buttons.size(), 2);
        // The second button belongs to the second image, whose id is "1", since images() numbers
        // from zero.
        QTest::mouseClick(buttons[1], Qt::LeftButton);
        QCOMPARE(deleted, QStringList{"1"});
        QCOMPARE(m_overlay->pageCount(), 0); // deleting does not open the gallery
    }
};

// Creates the QApplication that widgets need. The moc include has to follow the class, as Q_OBJECT
// is used in a .cpp file and the generated code must see the class definition.
QTEST_MAIN(TestImageGallery)
#include "test_image_gallery.moc"
