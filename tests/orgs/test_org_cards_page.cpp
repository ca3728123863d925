// The organisation cards page over the fake server, driven by clicks and keys: its three loads in
// order, the summary and rows, the search and the selection, status changes, card type actions
// and the reconciliation summary.
#include "org_cards_world.h"

#include "admin/management_center.h"
#include "orgs/group_card_open_dialog.h"
#include "orgs/group_recharge_dialog.h"
#include "orgs/org_cards_page.h"
#include "orgs/org_list_page.h"
#include "orgs/org_widgets.h"
#include "orgs/org_report_dialog.h"
#include "testkit/screenshots.h"
#include "ui/overlay.h"
#include "ui/pos_text_field.h"

#include <QCheckBox>
#include <QLabel>
#include <QLineEdit>
#include <QSignalSpy>
#include "tests/testkit/late_answers.h"

#include <QPushButton>
#include <QTabWidget>

namespace {

// Collects the texts of the labels with this object name that are visible on screen. A widget
// counts as visible only if its parents are too, so labels on the tab in the background are left
// out, and a test has to switch tabs before reading them.
QStringList texts(QWidget *root, const QString &name)
{
    flushWidgetEvents();
    QStringList out;
    for (QLabel *label : root->findChildren<QLabel *>(name))
        if (label->isVisible())
            out << label->text();
    return out;
}

// Works like texts() but returns the widgets themselves. Pending events are run first, so that the
// answer reflects the page after its latest update.
QList<QWidget *> rows(QWidget *page, const QString &name)
{
    flushWidgetEvents();
    QList<QWidget *> out;
    for (QWidget *row : page->findChildren<QWidget *>(name))
        if (row->isVisible())
            out << row;
    return out;
}

// Searches the visible rows afresh on each call and gives nullptr if the card is not listed.
// Calling it again after a load gets the row that is on screen now.
QWidget *cardRow(QWidget *page, const QString &id)
{
    for (QWidget *row : rows(page, QStringLiteral("orgCardRow")))
        if (row->property("cardId").toString() == id)
            return row;
    return nullptr;
}

// Clicks the box instead of setting its state, so the page's own handling runs. A click toggles:
// calling this for a ticked card takes it out of the selection.
void tick(QWidget *page, const QString &id)
{
    QWidget *row = cardRow(page, id);
    QVERIFY(row);
    auto *box = row->findChild<QCheckBox *>(QStringLiteral("orgCardCheck"));
    QTest::mouseClick(box, Qt::LeftButton, {}, box->rect().center());
}

// Replaces the text of the search field and sends nothing by itself; the tests then press the
// search button or Return. Selecting first matters, since insert() would otherwise add to the old
// keyword.
void search(QWidget *page, const QString &text)
{
    auto *field = page->findChild<PosTextField *>(QStringLiteral("orgCardSearch"));
    field->lineEdit()->selectAll();
    field->lineEdit()->insert(text);
}

} // namespace

