// The card presets page over the fake server.
#include "admin_fixture.h"

#include "admin/card_preset_pages.h"
#include "ui/pos_text_field.h"

#include <QCheckBox>
#include <QLabel>

using fake::FakeResponse;

// Checks the card preset list and its dialog against a fake server that keeps a running total. The
// single test goes from a list one short of its limit, through adding a count card, to the full
// list, and then edits a standard card. The order matters, because the creation is what moves the
// total from 29 to 30 and locks the add button.
class TestCardPresetPages : public QObject {
    Q_OBJECT
private slots:
    void cardPresetsLimitKindsAndTree()
    {
        AdminFixture f;
        // The total is independent of the two rows in the answer. It starts one below the limit of
        // 30, so a single creation reaches it.
        int total = 29;
        // The handler captures total by reference, so a list request made after the POST already
        // reports 30.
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
        // The count comes from the answer's total, not from the number of rows, which is 2.
        QTRY_COMPARE(page->presetCount(), 29);
        QCOMPARE(page->findChild<QLabel *>(QStringLiteral("presetCounter"))->text(), QStringLiteral("29/30"));
        // Lower-case "vip" finds "VIP卡", so the search ignores case.
        AdminFixture::type(page, "presetSearch", "vip");
        QTRY_COMPARE(page->findChildren<QLabel *>(QStringLiteral("presetName")).size(), 1);
        AdminFixture::type(page, "presetSearch", "");
        // Still one request after two changes of the search text: the search works on the rows
        // already loaded.
        QCOMPARE(f.server.count(QStringLiteral("/admin/sys-cards")), 1);

        // A new count card: the tree offers the categories and ticks by name.
        AdminFixture::click(page, "presetAdd");
        QTRY_VERIFY(qobject_cast<CardPresetDialog *>(f.topDialog()));
        auto *dialog = qobject_cast<CardPresetDialog *>(f.topDialog());
        AdminFixture::click(dialog, "presetType_计次卡");
        // The category boxes depend on a load of their own, so both its end and the first box are
        // awaited before the names are read.
        QTRY_VERIFY(!dialog->categoriesLoading() && dialog->findChild<QCheckBox *>(QStringLiteral("categoryTreeItem")));
        QStringList names;
        for (auto *box : dialog->findChildren<QCheckBox *>(QStringLiteral("categoryTreeItem")))
            names << box->text();
        // 衬衫 hangs under a colour node, which is not offered, so it has no place in the tree.
        QCOMPARE(names, (QStringList{"上衣", "T恤", "裤装", "西裤"}));
        f.screenshot(f.window.get(), QStringLiteral("admin_card_preset_dialog"));
        // Index 1 is T恤, following the order just checked. Ticking it adds its own name only, not
        // that of 上衣.
        auto *tshirt = dialog->findChildren<QCheckBox *>(QStringLiteral("categoryTreeItem")).at(1);
        tshirt->click();
        QCOMPARE(dialog->allowedStyles(), QStringList{"T恤"});
        AdminFixture::type(dialog, "preset_name", "洗衣五次卡");
        AdminFixture::type(dialog, "preset_free_times", "5");
        // A minimum of 4 lies below the 5 free times, so the save is refused with a message on
        // that field; 50 passes.
        AdminFixture::type(dialog, "preset_minimum_funds", "4");
        AdminFixture::click(dialog, "presetSave");
        QTRY_VERIFY(dialog->findChild<QLabel *>(QStringLiteral("presetError_minimum_funds")));
        QCOMPARE(dialog->findChild<QLabel *>(QStringLiteral("presetError_minimum_funds"))->text(), QStringLiteral("不得小于免费次数(5)"));
        AdminFixture::type(dialog, "preset_minimum_funds", "50");
        AdminFixture::click(dialog, "presetSave");
        // A count of exactly 1 also shows that the refused save sent nothing.
        QTRY_COMPARE(f.server.count("POST", QStringLiteral("/admin/sys-cards")), 1);
        // Fields left alone are sent too: the empty remark as null, the valid days as 0 and the
        // bonus maximum as 0.0. A count card carries no discount key.
        QCOMPARE(f.lastBody("POST", QStringLiteral("/admin/sys-cards")),
                 (Json{{"name", "洗衣五次卡"}, {"type", "计次卡"}, {"minimum_funds", 50.0}, {"valid_days", 0}, {"remark", nullptr},
                       {"status", "正常"}, {"free_times", 5}, {"allowed_styles", {"T恤"}}, {"maximum_bonus_funds", 0.0}}));
        // The page has to ask the server again to get from 29 to 30.
        QTRY_COMPARE(page->presetCount(), 30);
        QTRY_VERIFY(!f.topDialog());
        // At 30 the button changes its text as well as being disabled.
        QCOMPARE(AdminFixture::button(page, "presetAdd")->text(), QStringLiteral("已达上限"));
        QVERIFY(!AdminFixture::button(page, "presetAdd")->isEnabled());

        // Editing a standard card keeps its kind and sends its own fields.
        AdminFixture::click(page, "presetEdit", 0);
        QTRY_VERIFY(qobject_cast<CardPresetDialog *>(f.topDialog()));
        // The first dialog has closed, so the pointer must be fetched again before it is used.
        dialog = qobject_cast<CardPresetDialog *>(f.topDialog());
        // An existing preset shows its kind as a fixed label.
        QVERIFY(dialog->findChild<QLabel *>(QStringLiteral("presetTypeLocked")));
        QCOMPARE(dialog->findChild<PosTextField *>(QStringLiteral("preset_discount"))->text(), QStringLiteral("0.85"));
        // Saved without a change, so the body shows what the dialog sends from the loaded values
        // alone.
        AdminFixture::click(dialog, "presetSave");
        QTRY_COMPARE(f.server.count("PUT", QStringLiteral("/admin/sys-cards/1")), 1);
        const Json edited = f.server.requestsTo(QStringLiteral("/admin/sys-cards/1")).last().json();
        QCOMPARE(edited["discount"], Json(0.85));
        // The fields of a count card must stay out of a standard card's body.
        QVERIFY(!edited.contains("free_times") && !edited.contains("allowed_styles"));
        QTRY_COMPARE(f.toast(), QStringLiteral("修改成功"));
    }
};

QTEST_MAIN(TestCardPresetPages)
#include "test_card_preset_pages.moc"
