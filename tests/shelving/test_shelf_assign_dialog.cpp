// The page "自定义挂架" over the fake server with the demo shop's shelves: ticking and placing
// garments, paging occupied positions in, clearing with "选中不上架", the returned result, and a
// screenshot of an order of twelve pieces.

#include "shelf_fixture.h"
#include "testkit/screenshots.h"

#include "core/error_handlers.h"
#include "core/kv_store.h"
#include "core/preferences_store.h"
#include "server/api_client.h"
#include "shelving/shelf_assign_dialog.h"
#include "shelving/shelf_service.h"
#include "testkit/fake_server.h"
#include "testkit/temp_home.h"
#include "tools/devserver/shelf_data.h"
#include "ui/overlay.h"
#include "ui/screen_adapt.h"

#include <QDir>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QScrollArea>
#include <QScrollBar>
#include <QTest>
#include <QToolButton>

#include <memory>

using fake::FakeResponse;
using fake::RecordedRequest;

namespace {

// Twelve pieces in five lines.
Json twelvePieces()
{
    // The pieces add up as 3 + 2 + 4 + 1 + 2 = 12. Tests use these line ids, quantities and
    // categories: l1 has three pieces to split, l2 two pieces outside the leather category.
    return Json::array({orderLine("l1", 3, "羊绒大衣", "外套"), orderLine("l2", 2, "西裤", "裤子"),
                        orderLine("l3", 4, "衬衫", "上衣"), orderLine("l4", 1, "真皮手袋", "皮具"),
                        orderLine("l5", 2, "羽绒服", "外套")});
}

// isVisibleTo() asks whether a label would show if widget itself were shown. Labels hidden on
// purpose are left out, while those in a tile scrolled out of view still count. widget must not be
// null.
QStringList labelTexts(QWidget *widget)
{
    QStringList texts;
    for (QLabel *label : widget->findChildren<QLabel *>())
        if (label->isVisibleTo(widget))
            texts << label->text();
    return texts;
}

// Everything one test needs, built on its stack. Use it in this order: construct, open() once, act
// through the click helpers, then wait for outcome. The dialog keeps pointers to the window and
// the service, so the fixture has to outlive it.
struct DialogFixture {
    // Declared first and so destroyed last, after the other members and after the destructor body
    // has reset the stores opened in this directory.
    std::unique_ptr<TempHome> home = std::make_unique<TempHome>();
    fake::FakeServer server;
    std::unique_ptr<ApiClient> client;
    std::unique_ptr<ShelfService> service;
    std::unique_ptr<QWidget> window;
    Overlay *overlay = nullptr;
    // A QPointer turns null when the dialog is deleted elsewhere, which keeps the delete in the
    // destructor from running twice.
    QPointer<ShelfAssignDialog> dialog;
    // The outer optional is empty while the page is open; the inner one is empty when the user
    // went back without confirming.
    std::optional<std::optional<ShelfAssignResult>> outcome;
    // One entry per call of the clearing action, holding the line ids it was given.
    QList<QStringList> clearCalls;

    DialogFixture()
    {
        // The stores are shared by the whole process, so they are pointed at the temporary home
        // before any window or dialog is built.
        KVStore::installForTesting(BoxKVStore::open(home->documents()));
        PreferencesStore::resetShared();
        ScreenAdapt::instance().setScreenSize(QSizeF(1280, 800));
        server.listen();
        // Takes the positions as a comma-separated list, so "5,6" becomes 5 and 6, and answers
        // with the demo garments for just those. The paging tests can then see which positions
        // each load asked for.
        server.on("GET", QStringLiteral("/shelves/occupied-lines"), [](const RecordedRequest &r) {
            QList<int> positions;
            for (const QString &part : r.queryValue(QStringLiteral("positions")).split(QLatin1Char(',')))
                positions << part.toInt();
            return FakeResponse::data(Json{{"shelves", demoOccupiedLines(positions)}});
        });
        client = std::make_unique<ApiClient>(server.apiBase(), nullptr, [] { return QStringLiteral("s1"); });
        service = std::make_unique<ShelfService>([this] { return client.get(); });
        window = std::make_unique<QWidget>();
        window->resize(1280, 800);
        overlay = Overlay::install(window.get());
        window->show();
    }

    ~DialogFixture()
    {
        // The dialog goes first, while the window, service and client it was opened with still
        // exist. Deleting a null pointer does nothing, so a page that is already gone is no
        // problem.
        delete dialog.data();
        window.reset();
        service.reset();
        client.reset();
        KVStore::resetForTesting();
        PreferencesStore::resetShared();
    }

