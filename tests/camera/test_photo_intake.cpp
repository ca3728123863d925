// Photo intake on a fed camera against the fake server's recognition over real HTTP: a match
// with alternatives, no match, failures, the manual choice (also against a late answer),
// retakes, confirming and leaving, the camera choice, and the priced cart lines of the result.
#include "camera_fixture.h"

#include "camera/camera_preview.h"
#include "camera/intake_photo_store.h"
#include "camera/photo_intake_lines.h"
#include "camera/photo_intake_screen.h"
#include "core/kv_store.h"
#include "ui/overlay.h"

#include "../core/run_task.h"

#include <QFileInfo>
#include <QLabel>
#include <QPushButton>
#include <QTest>

using fake::FakeResponse;

namespace {

// Walks photo intake from shot to cart line. init() builds the rig, loads the product list and
// serves recognition answers from a queue that tests refill; openLive(), shoot() and
// waitRecognised() bring the page to a known state, after which a test checks photos(), the cards
// and the files on disk. matchAnswer() is the standard reply with one match and two alternatives.
// Questions the page asks are answered by values preset on the overlay, so a preset must come
// before the call that asks. The result of a closed page arrives in outcome.
Json matchAnswer()
{
    // The reply holds two entries that must vanish: the blank detail between 破洞 and 污渍, and the
    // alternative 无编号, which has no product_id and so gets no chip.
    return {{"observed", {{"color", "白色"}, {"details", {"破洞", "", "污渍"}}, {"parts", {"腰带"}}}},
            {"match", {{"product_id", "p1"}, {"name", "白衬衫"}, {"confidence", 0.876}}},
            {"alternatives", {{{"product_id", "p2"}, {"name", "羊毛大衣"}, {"confidence", 0.1}}, {{"name", "无编号"}}}}};
}

// Returns the labels first and then the buttons, so the order across the two kinds says nothing
// about their place on screen. isHidden() leaves out only widgets hidden themselves, not those
// inside a hidden parent.
QStringList texts(QWidget *root, const QString &objectName)
{
    QStringList out;
    for (auto *label : root->findChildren<QLabel *>(objectName))
        if (!label->isHidden())
            out << label->text();
    for (auto *button : root->findChildren<QPushButton *>(objectName))
        if (!button->isHidden())
            out << button->text();
    return out;
}

} // namespace

class TestPhotoIntake : public QObject {
    Q_OBJECT

    std::unique_ptr<CameraRig> rig;
    QPointer<PhotoIntakeScreen> page;
    // Two levels: the outer optional is empty while the page is open, and the inner one is empty
    // when the page was left without a result.
    std::optional<std::optional<Json>> outcome;
    QList<FakeResponse> answers; // recognition answers in order; the last one repeats

    // Starts the page and returns while it is still open. The task stores the result in outcome
    // later, and its pointer is a parameter so that it lives in the coroutine's frame.
    void open()
    {
        outcome.reset();
        [](TestPhotoIntake *t) -> QCoro::Task<> {
            auto opened = PhotoIntakeScreen::open(t->rig->window.get(), *t->rig->services, false);
            t->outcome = co_await opened;
        }(this);
        page = rig->window->findChild<PhotoIntakeScreen *>();
        QVERIFY(page);
    }
    // A click can only take a photo once a frame has been shown, so this waits for the texture,
    // feeds one frame and waits for the preview to draw it.
    void openLive()
    {
        open();
        QTRY_VERIFY(page->textureId().has_value());
        rig->feedFrame();
        QTRY_VERIFY(page->preview()->framesShown() > 0);
    }
    // The photo is saved after the click returns, so the list is watched until it has grown by
    // one. Recognition may still be running when this returns.
    void shoot()
    {
        const size_t before = page->photos().size();
        QTest::mouseClick(page->preview(), Qt::LeftButton);
        QTRY_COMPARE(page->photos().size(), before + 1);
    }
    // Failed photos count as finished too, since only the status "recognizing" holds the wait. An
    // empty list passes at once.
    void waitRecognised()
    {
        QTRY_VERIFY(std::none_of(page->photos().begin(), page->photos().end(),
                                 [](const IntakePhoto &p) { return p.status == QLatin1String("recognizing"); }));
    }

private slots:
    void init()
    {
        rig = std::make_unique<CameraRig>();
        answers = {FakeResponse::data(matchAnswer())};
        rig->server.on("POST", QStringLiteral("/garment/recognize"), [this](const fake::RecordedRequest &) {
            // Answers are taken from the front until one is left, which then serves all later
            // requests. The list must therefore hold at least one entry whenever a photo is sent.
            return answers.size() > 1 ? answers.takeFirst() : answers.first();
        });
        // Reading the state starts the load. The wait is needed because the manual pick and the
        // pricing below work on these products.
        rig->catalogue->pickerProductsProvider().state(); // the products load as the cart would have them
        QTRY_VERIFY(rig->catalogue->pickerProductsProvider().state().hasData());
    }
    void cleanup()
    {
        delete page.data();
        rig.reset();
    }