// Each test builds its own OrgCardsWorld, so no state passes between them. A load asks for /cards,
// /sys-cards and /account in that order, which is why a count of /account requests serves as the
// mark that a load has got to its last step. The signal loaded comes after failed loads as well.
class TestOrgCardsPage : public QObject {
    Q_OBJECT
private slots:
    void threeLoadsInOrderFillTheHeaderSummaryAndRows()
    {
        OrgCardsWorld w;
        // Set before the page opens, and larger than the four cards served, so that the subtitle
        // shows whether the server's total or the number of rows is used.
        w.total = 250;
        auto *page = w.open();
        // Comparing the full list proves the order and also that nothing is requested twice.
        QCOMPARE(w.gets(), (QStringList{"/cards", "/sys-cards", "/account"}));
        const RecordedRequest first = w.f.server.requestsTo(OrgCardsWorld::route(QStringLiteral("/cards"))).first();
        QCOMPARE(first.queryValue(QStringLiteral("page")), QStringLiteral("1"));
        QCOMPARE(first.queryValue(QStringLiteral("page_size")), QStringLiteral("200"));
        // Without a search the keyword is left out altogether, not sent empty.
        QVERIFY(!first.query.hasQueryItem(QStringLiteral("keyword")));

        QCOMPARE(texts(page, QStringLiteral("orgCardsTitle")), QStringList{QStringLiteral("卡号管理 - 华东物业")});
        QCOMPARE(texts(page, QStringLiteral("orgCardsSubtitle")), QStringList{QStringLiteral("团单卡 250 张 · 组织卡号 HD")});
        // Two of the four cards count as active: card 3 is disabled and card 4 has no status.
        QCOMPARE(texts(page, QStringLiteral("orgSummaryChip")),
                 (QStringList{"按卡扣费", "预付款", "账户余额 ¥3000.00", "有效卡 2 张（容量 9999）"}));
        QCOMPARE(rows(page, QStringLiteral("orgCardRow")).size(), 4);
        // A card without a status shows "正常" but is not counted as active.
        QCOMPARE(texts(cardRow(page, QStringLiteral("4")), QStringLiteral("statusTag")), QStringList{QStringLiteral("正常")});
        QCOMPARE(texts(cardRow(page, QStringLiteral("2")), QStringLiteral("orgCardCaption")),
                 (QStringList{"持卡人: 张三", "手机: 13800000002", "卡种: 团单标准卡", "折扣 9.0折", "余额 ¥50.50", "有效期至 2026-06-30"}));
        QVERIFY(AdminFixture::button(page, QStringLiteral("orgBindAction"))->isVisible());
        QVERIFY(!page->findChild<QWidget *>(QStringLiteral("orgSelectionBar"))->isVisible());

        // The one-time holder is offered only while the card carries the organisation's phone.
        auto *holder1 = cardRow(page, QStringLiteral("1"))->findChild<QPushButton *>(QStringLiteral("orgCardHolder"));
        auto *holder2 = cardRow(page, QStringLiteral("2"))->findChild<QPushButton *>(QStringLiteral("orgCardHolder"));
        QVERIFY(holder1->isEnabled());
        QCOMPARE(holder1->toolTip(), QStringLiteral("设置客户资料（一次性）"));
        QVERIFY(!holder2->isEnabled());
        QCOMPARE(holder2->toolTip(), QStringLiteral("已改绑过，需到管理端修改"));
        // The button names what a click will do, not the present state, so the disabled card 3
        // offers 启用.
        QCOMPARE(cardRow(page, QStringLiteral("3"))->findChild<QPushButton *>(QStringLiteral("orgCardStatus"))->toolTip(),
                 QStringLiteral("启用"));
        // These ticks put a selection into the screenshot and are what the check after the tab
        // switch at the end looks for.
        tick(page, QStringLiteral("1"));
        tick(page, QStringLiteral("3"));
        w.f.screenshot(w.f.window.get(), QStringLiteral("org_cards_page"));

        page->tabs()->setCurrentIndex(1);
        QCOMPARE(rows(page, QStringLiteral("orgCardTypeRow")).size(), 2);
        // The captions of both types come in one flat list: four for the first, three for the
        // second, which has no minimum and so no 起充 caption.
        QCOMPARE(texts(page, QStringLiteral("orgCardTypeCaption")),
                 (QStringList{"折扣 9.0折", "起充 ¥200.00", "有效期 365 天", "已发卡 4 张", "折扣 8.0折", "有效期 0 天", "已发卡 0 张"}));
        w.f.screenshot(w.f.window.get(), QStringLiteral("org_cards_page_types"));
        // Switching tabs keeps the selection.
        page->tabs()->setCurrentIndex(0);
        QCOMPARE(page->state().selected, (QStringList{"1", "3"}));
    }

