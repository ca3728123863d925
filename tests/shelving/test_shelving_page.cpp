// The "上架" tab over the fake server, by clicks: the stages and the search, select all and the
// batch bar with its "已完成" question, dates, an order card with "挂架管理" ("选中不上架" inside)
// and "恢复在办", and the occupied shelves with a shelf's contents moved to a listed and to a new
// shelf, pulled down to reload; the sizes of every screen of the tab in both print modes, read off
// the widgets. Screenshots of the page, an opened card and its line shelf dialog (both modes) and
// of the occupied shelves.

#include "core/display_flags.h"
#include "core/error_handlers.h"
#include "core/json_fields.h"
#include "server/api_client.h"
#include "server/current_shop_provider.h"
#include "server/session_models.h"
#include "shelving/line_shelf_dialog.h"
#include "shelving/shelf_assign_dialog.h"
#include "shelving/shelf_rules.h"
#include "shelving/shelf_service.h"
#include "shelving_tab/shelving_orders.h"
#include "shelving_tab/occupied_shelves_view.h"
#include "shelving_tab/shelf_contents_view.h"
#include "shelving_tab/shelving_order_card.h"
#include "shelving_tab/shelving_page.h"
#include "testkit/fake_server.h"
#include "testkit/screenshots.h"
#include "widget_sizes.h"
#include "ui/elided_label.h"
#include "ui/overlay.h"
#include "ui/pos_text_field.h"
#include "ui/pull_refresh_area.h"
#include "ui/screen_adapt.h"

#include <QCheckBox>
#include <QComboBox>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QSignalSpy>
#include <QTabBar>
#include <QTest>

#include <memory>

using fake::FakeResponse;
using fake::RecordedRequest;

namespace {

// Three orders, one per case. O1 has two lines sharing shelf S12, and the two pieces of L2 are
// split over S12 and S13, so merged shelf ids must come out without a repeat. O2 is already "已完成"
// on S40. O3 has one line and no shelf at all. Tests pick cards by this order: cards()[0] is O1,
// [1] is O2, [2] is O3.
Json orders()
{
    return Json::parse(R"([
      {"id": "O1", "order_number": "DX001", "client_name": "王女士", "client_phone": "13800001234", "status": "已支付",
       "order_lines": [
         {"id": "L1", "product_name": "羊毛大衣", "color": "驼色", "quantity": 1, "service_status": "熨烫中",
          "created_at": "2024-03-05T08:07:00", "eta": "", "details": "领口脏",
          "shelves": [{"id": "S12", "name": "12", "position": 12, "status": "待上架", "quantity": 1}]},
         {"id": "L2", "product_name": "衬衫", "quantity": 2,
          "shelves": [{"id": "S12", "position": 12, "status": "待上架", "quantity": 1},
                      {"id": "S13", "position": 13, "status": "待上架", "quantity": 1}]}]},
      {"id": "O2", "order_number": "DX002", "client_name": "李先生", "status": "已支付",
       "order_lines": [{"id": "L3", "product_name": "西裤", "quantity": 1, "status": "已完成", "service_status": "已取衣",
                        "shelves": [{"id": "S40", "position": 40, "status": "已完成"}]}]},
      {"id": "O3", "order_number": "DX003", "status": "已支付", "order_lines": [{"id": "L4", "product_name": "窗帘"}]}])");
}

// The occupied shelves matching orders(): S12 holds L1 and L2, S40 holds L3. L1 carries a
// "created_at" and a different "shelved_at", while L2 has just "created_at", so a test can tell
// which of the two a garment row shows. The name "王女士" appears on S12 alone, which the shelf
// search relies on.
Json shelvesJson()
{
    return Json::parse(R"([
      {"id": "S12", "name": "12", "position": 12, "status": "待上架", "updated_at": "2024-03-05T09:00:00",
       "shelf_items": [{"order_lines": {"id": "L1", "product_name": "羊毛大衣", "color": "驼色", "quantity": 1, "status": "已支付",
                                        "created_at": "2024-03-01T08:00:00", "shelved_at": "2024-03-05T10:20:00",
                                        "service_status": "熨烫中", "order": {"order_number": "DX001", "client_name": "王女士"}}},
                       {"order_lines": {"id": "L2", "product_name": "衬衫", "quantity": 2, "status": "已支付", "service_status": "清洗中",
                                        "created_at": "2024-03-04T18:30:00"}}],
       "order": {"client_name": "王女士"}},
      {"id": "S40", "name": "40", "position": 40, "status": "已上架",
       "shelf_items": [{"order_lines": {"id": "L3", "product_name": "西裤"}}]}])");
}

// Finds a descendant by object name at any depth, or gives null when there is none. Where several
// share a name, as the boxes of a card's lines do, it returns one of them, so tests that need a
// certain line use findChildren instead. The name is read as UTF-8 because some hold Chinese text,
// such as "stage_待上架".
template <class T> T *child(QWidget *root, const char *name)
{
    return root->findChild<T *>(QString::fromUtf8(name));
}