    void matchWithAlternatives()
    {
        answers = {FakeResponse::data(matchAnswer()).after(200)}; // long enough to see it running
        openLive();
        QCOMPARE(rig->host->source->running, QStringLiteral("USB Camera"));
        shoot();
        QCOMPARE(page->photos()[0].status, QStringLiteral("recognizing"));
        QVERIFY(page->headerText().contains(QStringLiteral("识别中 1")));
        waitRecognised();
        // This is a reference into the page's own list. It is used down to the file name check,
        // and no photo is added or removed until then.
        const IntakePhoto &p = page->photos()[0];
        QCOMPARE(p.productId, QStringLiteral("p1"));
        QCOMPARE(p.details, (QStringList{"破洞", "污渍"}));
        QCOMPARE(page->headerText(), QStringLiteral("已拍 1 张 · 已确认 1"));
        QCOMPARE(page->confirmButton()->text(), QStringLiteral("完成（1）"));
        // The match comes first, then the alternative with a product id, then the manual entry.
        // Confidence is shown as a rounded percentage: 0.876 becomes 88% and 0.1 becomes 10%.
        QCOMPARE(texts(page, QStringLiteral("photoCardChip")), (QStringList{"白衬衫 88%", "羊毛大衣 10%", "未匹配"}));
        QCOMPARE(texts(page, QStringLiteral("photoCardAttributes")),
                 QStringList{QStringLiteral("颜色 白色 · 细节 破洞/污渍 · 配饰 腰带")});
        // The request carried the photo as a JPEG file.
        const auto requests = rig->server.requestsTo(QStringLiteral("/garment/recognize"));
        QCOMPARE(requests.size(), 1);
        const auto parts = requests[0].formParts();
        QCOMPARE(parts.size(), size_t(1));
        QCOMPARE(parts[0].name, QStringLiteral("file"));
        QCOMPARE(parts[0].contentType, QByteArray("image/jpeg"));
        QCOMPARE(parts[0].fileName.value_or(QString()), QFileInfo(p.path).fileName());
        QVERIFY(!QImage::fromData(parts[0].body, "JPEG").isNull());

        // Another candidate replaces the match.
        QPushButton *coat = nullptr;
        // The chip is found by the start of its text, because the percentage follows the product
        // name.
        for (auto *chip : page->findChildren<QPushButton *>(QStringLiteral("photoCardChip")))
            if (chip->text().startsWith(QStringLiteral("羊毛大衣")))
                coat = chip;
        QVERIFY(coat);
        coat->click();
        QCOMPARE(page->photos()[0].productId, QStringLiteral("p2"));
        QCOMPARE(texts(page, QStringLiteral("photoCardTitle")), QStringList{QStringLiteral("羊毛大衣")});
        // The card list lays itself out on the next pass of the event loop.
        QTRY_VERIFY(page->findChild<QWidget *>(QStringLiteral("photoCard"))
                    && page->findChild<QWidget *>(QStringLiteral("photoCard"))->isVisible()
                    && page->findChild<QWidget *>(QStringLiteral("photoCard"))->height() > 40);
        saveScreenshot(rig->window.get(), QStringLiteral("photo_intake_candidates.png"));
    }