    // Walks the whole way from the tile through the organisation list to the cards page, with
    // pages stacked on the overlay: one page is the list, two means the cards page lies on top of
    // it.
    void managementCentreToTheCardsPageAndItsDialogs()
    {
        OrgCardsWorld w;
        w.f.server.on("GET", QStringLiteral("/orgs"), FakeResponse::data(Json{{"organizations", Json::array({w.org})}}));
        // As the composition root registers the tile.
        ManagementPageRegistry::instance().setPage(QStringLiteral("orgs"), [](const AdminEnv &e) {
            OrgListPageOptions options;
            options.cardsPage = createOrgCardsPage;
            return new OrgListPage(e, options);
        });
        auto *centre = w.f.show(new ManagementCenterPage(w.f.env));
        ManagementTile *tile = nullptr;
        // The tiles may appear after the page is shown, so the search for the right one waits
        // until there are some.
        QTRY_VERIFY(!centre->tileWidgets().empty());
        for (ManagementTile *t : centre->tileWidgets())
            if (t->info().key == QStringLiteral("orgs"))
                tile = t;
        QVERIFY(tile);
        QTest::mouseClick(tile, Qt::LeftButton);
        Overlay *pages = Overlay::of(centre);
        QTRY_COMPARE(pages->pageCount(), 1);
        AdminFixture::click(pages->topPage(), QStringLiteral("orgCards"));
        QTRY_COMPARE(pages->pageCount(), 2);
        // findChild() looks below a widget and not at the widget itself, so the cast after it
        // covers the case that the top page is the cards page.
        auto *page = pages->topPage()->findChild<OrgCardsPage *>();
        if (!page)
            page = qobject_cast<OrgCardsPage *>(pages->topPage());
        QVERIFY(page);
        QTRY_COMPARE(w.f.server.count("GET", OrgCardsWorld::route(QStringLiteral("/account"))), 1);
        // The request is counted before its answer has been shown, so the rows are waited for
        // separately.
        QTRY_COMPARE(rows(page, QStringLiteral("orgCardRow")).size(), 4);

        AdminFixture::click(page, QStringLiteral("orgOpenCardsAction"));
        QTRY_VERIFY(qobject_cast<GroupCardOpenDialog *>(w.f.topDialog()));
        // The first dialog has to be gone before the next click, or topDialog() could still return
        // it.
        w.f.overlay->dismissOverlay();
        QTRY_VERIFY(!w.f.topDialog());
        AdminFixture::click(page, QStringLiteral("orgRechargeAction"));
        QTRY_VERIFY(qobject_cast<GroupRechargeDialog *>(w.f.topDialog()));
        w.f.overlay->dismissOverlay();
        QTRY_VERIFY(!w.f.topDialog());

        // Pulling the list down reloads it.
        const int loads = w.f.server.count("GET", OrgCardsWorld::route(QStringLiteral("/account")));
        page->findChild<PullRefreshArea *>()->triggerRefresh();
        QTRY_COMPARE(w.f.server.count("GET", OrgCardsWorld::route(QStringLiteral("/account"))), loads + 1);

        // The back button leaves the cards page for the list under it.
        AdminFixture::click(page, QStringLiteral("orgCardsBack"));
        QTRY_COMPARE(pages->pageCount(), 1);
    }

    // The organisation, its account and the cards are changed before open(), so the first load
    // already brings them. Debt and used quota are sent as texts to check that they are read as
    // numbers.
    void orgAccountPostpaidOrganisation()
    {
        OrgCardsWorld w;
        w.org["billing_mode"] = "org_account";
        w.org["payment_mode"] = "postpaid";
        w.org.erase("phone");
        w.account = {{"funds", 0}, {"debt", "120"}};
        w.cards[0]["quota_amount"] = 500;
        w.cards[0]["quota_used"] = "80";
        auto *page = w.open();
        // isHidden() is true only for a widget hidden in its own right, so this shows that the
        // page hid the button and not that a parent happens to be out of sight.
        QVERIFY(AdminFixture::button(page, QStringLiteral("orgBindAction"))->isHidden());
        // The fourth chip, with the number of active cards, is left out because it does not depend
        // on the billing mode.
        QCOMPARE(texts(page, QStringLiteral("orgSummaryChip")).mid(0, 3), (QStringList{"组织账户", "后付款（月结）", "未结欠款 ¥120.00"}));
        QVERIFY(texts(cardRow(page, QStringLiteral("1")), QStringLiteral("orgCardCaption")).contains(QStringLiteral("本年已用 ¥80.00 / 上限 ¥500.00")));
        QVERIFY(texts(cardRow(page, QStringLiteral("2")), QStringLiteral("orgCardCaption")).contains(QStringLiteral("本年已用 ¥0.00未设年上限")));
        // Without an organisation phone no card offers the one-time holder.
        QVERIFY(!cardRow(page, QStringLiteral("1"))->findChild<QPushButton *>(QStringLiteral("orgCardHolder"))->isEnabled());
    }

    // Either lack alone must stop the start-up: the first row has an id but no shop, the second a
    // shop but no id.
    void startUpNeedsAShopAndAnId_data()
    {
        QTest::addColumn<bool>("shop");
        QTest::addColumn<QString>("orgId");
        QTest::newRow("no shop") << false << QStringLiteral("o/1");
        QTest::newRow("no id") << true << QString();
    }