// Expected sizes, one row per widget and measure: the screen's key, the object name, what is
// measured, then the normal and the large print value. For example the order number on a card is
// 15 in normal mode and 22 in large. The keys must match those of the hash that largePrintSizes()
// builds, which maps them to live widgets.
const SizeRow kSizes[] = {
    {"page", "posTextFieldInput", SizeRow::font, 14, 18}, // the order search
    {"page", "stage_全部", SizeRow::font, 14, 18},
    {"page", "stage_全部", SizeRow::minHeight, 32, 48},
    {"page", "queryButton", SizeRow::font, 14, 18},
    {"page", "dateRange", SizeRow::minHeight, 32, 48},
    {"bar", "batchShelfStatus", SizeRow::font, 14, 18},
    {"bar", "batchSubmit", SizeRow::minHeight, 32, 48},
    {"bar", "batchNote", SizeRow::font, 12, 16},
    {"card", "orderNumber", SizeRow::font, 15, 22},
    {"card", "orderClient", SizeRow::font, 14, 18},
    {"card", "orderSubmit", SizeRow::font, 14, 18},
    {"card", "orderSubmit", SizeRow::minHeight, 32, 48},
    {"card", "orderShelfStatus", SizeRow::minHeight, 32, 48},
    {"card", "lineShelfStatus", SizeRow::font, 14, 18},
    {"card", "lineShelfChip", SizeRow::font, 13, 18},
    {"dialog", "lineShelfHeader", SizeRow::font, 20, 28},
    {"dialog", "positionField", SizeRow::font, 24, 40},
    {"dialog", "confirmPosition", SizeRow::font, 14, 18},
    {"dialog", "confirmPosition", SizeRow::minHeight, 32, 48},
    {"shelves", "posTextFieldInput", SizeRow::font, 14, 18}, // the shelf search
    {"shelves", "shelvesRefresh", SizeRow::minHeight, 32, 48},
    {"shelves", "shelfBadge", SizeRow::font, 16, 20},
    {"shelves", "shelfCount", SizeRow::font, 14, 18},
    {"contents", "contentsTitle", SizeRow::font, 18, 24},
    {"contents", "garmentProduct", SizeRow::font, 15, 20},
    {"contents", "moveLines", SizeRow::font, 14, 18},
    {"contents", "moveLines", SizeRow::minHeight, 32, 48},
    {"picker", "targetTitle", SizeRow::font, 18, 24},
    {"picker", "targetBadge", SizeRow::font, 16, 20},
    {"picker", "targetSearch", SizeRow::font, 14, 18},
};

} // namespace

// Drives the whole tab against a fake server and judges it by the requests the server recorded and
// by what the widgets show. Each test gets a new server, services and window from init().
// Questions and pickers are answered through the overlay: answers are queued first, in the order
// they will be asked, and then the click or task that asks is started. Replies arrive through the
// event loop, so outcomes that depend on them are checked with the retrying QTRY macros.
class TestShelvingPage : public QObject {
    Q_OBJECT
private:
    // The owned objects stand in order of dependence: the notifiers use the service or the client,
    // the client talks to the server, and the window's widgets use them all. cleanup() takes them
    // down from the other end.
    std::unique_ptr<fake::FakeServer> m_server;
    std::unique_ptr<ApiClient> m_client;
    std::unique_ptr<ShelfService> m_service;
    std::unique_ptr<ShelvingNotifier> m_orders;
    std::unique_ptr<OccupiedShelvesNotifier> m_shelves;
    std::unique_ptr<CurrentShopProvider> m_shop;
    std::unique_ptr<ElderModeNotifier> m_elder;
    std::unique_ptr<QWidget> m_window;
    // Borrowed pointers into the window, set by init(). They dangle once cleanup() has destroyed
    // the window, until the next init() sets them again.
    Overlay *m_overlay = nullptr;
    ShelvingPage *m_page = nullptr;
    // What "/shelves/occupied" answers with. The handler reads it at every request, so a test
    // changes the next reload just by assigning to it.
    Json m_shelvesAnswer;

    // What a drop-down does when the cashier picks an entry: the entry is shown, then reported.
    static void pick(QComboBox *box, const QString &text)
    {
        // findText gives -1 for an entry that is not in the box. The failed check then returns
        // from this helper alone, and the calling test runs on with the failure recorded.
        const int index = box->findText(text);
        QVERIFY2(index >= 0, qPrintable(text));
        box->setCurrentIndex(index);
        // Qt emits activated for a user's choice and not for setCurrentIndex, so it has to be
        // emitted by hand for the page to hear about the pick.
        emit box->activated(index);
    }

    // A tap is a release inside the header: wait until the new card is laid out to its width,
    // or a busy machine delivers the tap to a header that is still too small for it.
    static bool tapCardHeader(ShelvingOrderCard *card)
    {
        QWidget *header = child<QWidget>(card, "orderCardHeader");
        const QPoint at(400, 10);
        // Gives up with false when the header does not grow to hold the point in time, so callers
        // wrap the call in QVERIFY and stop there instead of going on with a collapsed card.
        if (!QTest::qWaitFor([&] { return header->rect().contains(at); }))
            return false;
        QTest::mouseClick(header, Qt::LeftButton, {}, at);
        return true;
    }

    // Searches with no key, stage or date and waits for the three cards of orders(). It depends on
    // the answer init() set, so it has to run before a test replaces that answer with a shorter
    // list.
    void searchAll()
    {
        QTest::mouseClick(child<QPushButton>(m_page, "queryButton"), Qt::LeftButton);
        QTRY_COMPARE(m_page->cards().size(), 3);
    }

private slots:
    // Qt Test runs this before every test function. The screen size comes first, so that whatever
    // is scaled from it while the widgets are built is scaled for 1280 x 800.
    void init()
    {
        ScreenAdapt::instance().setScreenSize(QSizeF(1280, 800));
        m_server = std::make_unique<fake::FakeServer>();
        QVERIFY(m_server->listen());
        m_server->on("GET", QStringLiteral("/orders/for-shelving"), FakeResponse::data(Json{{"orders", orders()}}));
        m_shelvesAnswer = shelvesJson();
        // A function and not a fixed answer, unlike its neighbours, because tests change the
        // shelves between two loads.
        m_server->on("GET", QStringLiteral("/shelves/occupied"),
                     [this](const RecordedRequest &) { return FakeResponse::data(Json{{"shelves", m_shelvesAnswer}}); });
        // Empty answers for the rules and the other shelf queries: the dialogs opened from a card
        // start with no rule and no shelf taken by another order.
        m_server->on("GET", QStringLiteral("/shelf-rules"), FakeResponse::data(Json{{"rules", Json::array()}}));
        m_server->on("GET", QStringLiteral("/orders/detail"), FakeResponse::data(Json{{"occupied_shelves", Json::array()}}));
        m_server->on("GET", QStringLiteral("/shelves/occupied-lines"), FakeResponse::data(Json{{"shelves", Json::array()}}));
        m_client = std::make_unique<ApiClient>(m_server->apiBase(), nullptr, [] { return QStringLiteral("s1"); });
        // The lambda hands out the client at the moment of the call, so the service holds no
        // pointer of its own to it.
        m_service = std::make_unique<ShelfService>([this] { return m_client.get(); });
        m_orders = std::make_unique<ShelvingNotifier>([this] { return m_client.get(); });
        m_shelves = std::make_unique<OccupiedShelvesNotifier>(m_service.get());
        m_shop = std::make_unique<CurrentShopProvider>();
        Shop shop;
        shop.id = QStringLiteral("S1");
        shop.name = QStringLiteral("一号店");
        m_shop->set(shop);
        m_elder = std::make_unique<ElderModeNotifier>();
        m_window = std::make_unique<QWidget>();
        m_window->resize(1280, 800);
        m_overlay = Overlay::install(m_window.get());
        ShelvingEnv env;
        env.orders = m_orders.get();
        env.shelves = m_shelves.get();
        env.service = m_service.get();
        env.shop = m_shop.get();
        env.elderMode = m_elder.get();
        // The page gets the window as its parent, so it goes away together with the window.
        m_page = new ShelvingPage(env, m_window.get());
        m_page->resize(1280, 800);
        // Needed by the tests that ask isVisible(): a child of a hidden window reports false
        // whatever its own state is.
        m_window->show();
    }

