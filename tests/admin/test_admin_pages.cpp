// The administration pages driven by clicks and keys over the fake server.
#include "admin_fixture.h"

#include "admin/attribute_catalog_page.h"
#include "admin/card_preset_pages.h"
#include "admin/legacy_pages.h"
#include "admin/management_center.h"
#include "admin/photo_storage_page.h"
#include "admin/product_edit_page.h"
#include "admin/product_library_page.h"
#include "admin/sms_dialogs.h"
#include "admin/staff_page.h"
#include "backoffice/backoffice_readers.h"
#include "core/display_flags.h"
#include "tests/testkit/late_answers.h"
#include "tests/testkit/screenshots.h"
#include "ui/elided_label.h"
#include "ui/material_icon.h"
#include "ui/overlay.h"
#include "ui/palette.h"
#include "ui/pos_text_field.h"
#include "ui/progress_ring.h"
#include "ui/pull_refresh_area.h"

#include <QCheckBox>
#include <QComboBox>
#include <QEnterEvent>
#include <QFontInfo>
#include <QGridLayout>
#include <QImage>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QScrollArea>
#include <QScrollBar>
#include <QSet>
#include <QSignalSpy>
#include <QTabWidget>

#include <algorithm>
#include <cstdlib>
#include <functional>
#include <map>

using fake::FakeResponse;

namespace {

Json staffList(int users)
{
    Json list = Json::array({{{"id", 1}, {"name", "店长甲"}, {"phone", "13800000000"}, {"role", "admin"}, {"status", "正常"}}});
    for (int i = 0; i < users; ++i)
        list.push_back({{"id", 10 + i}, {"name", "店员" + std::to_string(i)}, {"phone", "1390000000" + std::to_string(i)},
                        {"role", "user"}, {"status", i == 0 ? "禁用" : "正常"}});
    return list;
}

// Three products that each bring one difficulty: p1 is a system product with a lower-case code, p2
// has its price as text with a thousands separator, and p/3 has a slash in its id, which must not
// split the request path.
Json libraryProducts()
{
    auto p = [](const char *id, const char *name, const char *code, const char *style, const char *stuff, const char *source,
                Json price) {
        return Json{{"id", id}, {"name", name}, {"pccode", code}, {"price", price}, {"adv_price", 0}, {"eta_hours", 72},
                    {"style", style}, {"stuff", stuff}, {"unit", "件"}, {"status", "正常"}, {"source", source}};
    };
    return Json::array({p("p1", "白衬衫", "ab12", "上衣", "衬衫", "system", 20), p("p2", "T恤", "T01", "上衣", "T恤", "custom", "1,200.5"),
                        p("p/3", "西裤", "K01", "裤装", "西裤", "custom", 25)});
}

// Walks back from the newest request to the route until the method matches; null means that no
// such request was made.
Json lastBody(AdminFixture &f, const QByteArray &method, const QString &route)
{
    const auto requests = f.server.requestsTo(route);
    for (auto it = requests.rbegin(); it != requests.rend(); ++it)
        if (it->method == method)
            return it->json();
    return nullptr;
}

QString confirmText(AdminFixture &f)
{
    QWidget *dialog = f.topDialog();
    auto *text = dialog ? dialog->findChild<QLabel *>(QStringLiteral("confirmText")) : nullptr;
    return text ? text->text() : QString();
}

// Waits until the dialog on top has a confirm button, then looks it up again for the click. If the
// wait runs out, only this helper returns and the test goes on to its next check.
void confirm(AdminFixture &f)
{
    QTRY_VERIFY(f.topDialog() && f.topDialog()->findChild<QPushButton *>(QStringLiteral("confirmOk")));
    QTest::mouseClick(f.topDialog()->findChild<QPushButton *>(QStringLiteral("confirmOk")), Qt::LeftButton);
}

} // namespace

// Each test builds its own AdminFixture, so server answers, stores and versions start fresh. Most
// steps click and then wait with QTRY for the effect, because answers arrive through the event
// loop; a plain QCOMPARE right after a click states that the effect is immediate.
class TestAdminPages : public QObject {
    Q_OBJECT
private slots:
    void centreOpensModulePagesInTheirFrame()
    {
        AdminFixture f;
        // Opening the staff tile loads the staff list, so its route has to be answered before the
        // click.
        f.server.on("GET", QStringLiteral("/admin/shop-users"), FakeResponse::data(Json{{"list", staffList(1)}}));
        auto *centre = f.show(new ManagementCenterPage(f.env));
        // The expected number comes from the same rule the page uses, applied to its real width,
        // so the check does not depend on how wide the window turns out.
        QTRY_COMPARE(centre->columnCount(), managementColumnCount(centre->width()));
        QCOMPARE(int(centre->tileWidgets().size()), 7);
        f.screenshot(f.window.get(), QStringLiteral("admin_management_centre"));
        ManagementTile *staffTile = centre->tileWidgets().at(2);
        QCOMPARE(staffTile->info().title, QStringLiteral("店员"));
        QTest::mouseClick(staffTile, Qt::LeftButton);
        Overlay *pages = Overlay::of(centre);
        QTRY_COMPARE(pages->pageCount(), 1);
        // The overlay holds the frame around the module page, not the bare page, so subtitle, icon
        // and back button are looked up in the frame.
        auto *frame = qobject_cast<ModulePageFrame *>(pages->topPage());
        QVERIFY(frame);
        QCOMPARE(frame->findChild<QLabel *>(QStringLiteral("moduleSubtitle"))->text(), QStringLiteral("员工账号管理"));
        QVERIFY(!frame->findChild<QLabel *>(QStringLiteral("moduleIcon"))->pixmap().isNull());
        QTRY_COMPARE(f.server.count("GET", QStringLiteral("/admin/shop-users")), 1);
        QTest::mouseClick(frame->findChild<QPushButton *>(QStringLiteral("moduleBack")), Qt::LeftButton);
        // Not waited for: the back button must take the page off the overlay within the click
        // itself.
        QCOMPARE(pages->pageCount(), 0);
        // The column rule follows the page's width.
        centre->resize(507, 600);
        QTRY_COMPARE(centre->columnCount(), 2);
    }

    // Border and shadow follow the hover over the same 150 ms as the scale, there and back.
    void tileHoverChangesBorderAndShadowOverTime()
    {
        AdminFixture f;
        // The tile stands alone with an empty action, since only its look is under test. At rest
        // it has border 1, shadow offset 2 and blur 6.
        auto *tile = f.show(new ManagementTile(managementTiles().front(), [] {}));
        QCOMPARE(tile->borderWidth(), 1.0);
        QCOMPARE(tile->shadowOffset(), 2.0);
        QCOMPARE(tile->shadowBlur(), 6.0);
        // The event is sent straight to the tile, so the result does not depend on where the real
        // mouse pointer is.
        QEnterEvent enter(QPointF(5, 5), QPointF(5, 5), QPointF(5, 5));
        QCoreApplication::sendEvent(tile, &enter);
        QVERIFY(tile->hovered());
        QVERIFY(tile->borderWidth() < 1.5 && tile->shadowOffset() < 4.0); // the change has only begun
        // Waiting for the scale to reach its end value is enough: border, offset and blur run with
        // it and can then be compared exactly.
        QTRY_COMPARE(tile->scale(), 1.04);
        QCOMPARE(tile->borderWidth(), 1.5);
        QCOMPARE(tile->shadowOffset(), 4.0);
        QCOMPARE(tile->shadowBlur(), 12.0);
        // The hovered border is the tile's own colour at half opacity; at rest it is the neutral
        // grey checked at the end.
        QColor hovered = tile->info().color;
        hovered.setAlphaF(0.5);
        QCOMPARE(tile->borderColor().rgba(), hovered.rgba());
        QEvent leave(QEvent::Leave);
        QCoreApplication::sendEvent(tile, &leave);
        // Straight after leaving, the border must still be wider than 1, which shows that the way
        // back is gradual and not a jump.
        QVERIFY(tile->borderWidth() > 1.0);
        QTRY_COMPARE(tile->scale(), 1.0);
        QCOMPARE(tile->borderWidth(), 1.0);
        QCOMPARE(tile->borderColor().rgba(), QColor(pal::grey300).rgba());
    }