    void startUpNeedsAShopAndAnId()
    {
        QFETCH(bool, shop);
        QFETCH(QString, orgId);
        OrgCardsWorld w;
        if (!shop)
            w.f.clearShop();
        if (orgId.isEmpty())
            w.org.erase("id");
        auto *page = w.f.show(new OrgCardsPage(w.f.env, w.org));
        flushWidgetEvents();
        w.settle(); // the start-up step has run by now
        // Giving up must also end the loading state; otherwise the page would wait forever for an
        // answer to a request it never sent.
        QVERIFY(!page->state().loading);
        QVERIFY(!page->findChild<QWidget *>(QStringLiteral("orgCardsLoading")));
        // No request goes out at all, and the page looks like one for an organisation without
        // cards.
        QCOMPARE(w.gets(), QStringList());
        QCOMPARE(texts(page, QStringLiteral("orgCardsEmpty")), QStringList{QStringLiteral("暂无团单卡，点击右上角「团单开卡」")});
    }

    // The steps build on each other: a search with one match, one with none, then the cleared
    // field with the full list. Selection and active count are followed through them.
    void searchNarrowsTheSelectionAndKeepsTheActiveCount()
    {
        OrgCardsWorld w;
        auto *page = w.open();
        tick(page, QStringLiteral("2"));
        tick(page, QStringLiteral("1"));
        QCOMPARE(texts(page, QStringLiteral("orgSelectionCount")), QStringList{QStringLiteral("已选 2 张")});

        // Created after the opening load, so wait() can react only to the loads started below.
        QSignalSpy loaded(page, &OrgCardsPage::loaded);
        search(page, QStringLiteral(" 0001 "));
        AdminFixture::click(page, QStringLiteral("orgCardSearchGo"));
        QVERIFY(loaded.wait());
        // The blanks around the keyword are trimmed before it is sent.
        QCOMPARE(w.f.server.requestsTo(OrgCardsWorld::route(QStringLiteral("/cards"))).last().queryValue(QStringLiteral("keyword")),
                 QStringLiteral("0001"));
        QCOMPARE(rows(page, QStringLiteral("orgCardRow")).size(), 1);
        QCOMPARE(page->state().selected, QStringList{QStringLiteral("1")});
        QCOMPARE(texts(page, QStringLiteral("orgSelectionCount")), QStringList{QStringLiteral("已选 1 张")});
        // Only one card is listed now, yet the chip keeps the 2 counted over the whole list.
        QCOMPARE(texts(page, QStringLiteral("orgSummaryChip")).last(), QStringLiteral("有效卡 2 张（容量 9999）"));

        // A keyword with characters of the query's own syntax arrives whole; none matches.
        search(page, QStringLiteral("a&b=c 张#"));
        // Return starts the search just as the button does. Unescaped, & would split the keyword
        // and # would cut off the rest of the address.
        QTest::keyClick(page->findChild<PosTextField *>(QStringLiteral("orgCardSearch"))->lineEdit(), Qt::Key_Return);
        QVERIFY(loaded.wait());
        QCOMPARE(w.f.server.requestsTo(OrgCardsWorld::route(QStringLiteral("/cards"))).last().queryValue(QStringLiteral("keyword")),
                 QStringLiteral("a&b=c 张#"));
        // With a keyword the empty list reads 无匹配结果; the hint to open cards is kept for a list
        // without a search.
        QCOMPARE(texts(page, QStringLiteral("orgCardsEmpty")), QStringList{QStringLiteral("无匹配结果")});
        QVERIFY(page->state().selected.isEmpty());
        QVERIFY(!page->findChild<QWidget *>(QStringLiteral("orgSelectionBar"))->isVisible());

        // Clearing starts a load of its own, without a click on the search button.
        AdminFixture::click(page, QStringLiteral("orgCardSearchClear"));
        QVERIFY(loaded.wait());
        QVERIFY(!w.f.server.requestsTo(OrgCardsWorld::route(QStringLiteral("/cards"))).last().query.hasQueryItem(QStringLiteral("keyword")));
        QCOMPARE(rows(page, QStringLiteral("orgCardRow")).size(), 4);
        tick(page, QStringLiteral("4"));
        tick(page, QStringLiteral("3"));
        AdminFixture::click(page, QStringLiteral("orgClearSelection"));
        QVERIFY(page->state().selected.isEmpty());
        // The box on the row has to follow the state, or it would show a tick for a card that is
        // no longer selected.
        QVERIFY(!cardRow(page, QStringLiteral("3"))->findChild<QCheckBox *>(QStringLiteral("orgCardCheck"))->isChecked());
    }