    void cleanup()
    {
        // The window goes first because its widgets still use the notifiers; then the notifiers,
        // before the service and client they call, and the server last. The shop and the print
        // mode are left to be replaced by the next init(), when no widget refers to them any more.
        m_window.reset();
        m_shelves.reset();
        m_orders.reset();
        m_service.reset();
        m_client.reset();
        m_server.reset();
    }

    void stagesAndSearch()
    {
        // Before a first search the page shows a prompt instead of an empty list.
        QCOMPARE(child<QLabel>(m_page, "ordersMessage")->text(), QStringLiteral("请输入订单号/手机号后4位或选择日期后查询"));
        QTest::keyClicks(m_page->searchField()->lineEdit(), QStringLiteral(" 1234"));
        QTest::keyClick(m_page->searchField()->lineEdit(), Qt::Key_Return);
        QTRY_COMPARE(m_page->cards().size(), 3);
        QCOMPARE(m_server->requestsTo(QStringLiteral("/orders/for-shelving")).last().queryValue(QStringLiteral("skey")),
                 QStringLiteral(" 1234")); // as typed
        // A tick is set just so that the stage change has something to clear.
        m_page->toggleOrder(QStringLiteral("O1"));
        QTest::mouseClick(child<QPushButton>(m_page, "stage_待上架"), Qt::LeftButton);
        QTRY_COMPARE(m_server->requestsTo(QStringLiteral("/orders/for-shelving")).last().queryValue(QStringLiteral("stage")),
                     QStringLiteral("待上架"));
        QVERIFY(m_page->selection().isEmpty()); // a stage change clears the ticks
        // Two requests so far, the typed search and the stage. The counts further down build on
        // this number.
        const int asked = m_server->count(QStringLiteral("/orders/for-shelving"));
        // The stage request has to finish first, so that the unchanged count after the second
        // click is judged on an idle list.
        QTRY_VERIFY(!m_orders->state().loading);
        // A click on the stage already chosen must neither uncheck it nor ask the server again.
        QTest::mouseClick(child<QPushButton>(m_page, "stage_待上架"), Qt::LeftButton);
        QVERIFY(child<QPushButton>(m_page, "stage_待上架")->isChecked());
        QCOMPARE(m_server->count(QStringLiteral("/orders/for-shelving")), asked);
        m_server->on("GET", QStringLiteral("/orders/for-shelving"), FakeResponse::data(Json{{"orders", Json::array()}}));
        QTest::mouseClick(child<QPushButton>(m_page, "queryButton"), Qt::LeftButton);
        // The empty-list message names the chosen stage, which also shows that "查询" kept it.
        // Waiting for this text means the third request has been answered, so the return to the
        // tab accounts for the fourth: asked + 2.
        QTRY_COMPARE(child<QLabel>(m_page, "ordersMessage")->text(), QStringLiteral("没有「待上架」的订单，点「全部」看全部"));
        // Back on the tab after another one: the last search again.
        m_page->onHomeTabChanged(2, 3);
        QTRY_COMPARE(m_server->count(QStringLiteral("/orders/for-shelving")), asked + 2);
    }

    // A collapsed card in the "待上架" list: the status badge is as tall as its text, not the
    // height of the order number beside it, in both print modes.
    void statusBadgeFitsItsText()
    {
        QTest::mouseClick(child<QPushButton>(m_page, "stage_待上架"), Qt::LeftButton);
        // The fake server answers the same three orders for any stage, so the "待上架" list holds all
        // of them here.
        QTRY_COMPARE(m_page->cards().size(), 3);
        for (const bool large : {false, true}) {
            m_elder->setValue(large);
            for (ShelvingOrderCard *card : m_page->cards()) {
                QVERIFY(!card->expanded());
                QLabel *badge = nullptr;
                // The lookup sits inside the retried expression, so badge ends up as the label
                // that was found and visible at the same moment.
                QTRY_VERIFY((badge = child<QLabel>(card, "orderStatus")) && badge->isVisible());
                QCOMPARE(badge->text(), QStringLiteral("已支付"));
                // A layout that stretches the badge to the height of its row makes it taller than
                // its size hint. Comparing the two finds that in either mode without a fixed
                // number, and it is retried because the layout settles after the switch.
                QTRY_COMPARE(badge->height(), badge->sizeHint().height());
            }
        }
        m_elder->setValue(false);
    }