    // Every tile draws its icon from the Material Icons font: a glyph in the tile's colour, the
    // same one on tiles of one icon and a different one on tiles of different icons.
    void tilesDrawTheirMaterialGlyphs()
    {
        AdminFixture f;
        const auto &tiles = managementTiles();
        // For each tile this keeps a black-and-white mask of its glyph and the glyph's name. The
        // masks are compared in pairs further down, where equal names call for nearly equal masks.
        std::vector<QImage> inks;
        std::vector<QString> names;
        for (const ManagementTileInfo &info : tiles) {
            const QString name = material_icon::name(info.icon);
            QVERIFY2(!name.isEmpty() && !material_icon::path(info.icon, 34).isEmpty(), qPrintable(info.title));
            // The tile has no parent and is never shown; grab renders it all the same. The fixed
            // size of 160 x 160 puts the glyphs at the same place in every mask, without which a
            // pixel comparison would mean nothing.
            ManagementTile tile(info, [] {});
            tile.resize(160, 160);
            const QImage shot = tile.grab().toImage().convertToFormat(QImage::Format_RGB32);
            // The upper part holds the icon square; the title below it is near-black.
            QImage ink(160, 105, QImage::Format_Mono);
            int count = 0;
            for (int y = 0; y < ink.height(); ++y)
                for (int x = 0; x < ink.width(); ++x) {
                    const QColor c = shot.pixelColor(x, y);
                    // A pixel counts as ink when its red, green and blue differences from the
                    // tile's colour add up to less than 90. For example, differences of 20, 30 and
                    // 30 give 80 and count, while 40, 30 and 30 give 100 and do not. This lets in
                    // softened edges but not the background.
                    const bool on = std::abs(c.red() - info.color.red()) + std::abs(c.green() - info.color.green()) +
                                        std::abs(c.blue() - info.color.blue()) < 90;
                    ink.setPixel(x, y, on ? 1 : 0);
                    count += on;
                }
            // More than 80 ink pixels are needed, so a missing glyph or an empty box in the wrong
            // colour does not pass as an icon.
            QVERIFY2(count > 80, qPrintable(info.title + QStringLiteral(": ") + QString::number(count)));
            inks.push_back(ink);
            names.push_back(name);
        }
        // Counts the pixels in which two masks differ and hands back the ink of the first one
        // through inkA, so the caller can judge the difference in proportion to the glyph's size.
        // Both masks must have the same size.
        auto differing = [](const QImage &a, const QImage &b, int *inkA) {
            int diff = 0, ink = 0;
            for (int y = 0; y < a.height(); ++y)
                for (int x = 0; x < a.width(); ++x) {
                    diff += a.pixelIndex(x, y) != b.pixelIndex(x, y);
                    ink += a.pixelIndex(x, y);
                }
            *inkA = ink;
            return diff;
        };
        for (size_t i = 0; i < tiles.size(); ++i)
            for (size_t j = i + 1; j < tiles.size(); ++j) {
                int ink = 0;
                const int diff = differing(inks[i], inks[j], &ink);
                const QString pair = tiles[i].title + QStringLiteral(" / ") + tiles[j].title + QStringLiteral(": ") +
                                     QString::number(diff) + QStringLiteral(" of ") + QString::number(ink);
                // With 400 ink pixels, tiles of the same icon may differ in at most 39 pixels, and
                // tiles of different icons must differ in at least 101. The gap between the two
                // limits leaves room for rendering noise. Integer products avoid a division by an
                // ink count of zero.
                if (names[i] == names[j])
                    QVERIFY2(diff * 10 < ink, qPrintable(pair));
                else
                    QVERIFY2(diff * 4 > ink, qPrintable(pair));
            }
        // 21 tiles, 18 code points; the filled font draws the outlined and the filled credit card alike.
        QCOMPARE(QSet<QString>(names.begin(), names.end()).size(), 17);
        auto *sheet = f.show(new QWidget);
        auto *grid = new QGridLayout(sheet);
        for (size_t i = 0; i < tiles.size(); ++i) {
            auto *tile = new ManagementTile(tiles[i], [] {}, sheet);
            tile->setFixedSize(150, 150);
            // Six tiles to a row: tile 13, for example, lands in row 2, column 1, both counted
            // from 0.
            grid->addWidget(tile, int(i) / 6, int(i) % 6);
        }
        f.screenshot(sheet, QStringLiteral("admin_management_tiles"));
    }

    void staffAddEditAndToggle()
    {
        AdminFixture f;
        // The handlers capture this count by reference. A successful POST raises it, so the list
        // the page loads afterwards really has one clerk more.
        int users = 3;
        f.server.on("GET", QStringLiteral("/admin/shop-users"), [&](const RecordedRequest &) {
            return FakeResponse::data(Json{{"list", staffList(users)}});
        });
        f.server.on("POST", QStringLiteral("/admin/shop-users"), [&](const RecordedRequest &) {
            ++users;
            return FakeResponse::data(Json{{"ok", true}});
        });
        f.server.onPrefix("PUT", QStringLiteral("/admin/shop-users/"), [](const RecordedRequest &) { return FakeResponse::data(Json::object()); });
        f.server.onPattern("POST", QRegularExpression(QStringLiteral("^/admin/shop-users/.+/status$")),
                           [](const RecordedRequest &) { return FakeResponse::data(Json{{"status", "禁用"}}); });
        auto *page = f.show(new StaffPage(f.env));
        // The spy can be attached after the page is shown because the answer has to come through
        // the event loop, which runs only inside wait.
        QSignalSpy loaded(page, &StaffPage::loaded);
        QVERIFY(loaded.wait());
        // The manager is not counted as staff, so the count is 3, yet the manager has an edit
        // button too, which makes four.
        QCOMPARE(page->staffCount(), 3);
        QCOMPARE(int(AdminFixture::buttons(page, "staffEdit").size()), 4);
        QCOMPARE(AdminFixture::button(page, "staffAdd")->text(), QStringLiteral("＋ 添加店员"));
        AdminFixture::click(page, "staffAdd");
        QTRY_VERIFY(f.topDialog());
        QWidget *dialog = f.topDialog();
        QCOMPARE(dialog->findChild<QLabel *>(QStringLiteral("staffCounter"))->text(), QStringLiteral("当前店员数：3 / 4"));
        AdminFixture::type(dialog, "staffName", "新店员");
        // This number has ten digits and a wrong first digit. The toast is compared without
        // waiting, so the refusal must come from the form itself.
        AdminFixture::type(dialog, "staffPhone", "2380000000");
        AdminFixture::click(dialog, "staffConfirmButton");
        QCOMPARE(f.toast(), QStringLiteral("请输入正确的手机号"));
        AdminFixture::type(dialog, "staffPhone", "13811112222");
        AdminFixture::type(dialog, "staffPassword", "secret1");
        AdminFixture::type(dialog, "staffConfirm", "secret1");
        AdminFixture::click(dialog, "staffConfirmButton");
        QTRY_COMPARE(page->staffCount(), 4);
        const Json created = lastBody(f, "POST", QStringLiteral("/admin/shop-users"));
        // The whole body is compared, which would also reveal an extra field. The confirmation is
        // sent along with the password.
        QCOMPARE(created, (Json{{"name", "新店员"}, {"phone", "13811112222"}, {"password", "secret1"}, {"password_confirm", "secret1"}}));
        // The reload after the POST brings the fourth clerk, which is the limit shown in the
        // dialog's counter, so the button changes its text and is disabled.
        QTRY_COMPARE(AdminFixture::button(page, "staffAdd")->text(), QStringLiteral("店员已达上限"));
        QVERIFY(!AdminFixture::button(page, "staffAdd")->isEnabled());
        // A disabled account still counts toward the limit.
        QVERIFY(!page->findChildren<QLabel *>(QStringLiteral("staffDisabledTag")).isEmpty());

        // Edit without a new phone or password sends the name only.
        AdminFixture::click(page, "staffEdit", 1);
        QTRY_VERIFY(f.topDialog());
        dialog = f.topDialog();
        AdminFixture::type(dialog, "staffName", "改名");
        // Only the confirmation is filled in while the password stays empty. It must neither block
        // the save nor appear in the request.
        AdminFixture::type(dialog, "staffConfirm", "ignored");
        AdminFixture::click(dialog, "staffConfirmButton");
        QTRY_COMPARE(f.server.count("PUT", QStringLiteral("/admin/shop-users/10")), 1);
        QCOMPARE(f.server.requestsTo(QStringLiteral("/admin/shop-users/10")).last().json(), (Json{{"name", "改名"}}));
        QTRY_COMPARE(f.toast(), QStringLiteral("更新成功"));

        // Index 2 is the second clerk, with id 11. The new state in the toast comes from the
        // server's reply.
        AdminFixture::click(page, "staffToggle", 2);
        QTRY_COMPARE(f.toast(), QStringLiteral("状态已切换为: 禁用"));
        QCOMPARE(f.server.count("POST", QStringLiteral("/admin/shop-users/11/status")), 1);
    }