    void noMatchAndFailures()
    {
        // Four replies for four shots: no match at all, a match whose product_id is empty, a
        // server error with its own text, and an array where an object is expected.
        answers = {FakeResponse::data({{"match", nullptr}}),
                   FakeResponse::data({{"observed", nullptr}, {"match", {{"product_id", ""}, {"name", "?"}}}}),
                   FakeResponse::error(500, QStringLiteral("INTERNAL"), QStringLiteral("识别服务繁忙")),
                   FakeResponse::data(Json::array())};
        openLive();
        // Waiting for each answer before the next shot keeps the pairing fixed, so reply 0 belongs
        // to the first photo and reply 3 to the last.
        for (int i = 0; i < 4; ++i) {
            shoot();
            waitRecognised();
        }
        // Newest first.
        const auto &photos = page->photos();
        // With the newest photo at index 0, the first reply is found at index 3. It is a finished
        // recognition without a match, not a failure.
        QCOMPARE(photos[3].status, QStringLiteral("done"));
        QVERIFY(!photos[3].match && photos[3].color.isEmpty() && photos[3].details.isEmpty());
        QVERIFY(!photos[3].confirmed());
        // The match is kept although its id is empty, but without a product id the photo does not
        // count as confirmed.
        QVERIFY(photos[2].match && photos[2].match->productId.isEmpty());
        QVERIFY(!photos[2].confirmed());
        QCOMPARE(photos[1].status, QStringLiteral("failed"));
        QCOMPARE(photos[1].failureText, QStringLiteral("识别服务繁忙"));
        QCOMPARE(photos[0].status, QStringLiteral("failed"));
        // The array reply carries no message to show, so the general text is used, unlike the
        // server error above, whose own message is kept.
        QCOMPARE(photos[0].failureText, QStringLiteral("识别失败，请重试"));
        // Only the photo with a match object offers chips, and its empty id leaves just the manual
        // entry. That is why the click below lands on photos()[2].
        QCOMPARE(texts(page, QStringLiteral("photoCardChip")), QStringList{QStringLiteral("未匹配")});
        QCOMPARE(page->confirmButton()->text(), QStringLiteral("完成（0）"));
        QVERIFY(!page->confirmButton()->isEnabled());
        // The button is disabled, so the method is called directly to show that it refuses by
        // itself when no photo is confirmed.
        runTask(page->confirmIntakePhotos());
        QCOMPARE(rig->toast(), QStringLiteral("还没有可加入的照片"));

        // "未匹配" opens the manual pick; a failed photo can still be given a product by hand.
        rig->overlay->presetAnswerValue(std::any(0));
        page->findChild<QPushButton *>(QStringLiteral("photoCardChip"))->click();
        QTRY_COMPARE(page->photos()[2].productId, QStringLiteral("p1"));
        rig->overlay->presetAnswerValue(std::any(1));
        runTask(page->pickProductManually(page->photos()[0].key));
        QCOMPARE(page->photos()[0].productName, QStringLiteral("羊毛大衣"));
    }

    // The mended fault: an answer that comes after the cashier chose keeps the cashier's choice.
    void lateAnswerKeepsTheManualChoice()
    {
        // The 400 ms leave time to pick p2 by hand while recognition is still running. The answer
        // then arrives with p1 as its match, and the product must stay p2.
        answers = {FakeResponse::data(matchAnswer()).after(400)};
        openLive();
        shoot();
        rig->overlay->presetAnswerValue(std::any(1));
        runTask(page->pickProductManually(page->photos()[0].key));
        QCOMPARE(page->photos()[0].productId, QStringLiteral("p2"));
        waitRecognised();
        QCOMPARE(page->photos()[0].productId, QStringLiteral("p2"));
        QVERIFY(page->photos()[0].match.has_value()); // the candidates still arrive
    }