    void selectAllAndBatch()
    {
        searchAll();
        QPushButton *all = child<QPushButton>(m_page, "selectAll");
        QCOMPARE(all->text(), QStringLiteral("全选"));
        // One click ticks every listed order and turns the same button into its opposite, so a
        // further click would clear them.
        QTest::mouseClick(all, Qt::LeftButton);
        QCOMPARE(m_page->selection().size(), 3);
        QCOMPARE(all->text(), QStringLiteral("取消全选"));
        QVERIFY(m_page->batchBar()->isVisible());
        QCOMPARE(child<QLabel>(m_page, "batchCount")->text(), QStringLiteral("已选 3 单"));
        // Orders alone are not enough to submit: a status must be chosen as well.
        QVERIFY(!child<QPushButton>(m_page, "batchSubmit")->isEnabled());
        QComboBox *shelf = child<QComboBox>(m_page, "batchShelfStatus");
        // Reports the choice as a pick by the cashier would; the place of "已完成" in the option list
        // serves as its index in the box.
        emit shelf->activated(int(shelfStatusOptions().indexOf(QStringLiteral("已完成"))));
        // "已完成" asks first; "取消" sends nothing and keeps the ticks.
        m_overlay->presetAnswer(false);
        QTest::mouseClick(child<QPushButton>(m_page, "batchSubmit"), Qt::LeftButton);
        QVERIFY(m_server->sentinel());
        QCOMPARE(m_server->count(QStringLiteral("/shelves/status")), 0);
        QCOMPARE(m_page->selection().size(), 3);
        m_server->on("PUT", QStringLiteral("/shelves/status"), FakeResponse::data(Json{{"lines", Json::array()}}));
        m_overlay->presetAnswer(true);
        QTest::mouseClick(child<QPushButton>(m_page, "batchSubmit"), Qt::LeftButton);
        QTRY_COMPARE(m_overlay->currentToastText(), QStringLiteral("批量更新成功"));
        const Json body = m_server->requestsTo(QStringLiteral("/shelves/status")).last().json();
        // The ids are gathered over all ticked orders. S12 hangs under both L1 and L2 but is sent
        // once. L4 has no shelf and still appears among the lines, because other ticked orders do
        // have shelves.
        QCOMPARE(body["shelf_ids"], Json::parse(R"(["S12", "S13", "S40"])"));
        QCOMPARE(body["line_ids"], Json::parse(R"(["L1", "L2", "L3", "L4"])"));
        QCOMPARE(body["status"], Json("已完成"));
        // A status that was not chosen is left out of the body instead of being sent empty.
        QVERIFY(!body.contains("service_status"));
        QVERIFY(m_page->selection().isEmpty());
        QVERIFY(!m_page->batchBar()->isVisible());
    }

    void batchWithoutShelvesAndLeftOrders()
    {
        searchAll();
        // O3 has no shelf, so there is nothing to update. The message comes up within the click
        // itself, which is why it is compared without waiting.
        m_page->toggleOrder(QStringLiteral("O3"));
        m_page->chooseBatchServiceStatus(QStringLiteral("待取衣"));
        QTest::mouseClick(child<QPushButton>(m_page, "batchSubmit"), Qt::LeftButton);
        QCOMPARE(m_overlay->currentToastText(), QStringLiteral("选中订单尚未分配挂架，请先在卡片中执行「挂架管理」"));
        QVERIFY(m_server->sentinel());
        QCOMPARE(m_server->count(QStringLiteral("/shelves/status")), 0);
        // A ticked order that left the list still counts in the bar, and is not sent.
        m_page->toggleOrder(QStringLiteral("O1"));
        // From now on the server lists O1 alone, while O3 stays ticked from before. The bar must
        // say 2 and the request must carry just the lines of O1, L1 and L2.
        m_server->on("GET", QStringLiteral("/orders/for-shelving"),
                     FakeResponse::data(Json{{"orders", Json::array({orders()[0]})}}));
        QTest::mouseClick(child<QPushButton>(m_page, "queryButton"), Qt::LeftButton);
        QTRY_COMPARE(m_page->cards().size(), 1);
        QCOMPARE(child<QLabel>(m_page, "batchCount")->text(), QStringLiteral("已选 2 单"));
        m_server->on("PUT", QStringLiteral("/shelves/status"), FakeResponse::data(Json{{"lines", Json::array()}}));
        // No status is chosen again: "待取衣" has to survive both the refused submit and the reload.
        QTest::mouseClick(child<QPushButton>(m_page, "batchSubmit"), Qt::LeftButton);
        QTRY_COMPARE(m_server->count(QStringLiteral("/shelves/status")), 1);
        const Json body = m_server->requestsTo(QStringLiteral("/shelves/status")).last().json();
        QCOMPARE(body["line_ids"], Json::parse(R"(["L1", "L2"])"));
        QCOMPARE(body["service_status"], Json("待取衣"));
        QVERIFY(!body.contains("status")); // no question for a service status
    }

    void dates()
    {
        // The answers are used up in the order asked: start date, then end date.
        m_overlay->presetAnswerValue(QDate(2024, 3, 5));
        m_overlay->presetAnswer(std::nullopt); // the end date cancelled: nothing at all
        runTaskLike(m_page->pickShelvingDateRange());
        // A range with just one end changes nothing, neither the list nor the button's text.
        QVERIFY(m_server->sentinel());
        QCOMPARE(m_server->count(QStringLiteral("/orders/for-shelving")), 0);
        QCOMPARE(child<QPushButton>(m_page, "dateRange")->text(), QStringLiteral("选择日期"));
        m_overlay->presetAnswerValue(QDate(2024, 3, 5));
        m_overlay->presetAnswerValue(QDate(2024, 3, 9));
        runTaskLike(m_page->pickShelvingDateRange());
        QTRY_COMPARE(m_server->count(QStringLiteral("/orders/for-shelving")), 1);
        const RecordedRequest asked = m_server->requestsTo(QStringLiteral("/orders/for-shelving")).last();
        // The request carries full ISO dates, while the button shows month and day alone.
        QCOMPARE(asked.queryValue(QStringLiteral("sdate")), QStringLiteral("2024-03-05"));
        QCOMPARE(asked.queryValue(QStringLiteral("edate")), QStringLiteral("2024-03-09"));
        QTRY_COMPARE(child<QPushButton>(m_page, "dateRange")->text(), QStringLiteral("03月05日 - 03月09日"));
    }