    void smsSwitchesOnlyJsonTrueAndSave()
    {
        AdminFixture f;
        // Three ways to say yes, of which just the JSON value true counts: the number 1 and the
        // text "true" read as off, and so does the missing fourth switch.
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
        // One switch is flipped so that the save carries both a loaded value and a changed one.
        pickup->click();
        AdminFixture::click(dialog, "smsSave");
        QTRY_COMPARE(f.toast(), QStringLiteral("短信开关已更新"));
        // All four switches are sent, including the untouched ones, and the 1 and "true" from the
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
        // loaded also turns true after a failure: it means that the request has ended, not that it
        // succeeded.
        QTRY_VERIFY(failed->loaded());
        auto *error = failed->findChild<QLabel *>(QStringLiteral("smsSettingsError"));
        QVERIFY(error && error->text().startsWith(QStringLiteral("加载失败: ")) && error->text().contains(QStringLiteral("服务器忙")));
        QVERIFY(!failed->findChild<QPushButton *>(QStringLiteral("smsSave")));
        AdminFixture::click(failed, "smsClose");
        QTRY_VERIFY(!f.topDialog());

        // Registering the route again replaces the error from the first half, so the second dialog
        // loads normally.
        f.server.on("GET", QStringLiteral("/user/shop/sms-settings"), FakeResponse::data(Json{{"sms_settings", {{"charge_sms", true}}}}));
        f.server.on("POST", QStringLiteral("/admin/sms-settings"),
                    FakeResponse::error(400, QStringLiteral("E"), QStringLiteral("短信服务未开通")).after(300));
        openSmsSettingsDialog(f.window.get(), f.env);
        QTRY_VERIFY(qobject_cast<SmsSettingsDialog *>(f.topDialog()));
        auto *dialog = qobject_cast<SmsSettingsDialog *>(f.topDialog());
        QTRY_VERIFY(dialog->loaded());
        dialog->findChild<QCheckBox *>(QStringLiteral("sms_pickup_sms"))->click();
        AdminFixture::click(dialog, "smsSave");
        // Until the answer arrives, the save button has no text and cannot be pressed, and cancel
        // is blocked too, so the dialog cannot be left in the middle of a save.
        QTRY_VERIFY(dialog->findChild<ProgressRing *>(QStringLiteral("busyRing")));
        QPushButton *saving = dialog->findChild<QPushButton *>(QStringLiteral("smsSave"));
        QVERIFY(!saving->isEnabled() && saving->text().isEmpty());
        QVERIFY(!dialog->findChild<QPushButton *>(QStringLiteral("smsCancel"))->isEnabled());
        QTRY_COMPARE(f.toast(), QStringLiteral("更新失败: 短信服务未开通"));
        QCOMPARE(f.topDialog(), dialog);
        // chargeSms came from the server and pickupSms from the click; both must survive the
        // refused save so that the user can simply try again.
        QVERIFY(dialog->chargeSms && dialog->pickupSms);
        // The button is looked up again instead of using the earlier pointer, which may no longer
        // be the one shown.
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
        // The good answer is put in place before the retry is clicked, so that the second request
        // already meets it.
        f.server.on("GET", QStringLiteral("/admin/sms-logs"),
                    FakeResponse::data(Json{{"logs", Json::array({{{"phone", "13800000001"}, {"content", "取衣提醒"}}})}, {"total", 1}}));
        AdminFixture::click(dialog, "smsLogRetry");
        QTRY_COMPARE(int(dialog->logs().size()), 1);
        // The failed attempt must not have moved the page number on, or the first page would be
        // skipped.
        QCOMPARE(f.server.requestsTo(QStringLiteral("/admin/sms-logs")).last().queryValue("page"), QStringLiteral("1"));
        QVERIFY(!dialog->findChild<QLabel *>(QStringLiteral("smsLogError")));
        // One row is loaded and the total is 1, so there is nothing left to ask for.
        QVERIFY(!dialog->hasMore());
    }

