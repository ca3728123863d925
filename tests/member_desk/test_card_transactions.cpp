// A card's transactions opened from its tile: the header, the rows and their amounts, paging by
// scrolling (45 and 40 flows), a failed page asked for again, the error and empty views, and the
// row actions, which only show with the card operations.

#include "desk_rig.h"

#include "member_desk/card_transactions_page.h"
#include "ui/money_format.h"
#include "ui/screen_adapt.h"

#include <QFloat16>
#include <QListView>
#include <QScrollBar>
#include <QStackedWidget>

namespace {

// A page opened from card k1 over a fake flow route. The route works out its answer from
// totalFlows when a request arrives, so a test may change the total before open() or between two
// requests. open() fills page, so the helpers that read it come after.
struct Transactions {
    DeskRig rig;
    int totalFlows = 45;
    CardTransactionsPage *page = nullptr;

    explicit Transactions(bool withDialogs = true) : rig(withDialogs)
    {
        // The handler keeps this pointer, so the fixture must stay where it was built while the
        // server can still be asked.
        rig.server.on("GET", QStringLiteral("/cards/flows"), [this](const RecordedRequest &request) {
            const int page = request.queryValue(QStringLiteral("page")).toInt();
            // Pages count from 1 and hold 20 flows. With 45 flows page 3 starts at 41 and has 45 -
            // 41 + 1 = 5 of them; with 40 it also starts at 41 and has none. The clamp keeps pages
            // past the end from getting a negative count.
            const int first = (page - 1) * 20 + 1;
            return FakeResponse::json(Json{{"data", flowsPage(first, std::clamp(totalFlows - first + 1, 0, 20), totalFlows)}});
        });
    }
    void open()
    {
        rig.search(QStringLiteral("13800000001"));
        QTest::mouseClick(DeskRig::action(rig.tile(QStringLiteral("k1")), QStringLiteral("明细")), Qt::LeftButton);
        // The assignment runs again on each try, because the cast gives null until the page is the
        // top dialog.
        QTRY_VERIFY((page = qobject_cast<CardTransactionsPage *>(rig.topDialog())));
    }
    int body() const { return page->body()->currentIndex(); } // 0 loading, 1 error, 2 empty, 3 table
    // Pending events run first so that the range takes in newly added rows before the maximum is
    // read. A bar already at its maximum emits nothing when set again.
    void scrollToEnd()
    {
        flushWidgetEvents();
        QScrollBar *bar = page->table()->verticalScrollBar();
        bar->setValue(bar->maximum());
    }
    // The page numbers in the order the server was asked, so a skipped or repeated page shows up
    // in the comparison.
    QStringList pages() const
    {
        QStringList asked;
        for (const RecordedRequest &r : rig.server.requestsTo(QStringLiteral("/cards/flows")))
            asked << r.queryValue(QStringLiteral("page"));
        return asked;
    }
};

} // namespace

class TestCardTransactions : public QObject {
    Q_OBJECT

private slots:
    // Pages of 20, 20 and 5 give 21, 41 and then 45 rows: the progress row counts until everything
    // is loaded. The last scroll must not ask for a page 4.
    void fortyFivePagesByScrolling()
    {
        Transactions t;
        t.open();
        QTRY_COMPARE(t.body(), 3);
        QCOMPARE(t.page->findChild<QLabel *>(QStringLiteral("flowsHeader0"))->text(), QStringLiteral("8001"));
        QCOMPARE(t.page->findChild<QLabel *>(QStringLiteral("flowsHeader3"))->text(), formatMoney(110));
        QCOMPARE(t.page->model()->rowCount(), 21); // 20 flows and the progress row
        QCOMPARE(t.page->footerCount()->text(), QStringLiteral("共 45 条记录 | 已加载 20 条"));
        QCOMPARE(t.page->footerMore()->text(), QStringLiteral("滑动到底部加载更多..."));
        t.scrollToEnd();
        QTRY_COMPARE(t.page->model()->rowCount(), 41);
        t.scrollToEnd();
        QTRY_COMPARE(t.page->model()->rowCount(), 45);
        QCOMPARE(t.page->footerMore()->text(), QStringLiteral("已加载全部流水"));
        QCOMPARE(t.page->footerCount()->text(), QStringLiteral("共 45 条记录 | 已加载 45 条"));
        t.scrollToEnd();
        QCOMPARE(t.pages(), QStringList({"1", "2", "3"}));
        saveScreenshot(t.rig.window.get(), QStringLiteral("member_desk_transactions.png"), 20);
    }