    void aFailedLoadKeepsWhatWasShown()
    {
        OrgCardsWorld w;
        auto *page = w.open();
        tick(page, QStringLiteral("2"));
        // /cards now answers with an empty list while /account fails. If the page took over each
        // reply as it came, the rows would vanish; four rows and the kept selection show that a
        // load is applied as a whole or not at all.
        w.cards = Json::array();
        w.f.server.failNext(OrgCardsWorld::route(QStringLiteral("/account")), 500);
        QSignalSpy loaded(page, &OrgCardsPage::loaded);
        AdminFixture::click(page, QStringLiteral("orgCardSearchGo"));
        // The signal marks the end of a load, successful or not, so it can be waited for here too.
        QVERIFY(loaded.wait());
        QVERIFY(w.f.toast().startsWith(QStringLiteral("加载团单卡失败: ")));
        QCOMPARE(rows(page, QStringLiteral("orgCardRow")).size(), 4);
        QCOMPARE(page->state().selected, QStringList{QStringLiteral("2")});

        // A reply that is not of the expected shape fails the same way, before the other requests.
        const int typeRequests = w.f.server.count("GET", OrgCardsWorld::route(QStringLiteral("/sys-cards")));
        // A text in place of the list makes orgCardsOfReply() throw. The unchanged count of
        // /sys-cards below shows that the chain stops at this first reply.
        w.f.server.answerNext(OrgCardsWorld::route(QStringLiteral("/cards")), FakeResponse::data(Json{{"cards", "many"}}));
        AdminFixture::click(page, QStringLiteral("orgCardSearchGo"));
        QVERIFY(loaded.wait());
        QVERIFY(w.f.toast().startsWith(QStringLiteral("加载团单卡失败: ")));
        QCOMPARE(w.f.server.count("GET", OrgCardsWorld::route(QStringLiteral("/sys-cards"))), typeRequests);
        QCOMPARE(rows(page, QStringLiteral("orgCardRow")).size(), 4);
    }

    // A search answered late, after the cashier has cleared it and the whole list came back:
    // the late answer is dropped.
    void aSupersededSearchIsDropped()
    {
        OrgCardsWorld w;
        auto *page = w.open();
        // Just the next request gets this answer after 300 ms. Later ones are answered by the
        // normal route, so the full list can overtake the search.
        w.f.server.answerNext(OrgCardsWorld::route(QStringLiteral("/cards")),
                              FakeResponse::data(Json{{"cards", Json::array({w.cards[0]})}}).after(300));
        search(page, QStringLiteral("0001"));
        AdminFixture::click(page, QStringLiteral("orgCardSearchGo"));
        // Two requests are the opening one and the search. Waiting for the second makes sure that
        // the search, and not the clearing, has taken the delayed answer.
        QTRY_COMPARE(w.f.server.count("GET", OrgCardsWorld::route(QStringLiteral("/cards"))), 2);
        QSignalSpy loaded(page, &OrgCardsPage::loaded);
        AdminFixture::click(page, QStringLiteral("orgCardSearchClear"));
        QVERIFY(loaded.wait());
        QCOMPARE(rows(page, QStringLiteral("orgCardRow")).size(), 4);
        // Waits 400 ms, longer than the delay of 300, so the late answer has had its chance to do
        // harm before the rows are counted again.
        QVERIFY(probeAnswered(w.f.server, *w.f.client, 400));
        QCOMPARE(rows(page, QStringLiteral("orgCardRow")).size(), 4);
        // The dropped answer does not emit the signal either; the single one belongs to the
        // cleared search.
        QCOMPARE(loaded.size(), 1);
        QVERIFY(!page->state().loading);
    }