    void smsLogPagesOnScroll()
    {
        AdminFixture f;
        f.server.on("GET", QStringLiteral("/admin/sms-logs"), [](const RecordedRequest &request) {
            const int page = request.queryValue("page").toInt();
            Json logs = Json::array();
            // Pages of 20, 20 and 5 rows make up the total of 45, so the last page is a short one.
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
        // page is the next page to ask for, so it already stands at 2 once the first one has
        // arrived.
        QCOMPARE(dialog->page(), 2);
        QCOMPARE(f.server.requestsTo(QStringLiteral("/admin/sms-logs")).first().queryValue("page_size"), QStringLiteral("20"));
        QCOMPARE(dialog->findChildren<QLabel *>(QStringLiteral("smsLogPhone")).first()->text(), QStringLiteral("13800001100"));
        QScrollBar *bar = dialog->scrollArea()->verticalScrollBar();
        // The scroll is repeated on each try through the comma operator, because every loaded page
        // makes the list longer and moves its end. A single jump to the bottom would load one more
        // page at most.
        QTRY_VERIFY_WITH_TIMEOUT((bar->setValue(bar->maximum()), int(dialog->logs().size()) == 45), 15000);
        QVERIFY(!dialog->hasMore());
        // Exactly three requests for three pages: repeated scrolling must not ask for the same
        // page twice.
        QCOMPARE(f.server.count(QStringLiteral("/admin/sms-logs")), 3);
        QTRY_VERIFY(dialog->findChild<QLabel *>(QStringLiteral("smsLogEnd")));
        // Scrolling once all is loaded asks for nothing more.
        dialog->onSmsLogScroll();
        QCOMPARE(f.server.count(QStringLiteral("/admin/sms-logs")), 3);
    }

    void productLibraryFiltersCreateUpdateDelete()
    {
        AdminFixture f;
        Json products = libraryProducts();
        // The handler reads products anew for each request. The test does not change them, so
        // reloads after a create, an update or a delete bring back the same three rows, and the
        // later button indices stay valid.
        f.server.on("GET", QStringLiteral("/admin/products/library"), [&](const RecordedRequest &) {
            return FakeResponse::data(Json{{"products", products}});
        });
        f.server.on("POST", QStringLiteral("/admin/products/library"), FakeResponse::data(Json::object()));
        f.server.onPrefix("PUT", QStringLiteral("/admin/products/library/"), [](const RecordedRequest &) { return FakeResponse::data(Json::object()); });
        f.server.onPrefix("DELETE", QStringLiteral("/admin/products/library/"), [](const RecordedRequest &) { return FakeResponse::data(Json::object()); });
        auto *page = f.show(new ProductLibraryPage(f.env));
        QTRY_COMPARE(int(page->products().size()), 3);
        QCOMPARE(page->styles(), (QStringList{"裤装", "上衣"}));
        QCOMPARE(page->findChild<QLabel *>(QStringLiteral("productCount"))->text(), QStringLiteral("共 3 个产品（含系统产品与门店自添加）"));
        f.screenshot(f.window.get(), QStringLiteral("admin_product_library"));
        // A system product offers 编辑 but no 删除.
        QCOMPARE(int(AdminFixture::buttons(page, "productEdit").size()), 3);
        QCOMPARE(int(AdminFixture::buttons(page, "productDelete").size()), 2);
        // The search trims the text and ignores case: " AB " finds the code ab12 and nothing else.
        AdminFixture::type(page, "librarySearch", " AB ");
        QTRY_COMPARE(int(page->libraryFiltered().size()), 1);
        AdminFixture::click(page, "libraryClear");
        QTRY_COMPARE(int(page->libraryFiltered().size()), 3);
        auto *source = page->findChild<QComboBox *>(QStringLiteral("sourceFilter"));
        source->setCurrentIndex(2);
        // Qt emits activated only when a user picks an entry, not on setCurrentIndex, so the test
        // has to emit it for the page to notice the choice.
        emit source->activated(2);
        // Entry 2 of the source filter leaves the two custom products.
        QCOMPARE(int(page->libraryFiltered().size()), 2);

        // Create through the product form.
        const int productsBefore = f.versions.value(QStringLiteral("products:s1"));
        AdminFixture::click(page, "productCreate");
        Overlay *pages = Overlay::of(page);
        QTRY_COMPARE(pages->pageCount(), 1);
        auto *form = qobject_cast<ProductEditPage *>(pages->topPage());
        QVERIFY(form);
        // A new product starts with the first style and a stuff that belongs to it, so the form
        // can be sent without touching either list.
        QCOMPARE(form->findChild<QComboBox *>(QStringLiteral("productStyle"))->currentText(), QStringLiteral("裤装"));
        QCOMPARE(form->findChild<QComboBox *>(QStringLiteral("productStuff"))->currentText(), QStringLiteral("西裤"));
        AdminFixture::type(form, "productName", "羽绒服");
        AdminFixture::type(form, "productPrice", "abc");
        AdminFixture::click(form, "productSubmit");
        QCOMPARE(f.toast(), QStringLiteral("价格必须是非负数字"));
        AdminFixture::type(form, "productPrice", "88.5");
        // insert goes through the field's own input limits as typed text does. Nine characters are
        // offered and five remain.
        form->findChild<QLineEdit *>(QStringLiteral("productUnit"))->insert(QStringLiteral(" 套 装abcdef"));
        QCOMPARE(form->findChild<QLineEdit *>(QStringLiteral("productUnit"))->text().size(), 5);
        form->findChild<QLineEdit *>(QStringLiteral("productUnit"))->setText(QStringLiteral("件"));
        AdminFixture::click(form, "productSubmit");
        QTRY_COMPARE(f.server.count("POST", QStringLiteral("/admin/products/library")), 1);
        // The price typed as text is sent as a number, and the hours the user never touched go out
        // with their default of 72.
        QCOMPARE(lastBody(f, "POST", QStringLiteral("/admin/products/library")),
                 (Json{{"name", "羽绒服"}, {"price", 88.5}, {"eta_hours", 72.0}, {"unit", "件"}, {"style", "裤装"}, {"stuff", "西裤"}}));
        QTRY_COMPARE(f.versions.value(QStringLiteral("products:s1")), productsBefore + 1);

        // Update: the id goes into the path as one encoded segment.
        source->setCurrentIndex(0);
        emit source->activated(0);
        AdminFixture::click(page, "productEdit", 2);
        QTRY_VERIFY(qobject_cast<ProductEditPage *>(pages->topPage()));
        form = qobject_cast<ProductEditPage *>(pages->topPage());
        QCOMPARE(form->findChild<PosTextField *>(QStringLiteral("productName"))->text(), QStringLiteral("西裤"));
        AdminFixture::click(form, "productSubmit");
        // The slash in p/3 must arrive as %2F; sent as it is, it would make a path with one
        // segment more.
        QTRY_COMPARE(f.server.count("PUT", QStringLiteral("/admin/products/library/p%2F3")), 1);
        QTRY_COMPARE(f.toast(), QStringLiteral("更新产品成功"));

        // Delete after the confirmation.
        AdminFixture::click(page, "productDelete", 0);
        QTRY_VERIFY(confirmText(f).contains(QStringLiteral("已产生过订单的产品无法删除。")));
        confirm(f);
        QTRY_COMPARE(f.server.count("DELETE", QStringLiteral("/admin/products/library/p2")), 1);
        QTRY_COMPARE(f.toast(), QStringLiteral("删除成功"));
    }

    void productBatchConfirmsItsSentenceAndSendsTheConfirmedIds()
    {
        AdminFixture f;
        f.server.on("GET", QStringLiteral("/admin/products/library"), FakeResponse::data(Json{{"products", libraryProducts()}}));
        f.server.on("POST", QStringLiteral("/admin/products/library/batch"), FakeResponse::data(Json{{"updated_count", 2}}));
        auto *page = f.show(new ProductLibraryPage(f.env));
        QTRY_COMPARE(int(page->products().size()), 3);
        page->tabs()->setCurrentIndex(1);
        // Nothing is ticked yet, so the page must stop with a hint before it looks at the value.
        AdminFixture::click(page, "batchApply");
        QCOMPARE(f.toast(), QStringLiteral("请先勾选产品"));
        auto ticks = page->findChildren<QCheckBox *>(QStringLiteral("batchRowCheck"));
        QCOMPARE(ticks.size(), 3);
        ticks[0]->setChecked(true);
        QTRY_COMPARE(page->selectedIds().size(), 1);
        // Three decimals are one too many, and the refusal comes before any confirmation is shown.
        AdminFixture::type(page, "batchValue", "10.555");
        AdminFixture::click(page, "batchApply");
        QCOMPARE(f.toast(), QStringLiteral("请输入有效的数值（最多 2 位小数）"));
        AdminFixture::type(page, "batchValue", "10");
        auto *valueType = page->findChild<QComboBox *>(QStringLiteral("batchValueType"));
        // Entry 1 switches the value from an amount to a percentage, which the sentence shows as
        // 10% and the request as "percent".
        valueType->setCurrentIndex(1);
        emit valueType->activated(1);
        AdminFixture::click(page, "batchApply");
        QTRY_COMPARE(confirmText(f), QStringLiteral("价格上浮 10%，结果四舍五入：将修改 1 个产品"));
        confirm(f);
        QTRY_COMPARE(f.server.count(QStringLiteral("/admin/products/library/batch")), 1);
        // The selected scope sends the ticked ids and carries no filters; the numeric value is
        // sent as 10.0.
        QCOMPARE(f.server.requestsTo(QStringLiteral("/admin/products/library/batch")).last().json(),
                 (Json{{"scope", "selected"}, {"target", "price"}, {"round", true}, {"product_ids", {"p1"}}, {"mode", "increase"},
                       {"value", 10.0}, {"value_type", "percent"}}));
        // The number in the toast is the server's updated_count of 2, not the single id that was
        // sent.
        QTRY_COMPARE(f.toast(), QStringLiteral("已修改 2 个产品"));

        // The filtered scope sends the filters alone; the server applies them.
        auto *style = page->findChild<QComboBox *>(QStringLiteral("batchStyleFilter"));
        const int upper = style->findData(QStringLiteral("上衣"));
        style->setCurrentIndex(upper);
        emit style->activated(upper);
        // Changing the style filter drops the ticks, so rows that are no longer shown cannot be
        // changed by accident.
        QVERIFY(page->selectedIds().isEmpty());
        auto *scope = page->findChild<QComboBox *>(QStringLiteral("batchScope"));
        scope->setCurrentIndex(1);
        emit scope->activated(1);
        AdminFixture::click(page, "batchApply");
        // Two of the three products have the style 上衣, and the sentence must count these and not
        // the ticks, of which there are none.
        QTRY_COMPARE(confirmText(f), QStringLiteral("价格上浮 10%，结果四舍五入：将修改 2 个产品"));
        confirm(f);
        QTRY_COMPARE(f.server.count(QStringLiteral("/admin/products/library/batch")), 2);
        const Json body = f.server.requestsTo(QStringLiteral("/admin/products/library/batch")).last().json();
        QCOMPARE(body["filters"], (Json{{"style", "上衣"}}));
        QVERIFY(!body.contains("product_ids"));
    }

    void attributesSaveSendsTheSurchargeAndRaisesTheCatalogue()
    {
        AdminFixture f;
        // The first entry comes from the system, is adjusted and has a surcharge and a colour
        // value; the second is the shop's own, is disabled and has no extra at all. Together they
        // cover both button sets and the reading of missing fields.
        Json items = Json::array({{{"id", 5}, {"type", "颜色"}, {"name", "荧光粉"}, {"source", "system"}, {"adjusted", true}, {"od", 3},
                                   {"extra", {{"price", 3}, {"hex", "#FF00FF"}}}},
                                  {{"id", 6}, {"type", "细节"}, {"name", "血渍"}, {"status", "停用"}, {"source", "shop"}}});
        f.server.on("GET", QStringLiteral("/admin/categories"), [&](const RecordedRequest &) { return FakeResponse::data(Json{{"items", items}}); });
        f.server.onPrefix("PUT", QStringLiteral("/admin/categories/"), [](const RecordedRequest &) { return FakeResponse::data(Json::object()); });
        f.server.onPrefix("DELETE", QStringLiteral("/admin/categories/"), [](const RecordedRequest &) { return FakeResponse::data(Json::object()); });
        f.server.onPrefix("POST", QStringLiteral("/admin/categories/"), [](const RecordedRequest &) { return FakeResponse::data(Json::object()); });
        auto *page = f.show(new AttributeCatalogPage(f.env));
        QSignalSpy loaded(page, &AttributeCatalogPage::itemsLoaded);
        QTRY_COMPARE(int(page->entries().size()), 2);
        // With no type chosen the parameter is left out altogether instead of being sent empty.
        QVERIFY(!f.server.requestsTo(QStringLiteral("/admin/categories")).first().query.hasQueryItem("type"));
        // Restore is offered on the adjusted system entry and delete on the shop's own entry, so
        // each button appears once.
        QCOMPARE(int(AdminFixture::buttons(page, "attributeRestore").size()), 1);
        QCOMPARE(int(AdminFixture::buttons(page, "attributeDelete").size()), 1);
        page->findChild<QCheckBox *>(QStringLiteral("attributePricedOnly"))->setChecked(true);
        QCOMPARE(int(page->shownEntries().size()), 1);
        page->findChild<QCheckBox *>(QStringLiteral("attributePricedOnly"))->setChecked(false);

        const int before = f.versions.value(QStringLiteral("catalog:s1"));
        AdminFixture::click(page, "attributeEdit", 0);
        QTRY_VERIFY(f.topDialog());
        QWidget *dialog = f.topDialog();
        QCOMPARE(dialog->findChild<PosTextField *>(QStringLiteral("attributeSurcharge"))->text(), QStringLiteral("3"));
        // The name of a system entry is locked, while its surcharge may still be changed.
        QVERIFY(!dialog->findChild<PosTextField *>(QStringLiteral("attributeName"))->lineEdit()->isEnabled());
        // A surcharge that is no number is not refused: it is saved as 0.0, as the request below
        // shows.
        AdminFixture::type(dialog, "attributeSurcharge", "abc");
        AdminFixture::click(dialog, "attributeSave");
        QTRY_COMPARE(f.server.count("PUT", QStringLiteral("/admin/categories/5")), 1);
        // extra carries the price alone; the hex value that was loaded with the entry is not sent
        // back.
        QCOMPARE(f.server.requestsTo(QStringLiteral("/admin/categories/5")).last().json(),
                 (Json{{"type", "颜色"}, {"name", "荧光粉"}, {"status", "正常"}, {"od", 3}, {"extra", {{"price", 0.0}}}}));
        QTRY_COMPARE(f.versions.value(QStringLiteral("catalog:s1")), before + 1);

        // A change is followed by a reload that rebuilds the list, so the next click waits until
        // loading has ended and does not land on a button about to be replaced.
        QTRY_VERIFY(!page->loading());
        AdminFixture::click(page, "attributeRestore");
        QTRY_COMPARE(f.toast(), QStringLiteral("已恢复默认"));
        QCOMPARE(f.server.count("POST", QStringLiteral("/admin/categories/5/restore")), 1);
        QTRY_COMPARE(f.versions.value(QStringLiteral("catalog:s1")), before + 2);

        QTRY_VERIFY(!page->loading());
        AdminFixture::click(page, "attributeDelete");
        QTRY_COMPARE(confirmText(f), QStringLiteral("已被订单使用过的项不能删除，可改为「停用」"));
        // The first round cancels, which must send no DELETE; the second round confirms the same
        // question.
        QTest::mouseClick(f.topDialog()->findChild<QPushButton *>(QStringLiteral("confirmCancel")), Qt::LeftButton);
        QTRY_VERIFY(!f.topDialog());
        QCOMPARE(f.server.count("DELETE", QStringLiteral("/admin/categories/6")), 0);
        QTRY_VERIFY(!page->loading());
        AdminFixture::click(page, "attributeDelete");
        confirm(f);
        QTRY_COMPARE(f.server.count("DELETE", QStringLiteral("/admin/categories/6")), 1);
        // Save, restore and delete raise the version by one each, giving before + 3. The cancelled
        // delete in between must not have counted.
        QTRY_COMPARE(f.versions.value(QStringLiteral("catalog:s1")), before + 3);

        // A type chip reloads with its filter.
        QTRY_VERIFY(!page->loading());
        AdminFixture::click(page, "attributeFilterChip", 2);
        QTRY_COMPARE(f.server.requestsTo(QStringLiteral("/admin/categories")).last().queryValue("type"), QStringLiteral("细节"));
    }

    // A long name is cut after two lines; pulling the list down loads it again; an older answer
    // that arrives after a newer one is dropped.
    void attributeNamesPullAndLateAnswers()
    {
        AdminFixture f;
        const Json items = Json::array({{{"id", 5}, {"type", "细节"}, {"source", "shop"},
                                         {"name", "袖口与领口处的陈旧性油渍、汗渍以及圆珠笔墨迹，需要分区域多次手工处理后再机洗，"
                                                   "洗后低温熨烫并单独包装，交付前由店长复核衣物状态并拍照留存备查"}}});
        f.server.on("GET", QStringLiteral("/admin/categories"), FakeResponse::data(Json{{"items", items}}));
        auto *page = f.show(new AttributeCatalogPage(f.env));
        QTRY_COMPARE(int(page->entries().size()), 1);
        QTRY_VERIFY(page->findChild<ElidedLabel *>(QStringLiteral("attributeCardName")));
        auto *name = page->findChild<ElidedLabel *>(QStringLiteral("attributeCardName"));
        // A width of 200 px is far too narrow for the name, so the label needs its two lines and
        // the ellipsis whatever the window size is.
        name->resize(200, name->height());
        QCOMPARE(name->shownLines().size(), 2);
        QVERIFY(name->shownLines().last().endsWith(QStringLiteral("…")));

        // Created after the first load, so it counts from the pull onwards.
        QSignalSpy loaded(page, &AttributeCatalogPage::itemsLoaded);
        page->findChild<PullRefreshArea *>(QStringLiteral("attributeList"))->triggerRefresh();
        QVERIFY(loaded.wait());
        QCOMPARE(f.server.count("GET", QStringLiteral("/admin/categories")), 2);

        // "颜色" answered late, after "全部" was chosen again: the list stays the newer one.
        f.server.answerNext(QStringLiteral("/admin/categories"),
                            FakeResponse::data(Json{{"items", Json::array({{{"id", 9}, {"type", "颜色"}, {"name", "荧光粉"}}})}}).after(300));
        AdminFixture::click(page, "attributeFilterChip", 1);
        QTRY_COMPARE(f.server.count("GET", QStringLiteral("/admin/categories")), 3);
        AdminFixture::click(page, "attributeFilterChip", 0);
        QVERIFY(loaded.wait());
        // The 400 ms are longer than the 300 ms delay, so the late answer has had time to arrive
        // before the list is checked.
        QVERIFY(probeAnswered(f.server, *f.client, 400));
        // Two signals, one for the pull and one for the return to chip 0. The dropped answer must
        // not emit a third, nor leave the page in its loading state.
        QCOMPARE(loaded.size(), 2);
        QCOMPARE(page->entries(), items);
        QVERIFY(!page->loading());
    }

    // Every text of the page and its dialog grows to its large-print size when the mode comes on
    // while the page is open; the list, the filter and the search text stay.
    void attributePageFollowsLargePrint()
    {
        AdminFixture f;
        ElderModeNotifier elder;
        // The notifier has to be in env before the page is built, as the page receives env in its
        // constructor.
        f.env.elder = &elder;
        const Json items = Json::array({{{"id", 5}, {"type", "颜色"}, {"name", "荧光粉"}, {"source", "shop"}, {"extra", {{"price", 3}}}}});
        f.server.on("GET", QStringLiteral("/admin/categories"), FakeResponse::data(Json{{"items", items}}));
        auto *page = f.show(new AttributeCatalogPage(f.env));
        QTRY_VERIFY(page->findChild<ElidedLabel *>(QStringLiteral("attributeCardName")));
        AdminFixture::click(page, "attributeFilterChip", 1);
        QTRY_COMPARE(f.server.count("GET", QStringLiteral("/admin/categories")), 2);
        QTRY_VERIFY(!page->loading());
        AdminFixture::type(page, "attributeSearch", QStringLiteral("荧光"));

        // Several widgets can share a name while a view is rebuilt, so the first visible one is
        // taken. isVisibleTo asks about visibility within the page, whatever the state of the
        // window.
        auto shown = [page](const QString &name) -> QWidget * {
            for (QWidget *w : page->findChildren<QWidget *>(name))
                if (w->isVisibleTo(page))
                    return w;
            return nullptr;
        };
        // A style sheet font is applied only when a widget is polished, so this is forced before
        // measuring. QFontInfo then reports the size really used, not the one asked for.
        auto px = [](QWidget *w) {
            w->ensurePolished();
            return QFontInfo(w->font()).pixelSize();
        };
        struct Row {
            const char *name;
            // A function and not a pointer, because the page replaces its widgets when the mode
            // changes and a stored pointer would dangle.
            std::function<QWidget *()> find;
            int largePx;
        };
        const std::vector<Row> rows{
            {"title", [&]() -> QWidget * {
                 for (QLabel *label : page->findChildren<QLabel *>())
                     if (label->text() == QStringLiteral("分类管理") && label->isVisibleTo(page))
                         return label;
                 return nullptr;
             }, 24},
            {"refresh", [&] { return shown(QStringLiteral("attributeRefresh")); }, 18},
            {"search", [&] { return static_cast<QWidget *>(static_cast<PosTextField *>(shown(QStringLiteral("attributeSearch")))->lineEdit()); }, 18},
            {"query", [&] { return shown(QStringLiteral("attributeQuery")); }, 18},
            {"type chip", [&] { return shown(QStringLiteral("attributeFilterChip")); }, 18},
            {"priced only", [&] { return shown(QStringLiteral("attributePricedOnly")); }, 18},
            {"card name", [&] { return shown(QStringLiteral("attributeCardName")); }, 20},
            {"tag", [&] { return shown(QStringLiteral("attributeTag")); }, 15},
            {"edit", [&] { return shown(QStringLiteral("attributeEdit")); }, 18},
            {"delete", [&] { return shown(QStringLiteral("attributeDelete")); }, 18},
        };
        // Controls built by a render show with a queued call.
        const auto allShown = [&rows] { return std::ranges::all_of(rows, [](const Row &row) { return row.find() != nullptr; }); };
        QTRY_VERIFY(allShown());
        // The standard sizes are recorded before the switch, as the widgets they belong to may be
        // gone afterwards.
        std::map<std::string, int> standard;
        for (const Row &row : rows) {
            QWidget *w = row.find();
            QVERIFY2(w, row.name);
            standard[row.name] = px(w);
        }

        elder.setValue(true);
        QTRY_VERIFY(allShown());
        for (const Row &row : rows) {
            QWidget *w = row.find();
            QVERIFY2(w, row.name);
            // Both conditions are needed: the exact size alone would also pass for a text that was
            // already that large in the standard layout and never grew.
            QVERIFY2(px(w) == row.largePx && row.largePx > standard[row.name],
                     qPrintable(QStringLiteral("%1: %2 (standard %3)").arg(QLatin1String(row.name)).arg(px(w)).arg(standard[row.name])));
        }
        // The search text, the chosen chip and the loaded entries must survive the rebuild, since
        // the user may be in the middle of a search.
        QCOMPARE(static_cast<PosTextField *>(shown(QStringLiteral("attributeSearch")))->text(), QStringLiteral("荧光"));
        QVERIFY(static_cast<QPushButton *>(AdminFixture::buttons(page, "attributeFilterChip").at(1))->isChecked());
        QCOMPARE(int(page->entries().size()), 1);
        QCOMPARE(f.server.count("GET", QStringLiteral("/admin/categories")), 2); // a new size loads nothing
        f.screenshot(f.window.get(), QStringLiteral("admin_attributes_large_print"));

        AdminFixture::click(page, "attributeAdd");
        // This dialog is opened while large print is already on, so it has to take the size from
        // the start instead of following a change.
        QTRY_VERIFY(f.topDialog() && f.topDialog()->findChild<PosTextField *>(QStringLiteral("attributeName")));
        QWidget *dialog = f.topDialog();
        QCOMPARE(px(dialog->findChild<PosTextField *>(QStringLiteral("attributeName"))->lineEdit()), 18);
        QCOMPARE(px(dialog->findChild<QPushButton *>(QStringLiteral("attributeSave"))), 18);
        QCOMPARE(px(dialog->findChild<QPushButton *>(QStringLiteral("attributeTypeChip"))), 18);
        f.screenshot(dialog, QStringLiteral("admin_attribute_dialog_large_print"));
    }

    void cardPresetsLimitKindsAndTree()
    {
        AdminFixture f;
        // The total is one below the limit of 30 and is raised by the POST handler, so a single
        // new preset brings the page to its limit.
        int total = 29;
        f.server.on("GET", QStringLiteral("/admin/sys-cards"), [&](const RecordedRequest &) {
            Json data = Json::array({{{"id", 1}, {"name", "VIP卡"}, {"type", "标准卡"}, {"discount", 0.85}, {"minimum_funds", 100}},
                                     {{"id", 2}, {"name", "洗衣十次"}, {"type", "计次卡"}, {"free_times", 10}, {"minimum_funds", 100},
                                      {"allowed_styles", {"T恤"}}, {"status", "停用"}}});
            return FakeResponse::data(Json{{"data", data}, {"total", total}});
        });
        f.server.on("POST", QStringLiteral("/admin/sys-cards"), [&](const RecordedRequest &) {
            ++total;
            return FakeResponse::data(Json::object());
        });
        f.server.onPrefix("PUT", QStringLiteral("/admin/sys-cards/"), [](const RecordedRequest &) { return FakeResponse::data(Json::object()); });
        auto *page = f.show(new CardPresetListPage(f.env));
        // The count follows the server's total of 29 and not the two rows in the answer.
        QTRY_COMPARE(page->presetCount(), 29);
        QCOMPARE(page->findChild<QLabel *>(QStringLiteral("presetCounter"))->text(), QStringLiteral("29/30"));
        AdminFixture::type(page, "presetSearch", "vip");
        QTRY_COMPARE(page->findChildren<QLabel *>(QStringLiteral("presetName")).size(), 1);
        AdminFixture::type(page, "presetSearch", "");
        // Still one request after two searches: the filter works on the loaded rows and ignores
        // case, as "vip" finds VIP卡.
        QCOMPARE(f.server.count(QStringLiteral("/admin/sys-cards")), 1);

        // A new count card: the tree offers the categories and ticks by name.
        AdminFixture::click(page, "presetAdd");
        QTRY_VERIFY(qobject_cast<CardPresetDialog *>(f.topDialog()));
        auto *dialog = qobject_cast<CardPresetDialog *>(f.topDialog());
        AdminFixture::click(dialog, "presetType_计次卡");
        // The tree is built from the catalogue, which may still be loading when the kind is
        // chosen, so the test waits for the end of loading and for a first box.
        QTRY_VERIFY(!dialog->categoriesLoading() && dialog->findChild<QCheckBox *>(QStringLiteral("categoryTreeItem")));
        QStringList names;
        for (auto *box : dialog->findChildren<QCheckBox *>(QStringLiteral("categoryTreeItem")))
            names << box->text();
        // 衬衫 hangs under a colour node, which is not offered, so it has no place in the tree.
        QCOMPARE(names, (QStringList{"上衣", "T恤", "裤装", "西裤"}));
        f.screenshot(f.window.get(), QStringLiteral("admin_card_preset_dialog"));
        // The boxes come in tree order, each parent before its children, so index 1 is T恤.
        auto *tshirt = dialog->findChildren<QCheckBox *>(QStringLiteral("categoryTreeItem")).at(1);
        tshirt->click();
        QCOMPARE(dialog->allowedStyles(), QStringList{"T恤"});
        AdminFixture::type(dialog, "preset_name", "洗衣五次卡");
        AdminFixture::type(dialog, "preset_free_times", "5");
        // The lowest amount may not be smaller than the number of free washes: 4 is below 5, so
        // the save stops with an error at this field.
        AdminFixture::type(dialog, "preset_minimum_funds", "4");
        AdminFixture::click(dialog, "presetSave");
        QTRY_VERIFY(dialog->findChild<QLabel *>(QStringLiteral("presetError_minimum_funds")));
        QCOMPARE(dialog->findChild<QLabel *>(QStringLiteral("presetError_minimum_funds"))->text(), QStringLiteral("不得小于免费次数(5)"));
        AdminFixture::type(dialog, "preset_minimum_funds", "50");
        AdminFixture::click(dialog, "presetSave");
        QTRY_COMPARE(f.server.count("POST", QStringLiteral("/admin/sys-cards")), 1);
        // A count card sends free times and allowed styles but no discount. The empty remark goes
        // out as null, and the unset validity as 0 days.
        QCOMPARE(lastBody(f, "POST", QStringLiteral("/admin/sys-cards")),
                 (Json{{"name", "洗衣五次卡"}, {"type", "计次卡"}, {"minimum_funds", 50.0}, {"valid_days", 0}, {"remark", nullptr},
                       {"status", "正常"}, {"free_times", 5}, {"allowed_styles", {"T恤"}}, {"maximum_bonus_funds", 0.0}}));
        QTRY_COMPARE(page->presetCount(), 30);
        QTRY_VERIFY(!f.topDialog());
        QCOMPARE(AdminFixture::button(page, "presetAdd")->text(), QStringLiteral("已达上限"));
        QVERIFY(!AdminFixture::button(page, "presetAdd")->isEnabled());

        // Editing a standard card keeps its kind and sends its own fields.
        AdminFixture::click(page, "presetEdit", 0);
        QTRY_VERIFY(qobject_cast<CardPresetDialog *>(f.topDialog()));
        dialog = qobject_cast<CardPresetDialog *>(f.topDialog());
        QVERIFY(dialog->findChild<QLabel *>(QStringLiteral("presetTypeLocked")));
        QCOMPARE(dialog->findChild<PosTextField *>(QStringLiteral("preset_discount"))->text(), QStringLiteral("0.85"));
        AdminFixture::click(dialog, "presetSave");
        QTRY_COMPARE(f.server.count("PUT", QStringLiteral("/admin/sys-cards/1")), 1);
        const Json edited = f.server.requestsTo(QStringLiteral("/admin/sys-cards/1")).last().json();
        QCOMPARE(edited["discount"], Json(0.85));
        // The fields of a count card must not slip into a standard card's request.
        QVERIFY(!edited.contains("free_times") && !edited.contains("allowed_styles"));
        QTRY_COMPARE(f.toast(), QStringLiteral("修改成功"));
    }

    void photoStorageCapacityPagingAndDeletes()
    {
        AdminFixture f;
        int total = 45;
        f.server.on("GET", QStringLiteral("/admin/images"), [&](const RecordedRequest &request) {
            const int page = request.queryValue("page").toInt();
            Json list = Json::array();
            // Page 1 gets min(30, 45) = 30 rows and page 2 gets min(30, 45 - 30) = 15.
            const int n = std::min(30, total - (page - 1) * 30);
            for (int i = 0; i < n; ++i)
                list.push_back({{"id", i}, {"url", i % 2 ? "" : "/img/none.jpg"}, {"order_number", "A" + std::to_string(i)},
                                {"order_status", "已完成"}, {"created_at", "2024-05-01T08:00:00"}, {"file_size", "2048"}});
            // The total is sent as text, which the page must read as a number. The used bytes are
            // one and a half times the limit, so the free space must show as 0 B and not as a
            // negative size.
            return FakeResponse::data(Json{{"list", list}, {"total", std::to_string(total)}, {"page", page},
                                           {"limit_bytes", 1048576}, {"used_bytes", 1572864}});
        });
        f.server.on("POST", QStringLiteral("/admin/images/delete"), FakeResponse::data(Json{{"success", true}, {"deleted_count", 3},
                                                                                             {"freed_bytes", 1536}}));
        f.server.on("POST", QStringLiteral("/admin/images/delete-old"), FakeResponse::data(Json{{"success", "true"}, {"reason", "稍后再试"}}));
        f.server.on("POST", QStringLiteral("/admin/images/recalc-capacity"), FakeResponse::data(Json{{"success", true}, {"used_bytes", 2048}}));
        // A fixed clock makes the default range end, and here also begin, on 2024-05-10, whatever
        // day the test runs.
        const QDateTime now(QDate(2024, 5, 10), QTime(9, 30));
        auto *page = f.show(new PhotoStoragePage(f.env, [now] { return now; }));
        QTRY_COMPARE(int(page->images().size()), 30);
        QCOMPARE(f.server.requestsTo(QStringLiteral("/admin/images")).first().queryValue("stime"), QStringLiteral("2024-05-10"));
        QVERIFY(!f.server.requestsTo(QStringLiteral("/admin/images")).first().query.hasQueryItem("only_closed"));
        QCOMPARE(page->findChild<QLabel *>(QStringLiteral("photoUsage"))->text(), QStringLiteral("已用 1.50MB / 上限 1.00MB"));
        QCOMPARE(page->findChild<QLabel *>(QStringLiteral("photoFree"))->text(), QStringLiteral("可用空间 0 B"));
        // 45 images at 30 to a page need two pages, the second one partly filled.
        QCOMPARE(page->findChild<QLabel *>(QStringLiteral("photoPager"))->text(), QStringLiteral("共 45 张 · 第 1/2 页"));
        f.screenshot(f.window.get(), QStringLiteral("admin_photo_storage"));
        AdminFixture::click(page, "photoNext");
        QTRY_COMPARE(page->page(), 2);
        QTRY_COMPARE(int(page->images().size()), 15);
        QVERIFY(!AdminFixture::button(page, "photoNext")->isEnabled());

        // The range delete confirms the count of the chosen range, asked for again.
        page->rangeStart = QDateTime(QDate(2024, 4, 1), QTime(0, 0));
        // The start of the range is changed without a query, and the server's total changes with
        // it. The question must therefore name 7 from a fresh request; the 45 still on the page
        // would be wrong.
        total = 7;
        const int listsBefore = f.server.count(QStringLiteral("/admin/images"));
        AdminFixture::click(page, "photoDeleteRange");
        QTRY_VERIFY(confirmText(f).contains(QStringLiteral("（共 7 张）")));
        // The number of requests before the click is the index of the first one after it, so this
        // looks at the counting request itself.
        QCOMPARE(f.server.requestsTo(QStringLiteral("/admin/images"))[listsBefore].queryValue("stime"), QStringLiteral("2024-04-01"));
        QVERIFY(confirmText(f).startsWith(QStringLiteral("将删除 2024-04-01 ~ 2024-05-10 时间段内该门店上传的全部图片")));
        confirm(f);
        // The toast reports what the server says it deleted, 3 images and 1536 bytes or 1.5KB,
        // even though the question had named 7.
        QTRY_COMPARE(f.toast(), QStringLiteral("已删除 3 张图片，释放 1.5KB"));
        QCOMPARE(f.server.requestsTo(QStringLiteral("/admin/images/delete")).last().json(), (Json{{"stime", "2024-04-01"}, {"etime", "2024-05-10"}}));

        // A reply whose success is the text "true" is a refusal.
        QTRY_VERIFY(!page->loading());
        AdminFixture::click(page, "photoDeleteOld");
        confirm(f);
        QTRY_COMPARE(f.toast(), QStringLiteral("稍后再试"));
        AdminFixture::click(page, "photoRecalc");
        QTRY_COMPARE(f.toast(), QStringLiteral("容量已重新计算：2048 bytes"));
        QCOMPARE(page->usedBytes(), 2048);

        // An over-long range sends nothing.
        QTRY_VERIFY(!page->loading());
        // From 2023-01-01 to 2024-05-10 are 495 days, well over the limit of 180, so the page must
        // refuse before it sends a request.
        page->rangeStart = QDateTime(QDate(2023, 1, 1), QTime(0, 0));
        const int before = f.server.count(QStringLiteral("/admin/images"));
        AdminFixture::click(page, "photoQuery");
        QCOMPARE(f.toast(), QStringLiteral("查询范围不能超过180天"));
        QCOMPARE(f.server.count(QStringLiteral("/admin/images")), before);
    }

    void legacyMembersPageImportAndRollback()
    {
        AdminFixture f;
        // The flag comes as the text "yes" or "0", and the balance is text too, so the page has to
        // read loose types. The id also sets the end of the phone number: id 3 gives 1003.
        auto member = [](int id, bool imported) {
            return Json{{"id", id}, {"name", "会员" + std::to_string(id)}, {"phone", "1380000" + std::to_string(1000 + id)},
                        {"total_balance", "100"}, {"points", 12}, {"imported", imported ? "yes" : "0"}, {"legacy_card_no", "C1"}};
        };
        f.server.on("GET", QStringLiteral("/admin/legacy/members"), [&](const RecordedRequest &request) {
            const int page = request.queryValue("page").toInt();
            Json rows = Json::array();
            const int n = page < 3 ? 20 : 5;
            for (int i = 0; i < n; ++i)
                rows.push_back(member((page - 1) * 20 + i + 1, i == 1));
            // The very first row gets a text id, to which an import request could not refer.
            rows[0]["id"] = page == 1 ? Json("abc") : rows[0]["id"];
            return FakeResponse::data(Json{{"list", rows}, {"total", 45}});
        });
        // The check suggests a name and a discount only. The other form fields therefore have to
        // come from the record itself.
        f.server.on("POST", QStringLiteral("/admin/legacy/members/check"), FakeResponse::data(Json{
            {"checked_phone", "13800001003"}, {"suggested_import", {{"name", "会员三"}, {"discount", 0.88}}}}));
        f.server.on("POST", QStringLiteral("/admin/legacy/members/import"), FakeResponse::data(Json::object()));
        f.server.on("POST", QStringLiteral("/admin/legacy/members/rollback"), FakeResponse::data(Json::object()));
        auto *page = f.show(new LegacyMemberListPage(f.env));
        QTRY_COMPARE(int(page->state().rows.size()), 20);
        QCOMPARE(page->state().total, 45);
        QCOMPARE(f.server.requestsTo(QStringLiteral("/admin/legacy/members")).first().queryValue("page_size"), QStringLiteral("20"));
        // A row whose id is no positive number offers no import.
        QVERIFY(!AdminFixture::button(page, "legacyImport", 0)->isEnabled());
        QScrollBar *bar = page->scrollArea()->verticalScrollBar();
        // The list grows with each page, so the scroll to its end is repeated on every try until
        // all 45 rows are there.
        QTRY_VERIFY_WITH_TIMEOUT((bar->setValue(bar->maximum()), int(page->state().rows.size()) == 45), 15000);
        QVERIFY(!page->state().hasMore);
        QCOMPARE(f.server.count(QStringLiteral("/admin/legacy/members")), 3);
        AdminFixture::type(page, "legacySearch", "1380");
        AdminFixture::click(page, "legacyQuery");
        QTRY_COMPARE(f.server.requestsTo(QStringLiteral("/admin/legacy/members")).last().queryValue("skey"), QStringLiteral("1380"));
        // A new search starts over: the 45 rows are replaced by the first page of 20 instead of
        // being added to.
        QTRY_COMPARE(int(page->state().rows.size()), 20);

        // Rollback of an imported row, after its confirmation.
        AdminFixture::click(page, "legacyRollback", 0);
        // Rollback is offered on imported rows, so button 0 is the row with id 2 and not the first
        // row of the list.
        QTRY_VERIFY(confirmText(f).startsWith(QStringLiteral("将回滚 会员2 / 13800001002 的导入卡")));
        confirm(f);
        QTRY_COMPARE(f.toast(), QStringLiteral("回滚成功"));
        QCOMPARE(f.server.requestsTo(QStringLiteral("/admin/legacy/members/rollback")).last().json(), (Json{{"legacy_member_id", 2}}));

        // Import: check, then a discount out of range is refused, then the import goes through.
        QTRY_VERIFY(AdminFixture::button(page, "legacyImport", 1));
        // Import buttons exist on rows not yet imported: index 0 is the row with the text id, row
        // 2 shows rollback instead, and so index 1 is the row with id 3.
        AdminFixture::click(page, "legacyImport", 1);
        QTRY_VERIFY(qobject_cast<LegacyMemberImportDialog *>(f.topDialog()));
        auto *dialog = qobject_cast<LegacyMemberImportDialog *>(f.topDialog());
        // The import stays blocked until the check has succeeded, and a hint says so.
        QVERIFY(!AdminFixture::button(dialog, "legacyImportConfirm")->isEnabled());
        QVERIFY(dialog->findChild<QLabel *>(QStringLiteral("legacyCheckHint")));
        AdminFixture::click(dialog, "legacyCheck");
        QTRY_VERIFY(dialog->checkedPhone());
        QCOMPARE(dialog->field("name")->text(), QStringLiteral("会员三"));
        // The discount is shown with three decimals, while the balance "100" from the record
        // becomes 100.00 and the points stay whole.
        QCOMPARE(dialog->field("discount")->text(), QStringLiteral("0.880"));
        QCOMPARE(dialog->field("total_balance")->text(), QStringLiteral("100.00"));
        QCOMPARE(dialog->field("points")->text(), QStringLiteral("12"));
        // A comma instead of a point leaves the confirm button enabled; the press is what brings
        // up the error.
        dialog->field("discount")->setText(QStringLiteral("0,88"));
        QTRY_VERIFY(AdminFixture::button(dialog, "legacyImportConfirm") && AdminFixture::button(dialog, "legacyImportConfirm")->isEnabled());
        AdminFixture::click(dialog, "legacyImportConfirm");
        QTRY_COMPARE(dialog->errorText().value_or(QString()), QStringLiteral("新卡折扣必须大于 0 且不超过 1"));
        QVERIFY(f.server.sentinel());
        // The refusal happens in the dialog, so no import request may have reached the server.
        QCOMPARE(f.server.count(QStringLiteral("/admin/legacy/members/import")), 0);
        dialog->field("discount")->setText(QStringLiteral("0.88"));
        QTRY_VERIFY(AdminFixture::button(dialog, "legacyImportConfirm")->isEnabled());
        // Remembered before the import, because the list has to be loaded again once it succeeds.
        const int loads = f.server.count(QStringLiteral("/admin/legacy/members"));
        AdminFixture::click(dialog, "legacyImportConfirm");
        QTRY_COMPARE(f.server.count(QStringLiteral("/admin/legacy/members/import")), 1);
        const Json body = f.server.requestsTo(QStringLiteral("/admin/legacy/members/import")).last().json();
        // The form's texts are sent as numbers: 0.88, 100.0 and 12.
        QCOMPARE(body["legacy_member_id"], Json(3));
        QCOMPARE(body["discount"], Json(0.88));
        QCOMPARE(body["total_balance"], Json(100.0));
        QCOMPARE(body["points"], Json(12));
        QTRY_VERIFY(!f.topDialog());
        QTRY_VERIFY(f.server.count(QStringLiteral("/admin/legacy/members")) > loads);
    }

    // 检查 on a record the server cannot name tells why, and asks nothing.
    void legacyCheckWithoutAUsableId_data()
    {
        QTest::addColumn<QString>("id"); // JSON of the record's "id"; empty: none
        QTest::newRow("no id") << "";
        QTest::newRow("null") << "null";
        QTest::newRow("zero") << "0";
        QTest::newRow("negative") << "-3";
        // The quotes belong to the value, since the column is parsed as JSON and abc without them
        // would not parse.
        QTest::newRow("not a number") << R"("abc")";
    }

    void legacyCheckWithoutAUsableId()
    {
        QFETCH(QString, id);
        AdminFixture f;
        Json record = {{"name", "会员"}, {"phone", "13800001003"}};
        // An empty column leaves the key out altogether, which is a different case from an id that
        // is null.
        if (!id.isEmpty())
            record["id"] = Json::parse(id.toStdString());
        auto *dialog = f.show(new LegacyMemberImportDialog(f.env, record, false, nullptr));
        // checkFinished must come even when the check is refused without a request, so the test
        // can wait for it in all five rows.
        QSignalSpy checked(dialog, &LegacyMemberImportDialog::checkFinished);
        AdminFixture::click(dialog, "legacyCheck");
        QTRY_COMPARE(checked.count(), 1);
        auto *error = dialog->findChild<QLabel *>(QStringLiteral("legacyImportError"));
        QVERIFY(error);
        QCOMPARE(error->text(), QStringLiteral("该记录缺少有效的 ID，无法检查"));
        QVERIFY(!dialog->checkedPhone());
        QVERIFY(f.server.sentinel());
        QCOMPARE(f.server.count(QStringLiteral("/admin/legacy/members/check")), 0);
    }

    void legacyOrdersComplete()
    {
        AdminFixture f;
        // Four orders for four cases: money owed, a negative amount as text, an id of 0, and one
        // already picked up.
        f.server.on("GET", QStringLiteral("/admin/legacy/orders"), FakeResponse::data(Json{{"legacyOrders", {
            {{"id", 31}, {"serial_no", "L001"}, {"item_name", "大衣"}, {"accounts_receivable", 35.5}, {"status", "ready"},
             {"original_price", "1,280"}, {"ordered_at", "2024-03-05T10:20:00"}},
            {{"id", 32}, {"serial_no", "L002"}, {"item_name", "衬衫"}, {"accounts_receivable", "-3"}, {"status", "washing"}},
            {{"id", 0}, {"serial_no", "L003"}, {"status", "received"}},
            {{"id", 34}, {"serial_no", "L004"}, {"accounts_receivable", 10}, {"status", "picked_up"}}}}, {"total", 4}}));
        f.server.onPattern("POST", QRegularExpression(QStringLiteral("^/admin/legacy/orders/.+/complete$")),
                           [](const RecordedRequest &) { return FakeResponse::data(Json::object()); });
        auto *page = f.show(new LegacyOrderListPage(f.env));
        QTRY_COMPARE(int(page->state().rows.size()), 4);
        QVERIFY(!page->state().hasMore);
        // The price "1,280" is read despite its separator and shown with two decimals, and the
        // time is cut off the order date.
        QVERIFY(AdminFixture::labels(page).contains(QStringLiteral("1280.00")));
        QVERIFY(AdminFixture::labels(page).contains(QStringLiteral("2024-03-05")));
        QCOMPARE(page->findChildren<QLabel *>(QStringLiteral("legacyOwed")).first()->text(), QStringLiteral("¥35.50"));
        const auto completes = AdminFixture::buttons(page, "legacyComplete");
        // The order already picked up has no complete button, which leaves three for four rows.
        QCOMPARE(completes.size(), 3);
        QVERIFY(!completes[2]->isEnabled()); // id 0
        AdminFixture::click(page, "legacyComplete", 0);
        QTRY_VERIFY(confirmText(f).contains(QStringLiteral("该订单有未收款 ¥35.50，请确认已收款后再标记取衣！")));
        // With money owed, the button itself asks the user to confirm the payment.
        QCOMPARE(f.topDialog()->findChild<QPushButton *>(QStringLiteral("confirmOk"))->text(), QStringLiteral("确认已收款"));
        confirm(f);
        QTRY_COMPARE(f.toast(), QStringLiteral("已标记为完成"));
        QCOMPARE(f.server.count("POST", QStringLiteral("/admin/legacy/orders/31/complete")), 1);
        AdminFixture::click(page, "legacyComplete", 1);
        // An amount of -3 is not a debt, so the dialog has its plain button and no mention of
        // payment.
        QTRY_COMPARE(f.topDialog()->findChild<QPushButton *>(QStringLiteral("confirmOk"))->text(), QStringLiteral("确认"));
        QTest::mouseClick(f.topDialog()->findChild<QPushButton *>(QStringLiteral("confirmCancel")), Qt::LeftButton);
        QTRY_VERIFY(!f.topDialog());
        QCOMPARE(f.server.count("POST", QStringLiteral("/admin/legacy/orders/32/complete")), 0);
    }

    void pagesWithoutAShop()
    {
        AdminFixture f;
        // The client and the pages see the shop through the fixture, so clearing it before the
        // pages are built is enough.
        f.clearShop();
        auto *orders = f.show(new LegacyOrderListPage(f.env));
        QTRY_VERIFY(orders->findChild<QLabel *>(QStringLiteral("legacyError")));
        QCOMPARE(orders->findChild<QLabel *>(QStringLiteral("legacyError"))->text(), QStringLiteral("加载失败: 未选择门店"));
        auto *library = f.show(new ProductLibraryPage(f.env));
        QTRY_VERIFY(library->findChild<QLabel *>(QStringLiteral("libraryError")));
        auto *photos = f.show(new PhotoStoragePage(f.env));
        QVERIFY(photos->findChild<QLabel *>(QStringLiteral("photoNoShop")));
        // The number of requests overall equals the number to the catalogue route, which proves
        // that none of the three pages asked for its own data. The cast gives both sides the same
        // type, as QCOMPARE requires.
        QCOMPARE(f.server.requests().size(), qsizetype(f.server.count(QStringLiteral("/catalog"))));
    }
};

QTEST_MAIN(TestAdminPages)
#include "test_admin_pages.moc"
