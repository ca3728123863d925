// The order photo page on a fed camera against the fake server: each shot uploads at once,
// a failed upload is retried or retaken, and the page reports whether anything was uploaded.
#include "camera_fixture.h"

#include "camera/camera_preview.h"
#include "camera/order_photo_capture_page.h"
#include "ui/overlay.h"

#include "../core/run_task.h"

#include <QLabel>
#include <QPushButton>
#include <QTest>

using fake::FakeResponse;

// Plays the cashier at the order photo page: clicks on the preview take shots, the fake server
// accepts or refuses the uploads, and the page's toasts, buttons and requests are checked. init()
// builds a fresh rig and an upload handler that reads the refuse flag, open() shows a page for one
// order line and waits for the camera, and outcome receives the page's answer when it closes. A
// test sets refuse before the click whose upload it should affect.
class TestOrderPhotoPage : public QObject {
    Q_OBJECT

    std::unique_ptr<CameraRig> rig;
    // A QPointer turns null when the page is destroyed, so cleanup() can delete through it whether
    // the page is still there, was deleted by the test or has gone after closing.
    QPointer<OrderPhotoCapturePage> page;
    // Empty while the page is open. Once closed it holds true if at least one photo was uploaded,
    // otherwise false.
    std::optional<bool> outcome;
    bool refuse = false;

    // Opens the page without waiting for it to close, then waits until it has either a texture or
    // a camera error. Tests that open a second page delete the first one beforehand, since the
    // page is looked up by type in the window.
    void open(Json line)
    {
        outcome.reset();
        // The lambda captures nothing and takes its values as parameters: a coroutine copies its
        // parameters into its frame, while captures would die with the temporary lambda at the end
        // of the statement. The task runs at once up to its first suspension, so the page can be
        // looked up right after it.
        [](TestOrderPhotoPage *t, Json l) -> QCoro::Task<> {
            auto opened = OrderPhotoCapturePage::open(t->rig->window.get(), *t->rig->services, std::move(l));
            t->outcome = co_await opened;
        }(this, std::move(line));
        page = rig->window->findChild<OrderPhotoCapturePage *>();
        QVERIFY(page);
        QTRY_VERIFY(page->textureId().has_value() || page->cameraError().has_value());
        // With a camera error there is no picture to feed, so the wait for a shown frame is left
        // out.
        if (page->textureId()) {
            rig->feedFrame();
            QTRY_VERIFY(page->preview()->framesShown() > 0);
        }
    }
    // Gathers the file names from the recorded upload requests in the server's order, with an
    // empty string for a file part that has no name.
    QStringList uploadNames() const
    {
        QStringList names;
        for (const auto &r : rig->server.requestsTo(QStringLiteral("/order-images")))
            for (const auto &part : r.formParts())
                if (part.name == QLatin1String("file"))
                    names << part.fileName.value_or(QString());
        return names;
    }

private slots:
    void init()
    {
        rig = std::make_unique<CameraRig>();
        refuse = false;
        // The flag is read anew at each request, so a test can change it between two shots. The 50
        // ms delay on success keeps the upload running long enough for isUploading() to be seen.
        rig->server.on("POST", QStringLiteral("/order-images"), [this](const fake::RecordedRequest &) {
            return refuse ? FakeResponse::error(500, QStringLiteral("INTERNAL"), QStringLiteral("存储失败"))
                          : FakeResponse::data({{"id", "img"}}).after(50);
        });
    }
    // The page goes before the rig, because it was opened with the rig's window and services.
    void cleanup()
    {
        delete page.data();
        rig.reset();
    }

    void uploadsEachShotAtOnce()
    {
        open({{"id", "L1"}, {"order_number", "NO-88"}, {"product_name", "羊毛大衣"}});
        QCOMPARE(page->subtitleText(), QStringLiteral("订单 NO-88 · 点击画面拍照"));
        QCOMPARE(page->hintText(), QStringLiteral("拍照后自动上传到「羊毛大衣」，可连续拍摄多张，完成后点右上角关闭"));
        QTest::mouseClick(page->preview(), Qt::LeftButton);
        QTRY_VERIFY(page->isUploading());
        QVERIFY(!page->closeButton()->isEnabled());
        QTRY_COMPARE(rig->toast(), QStringLiteral("第 1 张已上传，可继续拍摄"));
        // A successful upload clears the shot, so the live picture is back and the next click on
        // the preview takes another photo.
        QVERIFY(!page->hasShot());
        QTest::mouseClick(page->preview(), Qt::LeftButton);
        QTRY_COMPARE(rig->toast(), QStringLiteral("第 2 张已上传，可继续拍摄"));
        const QStringList names = uploadNames();
        QCOMPARE(names.size(), 2);
        QVERIFY2(QRegularExpression(QStringLiteral("^capture_L1_\\d{13}\\.jpg$")).match(names[0]).hasMatch(),
                 qPrintable(names[0]));
        const auto request = rig->server.requestsTo(QStringLiteral("/order-images"))[0];
        for (const auto &part : request.formParts()) {
            if (part.name == QLatin1String("order_line_id"))
                QCOMPARE(part.body, QByteArray("L1"));
            if (part.name == QLatin1String("file")) {
                QCOMPARE(part.contentType, QByteArray("image/jpeg"));
                // JPEG loses detail, so the uploaded picture is compared with the source within a
                // tolerance instead of byte for byte.
                QVERIFY(pictureDifference(QImage::fromData(part.body, "JPEG"), testPicture()) < 4);
            }
        }
        saveScreenshot(rig->window.get(), QStringLiteral("order_photo_page.png"));
        runTask(page->closePage());
        QTRY_VERIFY(outcome.has_value());
        QVERIFY(*outcome);
        QVERIFY(rig->host->source->running.isEmpty());
    }