    // Writes outcome through this after the page has closed, so the fixture must still exist at
    // that moment.
    QCoro::Task<> run(ShelfAssignInputs inputs, ClearLinesAction clear)
    {
        auto opening = ShelfAssignDialog::open(window.get(), std::move(inputs), service.get(), std::move(clear));
        outcome = co_await opening;
    }

    // run() has to create the dialog before it first suspends, because the search right after it
    // does not wait. Without withClearing the action stays empty, and the page then shows no clear
    // button.
    ShelfAssignDialog *open(ShelfAssignInputs inputs, bool withClearing = false)
    {
        ClearLinesAction clear;
        // Stands in for the opener's clearing: it records the ids and returns no value, which the
        // page takes as success. It never suspends, so it is finished when the call returns.
        if (withClearing)
            clear = [this](QStringList ids) -> QCoro::Task<std::optional<QString>> {
                clearCalls << ids;
                co_return std::nullopt;
            };
        spawn(run(std::move(inputs), std::move(clear)));
        dialog = window->findChild<ShelfAssignDialog *>();
        return dialog;
    }

    static void spawn(QCoro::Task<> task) { spawnGuarded(std::move(task)); }

    // QVERIFY returns from this helper only; the test is marked as failed but its next lines still
    // run. The events are processed after the click so callers can check its effects at once.
    void click(QWidget *widget)
    {
        QVERIFY(widget);
        QTest::mouseClick(widget, Qt::LeftButton, {}, widget->rect().center());
        QCoreApplication::processEvents();
    }

    // Requires the widget to be visible, because a click sent straight to a hidden one would prove
    // nothing about what a user can do.
    void clickNamed(const QString &name)
    {
        auto *widget = dialog->findChild<QWidget *>(name);
        QVERIFY2(widget && widget->isVisible(), qPrintable(name));
        click(widget);
    }

    // The key is a number as text, such as "7000", or "rule:" with a rule id, such as "rule:r3".
    // The list first scrolls the tile into view, as the click is meant for a place on the screen.
    void clickTile(const QString &key)
    {
        QWidget *tile = dialog->slotTile(key);
        QVERIFY2(tile, qPrintable(key));
        dialog->slotList()->ensureWidgetVisible(tile);
        click(tile);
    }

    // Clears the field first; otherwise a second search would be appended to the text of the one
    // before.
    void search(const QString &text)
    {
        auto *field = dialog->findChild<QLineEdit *>(QStringLiteral("searchField"));
        field->clear();
        QTest::keyClicks(field, text);
        clickNamed(QStringLiteral("searchButton"));
    }
};

} // namespace