    // "卡片名称" is the card's name, or its type when the name is blank.
    void headerNamesTheCard_data()
    {
        QTest::addColumn<QString>("name");
        QTest::addColumn<QString>("shown");
        QTest::newRow("named") << "金卡" << "金卡";
        QTest::newRow("empty name") << "" << "标准卡";
        QTest::newRow("blank name") << "   " << "标准卡";
    }
    void headerNamesTheCard()
    {
        QFETCH(QString, name);
        QFETCH(QString, shown);
        Transactions t;
        Json card = cardJson(CardFields());
        card["name"] = name.toStdString();
        // Must come before open(), whose search reads the client.
        t.rig.serveClient(clientJson(Json::array({card})));
        t.open();
        QCOMPARE(t.page->findChild<QLabel *>(QStringLiteral("flowsHeader2"))->text(), shown);
    }

    // Large print turned on and off while the page is open resizes it, its type and its rows
    // at once.
    void followsLargePrintWhileOpen()
    {
        Transactions t;
        t.open();
        QTRY_COMPARE(t.body(), 3);
        QLabel *title = t.page->findChild<QLabel *>(QStringLiteral("flowsTitle"));
        const auto fontOf = [title] {
            // The style sheet's font is applied when the widget is polished, so without this the
            // size read could be the old one.
            title->ensurePolished();
            return title->font().pixelSize();
        };
        const QSize normal(wpx(900), hpx(600));
        QCOMPARE(t.page->size(), normal);
        const int normalFont = fontOf();
        const int normalRow = t.page->table()->visualRect(t.page->model()->index(0, 0)).height();
        t.rig.elder.setValue(true);
        // The page size and the title font change with the setting itself, while the rows are
        // waited for because the view lays them out later.
        QCOMPARE(t.page->size(), QSize(wpx(1100), hpx(680)));
        QVERIFY(fontOf() > normalFont);
        QTRY_VERIFY(t.page->table()->visualRect(t.page->model()->index(0, 0)).height() > normalRow);
        t.rig.elder.setValue(false);
        // Turning large print off must give back exactly the values measured at the start, so
        // nothing may add up over repeated switches.
        QCOMPARE(t.page->size(), normal);
        QCOMPARE(fontOf(), normalFont);
        QTRY_COMPARE(t.page->table()->visualRect(t.page->model()->index(0, 0)).height(), normalRow);
    }

    // The total is a multiple of the page size. After two full pages the progress row still stands
    // (41 rows), and only the empty page 3 shows the end, which takes that row away and leaves 40.
    void fortyFlowsEndWithoutAChange()
    {
        Transactions t;
        t.totalFlows = 40;
        t.open();
        QTRY_COMPARE(t.page->model()->rowCount(), 21);
        t.scrollToEnd();
        QTRY_COMPARE(t.page->model()->rowCount(), 41);
        t.scrollToEnd();
        QTRY_COMPARE(t.page->footerMore()->text(), QStringLiteral("已加载全部流水"));
        QCOMPARE(t.page->model()->rowCount(), 40);
        QCOMPARE(t.pages(), QStringList({"1", "2", "3"}));
    }

    // A failed page keeps the rows on screen and is asked for again on the next scroll.
    void failedPageIsRetried()
    {
        Transactions t;
        t.open();
        QTRY_COMPARE(t.page->model()->rowCount(), 21);
        t.rig.server.failNext(QStringLiteral("/cards/flows"), 500);
        t.scrollToEnd();
        // The server counts a request before the page has handled its answer, so the error state
        // is waited for separately.
        QTRY_COMPARE(t.rig.server.count(QStringLiteral("/cards/flows")), 2);
        QTRY_COMPARE(t.rig.flows->flows(QStringLiteral("k1"))->state().status, CardFlowStatus::error);
        QCOMPARE(t.body(), 3);
        QCOMPARE(t.page->model()->rowCount(), 21);
        // The bar stands at its maximum and no rows were added, so it has to move away before
        // scrolling to the end is a change again.
        t.page->table()->verticalScrollBar()->setValue(0);
        t.scrollToEnd();
        QTRY_COMPARE(t.page->model()->rowCount(), 41);
        // Page 2 appears twice: the failure must not move the page number on to 3.
        QCOMPARE(t.pages(), QStringList({"1", "2", "2"}));
    }