    void orderCard()
    {
        searchAll();
        ShelvingOrderCard *card = m_page->cards()[0];
        QVERIFY(tapCardHeader(card));
        QVERIFY(card->expanded());
        // Pieces are counted by quantity and not by line: 1 coat and 2 shirts make 3.
        QCOMPARE(child<QLabel>(card, "orderPieces")->text(), QStringLiteral("共 3 件"));
        // "恢复在办" is not offered on this order, whose shelves are still "待上架"; restoreInProgress()
        // finds it on O2.
        QVERIFY(!child<QPushButton>(card, "orderRestore"));
        QStringList chips;
        for (QPushButton *chip : card->findChildren<QPushButton *>(QStringLiteral("lineShelfChip")))
            chips << chip->text();
        // One chip per line, listing the places of all its shelves. L1 names its shelf and L2
        // gives positions alone, yet both read "12号".
        QCOMPARE(chips, (QStringList{"12号 ⇄", "12号、13号 ⇄"}));
        saveScreenshot(m_window.get(), QStringLiteral("shelving_order_card.png"));

        // A line's shelf "已完成" asks; "取消" sends nothing and the box shows the line's value again.
        QComboBox *lineShelf = card->findChildren<QComboBox *>(QStringLiteral("lineShelfStatus")).first();
        QCOMPARE(lineShelf->currentText(), QStringLiteral("待上架"));
        m_overlay->presetAnswer(false);
        pick(lineShelf, QStringLiteral("已完成"));
        QVERIFY(m_server->sentinel());
        QCOMPARE(m_server->count(QStringLiteral("/shelves/status")), 0);
        // The pick had already changed the box, so after a "取消" the card has to set it back to the
        // line's own value.
        QCOMPARE(lineShelf->currentText(), QStringLiteral("待上架"));

        // "挂架管理": the dialog starts from where the garments hang; "选中不上架" clears on the
        // server at once, confirming sends the new plan.
        m_server->on("POST", QStringLiteral("/orders/O1/shelves/clear"), FakeResponse::data(Json{{"ok", true}}));
        m_server->on("POST", QStringLiteral("/orders/O1/shelves/reassign"), FakeResponse::data(Json{{"ok", true}}));
        QTest::mouseClick(child<QPushButton>(card, "orderShelfAssign"), Qt::LeftButton);
        ShelfAssignDialog *dialog = nullptr;
        // The dialog does not have to be there when the click returns, so it is looked up again
        // and again until it exists and is shown.
        QTRY_VERIFY((dialog = m_window->findChild<ShelfAssignDialog *>()) && dialog->isVisible());
        // Just L1 is ticked, so L2 has to keep its places through the clearing.
        dialog->state().toggleLineSelection(QStringLiteral("L1"));
        m_overlay->presetAnswer(true);
        runTaskLike(dialog->clearSelectedAssignment());
        QTRY_COMPARE(m_server->count(QStringLiteral("/orders/O1/shelves/clear")), 1);
        QCOMPARE(m_server->requestsTo(QStringLiteral("/orders/O1/shelves/clear")).last().json()["line_ids"],
                 Json::parse(R"(["L1"])"));
        // Waits for the clearing to be reported before confirming, because the plan sent next must
        // already be without L1.
        QTRY_COMPARE(dialog->currentMessage(), QStringLiteral("已清除勾选衣物的挂架"));
        dialog->confirmAssign();
        QTRY_COMPARE(m_server->count(QStringLiteral("/orders/O1/shelves/reassign")), 1);
        const Json sent = m_server->requestsTo(QStringLiteral("/orders/O1/shelves/reassign")).last().json();
        // What is left is L2 with its 2 pieces, one at position 12 and one at 13. Position 12
        // stays in the plan although L1 has gone from it.
        QCOMPARE(sent["shelf_allocation"], Json::parse(R"([{"position": 12, "items": [{"line_id": "L2", "quantity": 1}]},
                                                            {"position": 13, "items": [{"line_id": "L2", "quantity": 1}]}])"));
        QTRY_COMPARE(m_overlay->currentToastText(), QStringLiteral("挂架已更新"));
    }

    // While one line's change is on its way the card is busy: a choice in another line's box
    // sends nothing, and that box keeps showing the line's value, not the refused choice.
    void lineChoiceRefusedWhileBusy()
    {
        searchAll();
        ShelvingOrderCard *card = m_page->cards()[0];
        QVERIFY(tapCardHeader(card));
        // The reply is held back so that the card stays busy while the second box is tried.
        m_server->on("PUT", QStringLiteral("/shelves/status"), FakeResponse::data(Json{{"lines", Json::array()}}).after(2000));
        // Looks the box up anew at each call, and gives null when the card has no such line.
        const auto serviceBox = [card](int line) {
            return card->findChildren<QComboBox *>(QStringLiteral("lineServiceStatus")).value(line);
        };
        pick(serviceBox(0), QStringLiteral("待取衣"));
        // The first change must have reached the server before the second pick, otherwise the test
        // could not tell which of the two was refused.
        QTRY_COMPARE(m_server->count(QStringLiteral("/shelves/status")), 1);
        QComboBox *second = serviceBox(1);
        // L2 comes without a service status, and its box shows "待清洗" for that.
        QCOMPARE(second->currentText(), QStringLiteral("待清洗"));
        pick(second, QStringLiteral("烘干中"));
        QCOMPARE(second->currentText(), QStringLiteral("待清洗"));
        QVERIFY(m_server->sentinel());
        QCOMPARE(m_server->count(QStringLiteral("/shelves/status")), 1);
        QCOMPARE(m_server->requestsTo(QStringLiteral("/shelves/status")).last().json()["line_ids"], Json::parse(R"(["L1"])"));
        // The toast belongs to the first change: the refused pick did not disturb it, and the
        // delayed reply is in before the test ends.
        QTRY_COMPARE(m_overlay->currentToastText(), QStringLiteral("更新成功"));
    }