    void retakeWhileRecognising()
    {
        answers = {FakeResponse::data(matchAnswer()).after(200),
                   FakeResponse::data({{"match", nullptr}}).after(600)};
        openLive();
        shoot();
        // The path is copied first, because the retake removes the photo from the list and its
        // file from disk.
        const QString path = page->photos()[0].path;
        page->findChild<QPushButton *>(QStringLiteral("photoCardRetake"))->click();
        QVERIFY(page->photos().empty());
        QVERIFY(!QFileInfo::exists(path));
        // A second shot answered after the first: once it is in, the removed photo's late
        // answer has come and gone without a trace.
        shoot();
        waitRecognised();
        QCOMPARE(page->photos().size(), size_t(1));
        // The removed photo's answer was a match and this photo's own answer is not. Had the late
        // answer landed on the wrong photo, it would be confirmed here.
        QVERIFY(!page->photos()[0].confirmed());
        QCOMPARE(page->headerText(), QStringLiteral("已拍 1 张 · 已确认 0"));
    }

    void confirmGivesThePricedLines()
    {
        openLive();
        shoot();
        waitRecognised();
        // The second photo gets no match, so one of two is confirmed. Confirming then asks first,
        // as one photo would be left out.
        answers = {FakeResponse::data({{"match", nullptr}})};
        shoot();
        waitRecognised();
        rig->overlay->presetAnswer(false); // "继续拍照"
        runTask(page->confirmIntakePhotos());
        // Answering false keeps the page open, so no result has arrived. The same call with true
        // closes it and stops the camera.
        QVERIFY(!outcome);
        QCOMPARE(rig->overlay->answeredTags().size(), size_t(1));
        rig->overlay->presetAnswer(true);
        runTask(page->confirmIntakePhotos());
        QTRY_VERIFY(outcome.has_value());
        QVERIFY(rig->host->source->running.isEmpty());
        const Json result = outcome->value();
        // Only the confirmed photo is in the result; the unmatched one is dropped.
        QCOMPARE(result.size(), size_t(1));
        QCOMPARE(result[0]["id"], "p1");
        // Lists are joined into one text with a full-width comma. The reply names no effects, so
        // that field is present but empty.
        QCOMPARE(result[0]["details"], "破洞，污渍");
        QCOMPARE(result[0]["parts"], "腰带");
        QCOMPARE(result[0]["effects"], "");
        // The photo left the workspace, so the next photo intake cannot delete it.
        const QString path = QString::fromStdString(result[0]["photo_local_path"].get<std::string>());
        QVERIFY(path.startsWith(IntakePhotoStore::cartFolder()));
        QVERIFY(QFileInfo::exists(path));
        // The first page must be gone before open() looks one up by type. The second page's start
        // is the moment at which a photo left in the workspace would be lost.
        delete page.data();
        open();
        QTRY_VERIFY(page->textureId().has_value());
        QVERIFY(QFileInfo::exists(path));

        // The cart's own pricer turns the maps into lines that keep the photo.
        const auto &products = *rig->catalogue->pickerProductsProvider().state().value;
        const CartPricer pricer(nullptr, QList<PickerProduct>(products.begin(), products.end()), nullptr);
        Json withUnknown = result;
        // No product has the id "gone", so two maps go in, and one line and an unmatched count of
        // 1 come out.
        withUnknown.push_back({{"id", "gone"}});
        const PhotoIntakeLines priced = photoIntakeCartLines(withUnknown, pricer);
        QCOMPARE(priced.lines.size(), size_t(1));
        QCOMPARE(priced.unmatched, 1);
        QCOMPARE(priced.lines[0]["photo_local_path"].get<std::string>(), path.toStdString());
        QCOMPARE(priced.lines[0]["name"], "白衬衫");
    }

    void leaving()
    {
        openLive();
        shoot();
        waitRecognised();
        const QString path = page->photos()[0].path;
        // The first answer is "stay": Escape asks because a photo exists, and the page must remain
        // open with no outcome.
        rig->overlay->presetAnswer(false);
        QTest::keyClick(page, Qt::Key_Escape);
        QTRY_COMPARE(rig->overlay->answeredTags().size(), size_t(1));
        QVERIFY(!outcome);
        rig->overlay->presetAnswer(true);
        runTask(page->exitPhotoIntake());
        QTRY_VERIFY(outcome.has_value());
        // The outer optional is filled because the page has closed, and the inner one is empty
        // because nothing was handed over. The photo's file is deleted with it.
        QVERIFY(!outcome->has_value());
        QVERIFY(!QFileInfo::exists(path));
        QVERIFY(rig->host->source->running.isEmpty());
    }

