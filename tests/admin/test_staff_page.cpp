// The staff page: adding, editing and switching accounts over the fake server.
#include "admin_fixture.h"

#include "admin/staff_page.h"

#include <QLabel>
#include <QSignalSpy>

using fake::FakeResponse;

// Drives the staff page over a fake server whose account list grows with each add request, so a
// single run goes from three staff accounts to the limit of four. The steps build on one another:
// the add takes the last place and disables the add button, then the edit and the status switch
// work on rows already listed. The checks cover both the requests that reached the server and the
// texts on screen.
class TestStaffPage : public QObject {
    Q_OBJECT
private slots:
    void staffAddEditAndToggle()
    {
        AdminFixture f;
        // Shared by reference with the two handlers below: an add request raises it and the next
        // list request answers with the longer list.
        int users = 3;
        f.server.on("GET", QStringLiteral("/admin/shop-users"), [&](const RecordedRequest &) {
            return FakeResponse::data(Json{{"list", staffList(users)}});
        });
        f.server.on("POST", QStringLiteral("/admin/shop-users"), [&](const RecordedRequest &) {
            ++users;
            return FakeResponse::data(Json{{"ok", true}});
        });
        f.server.onPrefix("PUT", QStringLiteral("/admin/shop-users/"), [](const RecordedRequest &) { return FakeResponse::data(Json::object()); });
        // The closing "/status" keeps plain add requests away from this handler. Its reply carries
        // the word that the last toast must show.
        f.server.onPattern("POST", QRegularExpression(QStringLiteral("^/admin/shop-users/.+/status$")),
                           [](const RecordedRequest &) { return FakeResponse::data(Json{{"status", "禁用"}}); });
        auto *page = f.show(new StaffPage(f.env));
        QSignalSpy loaded(page, &StaffPage::loaded);
        QVERIFY(loaded.wait());
        QCOMPARE(page->staffCount(), 3);
        // Three accounts count as staff but four rows can be edited, so the edit buttons don't
        // give the staff count.
        QCOMPARE(int(AdminFixture::buttons(page, "staffEdit").size()), 4);
        QCOMPARE(AdminFixture::button(page, "staffAdd")->text(), QStringLiteral("＋ 添加店员"));
        AdminFixture::click(page, "staffAdd");
        QTRY_VERIFY(f.topDialog());
        QWidget *dialog = f.topDialog();
        QCOMPARE(dialog->findChild<QLabel *>(QStringLiteral("staffCounter"))->text(), QStringLiteral("当前店员数：3 / 4"));
        AdminFixture::type(dialog, "staffName", "新店员");
        // The password fields are still empty here, so the toast shows that the phone number is
        // reported first. The dialog stays open for the corrected input.
        AdminFixture::type(dialog, "staffPhone", "2380000000");
        AdminFixture::click(dialog, "staffConfirmButton");
        QCOMPARE(f.toast(), QStringLiteral("请输入正确的手机号"));
        AdminFixture::type(dialog, "staffPhone", "13811112222");
        AdminFixture::type(dialog, "staffPassword", "secret1");
        AdminFixture::type(dialog, "staffConfirm", "secret1");
        AdminFixture::click(dialog, "staffConfirmButton");
        QTRY_COMPARE(page->staffCount(), 4);
        const Json created = f.lastBody("POST", QStringLiteral("/admin/shop-users"));
        QCOMPARE(created, (Json{{"name", "新店员"}, {"phone", "13811112222"}, {"password", "secret1"}, {"password_confirm", "secret1"}}));
        QTRY_COMPARE(AdminFixture::button(page, "staffAdd")->text(), QStringLiteral("店员已达上限"));
        QVERIFY(!AdminFixture::button(page, "staffAdd")->isEnabled());
        // A disabled account still counts toward the limit.
        QVERIFY(!page->findChildren<QLabel *>(QStringLiteral("staffDisabledTag")).isEmpty());

        // Edit without a new phone or password sends the name only.
        AdminFixture::click(page, "staffEdit", 1);
        QTRY_VERIFY(f.topDialog());
        dialog = f.topDialog();
        AdminFixture::type(dialog, "staffName", "改名");
        // With the password left empty, the confirmation alone must neither stop the save nor be
        // sent.
        AdminFixture::type(dialog, "staffConfirm", "ignored");
        AdminFixture::click(dialog, "staffConfirmButton");
        QTRY_COMPARE(f.server.count("PUT", QStringLiteral("/admin/shop-users/10")), 1);
        QCOMPARE(f.server.requestsTo(QStringLiteral("/admin/shop-users/10")).last().json(), (Json{{"name", "改名"}}));
        QTRY_COMPARE(f.toast(), QStringLiteral("更新成功"));

        AdminFixture::click(page, "staffToggle", 2);
        QTRY_COMPARE(f.toast(), QStringLiteral("状态已切换为: 禁用"));
        QCOMPARE(f.server.count("POST", QStringLiteral("/admin/shop-users/11/status")), 1);
    }
};

QTEST_MAIN(TestStaffPage)
#include "test_staff_page.moc"