    void restoreInProgress()
    {
        searchAll();
        // O2, whose one line is "已完成".
        ShelvingOrderCard *card = m_page->cards()[1];
        card->toggleExpanded();
        QPushButton *restore = child<QPushButton>(card, "orderRestore");
        QVERIFY(restore);
        m_overlay->presetAnswer(false);
        QTest::mouseClick(restore, Qt::LeftButton);
        // A refused question must release the card at once, or its buttons would stay blocked.
        QVERIFY(!card->busy());
        QVERIFY(m_server->sentinel());
        QCOMPARE(m_server->count(QStringLiteral("/orders/O2/shelves/restore-in-progress")), 0);
        m_server->on("POST", QStringLiteral("/orders/O2/shelves/restore-in-progress"), FakeResponse::data(Json{{"ok", true}}));
        m_overlay->presetAnswer(true);
        QTest::mouseClick(child<QPushButton>(card, "orderRestore"), Qt::LeftButton);
        QTRY_COMPARE(m_overlay->currentToastText(), QStringLiteral("已恢复在办"));
        QCOMPARE(m_server->count(QStringLiteral("/orders/O2/shelves/restore-in-progress")), 1);
        QVERIFY(!card->busy());
        // A card without shelves answers the whole-order submit with its message.
        ShelvingOrderCard *bare = m_page->cards()[2];
        bare->toggleExpanded();
        bare->chooseServiceStatus(QStringLiteral("清洗中"));
        QTest::mouseClick(child<QPushButton>(bare, "orderSubmit"), Qt::LeftButton);
        QCOMPARE(m_overlay->currentToastText(), QStringLiteral("本订单尚未分配挂架，请先点击右上角「挂架管理」"));
        QComboBox *disabled = child<QComboBox>(bare, "lineShelfStatus");
        QVERIFY(!disabled->isEnabled());
        QCOMPARE(disabled->placeholderText(), QStringLiteral("未分配货架"));
    }

    // Three garment lines a card, each cut to one line, then how many more there are.
    void occupiedShelfCardsCutTheirTexts()
    {
        // S40 gets five garments in place of its one. The name of 108 characters, 9 repeated 12
        // times, comes second, so it is among the three rows shown.
        Json shelves = shelvesJson();
        shelves[1]["shelf_items"] = Json::array();
        const QString longName = QStringLiteral("加长款双面羊绒大衣").repeated(12);
        int n = 0;
        for (const QString &name : {QStringLiteral("西裤"), longName, QStringLiteral("衬衫"), QStringLiteral("T恤"), QStringLiteral("外套")})
            shelves[1]["shelf_items"].push_back(
                Json{{"order_lines", {{"id", "X" + std::to_string(++n)}, {"product_name", name.toStdString()}}}});
        m_shelvesAnswer = shelves;
        m_page->selectTab(1);
        OccupiedShelvesView *view = m_page->shelvesView();
        QTRY_COMPARE(view->shownShelves().size(), size_t(2));
        // Two rows from S12 and three from S40; the other two garments of S40 are counted and not
        // listed.
        QTRY_COMPARE(view->findChildren<ElidedLabel *>(QStringLiteral("shelfGarmentText")).size(), 5);
        const QWidget *card = nullptr;
        for (ElidedLabel *line : view->findChildren<ElidedLabel *>(QStringLiteral("shelfGarmentText")))
            if (line->text().contains(longName)) {
                QTRY_VERIFY(line->isVisible() && line->width() > 0);
                QCOMPARE(line->shownLines().size(), 1);
                QVERIFY(line->shownLines().first().endsWith(QStringLiteral("…")));
                // The geometry is in the parent's coordinates, so this says the row ends inside
                // the card and does not run out over its edge.
                QVERIFY(line->geometry().right() < line->parentWidget()->width());
                card = line->parentWidget();
            }
        // Without this the loop would pass quietly if no row carried the long name.
        QVERIFY(card);
        QStringList texts;
        for (const QLabel *label : card->findChildren<QLabel *>())
            texts << label->text();
        // The garments beyond the third, 5 - 3 = 2, while the total below counts all five.
        QVERIFY(texts.contains(QStringLiteral("...还有 2 件")));
        QVERIFY(texts.contains(QStringLiteral("共 5 件")));
    }