    void cameraChoiceAndFailures()
    {
        // The saved camera when listed, else the first listed one.
        KVStore::instance().setString(QStringLiteral("selected_camera_s1"), QStringLiteral("Desk Cam"));
        runTask(rig->services->cameraSelection.loadCameraSelection());
        openLive();
        QCOMPARE(rig->host->source->running, QStringLiteral("Desk Cam"));
        delete page.data();
        // This name is not in the device list, so the page falls back to the first entry, USB
        // Camera.
        KVStore::instance().setString(QStringLiteral("selected_camera_s1"), QStringLiteral("Gone"));
        runTask(rig->services->cameraSelection.loadCameraSelection());
        openLive();
        QCOMPARE(rig->host->source->running, QStringLiteral("USB Camera"));

        // No frame: the toast names the reason and the picture stays live.
        rig->host->handler->capture()->stop();
        runTask(rig->services->channel.startCamera(QStringLiteral("USB Camera")));
        QTest::mouseClick(page->preview(), Qt::LeftButton);
        QTRY_COMPARE(rig->toast(), QStringLiteral("拍照失败：未收到画面帧，请检查摄像头画面是否正常"));
        // The page must be free again after the failed shot, or the cashier could not try once
        // more.
        QTRY_VERIFY(!page->isBusy());
        QVERIFY(page->photos().empty());
        delete page.data();

        // A device that refuses to start.
        rig->host->source->refuse = true;
        open();
        QTRY_COMPARE(page->cameraError().value_or(QString()), QStringLiteral("摄像头启动失败，请重试"));
        rig->host->source->refuse = false;
        page->findChild<QPushButton *>(QStringLiteral("photoIntakeRetry"))->click();
        QTRY_VERIFY(page->textureId().has_value());
        // A successful retry also clears the old error, so texture and error are not both set.
        QVERIFY(!page->cameraError());
    }

    void noCamera()
    {
        rig->host->source->devices.clear();
        open();
        QTRY_VERIFY(page->cameraError().has_value());
        QCOMPARE(*page->cameraError(), QStringLiteral("未检测到可用摄像头，请先在 打印设置-摄像头 中选择"));
        // With an empty device list the page reports the error without trying to start a camera.
        QCOMPARE(rig->host->source->starts, 0);
        // Without photos the back key closes at once.
        QTest::keyClick(page, Qt::Key_Escape);
        QTRY_VERIFY(outcome.has_value());
        // There is nothing to lose without photos, so Escape closes the page and no question
        // reaches the overlay.
        QVERIFY(rig->overlay->answeredTags().empty());
    }

    void manualMatching_data()
    {
        QTest::addColumn<QString>("query");
        QTest::addColumn<QStringList>("names");
        // An empty query keeps the whole list in its order. Blanks around the query are cut off,
        // but letter case counts for codes: "SH" finds 白衬衫 and "sh" finds nothing.
        QTest::newRow("empty") << "" << QStringList{"白衬衫", "羊毛大衣"};
        QTest::newRow("blanks trimmed") << "  大衣 " << QStringList{"羊毛大衣"};
        QTest::newRow("code") << "SH" << QStringList{"白衬衫"};
        QTest::newRow("code case") << "sh" << QStringList{};
    }
    void manualMatching()
    {
        QFETCH(QString, query);
        QFETCH(QStringList, names);
        const auto &products = *rig->catalogue->pickerProductsProvider().state().value;
        QStringList got;
        // The matches come back as pointers, so they are read while the product list they were
        // found in is still in place.
        for (const PickerProduct *p : matchProducts(products, query))
            got << p->name;
        QCOMPARE(got, names);
        // Prices show one decimal even when it is zero: 25 becomes ¥25.0.
        QCOMPARE(productPriceText(25), QStringLiteral("¥25.0"));
        QCOMPARE(productPriceText(12.5), QStringLiteral("¥12.5"));
    }
};

QTEST_MAIN(TestPhotoIntake)
#include "test_photo_intake.moc"