class TestShelfAssignDialog : public QObject {
    Q_OBJECT
private slots:
    void tickPlaceAndConfirm()
    {
        DialogFixture f;
        ShelfAssignInputs inputs;
        inputs.orderLines = twelvePieces();
        inputs.occupiedShelves = demoOccupiedShelves();
        ShelfAssignDialog *dialog = f.open(inputs);
        QVERIFY(dialog);
        QVERIFY(!dialog->findChild<QPushButton *>(QStringLiteral("clearSelectedButton")));
        // The first page of occupied positions is in, with what hangs there.
        QTRY_COMPARE(dialog->state().occupancy().size(), 20);
        QCOMPARE(f.server.count(QStringLiteral("/shelves/occupied-lines")), 1);
        const int firstOccupied = dialog->state().occupiedPositions().front();
        QWidget *occupiedTile = dialog->slotTile(QString::number(firstOccupied));
        // Waits for the text, since the tile may be redrawn after the occupancy is in. The tile is
        // then fetched by key again, here and after placing, so no pointer from before a change is
        // used.
        QTRY_VERIFY(labelTexts(dialog->slotTile(QString::number(firstOccupied))).contains(QStringLiteral("已有其他订单的衣物，可继续挂入")));
        occupiedTile = dialog->slotTile(QString::number(firstOccupied));
        QVERIFY(labelTexts(occupiedTile).contains(QStringLiteral("已有衣物")));
        const int count = dialog->state().serverCounts().value(firstOccupied);
        QVERIFY(labelTexts(occupiedTile).contains(QStringLiteral("已挂%1件").arg(count)));

        // Tick the coat and place one piece on the occupied shelf.
        f.click(dialog->findChild<QWidget *>(QStringLiteral("garmentRow_l1")));
        QCOMPARE(dialog->state().selectedLineIds(), QStringList{QStringLiteral("l1")});
        // Placing needs both a ticked garment and a target: ready is false with the coat alone and
        // turns true once a shelf is chosen.
        QVERIFY(!dialog->findChild<QToolButton *>(QStringLiteral("assignButton"))->property("ready").toBool());
        f.clickTile(QString::number(firstOccupied));
        QCOMPARE(dialog->state().targetNumber(), std::optional<int>(firstOccupied));
        QVERIFY(dialog->findChild<QToolButton *>(QStringLiteral("assignButton"))->property("ready").toBool());
        // One click places one piece of the ticked line. Of the three coats two stay unplaced, and
        // the shelf shows the server's count plus one: with 2 there before, the tile reads "本单1件 ·
        // 架上3件".
        f.clickNamed(QStringLiteral("assignButton"));
        occupiedTile = dialog->slotTile(QString::number(firstOccupied));
        QVERIFY(labelTexts(occupiedTile).contains(QStringLiteral("本单1件 · 架上%1件").arg(count + 1)));
        QVERIFY(labelTexts(occupiedTile).contains(QStringLiteral("其他订单")));
        QVERIFY(labelTexts(dialog->findChild<QWidget *>(QStringLiteral("garmentRow_l1"))).contains(QStringLiteral("未分配 2")));

        // Search a free shelf far up and place the trousers there.
        f.search(QStringLiteral("7000"));
        QCOMPARE(dialog->state().searchFocus(), std::optional<int>(7000));
        // A search shows the number with its neighbours, here at least three to either side, and
        // replaces the occupied positions and the load-more tile.
        QVERIFY(dialog->slotTile(QStringLiteral("6997")) && dialog->slotTile(QStringLiteral("7003")));
        QVERIFY(!dialog->slotTile(QString::number(firstOccupied)));
        QVERIFY(!dialog->findChild<QWidget *>(QStringLiteral("loadMoreTile")));
        // The second click on l1 unticks it. Left ticked, the next two clicks on the assign button
        // could place coats on 7000 as well.
        f.click(dialog->findChild<QWidget *>(QStringLiteral("garmentRow_l1")));
        f.click(dialog->findChild<QWidget *>(QStringLiteral("garmentRow_l2")));
        f.clickTile(QStringLiteral("7000"));
        // Two clicks for the two pairs of trousers, which end up as a single entry with quantity
        // 2.
        f.clickNamed(QStringLiteral("assignButton"));
        f.clickNamed(QStringLiteral("assignButton"));
        QVERIFY(labelTexts(dialog->findChild<QWidget *>(QStringLiteral("garmentRow_l2"))).contains(QStringLiteral("7000号×2")));

        // A bad search is refused with a message.
        f.search(QStringLiteral("abc"));
        QCOMPARE(dialog->currentMessage(), QStringLiteral("请输入有效的货架号"));

        f.clickNamed(QStringLiteral("confirmButton"));
        QTRY_VERIFY(f.outcome.has_value());
        QVERIFY(f.outcome->has_value());
        const ShelfAssignResult &result = **f.outcome;
        QCOMPARE(result.assignedSlots.size(), 2);
        // Slots come back by number, and the refused search for "abc" has not touched the plan.
        QCOMPARE(result.assignedSlots[0].number, firstOccupied);
        QCOMPARE(result.assignedSlots[0].items[0].lineId, QStringLiteral("l1"));
        QCOMPARE(result.assignedSlots[1].number, 7000);
        QCOMPARE(result.assignedSlots[1].items.size(), 1);
        QCOMPARE(result.assignedSlots[1].items[0].lineId, QStringLiteral("l2"));
        QCOMPARE(result.assignedSlots[1].items[0].quantity, 2);
        // This compares text, so the order of the keys counts: position before items, line_id
        // before quantity. Names and categories are not sent.
        QCOMPARE(result.toWire()[1].dump(), std::string(R"({"position":7000,"items":[{"line_id":"l2","quantity":2}]})"));
    }