    void failedUploadRetriedOrRetaken()
    {
        open({{"id", "L2"}, {"product_name", "白衬衫"}});
        // This line has no order_number, so the number is left empty between the two blanks of the
        // subtitle.
        QCOMPARE(page->subtitleText(), QStringLiteral("订单  · 点击画面拍照"));
        refuse = true;
        QTest::mouseClick(page->preview(), Qt::LeftButton);
        QTRY_COMPARE(rig->toast(), QStringLiteral("上传失败: 存储失败"));
        QVERIFY(page->hasShot());
        QVERIFY(page->retryUploadButton()->isEnabled());
        QVERIFY(!page->retryUploadButton()->isHidden());
        refuse = false;
        page->retryUploadButton()->click();
        QTRY_COMPARE(rig->toast(), QStringLiteral("第 1 张已上传，可继续拍摄"));
        // Only accepted uploads count: the refused first try adds nothing, so the retry of the
        // same shot is number 1 in the toast and in uploadedCount().
        QCOMPARE(page->uploadedCount(), 1);

        refuse = true;
        QTest::mouseClick(page->preview(), Qt::LeftButton);
        QTRY_VERIFY(page->hasShot() && !page->isUploading());
        // The request count is noted after the refused upload has ended, so an unchanged count
        // proves that the retake drops the shot without sending it again.
        const int sent = rig->server.count(QStringLiteral("/order-images"));
        page->retakeButton()->click();
        QVERIFY(!page->hasShot());
        QCOMPARE(rig->server.count(QStringLiteral("/order-images")), sent);
        page->closeButton()->click();
        QTRY_VERIFY(outcome.has_value());
        QVERIFY(*outcome); // one photo made it
    }

    void nothingUploadedAndCameraProblems()
    {
        open({{"id", "L3"}, {"product_name", "西裤"}});
        refuse = true;
        QTest::mouseClick(page->preview(), Qt::LeftButton);
        QTRY_VERIFY(page->hasShot() && !page->isUploading());
        // A tap on the shot discards it like "重拍".
        QTest::mouseClick(page->findChild<QLabel *>(QStringLiteral("orderPhotoShot")), Qt::LeftButton);
        QVERIFY(!page->hasShot());
        // No frame: the toast, and the live picture stays usable.
        rig->host->handler->capture()->stop();
        runTask(rig->services->channel.startCamera(QStringLiteral("USB Camera")));
        runTask(page->takeShot());
        QCOMPARE(rig->toast(), QStringLiteral("截图失败：未收到画面帧，请检查摄像头画面是否正常"));
        QVERIFY(!page->hasShot());
        runTask(page->closePage());
        QTRY_VERIFY(outcome.has_value());
        // The one upload was refused and the later shot failed, so the page reports false although
        // a photo had been taken.
        QVERIFY(!*outcome);
        delete page.data();

        // The source now refuses to start, so open() ends its wait through cameraError() and feeds
        // no frame.
        rig->host->source->refuse = true;
        open({{"id", "L4"}, {"product_name", "西裤"}});
        QVERIFY2(page->cameraError().value_or(QString()).startsWith(QStringLiteral("摄像头启动失败: ")),
                 qPrintable(page->cameraError().value_or(QString())));
        rig->host->source->refuse = false;
        page->findChild<QPushButton *>(QStringLiteral("orderPhotoRetry"))->click();
        QTRY_VERIFY(page->textureId().has_value());
        delete page.data();

        rig->host->source->devices.clear();
        // The list was already loaded for the earlier pages. It must be dropped after the devices
        // are cleared, or the page could go on using the cameras it knew.
        rig->services->cameraList.invalidate();
        open({{"id", "L5"}, {"product_name", "西裤"}});
        QCOMPARE(page->cameraError().value_or(QString()), QStringLiteral("未检测到可用摄像头，请先在 打印设置-摄像头 中选择"));
    }
};

QTEST_MAIN(TestOrderPhotoPage)
#include "test_order_photo_page.moc"