    void occupiedShelvesAndMoves()
    {
        m_page->selectTab(1);
        OccupiedShelvesView *view = m_page->shelvesView();
        QTRY_COMPARE(view->shownShelves().size(), size_t(2));
        QCOMPARE(m_server->count(QStringLiteral("/shelves/occupied")), 1);
        // The filter works on the shelves already loaded, so the result is compared at once
        // without waiting for a reply. "王" matches the client on S12 and nothing on S40.
        view->searchField()->setText(QStringLiteral("王")); // typed through an input method
        QCOMPARE(view->shownShelves().size(), size_t(1));
        view->searchField()->setText(QString());
        saveScreenshot(m_window.get(), QStringLiteral("shelving_occupied_shelves.png"));

        view->openShelf(view->shownShelves()[0]);
        ShelfContentsView *contents = nullptr;
        QTRY_VERIFY((contents = m_window->findChild<ShelfContentsView *>()) && contents->isVisible());
        QCOMPARE(child<QLabel>(contents, "contentsTitle")->text(), QStringLiteral("格架: 12"));
        QCOMPARE(contents->garments().size(), size_t(2));
        QStringList texts;
        for (QLabel *label : contents->findChildren<QLabel *>())
            texts << label->text();
        // The line's "created_at", which a garment not yet hung has as well.
        QVERIFY(texts.contains(QStringLiteral("上架时间: 03-01 08:00")));
        QVERIFY(texts.contains(QStringLiteral("上架时间: 03-04 18:30")));
        QVERIFY(!texts.contains(QStringLiteral("上架时间: 03-05 10:20")));
        // Ticks L1 of the two garments. With one still unticked the button goes on offering "全选".
        contents->toggleGarment(0);
        QCOMPARE(child<QPushButton>(contents, "titleToggleAll")->text(), QStringLiteral("全选"));
        // To a listed shelf: its id, no position; the page then shows what is left.
        m_server->on("POST", QStringLiteral("/shelves/move-lines"), FakeResponse::data(Json{{"ok", true}}));
        // The answer for the reload after the move has to be in place before the click: S12
        // without L1.
        Json left = shelvesJson();
        left[0]["shelf_items"].erase(0);
        m_shelvesAnswer = left;
        // Two answers for one click: the shelf chosen in the picker, then the yes to the question.
        m_overlay->presetAnswerValue(shelvesJson()[1]);
        m_overlay->presetAnswer(true);
        QTest::mouseClick(child<QPushButton>(contents, "moveLines"), Qt::LeftButton);
        QTRY_COMPARE(m_server->count(QStringLiteral("/shelves/move-lines")), 1);
        Json body = m_server->requestsTo(QStringLiteral("/shelves/move-lines")).last().json();
        QCOMPARE(body, Json::parse(R"({"source_shelf_id": "S12", "line_ids": ["L1"], "target_shelf_id": "S40"})"));
        // The page takes its garments from the reloaded shelf, so L2 alone is left. The next move
        // waits until the page is no longer acting.
        QTRY_COMPARE(contents->garments().size(), size_t(1));
        QTRY_VERIFY(!contents->acting());
        QVERIFY(contents->tickedIndexes().isEmpty());
        // Everything to a new number: a position, no id; the page closes itself.
        contents->toggleAllGarments();
        // A picked shelf marked "_virtual" is sent as its number: 77 goes out as target_position,
        // and the id "virtual-77" stays behind.
        m_overlay->presetAnswerValue(Json::parse(R"({"id": "virtual-77", "name": "77号", "position": 77, "status": "空闲", "_virtual": true})"));
        m_overlay->presetAnswer(true);
        // Set up before the click, since a spy records just what is emitted after it was made.
        QSignalSpy closed(contents, &ShelfContentsView::closedByItself);
        QTest::mouseClick(child<QPushButton>(contents, "moveLines"), Qt::LeftButton);
        // The server's answer still lists L2 on S12, so the page closes because everything it
        // showed was moved, not because a reload came back empty.
        QTRY_COMPARE(closed.count(), 1);
        body = m_server->requestsTo(QStringLiteral("/shelves/move-lines")).last().json();
        QCOMPARE(body, Json::parse(R"({"source_shelf_id": "S12", "line_ids": ["L2"], "target_position": 77})"));
    }

    void contentsStatusChanges()
    {
        // No shop and no print mode are given, so the view has to do with the notifiers and the
        // service. It is opened directly on the overlay, without going through the list of
        // shelves.
        ShelvingEnv env;
        env.orders = m_orders.get();
        env.shelves = m_shelves.get();
        env.service = m_service.get();
        auto *contents = new ShelfContentsView(env, shelvesJson()[0]);
        m_overlay->openPage(contents);
        // L2 is ticked, which matters for the second change and not for the first.
        contents->toggleGarment(1);
        m_server->on("PUT", QStringLiteral("/shelves/status"),
                     FakeResponse::error(409, QStringLiteral("CONFLICT"), QStringLiteral("货架已锁定")));
        m_overlay->presetAnswerValue(QStringLiteral("已打包"));
        m_overlay->presetAnswer(true);
        QTest::mouseClick(child<QPushButton>(contents, "shelfStatus"), Qt::LeftButton);
        // The server's own text is shown behind a fixed prefix, and the page is free again after
        // the failure.
        QTRY_COMPARE(contents->currentMessage(), QStringLiteral("操作失败: 货架已锁定"));
        QTRY_VERIFY(!contents->acting());
        // The shelf status is for the shelf as a whole: the ticked garment does not appear in the
        // body.
        QCOMPARE(m_server->requestsTo(QStringLiteral("/shelves/status")).last().json(),
                 Json::parse(R"({"shelf_ids": ["S12"], "status": "已打包"})"));
        m_server->on("PUT", QStringLiteral("/order-lines/service-status"), FakeResponse::data(Json{{"ok", true}}));
        m_overlay->presetAnswerValue(QStringLiteral("待取衣"));
        m_overlay->presetAnswer(true);
        QTest::mouseClick(child<QPushButton>(contents, "washStatus"), Qt::LeftButton);
        QTRY_COMPARE(m_server->count(QStringLiteral("/order-lines/service-status")), 1);
        // The service status goes to another endpoint and names the ticked lines alone. L2 is
        // there without being ticked again, so the failed change kept the ticks, while this
        // successful one clears them.
        QCOMPARE(m_server->requestsTo(QStringLiteral("/order-lines/service-status")).last().json(),
                 Json::parse(R"({"line_ids": ["L2"], "service_status": "待取衣"})"));
        QTRY_VERIFY(contents->tickedIndexes().isEmpty());
    }