    void pagingOccupiedPositionsIn()
    {
        DialogFixture f;
        ShelfAssignInputs inputs;
        inputs.orderLines = twelvePieces();
        inputs.occupiedShelves = demoOccupiedShelves();
        ShelfAssignDialog *dialog = f.open(inputs);
        QTRY_COMPARE(dialog->state().loadsInFlight, 0);
        QTRY_COMPARE(dialog->state().occupancy().size(), 20);
        const int total = int(dialog->state().occupiedPositions().size());
        // The tile counts what is still to come: with 65 occupied positions and 20 loaded it would
        // say 45.
        QTRY_VERIFY(labelTexts(dialog->findChild<QWidget *>(QStringLiteral("loadMoreTile")))
                        .contains(QStringLiteral("继续下滑加载更多格架（还有 %1 个）").arg(total - 20)));
        // Scrolling to the end pages the next 20 in.
        QScrollBar *bar = dialog->slotList()->verticalScrollBar();
        // Until the list is laid out the maximum is 0, and setting the bar to it would move
        // nothing and load no page.
        QTRY_VERIFY(bar->maximum() > 0);
        bar->setValue(bar->maximum());
        QTRY_COMPARE(dialog->state().occupancy().size(), 40);
        QCOMPARE(dialog->state().gridNumbers().size(), 40);
        // The second load asks for the 20 new positions only, not again for the 20 already known.
        QCOMPARE(f.server.requestsTo(QStringLiteral("/shelves/occupied-lines")).last().queryValue(QStringLiteral("positions")).split(QLatin1Char(',')).size(), 20);
        // So does a tap on the load-more tile.
        QTRY_COMPARE(dialog->state().loadsInFlight, 0);
        f.click(dialog->findChild<QWidget *>(QStringLiteral("loadMoreTile")));
        QTRY_COMPARE(dialog->state().occupancy().size(), 60);

        // A failed load shows nothing and asks again later.
        f.server.failNext(QStringLiteral("/shelves/occupied-lines"), 500);
        runSearch(f, QStringLiteral("590"));
        QTRY_COMPARE(dialog->state().loadsInFlight, 0);
        QVERIFY(dialog->shownMessages().isEmpty());

        f.clickNamed(QStringLiteral("backButton"));
        QTRY_VERIFY(f.outcome.has_value());
        // Going back ends the page with an empty inner result, which the opener can tell from a
        // confirmed plan with nothing in it.
        QVERIFY(!f.outcome->has_value());
    }

    void clearingTickedGarments()
    {
        DialogFixture f;
        ShelfAssignInputs inputs;
        inputs.orderLines = Json::array({orderLine("a", 2), orderLine("b", 1)});
        inputs.occupiedShelves = occupied({{5, 2}, {6, 1}});
        // The plan matches the occupied counts: both pieces of a on 5 and the one piece of b on 6.
        inputs.initialPlan = QList<ShelfAllocationEntry>{numberSlot(5, {piece("a", 2)}), numberSlot(6, {piece("b")})};
        // A QList copy shares its data with the original until one side changes. Kept for the end
        // of the test, it would show edits that the page made to the shared entries in place.
        const QList<ShelfAllocationEntry> openerPlan = *inputs.initialPlan;
        ShelfAssignDialog *dialog = f.open(inputs, true);
        QTRY_COMPARE(dialog->state().loadsInFlight, 0);

        f.clickNamed(QStringLiteral("clearSelectedButton"));
        QTRY_COMPARE(dialog->currentMessage(), QStringLiteral("请先在左侧勾选要不上架的衣物"));
        // With nothing ticked the page only shows a hint; the confirmation question is not asked
        // and the action is not called.
        QVERIFY(f.overlay->answeredTags().empty());

        // Ticking the placed garment takes it off its shelf in the plan; cancelling asks nothing more.
        f.click(dialog->findChild<QWidget *>(QStringLiteral("garmentRow_a")));
        // The answer is set before the click, because the question comes up while the click is
        // handled. A refusal must not reach the clearing action.
        f.overlay->presetAnswer(false);
        f.clickNamed(QStringLiteral("clearSelectedButton"));
        QVERIFY(f.clearCalls.isEmpty());

        f.overlay->presetAnswer(true);
        f.clickNamed(QStringLiteral("clearSelectedButton"));
        QTRY_COMPARE(f.clearCalls.size(), 1);
        QCOMPARE(f.clearCalls[0], QStringList{QStringLiteral("a")});
        QTRY_VERIFY(dialog->shownMessages().contains(QStringLiteral("已清除勾选衣物的挂架")));
        QVERIFY(dialog->state().selectedLineIds().isEmpty());
        // Both pieces of a count as unplaced again and the ticks are gone, but this does not block
        // confirming: the result holds just slot 6 with b.
        QCOMPARE(dialog->state().unplacedOf(QStringLiteral("a")), 2);
        QVERIFY(dialog->slotTile(QStringLiteral("5"))); // the emptied slot stays

        f.clickNamed(QStringLiteral("confirmButton"));
        QTRY_VERIFY(f.outcome.has_value());
        QCOMPARE((*f.outcome)->assignedSlots.size(), 1);
        QCOMPARE((*f.outcome)->assignedSlots[0].number, 6);
        // The opener's entries are as they were.
        QCOMPARE(openerPlan[0].items.size(), 1);
        QCOMPARE(openerPlan[0].items[0].quantity, 2);
    }