    void errorAndEmptyViews()
    {
        Transactions t;
        t.rig.server.failNext(QStringLiteral("/cards/flows"), 500);
        t.open();
        QTRY_COMPARE(t.body(), 1);
        QVERIFY(t.page->errorText()->text().startsWith(QStringLiteral("加载失败: 获取流水失败: ")));
        // Set before the click, since the route reads it when the reload arrives. The reload then
        // gets a page with no flows and shows the empty view.
        t.totalFlows = 0;
        QTest::mouseClick(t.page->reloadButton(), Qt::LeftButton);
        QTRY_COMPARE(t.body(), 2);
        // An answer holding an empty list and nothing else counts as a failed load, not as a card
        // without flows.
        t.rig.server.on("GET", QStringLiteral("/cards/flows"), FakeResponse::data({{"flows", Json::array()}}));
        QTest::mouseClick(t.page->refreshButton(), Qt::LeftButton);
        QTRY_COMPARE(t.body(), 1);
        QCOMPARE(t.page->errorText()->text(), QStringLiteral("加载失败: 加载流水失败"));
    }

    void amountLines()
    {
        // Joins each line's text with an arrow for its direction. A spend of -30 loses its sign
        // and points down, a bonus of 0 adds no line, and zero funds still give one line, pointing
        // down.
        auto texts = [](double funds, double bonus) {
            QStringList out;
            for (const FlowAmountLine &line : flowAmountLines(CardFlow::fromJson(Json{{"funds", funds}, {"bonus_funds", bonus}})))
                out << line.text + (line.increase ? QStringLiteral("↑") : QStringLiteral("↓"));
            return out;
        };
        QCOMPARE(texts(-30, 0), QStringList{QStringLiteral("30.00↓")});
        QCOMPARE(texts(50, 10), QStringList({QStringLiteral("+50.00↑"), QStringLiteral("赠: +10.00↑")}));
        QCOMPARE(texts(0, 0), QStringList{QStringLiteral("0.00↓")});
    }

    void rowActionsGoToTheCardOperations()
    {
        Transactions t;
        t.open();
        QTRY_COMPARE(t.page->model()->rowCount(), 21);
        flushWidgetEvents();
        QListView *list = t.page->table();
        const QRect first = list->visualRect(t.page->model()->index(0, 0));
        const CardFlow recharge = *t.page->model()->flowAt(0);
        const CardFlow consumption = *t.page->model()->flowAt(1);
        // The same row rectangle is used with another flow, so only the kind of flow decides
        // whether there is a button.
        QVERIFY(t.page->delegate()->actionRect(first, consumption, 0).isEmpty());
        const QRect undo = t.page->delegate()->actionRect(first, recharge, 0);
        const QRect reprint = t.page->delegate()->actionRect(first, recharge, 1);
        QVERIFY(!undo.isEmpty() && !reprint.isEmpty() && !undo.intersects(reprint));
        // Item views take mouse events on their viewport, and the rectangles are in its
        // coordinates.
        QTest::mouseClick(list->viewport(), Qt::LeftButton, {}, undo.center());
        QTest::mouseClick(list->viewport(), Qt::LeftButton, {}, reprint.center());
        QTRY_COMPARE(t.rig.dialogs.opened, QStringList({"undo:f1", "reprint:f1"}));

        // Same rectangle and same recharge flow as above, so the absent card operations alone make
        // the buttons vanish.
        Transactions bare(false);
        bare.open();
        QTRY_COMPARE(bare.page->model()->rowCount(), 21);
        QVERIFY(bare.page->delegate()->actionRect(first, recharge, 0).isEmpty());
        QVERIFY(bare.page->delegate()->actionRect(first, recharge, 1).isEmpty());
    }
};

// The class with Q_OBJECT lives in a .cpp file, so its moc output has to be included below.
QTEST_MAIN(TestCardTransactions)
#include "test_card_transactions.moc"