    void closingThePageDropsALateLoad()
    {
        OrgCardsWorld w;
        // The pointer turns null when the page is destroyed. The handler below captures it by
        // reference, which lets it be registered before the page exists.
        QPointer<OrgCardsPage> page;
        w.f.server.on("GET", OrgCardsWorld::route(QStringLiteral("/account")), [&](const RecordedRequest &) {
            delete page.data(); // the page closes while its last request is under way
            return FakeResponse::data(w.account);
        });
        page = w.f.show(new OrgCardsPage(w.f.env, w.org));
        QTRY_COMPARE(w.f.server.count("GET", OrgCardsWorld::route(QStringLiteral("/account"))), 1);
        QVERIFY(!page);
        // Gives the answer time to arrive for a page that is gone; the test passes if nothing
        // touches the deleted page.
        w.settle();
    }

    // Three rounds: refused, confirmed, and confirmed with a failing server. Only the second may
    // reload the page and call the callback given to open().
    void cardStatusAsksAndReloads()
    {
        OrgCardsWorld w;
        int changed = 0;
        // The id o/1 is escaped to o%2F1 in the path, as a bare slash would split it into two
        // segments. The pattern covers the status route of whichever card is clicked.
        w.f.server.onPattern("POST", QRegularExpression(QStringLiteral("^/orgs/o%2F1/cards/[^/]+/status$")),
                             [](const RecordedRequest &) { return FakeResponse::data(Json::object()); });
        auto *page = w.open([&] { ++changed; });
        // Finds the button anew for each click, because a reload may have replaced the row.
        auto statusOf = [&](const char *id) {
            return cardRow(page, QString::fromLatin1(id))->findChild<QPushButton *>(QStringLiteral("orgCardStatus"));
        };
        QTest::mouseClick(statusOf("2"), Qt::LeftButton);
        QTRY_COMPARE(w.confirmText(), QStringLiteral("确定禁用卡 HD0002 吗？禁用后搜卡与收衣均不可用。"));
        w.answerConfirm(false);
        QTRY_VERIFY(!w.f.topDialog());
        // Declining the question sends nothing to the server.
        QCOMPARE(w.f.server.count("POST", OrgCardsWorld::route(QStringLiteral("/cards/2/status"))), 0);

        const int loads = w.f.server.count("GET", OrgCardsWorld::route(QStringLiteral("/account")));
        QTest::mouseClick(statusOf("2"), Qt::LeftButton);
        w.answerConfirm(true);
        QTRY_COMPARE(w.f.toast(), QStringLiteral("已禁用"));
        QCOMPARE(w.f.server.count("POST", OrgCardsWorld::route(QStringLiteral("/cards/2/status"))), 1);
        QTRY_COMPARE(w.f.server.count("GET", OrgCardsWorld::route(QStringLiteral("/account"))), loads + 1);
        // Called once, for the confirmed change; the declined one before it did not count.
        QCOMPARE(changed, 1);

        QTest::mouseClick(statusOf("3"), Qt::LeftButton);
        QTRY_COMPARE(w.confirmText(), QStringLiteral("确定启用卡 HD0003 吗？"));
        // Set before the answer is given, since confirming sends the request at once.
        w.f.server.failNext(OrgCardsWorld::route(QStringLiteral("/cards/3/status")), 500);
        w.answerConfirm(true);
        QTRY_VERIFY(w.f.toast().startsWith(QStringLiteral("操作失败: ")));
        // A failed change leaves the callback alone, so the opener is not told of a change that
        // did not happen.
        QCOMPARE(changed, 1);
    }