    void ruleTilesAndTheRuleCheck()
    {
        DialogFixture f;
        ShelfAssignInputs inputs;
        inputs.orderLines = twelvePieces();
        inputs.shelfRules = demoShelfRules();
        ShelfAssignDialog *dialog = f.open(inputs);
        QCOMPARE(dialog->state().enabledRules().size(), size_t(4));
        auto *toggle = dialog->findChild<QPushButton *>(QStringLiteral("rulesToggle"));
        QVERIFY(toggle->isVisible());
        QCOMPARE(toggle->text(), QStringLiteral("展开全部规则"));
        f.click(toggle);
        QCOMPARE(toggle->text(), QStringLiteral("收起规则"));

        // The leather rule gives no numbers: its slot appears and "新增" is off.
        f.click(dialog->findChild<QWidget *>(QStringLiteral("garmentRow_l2")));
        // With trousers ticked the leather rule's tile is disabled, so they are unticked to choose
        // the rule and ticked again afterwards. That order gets them into the slot "rule:r3" past
        // the tile's own check.
        QVERIFY(!dialog->findChild<QWidget *>(QStringLiteral("ruleTile_2"))->isEnabled());
        f.click(dialog->findChild<QWidget *>(QStringLiteral("garmentRow_l2")));
        f.click(dialog->findChild<QWidget *>(QStringLiteral("ruleTile_2")));
        QVERIFY(!dialog->findChild<QPushButton *>(QStringLiteral("addShelfButton"))->isEnabled());
        f.click(dialog->findChild<QWidget *>(QStringLiteral("garmentRow_l2")));
        f.clickTile(QStringLiteral("rule:r3"));
        f.clickNamed(QStringLiteral("assignButton"));
        f.clickNamed(QStringLiteral("confirmButton"));
        // The check on confirming is the second barrier: it names the rule, its category and the
        // garment, and the page stays open without an outcome.
        QCOMPARE(dialog->currentMessage(), QStringLiteral("规则「皮具」限制大类为「皮具」，不能挂「西裤」"));
        QVERIFY(!f.outcome.has_value());
    }

    void screenshotOfTwelvePieces()
    {
        DialogFixture f;
        ShelfAssignInputs inputs;
        inputs.orderLines = twelvePieces();
        inputs.occupiedShelves = demoOccupiedShelves();
        inputs.shelfRules = demoShelfRules();
        // Asks for numbers in a row. Automatic arranging then gives each of the twelve pieces its
        // own slot, so if the first is 601 the last is 612.
        inputs.contiguous = true;
        ShelfAssignDialog *dialog = f.open(inputs);
        QTRY_COMPARE(dialog->state().occupancy().size(), 20);
        QTRY_COMPARE(dialog->state().loadsInFlight, 0);
        f.clickNamed(QStringLiteral("autoArrangeButton"));
        QTRY_VERIFY(!dialog->state().highlighted.isEmpty());
        QVERIFY(dialog->state().unplaced().isEmpty());
        // Twelve consecutive free numbers, all lit.
        const ShelfAssignResult result = dialog->state().buildAssignResult();
        QCOMPARE(result.assignedSlots.size(), 12);
        for (int i = 1; i < 12; ++i)
            QCOMPARE(result.assignedSlots[i].number, result.assignedSlots[0].number + i);
        QCOMPARE(dialog->state().highlighted.size(), 12);
        // The list scrolls the first filled slot to the top; the picture shows them lit.
        QTRY_VERIFY_WITH_TIMEOUT(dialog->slotList()->verticalScrollBar()->value() > 0, 15000);
        // Allows less than 4 pixels between the scroll value and the top of tile 601, the first
        // filled slot with the demo data. Other demo shelves could move that slot and would need
        // another key here.
        QTRY_VERIFY_WITH_TIMEOUT(std::abs(dialog->slotList()->verticalScrollBar()->value() - dialog->slotTile(QStringLiteral("601"))->y()) < 4, 15000);
        QVERIFY(QTest::qWaitForWindowExposed(f.window.get()));
        // Lets pending paint events run once the window is exposed, so the picture shows the final
        // scroll position.
        QCoreApplication::processEvents();
        saveScreenshot(f.window.get(), QStringLiteral("shelf_assign_dialog.png"));
        QTRY_VERIFY(dialog->state().highlighted.isEmpty()); // the highlight ends after 2 s
    }

private:
    static void runSearch(DialogFixture &f, const QString &text) { f.search(text); }
};

QTEST_MAIN(TestShelfAssignDialog)
#include "test_shelf_assign_dialog.moc"
