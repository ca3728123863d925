// The camera choice: per-shop keys in KVStore, the list from the channel, the settings page's
// dropdown, preview box, refresh and toasts.
#include "camera_fixture.h"

#include "camera/camera_settings.h"
#include "camera/camera_settings_page.h"
#include "core/debug_console.h"
#include "core/kv_store.h"
#include "ui/overlay.h"

#include "../core/run_task.h"

#include <QComboBox>
#include <QLabel>
#include <QPushButton>
#include <QTest>

// Takes the camera choice through two layers. One test drives CameraSelectionNotifier directly
// with runTask and checks which KVStore key the current shop leads to. The other acts on the
// widgets of CameraSettingsPage and reads the result back from the notifier, the toast and the
// store. Both build their own CameraRig, whose shop, device list and message channel are changed
// midway to make the code under test react. KVStore is reached through one shared instance, so the
// test that takes it away also puts one back.
class TestCameraSettings : public QObject {
    Q_OBJECT

    static QStringList entries(QComboBox *box)
    {
        QStringList out;
        for (int i = 0; i < box->count(); ++i)
            out << box->itemText(i);
        return out;
    }

private slots:
    void keysPerShop()
    {
        CameraRig rig;
        CameraSelectionNotifier &selection = rig.services->cameraSelection;
        QCOMPARE(cameraSettingKey(&rig.shop), QStringLiteral("selected_camera_s1"));
        QCOMPARE(cameraSettingKey(nullptr), QStringLiteral("selected_camera_global"));
        // The capture appends to this one list for the rest of the test, so both the line logged
        // by the save and the one logged by the later load are found in it.
        QStringList lines;
        DebugConsoleCapture capture([&lines](const QString &l) { lines << l; });
        runTask(selection.selectCamera(QStringLiteral("Desk Cam")));
        QCOMPARE(KVStore::instance().getString(QStringLiteral("selected_camera_s1")).value_or(QString()),
                 QStringLiteral("Desk Cam"));
        QVERIFY(lines.contains(QStringLiteral("[Camera] selected camera set to: Desk Cam")));

        // Another shop has its own choice (none yet); switching back restores the first.
        Shop other;
        other.id = QStringLiteral("s2");
        rig.shop.set(other);
        // The selection follows the shop through a task, so the test waits for settled() before
        // reading it. The key for s2 was not written, so the load ends with an empty selection and
        // logs null.
        runTask(selection.settled());
        QVERIFY(!selection.selection());
        QVERIFY(lines.contains(QStringLiteral("[Camera] settings loaded: null")));
        Shop first;
        first.id = QStringLiteral("s1");
        rig.shop.set(first);
        runTask(selection.settled());
        QCOMPARE(selection.selection().value_or(QString()), QStringLiteral("Desk Cam"));

        // None removes the key.
        runTask(selection.selectCamera(std::nullopt));
        QVERIFY(!KVStore::instance().containsKey(QStringLiteral("selected_camera_s1")));

        // Without a shop the global key; without KVStore both operations fail and change nothing.
        rig.shop.set(std::nullopt);
        runTask(selection.selectCamera(QStringLiteral("USB Camera")));
        QVERIFY(KVStore::instance().containsKey(QStringLiteral("selected_camera_global")));
        // The store goes away while the selection holds USB Camera, so the comparison after the
        // exception proves that a failed save leaves the value in memory as it was.
        KVStore::resetForTesting();
        bool failed = false;
        try {
            runTask(selection.selectCamera(QStringLiteral("Desk Cam")));
        } catch (const KVStoreStateError &e) {
            failed = QString::fromUtf8(e.what()) == QStringLiteral("KVStore not initialized. Call KVStore.initDefault() first.");
        }
        QVERIFY(failed);
        QCOMPARE(selection.selection().value_or(QString()), QStringLiteral("USB Camera"));
        KVStore::installForTesting(BoxKVStore::open(rig.home->documents()));
    }

    void settingsPage()
    {
        CameraRig rig;
        // Old Cam is not among the rig's devices, which is what makes this saved choice count as
        // unplugged once the page has its list.
        runTask(rig.services->cameraSelection.selectCamera(QStringLiteral("Old Cam")));
        auto *page = new CameraSettingsPage(rig.services->cameraList, rig.services->cameraSelection, rig.window.get());
        page->resize(rig.window->size());
        page->show();
        QTRY_VERIFY(!page->isShowingProgress());
        // The saved camera is unplugged: the dropdown shows none, the preview box still names it.
        QCOMPARE(entries(page->dropdown()), (QStringList{"未连接 / 不使用", "USB Camera", "Desk Cam"}));
        QCOMPARE(page->dropdown()->currentIndex(), 0);
        QCOMPARE(page->previewName()->text(), QStringLiteral("Old Cam"));

        // Row 0 is the "none" entry, so the second listed camera is row 2. Setting the index in
        // code does not make QComboBox emit activated, which it keeps for user choices, so the
        // signal is emitted by hand.
        page->dropdown()->setCurrentIndex(2);
        emit page->dropdown()->activated(2);
        QTRY_COMPARE(rig.services->cameraSelection.selection().value_or(QString()), QStringLiteral("Desk Cam"));
        QCOMPARE(rig.toast(), QStringLiteral("已选择摄像头: Desk Cam"));
        QCOMPARE(page->previewName()->text(), QStringLiteral("Desk Cam"));
        saveScreenshot(rig.window.get(), QStringLiteral("camera_settings.png"));

        // A camera plugged in appears after the refresh; the choice stays.
        rig.host->source->devices << QStringLiteral("New Cam");
        // The toast is read straight after the click, before the list has been waited for. The new
        // list then shows as the count going from 3 rows to 4.
        page->refreshButton()->click();
        QCOMPARE(rig.toast(), QStringLiteral("正在刷新摄像头列表..."));
        QTRY_COMPARE(page->dropdown()->count(), 4);
        QCOMPARE(page->dropdown()->currentText(), QStringLiteral("Desk Cam"));

        // Only the signal's index carries the choice here, as the dropdown itself still shows Desk
        // Cam.
        emit page->dropdown()->activated(0);
        QTRY_VERIFY(!rig.services->cameraSelection.selection());
        QCOMPARE(rig.toast(), QStringLiteral("已关闭摄像头"));
        QCOMPARE(page->previewName()->text(), QStringLiteral("未选择摄像头"));
        QVERIFY(!KVStore::instance().containsKey(QStringLiteral("selected_camera_s1")));

        // A host without the channel lists nothing: only "none" is offered.
        rig.host->messenger.setHandler(QString::fromLatin1(kCameraChannelName), {});
        page->refreshButton()->click();
        QTRY_COMPARE(page->dropdown()->count(), 1);
        QVERIFY(page->errorLine()->isHidden() || page->errorLine()->text().isEmpty());
    }
};

QTEST_MAIN(TestCameraSettings)
#include "test_camera_settings.moc"