    // Type 11 is the first row and type 12 the second; the last argument of click() picks between
    // their buttons. The server refuses to delete 11 and agrees to delete 12.
    void cardTypeStatusAndDeletion()
    {
        OrgCardsWorld w;
        w.f.server.on("POST", OrgCardsWorld::route(QStringLiteral("/sys-cards/11/status")), FakeResponse::data(Json::object()));
        w.f.server.on("DELETE", OrgCardsWorld::route(QStringLiteral("/sys-cards/12")), FakeResponse::data(Json::object()));
        w.f.server.on("DELETE", OrgCardsWorld::route(QStringLiteral("/sys-cards/11")),
                      FakeResponse::error(409, QStringLiteral("CONFLICT"), QStringLiteral("已发卡的卡种不能删除")));
        auto *page = w.open();
        page->tabs()->setCurrentIndex(1);
        const int loads = w.f.server.count("GET", OrgCardsWorld::route(QStringLiteral("/account")));
        // Switching a card type goes through without a question, unlike switching a card or
        // deleting a type.
        AdminFixture::click(page, QStringLiteral("orgCardTypeToggle"), 0);
        QTRY_COMPARE(w.f.toast(), QStringLiteral("操作成功"));
        QTRY_COMPARE(w.f.server.count("GET", OrgCardsWorld::route(QStringLiteral("/account"))), loads + 1);
        QCOMPARE(AdminFixture::button(page, QStringLiteral("orgCardTypeToggle"), 1)->toolTip(), QStringLiteral("启用"));

        AdminFixture::click(page, QStringLiteral("orgCardTypeDelete"), 1);
        QTRY_COMPARE(w.confirmText(), QStringLiteral("确定删除卡种「旧卡种」吗？已发卡的卡种不能删除。"));
        w.answerConfirm(true);
        QTRY_COMPARE(w.f.toast(), QStringLiteral("已删除"));
        QTRY_COMPARE(w.f.server.count("GET", OrgCardsWorld::route(QStringLiteral("/account"))), loads + 2);

        AdminFixture::click(page, QStringLiteral("orgCardTypeDelete"), 0);
        w.answerConfirm(true);
        // The reason given by the server is shown to the user after the page's own prefix.
        QTRY_COMPARE(w.f.toast(), QStringLiteral("删除失败: 已发卡的卡种不能删除"));
        // Time for a reload to show up, should one have been started; the count stays at two more
        // than before, as a refused deletion changes nothing.
        w.settle();
        QCOMPARE(w.f.server.count("GET", OrgCardsWorld::route(QStringLiteral("/account"))), loads + 2);
    }

    // The dialog opens once the summary has arrived, so the cases differ in what happens before
    // that: an answer, a failure, and a page closed in between.
    void reconciliationSummary()
    {
        OrgCardsWorld w;
        const Json report = {{"account", {{"funds", 3000}, {"debt", 0}}}, {"flow_in", 5000}, {"flow_out", 2000}, {"consume_amount", "860.5"},
                             {"consume_orders", 12}, {"shops", {1}}, {"quota_cards", {{{"quota_used", 80}, {"quota_amount", 500}}}},
                             {"flows", {1, 2}}};
        w.f.server.on("GET", OrgCardsWorld::route(QStringLiteral("/report")), FakeResponse::data(report));
        auto *page = w.open();
        AdminFixture::click(page, QStringLiteral("orgReportAction"));
        QTRY_VERIFY(qobject_cast<OrgReportDialog *>(w.f.topDialog()));
        // One value per row in the order of the summary, so a row added or moved in the rules has
        // to be followed here.
        QCOMPARE(texts(w.f.topDialog(), QStringLiteral("reportValue")),
                 (QStringList{"¥3000.00", "¥0.00", "¥5000.00", "¥2000.00", "¥860.50", "12 单", "1 家", "1 张", "¥80.00 / ¥500.00"}));
        AdminFixture::click(w.f.topDialog(), QStringLiteral("reportClose"));
        QTRY_VERIFY(!w.f.topDialog());

        w.f.server.failNext(OrgCardsWorld::route(QStringLiteral("/report")), 500);
        AdminFixture::click(page, QStringLiteral("orgReportAction"));
        QTRY_VERIFY(w.f.toast().startsWith(QStringLiteral("加载对账汇总失败: ")));
        // A failed summary leaves just the message; no empty dialog opens.
        QVERIFY(!w.f.topDialog());

        // Closing the page before the summary arrives opens nothing.
        QPointer<OrgCardsPage> alive(page);
        // Takes the place of the route set at the start. The page is deleted while its request is
        // being answered, so the answer finds no page left.
        w.f.server.on("GET", OrgCardsWorld::route(QStringLiteral("/report")), [&](const RecordedRequest &) {
            delete alive.data();
            return FakeResponse::data(report);
        });
        AdminFixture::click(page, QStringLiteral("orgReportAction"));
        // The pointer going null proves that the handler ran, so the request was really sent
        // before the check that no dialog opened.
        QTRY_VERIFY(!alive);
        w.settle();
        QVERIFY(!w.f.topDialog());
    }
};

// These tests show windows and click on them, so they need the main function with a full
// application object, unlike the tests of the rules.
QTEST_MAIN(TestOrgCardsPage)
#include "test_org_cards_page.moc"
