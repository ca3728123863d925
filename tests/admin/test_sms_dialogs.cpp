// The SMS switches and the SMS log over the fake server.
#include "admin_fixture.h"

#include "admin/sms_dialogs.h"
#include "ui/progress_ring.h"

#include <QCheckBox>
#include <QLabel>
#include <QPushButton>
#include <QScrollBar>

using fake::FakeResponse;

// Opens the SMS settings and the SMS log as dialogs over the fixture's window and checks loading,
// saving, failure and paging. Each dialog opens asynchronously, so the tests wait for it to be on
// top and then for its data before they touch it. A route registered again gives its new reply
// from then on, which is how a test turns a failing server into a working one. The results are
// read from the dialog's state, its widgets, the toasts and the recorded requests.
class TestSmsDialogs : public QObject {
    Q_OBJECT
private slots:
    void smsSwitchesOnlyJsonTrueAndSave()
    {
        AdminFixture f;
        // Four ways a switch can arrive: true, the number 1, the text "true", and not at all. Only
        // the first may turn a switch on.
        f.server.on("GET", QStringLiteral("/user/shop/sms-settings"),
                    FakeResponse::data(Json{{"sms_settings", {{"charge_sms", true}, {"consume_sms", 1}, {"pickup_sms", "true"}}}}));
        f.server.on("POST", QStringLiteral("/admin/sms-settings"), FakeResponse::data(Json::object()));
        openSmsSettingsDialog(f.window.get(), f.env);
        QTRY_VERIFY(f.topDialog());
        auto *dialog = qobject_cast<SmsSettingsDialog *>(f.topDialog());
        QVERIFY(dialog);
        QTRY_VERIFY(dialog->loaded());
        QVERIFY(dialog->chargeSms);
        QVERIFY(!dialog->consumeSms && !dialog->pickupSms && !dialog->pickupProgressSms);
        auto *pickup = dialog->findChild<QCheckBox *>(QStringLiteral("sms_pickup_progress_sms"));
        // click() acts like a user and emits clicked(), which setChecked() does not.
        pickup->click();
        AdminFixture::click(dialog, "smsSave");
        QTRY_COMPARE(f.toast(), QStringLiteral("短信开关已更新"));
        // All four switches are sent, not just the changed one, so the 1 and the "true" from the
        // server go back as plain false.
        QCOMPARE(f.server.requestsTo(QStringLiteral("/admin/sms-settings")).last().json(),
                 (Json{{"charge_sms", true}, {"consume_sms", false}, {"pickup_sms", false}, {"pickup_progress_sms", true}}));
        QTRY_VERIFY(!f.topDialog());
    }

    // A failed load leaves only "关闭"; a failed save keeps the dialog and the switches; while the
    // save runs, "保存" shows a small ring in place of its label.
    void smsSettingsFailures()
    {
        AdminFixture f;
        f.server.on("GET", QStringLiteral("/user/shop/sms-settings"), FakeResponse::error(500, QStringLiteral("E"), QStringLiteral("服务器忙")));
        openSmsSettingsDialog(f.window.get(), f.env);
        QTRY_VERIFY(qobject_cast<SmsSettingsDialog *>(f.topDialog()));
        auto *failed = qobject_cast<SmsSettingsDialog *>(f.topDialog());
        // loaded() also turns true after a failure: it says that loading has ended, not that it
        // worked.
        QTRY_VERIFY(failed->loaded());
        auto *error = failed->findChild<QLabel *>(QStringLiteral("smsSettingsError"));
        QVERIFY(error && error->text().startsWith(QStringLiteral("加载失败: ")) && error->text().contains(QStringLiteral("服务器忙")));
        QVERIFY(!failed->findChild<QPushButton *>(QStringLiteral("smsSave")));
        AdminFixture::click(failed, "smsClose");
        QTRY_VERIFY(!f.topDialog());

        f.server.on("GET", QStringLiteral("/user/shop/sms-settings"), FakeResponse::data(Json{{"sms_settings", {{"charge_sms", true}}}}));
        // The delayed reply keeps the save running long enough for the busy state to be observed.
        f.server.on("POST", QStringLiteral("/admin/sms-settings"),
                    FakeResponse::error(400, QStringLiteral("E"), QStringLiteral("短信服务未开通")).after(300));
        openSmsSettingsDialog(f.window.get(), f.env);
        QTRY_VERIFY(qobject_cast<SmsSettingsDialog *>(f.topDialog()));
        auto *dialog = qobject_cast<SmsSettingsDialog *>(f.topDialog());
        QTRY_VERIFY(dialog->loaded());
        dialog->findChild<QCheckBox *>(QStringLiteral("sms_pickup_sms"))->click();
        AdminFixture::click(dialog, "smsSave");
        QTRY_VERIFY(dialog->findChild<ProgressRing *>(QStringLiteral("busyRing")));
        QPushButton *saving = dialog->findChild<QPushButton *>(QStringLiteral("smsSave"));
        QVERIFY(!saving->isEnabled() && saving->text().isEmpty());
        // Cancel is disabled too, so the dialog cannot be dismissed with it while the save is
        // under way.
        QVERIFY(!dialog->findChild<QPushButton *>(QStringLiteral("smsCancel"))->isEnabled());
        QTRY_COMPARE(f.toast(), QStringLiteral("更新失败: 短信服务未开通"));
        QCOMPARE(f.topDialog(), dialog);
        // One switch came from the server and the other from the click; both must survive the
        // failed save.
        QVERIFY(dialog->chargeSms && dialog->pickupSms);
        // The toast may come before the buttons are restored, so this waits. The button is looked
        // up again each time, so the test does not rely on one widget living through the change.
        QTRY_VERIFY(dialog->findChild<QPushButton *>(QStringLiteral("smsSave"))->isEnabled());
        QCOMPARE(dialog->findChild<QPushButton *>(QStringLiteral("smsSave"))->text(), QStringLiteral("保存"));
        QTRY_VERIFY(!dialog->findChild<ProgressRing *>(QStringLiteral("busyRing")));
    }

