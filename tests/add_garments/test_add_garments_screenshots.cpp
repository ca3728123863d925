// Pictures of the add-garments page with a cart of ten lines, in the standard and the large-print
// layout, and of the group-order page, for a person to look at.
#include "garments_fixture.h"

#include "add_garments/garment_line_editor.h"
#include "add_garments/garment_line_list.h"
#include "add_garments/group_order_intake_page.h"
#include "intake/stash_slots.h"
#include "testkit/screenshots.h"
#include "ui/pos_text_field.h"

#include <QTest>

#include <memory>

namespace {

// The cart cycles through three garments: a shirt with details, parts, effects, remark and a
// surcharge, plain trousers, and a tee with an empty colour and a long remark. The picture so
// shows crowded rows next to nearly bare ones.
CartLines cartOfTen()
{
    Json shirt = {{"id", "p1"}, {"name", "白衬衫"}, {"quantity", 2}, {"color", "红色"}, {"details", "污渍,破洞,袖口磨损,领口发黄"},
                  {"parts", "腰带"}, {"effects", "去渍"}, {"remark", "品牌:古驰"}, {"actualAmount", 48.5},
                  {"surcharges", Json::array({{{"type", "颜色"}, {"name", "红色"}, {"price", 5}}})}};
    Json trousers = {{"id", "p4"}, {"name", "西裤"}, {"quantity", 1}, {"color", "白色"}, {"actualAmount", 20}};
    Json tee = {{"id", "p3"}, {"name", "T恤"}, {"quantity", 3}, {"color", ""}, {"remark", "轻洗，不要烘干"},
                {"actualAmount", 24}};
    CartLines lines;
    // The remainder of i picks the garment, so indices 0, 3, 6 and 9 are shirts, 1, 4 and 7
    // trousers, and 2, 5 and 8 tees.
    for (int i = 0; i < 10; ++i)
        lines.push_back(i % 3 == 0 ? shirt : i % 3 == 1 ? trousers : tee);
    return lines;
}

} // namespace

class AddGarmentsScreenshotTest : public QObject {
    Q_OBJECT

private slots:
    void tenLines_data()
    {
        QTest::addColumn<bool>("largePrint");
        QTest::newRow("standard") << false;
        QTest::newRow("large print") << true;
    }
    void tenLines()
    {
        QFETCH(bool, largePrint);
        GarmentsRig f;
        StashSlots stash;
        // Two saved carts with different times are written to the store before the page opens, so
        // they already exist while it is being built.
        for (const char *at : {"2025-03-07T18:30:00.000", "2025-03-08T09:05:00.000"}) {
            StashSlot slot;
            slot.savedAt = QString::fromLatin1(at);
            slot.items = Json::array({Json{{"id", "p4"}}});
            pushStashSlot(stash, slot);
        }
        QVERIFY(!writeStashSlots(stash));
        AddGarmentsPage *page = f.open(memberCard(), cartOfTen(), largePrint);
        QVERIFY(page);
        f.clickRow(3);
        QTRY_COMPARE(page->unitPriceText().text(), QStringLiteral("20.00"));
        QTRY_VERIFY(!page->lineList()->rowRect(3).isEmpty());
        QCOMPARE(page->lineList()->rowCount(), 10);
        // A picture taken during a fade would show half-transparent content and differ from run to
        // run, so both the list and the editor must have settled first.
        QTRY_VERIFY(!page->lineList()->isFading() && !page->editor()->isFading());
        saveScreenshot(f.window.get(), largePrint ? QStringLiteral("add_garments_large_print.png")
                                                  : QStringLiteral("add_garments_standard.png"),
                       20);
    }

    void groupOrderPage()
    {
        GarmentsRig f;
        const Json products = Json::array({{{"id", "g1"}, {"name", "工装衬衫"}, {"price", 30}, {"unit", "件"},
                                            {"style", "上衣"}, {"stuff", "衬衫"}},
                                           {{"id", "g2"}, {"name", "保安制服外套"}, {"price", 45.5}, {"unit", "套"}},
                                           {{"id", "g3"}, {"name", "厨师服"}, {"price", 18}}});
        // The lambda captures nothing on purpose: its closure dies at the end of this statement
        // while the coroutine is still suspended, whereas parameters live on in the coroutine's
        // frame. The task starts at once and runs up to its first suspension, which is why
        // findChild can look for the page straight afterwards.
        [](QWidget *window, Json products) -> QCoro::Task<> {
            auto opened = GroupOrderIntakePage::open(window, Json{{"organization_name", "蓝天物业"}}, products,
                                                     {QStringLiteral("g2")}, false);
            co_await opened;
        }(f.window.get(), products);
        auto *page = f.window->findChild<GroupOrderIntakePage *>();
        QVERIFY(page);
        page->tapGarment(0);
        page->tapGarment(0);
        page->tapGarment(2);
        QTRY_VERIFY(page->garmentRow(2) && page->garmentRow(2)->isVisible());
        saveScreenshot(f.window.get(), QStringLiteral("group_order_page.png"), 20);
        // Closed here while the rig's window still exists, since f is destroyed when the test
        // returns.
        page->close(std::nullopt);
    }
};

QTEST_MAIN(AddGarmentsScreenshotTest)
#include "test_add_garments_screenshots.moc"