    // Every screen of the tab at the sizes of the mode: the page, its card and the occupied
    // shelves and contents follow a switch while shown; the dialogs open at the mode's sizes.
    void largePrintSizes()
    {
        searchAll();
        ShelvingOrderCard *card = m_page->cards()[0];
        QVERIFY(tapCardHeader(card));
        // One ticked order brings up the batch bar, which is measured below.
        child<QCheckBox>(card, "orderTick")->click();
        QCOMPARE(m_page->selection(), QStringList{"O1"});
        // Opening the second tab once loads the shelves, so that their badges and counts exist to
        // be measured. The page then goes back to the orders, where the dialog is opened from.
        m_page->selectTab(1);
        OccupiedShelvesView *view = m_page->shelvesView();
        QTRY_COMPARE(view->shownShelves().size(), size_t(2));
        auto *contents = new ShelfContentsView(envWithElder(), shelvesJson()[0]);
        m_overlay->openPage(contents);
        m_page->selectTab(0);

        const auto openDialog = [&] {
            QTest::mouseClick(card->findChildren<QPushButton *>(QStringLiteral("lineShelfChip")).first(), Qt::LeftButton);
            LineShelfDialog *dialog = nullptr;
            // On failure QTRY_VERIFY leaves with a bare return, which a lambda returning a pointer
            // cannot contain, so it sits in an inner lambda without a result. A dialog that did
            // not open comes back as null and is caught by the caller.
            [&] { QTRY_VERIFY((dialog = qobject_cast<LineShelfDialog *>(m_overlay->topDialog()))); }();
            return dialog;
        };
        for (const bool large : {false, true}) {
            m_elder->setValue(large);
            // The same pointer as before the switch: the card is resized in place. Rebuilding it
            // would fold it up and leave card dangling.
            QCOMPARE(m_page->cards()[0], card); // the open card stays open
            QVERIFY(card->expanded());
            // The picker takes the mode when it is built and the dialog is opened after the
            // switch, so both are made anew in each pass, while the other screens are measured as
            // they follow the change.
            auto *picker = new TargetShelfPicker(shelvesJson(), large, m_window.get());
            LineShelfDialog *dialog = openDialog();
            QVERIFY(dialog);
            const QHash<QString, QWidget *> screens{{"page", child<QWidget>(m_page, "shelvingHeader")},
                                                   {"bar", m_page->batchBar()}, {"card", card}, {"dialog", dialog},
                                                   {"shelves", view}, {"contents", contents}, {"picker", picker}};
            // Compares against an empty list, so that a failure prints the rows that differ
            // instead of a bare false.
            QCOMPARE(sizeMismatches(kSizes, screens, large), QStringList());

            const QString suffix = large ? QStringLiteral("_large") : QString();
            // The contents page is hidden for the two pictures and shown again for the next pass.
            // The dialog has to be dismissed between them, so the second shows the page alone and
            // the next pass can open its own.
            contents->hide();
            saveScreenshot(m_window.get(), QStringLiteral("shelving_card_line_dialog%1.png").arg(suffix), 8);
            m_overlay->dismissOverlay();
            saveScreenshot(m_window.get(), QStringLiteral("shelving_page%1.png").arg(suffix), 8);
            contents->show();
            delete picker;
        }
    }

    // Pulling the list of occupied shelves down reloads it; the new answer shows.
    void pullToRefresh()
    {
        m_page->selectTab(1);
        OccupiedShelvesView *view = m_page->shelvesView();
        QTRY_COMPARE(view->shownShelves().size(), size_t(2));
        // The first load must be over before the pull, so the second request counted below comes
        // from the pull itself.
        QTRY_COMPARE(m_shelves->state().loading, false);
        m_shelvesAnswer = Json::array({shelvesJson()[1]});
        QWidget *viewport = view->list()->viewport();
        QTest::mousePress(viewport, Qt::LeftButton, {}, QPoint(100, 20));
        // Built by hand to carry the left button as held, which makes it a drag. The pointer goes
        // down by hpx(60) + 20 from where it was pressed, so the distance grows with the screen
        // scale, and the release follows at the same point.
        QMouseEvent move(QEvent::MouseMove, QPointF(100, 20 + hpx(60) + 20), viewport->mapToGlobal(QPointF(100, 20 + hpx(60) + 20)),
                         Qt::NoButton, Qt::LeftButton, Qt::NoModifier);
        QApplication::sendEvent(viewport, &move);
        QTest::mouseRelease(viewport, Qt::LeftButton, {}, QPoint(100, 20 + hpx(60) + 20));
        QTRY_COMPARE(m_server->count(QStringLiteral("/shelves/occupied")), 2);
        // S40 alone is left, which shows that the list was replaced by the new answer and not
        // added to.
        QTRY_COMPARE(view->shownShelves().size(), size_t(1));
        QCOMPARE(textAt(view->shownShelves()[0], "id"), QStringLiteral("S40"));
    }

    // Both search fields give up the keyboard focus when the cashier taps beside them.
    void searchFieldsLetGoOfFocus()
    {
        // Focus is first gained by a real click and waited for; otherwise the loss checked
        // afterwards would hold for a field that had no focus to begin with. The tap goes to the
        // middle of the widget beside it, 5 pixels above its lower edge.
        const auto tapBeside = [this](PosTextField *field, QWidget *beside) {
            QTest::mouseClick(field->lineEdit(), Qt::LeftButton);
            QTRY_VERIFY(field->lineEdit()->hasFocus());
            QTest::mouseClick(beside, Qt::LeftButton, {}, QPoint(beside->width() / 2, beside->height() - 5));
            QTRY_VERIFY(!field->lineEdit()->hasFocus());
        };
        tapBeside(m_page->searchField(), child<QWidget>(m_page, "orderList"));
        m_page->selectTab(1);
        // The tap goes to the viewport because that is the widget inside a scrolling list that
        // receives the mouse.
        tapBeside(m_page->shelvesView()->searchField(), m_page->shelvesView()->list()->viewport());
    }

private:
    // Starts a page coroutine from a plain test function, which cannot await it. The task may
    // still be running on return, so callers wait for its effects instead of a result.
    static void runTaskLike(QCoro::Task<> task) { spawnGuarded(std::move(task)); }

    // The environment for a contents page that follows the print mode, made apart from the one in
    // init() because that one is local to it. The shop is left unset.
    ShelvingEnv envWithElder() const
    {
        ShelvingEnv env;
        env.orders = m_orders.get();
        env.shelves = m_shelves.get();
        env.service = m_service.get();
        env.elderMode = m_elder.get();
        return env;
    }
};

// Runs the private slots in the order they are declared, with init() and cleanup() around each
// test. The moc include below has to follow the class, as a Q_OBJECT class defined in a source
// file needs its generated code in the same unit.
QTEST_MAIN(TestShelvingPage)
#include "test_shelving_page.moc"