    // A failed page shows its toast and the error view; "重试" starts again from page 1.
    void smsLogFailureAndRetry()
    {
        AdminFixture f;
        f.server.on("GET", QStringLiteral("/admin/sms-logs"), FakeResponse::error(500, QStringLiteral("E"), QStringLiteral("忙")));
        openSmsLogDialog(f.window.get(), f.env);
        QTRY_VERIFY(qobject_cast<SmsLogDialog *>(f.topDialog()));
        auto *dialog = qobject_cast<SmsLogDialog *>(f.topDialog());
        QTRY_COMPARE(f.toast(), QStringLiteral("短信日志加载失败"));
        QTRY_VERIFY(dialog->findChild<QLabel *>(QStringLiteral("smsLogError")));
        QVERIFY(dialog->findChild<QLabel *>(QStringLiteral("smsLogError"))->text().startsWith(QStringLiteral("加载失败: ")));
        // One row with a total of 1 means that everything is loaded, so hasMore() must be false
        // after the retry.
        f.server.on("GET", QStringLiteral("/admin/sms-logs"),
                    FakeResponse::data(Json{{"logs", Json::array({{{"phone", "13800000001"}, {"content", "取衣提醒"}}})}, {"total", 1}}));
        AdminFixture::click(dialog, "smsLogRetry");
        QTRY_COMPARE(int(dialog->logs().size()), 1);
        QCOMPARE(f.server.requestsTo(QStringLiteral("/admin/sms-logs")).last().queryValue("page"), QStringLiteral("1"));
        QVERIFY(!dialog->findChild<QLabel *>(QStringLiteral("smsLogError")));
        QVERIFY(!dialog->hasMore());
    }

    void smsLogPagesOnScroll()
    {
        AdminFixture f;
        f.server.on("GET", QStringLiteral("/admin/sms-logs"), [](const RecordedRequest &request) {
            const int page = request.queryValue("page").toInt();
            Json logs = Json::array();
            // Pages of 20, 20 and 5 rows add up to the total of 45.
            const int n = page < 3 ? 20 : 5;
            for (int i = 0; i < n; ++i)
                logs.push_back({{"mkey", ""}, {"phone", " 1380000" + std::to_string(1000 + page * 100 + i) + " "},
                                {"content", "您的衣物已上架"}, {"operator_name", "店长"}, {"created_at", "2024-05-01T08:00:00Z"}});
            return FakeResponse::data(Json{{"logs", logs}, {"total", 45}});
        });
        openSmsLogDialog(f.window.get(), f.env);
        QTRY_VERIFY(qobject_cast<SmsLogDialog *>(f.topDialog()));
        auto *dialog = qobject_cast<SmsLogDialog *>(f.topDialog());
        QTRY_COMPARE(int(dialog->logs().size()), 20);
        // page() is the next page to ask for, so it is already 2 once the first has arrived.
        QCOMPARE(dialog->page(), 2);
        QCOMPARE(f.server.requestsTo(QStringLiteral("/admin/sms-logs")).first().queryValue("page_size"), QStringLiteral("20"));
        QCOMPARE(dialog->findChildren<QLabel *>(QStringLiteral("smsLogPhone")).first()->text(), QStringLiteral("13800001100"));
        QScrollBar *bar = dialog->scrollArea()->verticalScrollBar();
        // The comma expression scrolls to the bottom again at each retry, since the maximum grows
        // as rows are added and a single scroll would stop at the old end. The longer timeout
        // covers two further loads.
        QTRY_VERIFY_WITH_TIMEOUT((bar->setValue(bar->maximum()), int(dialog->logs().size()) == 45), 15000);
        QVERIFY(!dialog->hasMore());
        // 45 rows at 20 a page take three requests. The repeated scrolling must not ask for a page
        // twice while it is still loading.
        QCOMPARE(f.server.count(QStringLiteral("/admin/sms-logs")), 3);
        QTRY_VERIFY(dialog->findChild<QLabel *>(QStringLiteral("smsLogEnd")));
        // Scrolling once all is loaded asks for nothing more.
        dialog->onSmsLogScroll();
        QCOMPARE(f.server.count(QStringLiteral("/admin/sms-logs")), 3);
    }
};

QTEST_MAIN(TestSmsDialogs)
#include "test_sms_dialogs.moc"
