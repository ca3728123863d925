// The campaign pages over the fake server, by clicks and keys: the list with its search, switch
// and deletion, the editor with its pickers and creation body, the report with its filters and
// pager, the usage report with its export, and the faults they must not have: superseded answers,
// the switch's answered state, errors inside a 2xx answer, UTC dates, a creation after the editor
// was left, and a change of shop.

#include "campaigns/campaign_admin_state.h"
#include "core/clock.h"
#include "core/data_version.h"
#include "core/error_handlers.h"
#include "coupons/campaign_editor_page.h"
#include "coupons/campaign_list_page.h"
#include "coupons/campaign_report_page.h"
#include "coupons/campaign_scope_pickers.h"
#include "coupons/campaign_usage_page.h"
#include "ui/overlay.h"
#include "reports/export_files.h"
#include "ui/pos_text_field.h"

#include "tests/admin/admin_fixture.h"
#include "tests/testkit/real_save_dialog.h"

#include <QCheckBox>
#include <QComboBox>
#include <QFile>
#include <QLabel>
#include <QLineEdit>
#include <QListWidget>
#include <QScrollArea>
#include <QSignalSpy>
#include <QTest>

namespace {

using Query = QList<QPair<QString, QString>>;

// Drives the campaign pages against a fake server whose answers come from small JSON builders.
// CampaignWorld joins the server, the two notifiers and the page environment; a test opens a page
// from it, clicks or types through AdminFixture, then compares the shown labels, the toast and the
// recorded requests. Loading is asynchronous, so most checks poll, and request counts are compared
// with a number noted beforehand. Tests about late answers delay one answer, start a newer load
// and wait for both to end before they look at the page again.
Json campaignJson(const char *id, const char *name, const char *owner, bool enabled, bool used = true)
{
    return Json{{"id", id}, {"name", name}, {"status", "active"}, {"owner_shop_id", owner},
                {"start_time", "2024-08-31T16:00:00Z"}, {"end_time", "2030-12-31T15:59:59Z"},
                {"shop_default_enabled", true}, {"shop_enabled", enabled}, {"has_usage", used},
                {"rules", Json::array({Json{{"label", std::string(name) + "规则"}}, Json{{"label", ""}}})}};
}

// The total is free of the single row sent, so a pager can be tested without building its rows: a
// total of 45 at 20 a page makes three pages.
Json statsPage(const char *name, int total, int page)
{
    return Json{{"rows", Json::array({Json{{"campaign_name", name}, {"is_new_client", true}, {"is_san", true}, {"uses", 4},
                                           {"discount_total", 80}}})},
                {"total", total}, {"uses", 4}, {"discount_total", 80}, {"page", page}, {"page_size", 20}};
}

// The first row is full but carries its new-client flag as text and has an empty client name. The
// second has little more than an id, which makes the page show its fallbacks. The total and the
// export limit are free of the two rows, so a total above the limit needs no extra data.
Json usagePage(const char *order, int total, int exportLimit)
{
    return Json{{"rows", Json::array({Json{{"used_at", "2024-09-01T02:05:00Z"}, {"order_id", "D1"}, {"order_number", order},
                                           {"order_total", 120}, {"order_amount", 100}, {"discount", 20},
                                           {"hit_label", "满100减20"}, {"client_name", ""}, {"client_phone", "138"},
                                           {"is_new_client", "true"}},
                                      Json{{"order_id", "D2"}, {"order_number", ""}}})},
                {"total", total}, {"uses", total}, {"discount_total", 40.5}, {"page", 1}, {"page_size", 20},
                {"export_limit", exportLimit}};
}

Shop shopNamed(const QString &id, const QString &name)
{
    Shop s;
    s.id = id;
    s.name = name;
    return s;
}

// One test's whole surroundings. The fixture is declared first and so destroyed last, after the
// notifiers that were given pointers to its shop and versions. The handlers and the save function
// capture this object's address, so a world must stay where it was built.
struct CampaignWorld {
    AdminFixture f;
    // Looked up at the time of the request, so a test can edit a shop's list and the next load
    // sees the change.
    QHash<QString, Json> campaigns; // by shop id
    std::unique_ptr<CampaignListNotifier> list;
    std::unique_ptr<CampaignStatsNotifier> stats;
    CampaignPagesEnv env;
    // Empty stands for a cancelled dialog.
    std::optional<QString> savePath; // what the save dialog answers
    QStringList saveAsked;           // the suggested names
    // Starts with the three bytes of a UTF-8 byte order mark and uses CRLF line ends, so a save
    // that recoded the text or changed its line ends would fail the byte comparison.
    QByteArray csv = QByteArray("\xEF\xBB\xBF订单号,原价\r\nNO1,120\r\n");
    // While set, it answers the list route in place of the stored campaigns; assigning an empty
    // function brings the stored ones back.
    std::function<FakeResponse(const RecordedRequest &)> listAnswer;

    CampaignWorld()
    {
        // The three entries differ in owner: none, this shop, and another shop. The third is also
        // switched off here although its default is on, which is what the override text needs.
        campaigns.insert(QStringLiteral("s1"), Json::array({campaignJson("C1", "满100减20", "", true),
                                                             campaignJson("C2", "本店秋季特惠", "s1", true, false),
                                                             campaignJson("C3", "邻店活动", "s2", false, false)}));
        campaigns.insert(QStringLiteral("s2"), Json::array({campaignJson("C9", "二店活动", "s2", true, false)}));
        f.server.on("GET", QStringLiteral("/campaigns"), [this](const RecordedRequest &r) {
            if (listAnswer)
                return listAnswer(r);
            // Picks by the shop current when the request arrives, not by anything in the request.
            return FakeResponse::data(campaigns.value(f.shop.shopId()));
        });
        f.server.on("GET", QStringLiteral("/campaigns/category-options"),
                    FakeResponse::data(Json::array({Json{{"value", "上衣"}, {"children", Json::array({Json{{"value", "衬衫"}}})}},
                                                    Json{{"value", "裤装"}}})));
        f.server.on("GET", QStringLiteral("/campaigns/product-options"),
                    FakeResponse::data(Json::array({Json{{"value", "P1"}, {"label", "真丝衬衫"}, {"category", "上衣"}, {"stuff", "衬衫"}},
                                                    Json{{"value", "P2"}, {"label", "西裤"}, {"category", "裤装"}},
                                                    Json{{"value", ""}, {"label", "无编号"}}})));
        f.server.on("GET", QStringLiteral("/campaigns/stats"), FakeResponse::data(statsPage("满100减20", 45, 1)));
        f.server.on("GET", QStringLiteral("/campaigns/usage-orders"), FakeResponse::data(usagePage("NO1", 2, 2000)));
        f.server.on("GET", QStringLiteral("/campaigns/usage-orders/export"), FakeResponse::raw(csv, 200, "text/csv"));
        list = std::make_unique<CampaignListNotifier>(f.env.client, &f.shop, &f.versions);
        stats = std::make_unique<CampaignStatsNotifier>(f.env.client, &f.shop);
        // The environment holds plain pointers to the notifiers; the world keeps ownership.
        env.admin = f.env;
        env.list = list.get();
        env.stats = stats.get();
        // The answer is read when the coroutine runs, so a test sets savePath before it clicks
        // export. The parameters are taken by value because a coroutine may outlive its caller's
        // arguments.
        env.pickSaveLocation = [this](QString label, QString extension, QString suggested) -> QCoro::Task<std::optional<QString>> {
            saveAsked << label + QLatin1Char('|') + extension + QLatin1Char('|') + suggested;
            co_return savePath;
        };
    }

    // Shows the list page and returns it after the first load has succeeded, so a request count
    // noted afterwards already includes that load.
    CampaignListPage *openList()
    {
        auto *page = f.show(new CampaignListPage(env));
        // The QtTest macros contain a bare return, which does not compile in a function that
        // returns a value, hence the lambda. A timeout is recorded as a failure but leaves just
        // the lambda, and the caller still gets its page.
        [&] { QTRY_COMPARE(list->state().status, CampaignLoadStatus::success); }();
        flushEvents();
        return page;
    }
    static void flushEvents() { QCoreApplication::processEvents(); }
    // Requests are picked by route and not by method, so for /campaigns a creation POST counts
    // along with the list loads.
    QList<RecordedRequest> requests(const QString &route) const { return f.server.requestsTo(route); }
};

// Collects the visible labels of that object name, in the order findChildren gives them. A null
// root yields an empty list, so a polled check can run while the card it asks about is not there
// yet.
QStringList texts(QWidget *root, const QString &name)
{
    QStringList out;
    if (!root)
        return out;
    for (QLabel *l : root->findChildren<QLabel *>(name))
        if (l->isVisible())
            out << l->text();
    return out;
}

// A missing or hidden label gives a null string, which QCOMPARE treats as equal to an empty one.
// Comparing with QString() therefore checks that nothing is shown, not that a label exists.
QString text(QWidget *root, const QString &name)
{
    const QStringList all = texts(root, name);
    return all.isEmpty() ? QString() : all.first();
}

// findChildren returns hidden widgets too, so without the visibility test a card hidden by the
// search would still be counted.
QList<QWidget *> cards(QWidget *root)
{
    QList<QWidget *> out;
    for (QWidget *w : root->findChildren<QWidget *>(QStringLiteral("campaignCard")))
        if (w->isVisible())
            out << w;
    return out;
}

// Compares the whole name; with two cards of the same name the first one found wins.
QWidget *cardOf(QWidget *root, const QString &name)
{
    for (QWidget *card : cards(root))
        if (text(card, QStringLiteral("campaignName")) == name)
            return card;
    return nullptr;
}

// The shown card of that name, once the list has drawn it.
QWidget *waitCard(QWidget *root, const QString &name)
{
    QWidget *card = nullptr;
    // Waits for the switch as well as the name, so callers do not get a card whose controls are
    // still to come. On a timeout the result is whatever the last try found, possibly null.
    [&] { QTRY_VERIFY((card = cardOf(root, name)) != nullptr && card->findChild<QCheckBox *>(QStringLiteral("campaignSwitch"))); }();
    return card;
}

// Looks the switch up afresh on each call. The tests call it again after an action instead of
// keeping the old pointer, which a redraw of the list could leave dangling.
QCheckBox *switchOf(QWidget *root, const QString &name)
{
    QWidget *card = waitCard(root, name);
    return card ? card->findChild<QCheckBox *>(QStringLiteral("campaignSwitch")) : nullptr;
}

// Null when there is no top page or when it is of another type, so it serves both to wait for the
// editor to open and to wait for it to close.
CampaignEditorPage *topEditor(Overlay *overlay) { return qobject_cast<CampaignEditorPage *>(overlay->topPage()); }

} // namespace

// Each test builds its own CampaignWorld, so handlers, request records and toasts do not carry
// over from one test to the next.
class TestCampaignPages : public QObject {
    Q_OBJECT

private slots:
    void listShowsSearchesAndCountsAll()
    {
        CampaignWorld w;
        CampaignListPage *page = w.openList();
        QTRY_COMPARE(text(page, "campaignCount"), QStringLiteral("本门店可见 3 条"));
        QCOMPARE(cards(page).size(), 3);
        QWidget *chain = waitCard(page, QStringLiteral("满100减20"));
        // The second rule in the data has an empty label, which has to appear as a placeholder
        // instead of vanishing.
        QTRY_COMPARE(texts(chain, "campaignRule"), (QStringList{"满100减20规则", "(无摘要)"}));
        // The times are sent in UTC and shown as shop dates at UTC+8: 16:00 on 31 August is
        // midnight on 1 September, and 15:59:59 on 31 December is the last second of that same
        // day.
        QTRY_COMPARE(text(chain, "campaignWindow"), QStringLiteral("2024-09-01 ~ 2030-12-31"));
        QTRY_COMPARE(text(chain, "campaignSwitchLabel"), QStringLiteral("本门店已开启"));
        // This campaign has an empty owner, so it does not count as the shop's own and offers no
        // deletion.
        QVERIFY(!AdminFixture::button(chain, "campaignDelete"));
        // Own only when the owner is this shop: the neighbour's campaign is neither marked nor deletable.
        QWidget *own = waitCard(page, QStringLiteral("本店秋季特惠"));
        QTRY_VERIFY(texts(own, "campaignChip").contains(QStringLiteral("本店创建")));
        QVERIFY(AdminFixture::button(own, "campaignDelete"));
        QWidget *neighbour = waitCard(page, QStringLiteral("邻店活动"));
        QTRY_VERIFY(!texts(neighbour, "campaignChip").contains(QStringLiteral("本店创建")));
        QVERIFY(!AdminFixture::button(neighbour, "campaignDelete"));
        // Needs both flags of the data: on by default, and off for this shop.
        QTRY_COMPARE(text(neighbour, "campaignOverride"), QStringLiteral("默认参与活动（开），本门店已单独关闭"));
        w.f.screenshot(page, QStringLiteral("campaign_list"));

        // Just one of the three names contains this text. The count line below must stay at 3,
        // because it counts what the shop can see and not what the search leaves over.
        AdminFixture::type(page, "campaignSearch", QStringLiteral("满100"));
        QTRY_COMPARE(cards(page).size(), 1);
        QTRY_COMPARE(text(page, "campaignCount"), QStringLiteral("本门店可见 3 条"));
        AdminFixture::type(page, "campaignSearch", QStringLiteral("xyz"));
        QTRY_COMPARE(text(page, "campaignEmpty"), QStringLiteral("没有匹配「xyz」的活动"));
        AdminFixture::click(page, "campaignSearchClear");
        QTRY_COMPARE(cards(page).size(), 3);
        QVERIFY(!AdminFixture::button(page, "campaignSearchClear")->isVisible());
    }

    void switchNamesTheAnsweredStateAndRaisesTheVersion()
    {
        CampaignWorld w;
        bool answer = true; // the server keeps it on although off was asked for
        // The answer variable is captured by reference, so the test can change later replies
        // without a new handler. The 150 ms delay leaves time to see the submitting label and the
        // disabled switch.
        w.f.server.onPattern("POST", QRegularExpression(QStringLiteral("^/campaigns/[^/]+/toggle$")), [&answer](const RecordedRequest &) {
            return FakeResponse::data(Json{{"enabled", answer}}).after(150);
        });
        // Attached before the page opens, so a version raised by the mere loading of the list
        // would also be counted and break the check for one.
        QSignalSpy bumps(&w.f.versions, &DataVersionProvider::changed);
        CampaignListPage *page = w.openList();
        auto *toggle = switchOf(page, QStringLiteral("满100减20"));
        QTest::mouseClick(toggle, Qt::LeftButton, {}, toggle->rect().center());
        QTRY_COMPARE(text(cardOf(page, QStringLiteral("满100减20")), "campaignSwitchLabel"), QStringLiteral("提交中..."));
        QVERIFY(!switchOf(page, QStringLiteral("满100减20"))->isEnabled());
        // Off was asked for and the server answered on; the toast has to name the answered state.
        QTRY_COMPARE(w.f.toast(), QStringLiteral("本门店已开启「满100减20」"));
        const RecordedRequest sent = w.requests(QStringLiteral("/campaigns/C1/toggle")).last();
        // Shows that the request did ask for off, so the "on" in the toast can only come from the
        // answer.
        QCOMPARE(sent.json(), (Json{{"enabled", false}}));
        QCOMPARE(bumps.size(), 1);
        // The version key carries the shop id, so the change is announced for this shop.
        QCOMPARE(bumps.first().first().toString(), QStringLiteral("campaign:s1"));
        QVERIFY(switchOf(page, QStringLiteral("满100减20"))->isChecked());

        // The switch still stands on, so the second click asks for off again, and this time the
        // server agrees.
        answer = false;
        toggle = switchOf(page, QStringLiteral("满100减20"));
        QTest::mouseClick(toggle, Qt::LeftButton, {}, toggle->rect().center());
        QTRY_COMPARE(w.f.toast(), QStringLiteral("本门店已关闭「满100减20」"));
        QTRY_COMPARE(text(waitCard(page, QStringLiteral("满100减20")), "campaignSwitchLabel"), QStringLiteral("本门店已关闭"));
        QCOMPARE(bumps.size(), 2);

        // A failed switch: the server's message in red, the list as it was, no version raised.
        w.f.server.onPattern("POST", QRegularExpression(QStringLiteral("^/campaigns/[^/]+/toggle$")),
                             [](const RecordedRequest &) { return FakeResponse::error(403, "FORBIDDEN", "无权操作"); });
        // The switch is off by now, so this click asks for on. After the 403 it must be off again,
        // and the version count must still be 2.
        toggle = switchOf(page, QStringLiteral("满100减20"));
        QTest::mouseClick(toggle, Qt::LeftButton, {}, toggle->rect().center());
        QTRY_COMPARE(text(page, "campaignError"), QStringLiteral("无权操作"));
        QVERIFY(!switchOf(page, QStringLiteral("满100减20"))->isChecked());
        QCOMPARE(bumps.size(), 2);
    }

    void deleteReadsItsAnswer()
    {
        CampaignWorld w;
        int deletes = 0;
        bool refuse = true;
        // Counts the calls and reads the refuse flag by reference, so one handler serves the
        // refusal and the later success.
        w.f.server.onPattern("DELETE", QRegularExpression(QStringLiteral("^/campaigns/[^/]+$")), [&](const RecordedRequest &) {
            ++deletes;
            // A refusal inside a 200 answer.
            if (refuse)
                return FakeResponse::json(Json{{"error", {{"code", "CONFLICT"}, {"message", "活动已被使用"}}}});
            return FakeResponse::data(nullptr);
        });
        CampaignListPage *page = w.openList();
        // The baseline for the reload checks: unchanged after a refusal, one more after a real
        // deletion.
        const int loads = w.requests(QStringLiteral("/campaigns")).size();
        // The signal marks the end of the whole action, including a cancelled one, and so gives
        // the test something to wait for when no request is sent.
        QSignalSpy done(page, &CampaignListPage::actionFinished);
        // The confirmation is answered in advance, so this has to be set before the click that
        // asks for it.
        w.f.overlay->presetAnswer(true);
        AdminFixture::click(waitCard(page, QStringLiteral("本店秋季特惠")), "campaignDelete");
        QTRY_COMPARE(done.size(), 1);
        QCOMPARE(deletes, 1);
        QCOMPARE(w.f.toast(), QStringLiteral("删除失败：活动已被使用"));
        // A refused deletion must not reload the list, even though the HTTP status was 200.
        QCOMPARE(w.requests(QStringLiteral("/campaigns")).size(), loads);
        QVERIFY(!w.f.overlay->isLoadingShown());

        // "取消" sends nothing.
        w.f.overlay->presetAnswer(false);
        AdminFixture::click(waitCard(page, QStringLiteral("本店秋季特惠")), "campaignDelete");
        QTRY_COMPARE(done.size(), 2);
        QCOMPARE(deletes, 1);

        refuse = false;
        // Takes the second entry, the shop's own campaign, out of the server's data before the
        // click, so the reload after the deletion finds two campaigns.
        w.campaigns[QStringLiteral("s1")].erase(1);
        w.f.overlay->presetAnswer(true);
        AdminFixture::click(waitCard(page, QStringLiteral("本店秋季特惠")), "campaignDelete");
        QTRY_COMPARE(done.size(), 3);
        QCOMPARE(w.requests(QStringLiteral("/campaigns/C2")).last().method, QByteArray("DELETE"));
        QCOMPARE(w.f.toast(), QStringLiteral("已删除「本店秋季特惠」"));
        QCOMPARE(w.requests(QStringLiteral("/campaigns")).size(), loads + 1);
        QTRY_COMPARE(cards(page).size(), 2);
    }

    void shopChangeStartsTheStatesOver()
    {
        CampaignWorld w;
        CampaignListPage *page = w.openList();
        (void)w.stats->state();
        // The first stats load has to be over before the shop changes; otherwise the second
        // request looked for below could not be told from a late first one.
        QTRY_COMPARE(w.stats->state().status, CampaignLoadStatus::success);
        // A slow answer of the first shop lands after the change and is dropped.
        QSignalSpy loads(w.list.get(), &CampaignListNotifier::loadFinished);
        // Names the first shop outright. The usual handler looks at the current shop, so its late
        // answer could carry the second shop's list and the test would prove nothing.
        w.listAnswer = [&w](const RecordedRequest &) { return FakeResponse::data(w.campaigns.value(QStringLiteral("s1"))).after(300); };
        spawnGuarded(w.list->loadCampaigns());
        // The slow request must have reached the server before the special answer is taken away,
        // or it would get the quick normal one.
        QTRY_COMPARE(w.requests(QStringLiteral("/campaigns")).size(), 2);
        w.listAnswer = {};
        w.f.shop.set(shopNamed(QStringLiteral("s2"), QStringLiteral("二店")));
        QTRY_COMPARE(cards(page).size(), 1);
        QTRY_COMPARE(text(cards(page).first(), "campaignName"), QStringLiteral("二店活动"));
        QTRY_COMPARE(loads.size(), 2); // the slow first-shop answer has arrived too
        // Repeated after both loads have ended: the check above could pass before the late answer
        // arrived, this one cannot.
        QCOMPARE(cards(page).size(), 1);
        QCOMPARE(w.list->state().campaigns.front().id, QStringLiteral("C9"));
        QTRY_VERIFY(w.requests(QStringLiteral("/campaigns/stats")).size() >= 2);
        // Without a shop: the refusal, and the switch sends nothing.
        w.f.clearShop();
        // With no shop chosen the page shows the refusal text in its error label.
        QTRY_COMPARE(text(page, "campaignError"), kCampaignNoShopText);
    }

    void editorSendsTheCampaignKeyByKey()
    {
        CampaignWorld w;
        // Stays null until the POST arrives, which is what the test later waits for.
        Json created;
        w.f.server.on("POST", QStringLiteral("/campaigns"), [&created](const RecordedRequest &r) {
            created = r.json();
            return FakeResponse::data(Json{{"id", "C7"}, {"name", "中秋"}});
        });
        ManualClock clock;
        // Pins the present to 20 August 2024, since the editor derives its default end date from
        // the clock; the expected 2024-08-21 depends on it.
        clock.setLocal(QDateTime(QDate(2024, 8, 20), QTime(10, 0), Qt::LocalTime));
        ScopedClock useClock(clock);
        CampaignListPage *page = w.openList();
        const int loads = w.requests(QStringLiteral("/campaigns")).size();
        AdminFixture::click(page, "campaignCreate");
        QTRY_VERIFY(topEditor(w.f.overlay));
        CampaignEditorPage *editor = topEditor(w.f.overlay);
        QTRY_VERIFY(!editor->optionsLoading());
        QCOMPARE(editor->productOptions().size(), size_t(2)); // the option without a value is dropped
        QTRY_VERIFY(texts(editor, "campaignEditorNotice").first().contains(QStringLiteral("本活动仅在「测试门店」生效")));

        // The blanks around the name must be gone in the body that is sent.
        AdminFixture::type(editor, "campaignName", QStringLiteral("  中秋满100减20 "));
        // Hands the date dialog its answer beforehand, so the click on the date button returns
        // with this day.
        w.f.overlay->presetAnswerValue(QDate(2024, 9, 1));
        AdminFixture::click(editor, "campaignStart");
        QTRY_COMPARE(AdminFixture::button(editor, "campaignStart")->text(), QStringLiteral("2024-09-01"));
        // No end yet: tomorrow's end, before the start.
        QCOMPARE(AdminFixture::button(editor, "campaignEnd")->text(), QStringLiteral("2024-08-21"));
        w.f.overlay->presetAnswerValue(QDate(2024, 9, 30));
        AdminFixture::click(editor, "campaignEnd");
        QTRY_COMPARE(AdminFixture::button(editor, "campaignEnd")->text(), QStringLiteral("2024-09-30"));

        // Categories through the picker: 上衣 and 衬衫 ticked, then confirmed.
        AdminFixture::click(editor, "campaignCategories");
        QTRY_VERIFY(w.f.topDialog() && w.f.topDialog()->findChild<CampaignCategoryPicker *>());
        auto *categories = w.f.topDialog()->findChild<CampaignCategoryPicker *>();
        // Clicks every chip but 裤装, which leaves the parent 上衣 and its child 衬衫 ticked. Both are
        // sent as separate entries of one flat list.
        for (QPushButton *chip : categories->findChildren<QPushButton *>(QStringLiteral("categoryChip")))
            if (chip->text() != QStringLiteral("裤装"))
                QTest::mouseClick(chip, Qt::LeftButton);
        QTRY_COMPARE(text(categories, "pickerCount"), QStringLiteral("已选 2 个分类"));
        AdminFixture::click(categories, "pickerConfirm");
        QTRY_COMPARE(text(editor, "campaignCategoriesText"), QStringLiteral("上衣、衬衫"));

        // Products: only those of the chosen categories, then a search; 真丝衬衫 ticked.
        AdminFixture::click(editor, "campaignProducts");
        QTRY_VERIFY(w.f.topDialog() && w.f.topDialog()->findChild<CampaignProductPicker *>());
        auto *products = w.f.topDialog()->findChild<CampaignProductPicker *>();
        // The picker opens limited to the chosen categories, so the trousers product is missing
        // until the box below is unticked.
        QCOMPARE(products->shownValues(), QStringList{"P1"});
        products->findChild<QCheckBox *>(QStringLiteral("productOnlySelected"))->setChecked(false);
        QCOMPARE(products->shownValues(), (QStringList{"P1", "P2"}));
        AdminFixture::type(products, "productSearch", QStringLiteral("西"));
        QCOMPARE(products->shownValues(), QStringList{"P2"});
        AdminFixture::type(products, "productSearch", QStringLiteral("没有"));
        QVERIFY(products->findChild<QLabel *>(QStringLiteral("productNone"))->isVisible());
        AdminFixture::type(products, "productSearch", QString());
        // Clearing the search brought both products back, so row 0 is P1 again; ticking it while 西
        // was still typed would have chosen P2.
        products->findChild<QListWidget *>()->item(0)->setCheckState(Qt::Checked);
        AdminFixture::click(products, "pickerConfirm");
        QTRY_COMPARE(text(editor, "campaignProductsText"), QStringLiteral("已选 1 个商品"));

        // Two rules: a bundle price, and a fixed price turned into a bundle keeps its typed price.
        AdminFixture::type(editor, "ruleThreshold", QStringLiteral("100"));
        AdminFixture::type(editor, "ruleReduction", QStringLiteral("20"));
        AdminFixture::click(editor, "campaignAddRule");
        QTRY_COMPARE(editor->findChildren<QComboBox *>(QStringLiteral("ruleType")).size(), 2);
        // Setting the index from code does not emit activated, which QComboBox keeps for a user's
        // choice, so the signal is sent by hand. The boxes are looked up on each call, and the
        // kind is found by its stored data and not by its shown text.
        auto chooseKind = [&](int rule, const char *kind) {
            QComboBox *box = editor->findChildren<QComboBox *>(QStringLiteral("ruleType")).at(rule);
            box->setCurrentIndex(box->findData(QString::fromLatin1(kind)));
            emit box->activated(box->currentIndex());
        };
        chooseKind(1, "fixed_price");
        AdminFixture::type(editor, "ruleUnitPrice", QStringLiteral("50"));
        chooseKind(1, "bundle_price");
        // The price typed under the fixed price must survive the change of kind; the user does not
        // enter it twice.
        QCOMPARE(editor->findChild<PosTextField *>(QStringLiteral("ruleUnitPrice"))->text(), QStringLiteral("50"));
        {
            const QList<QWidget *> ruleCards = editor->findChildren<QWidget *>(QStringLiteral("campaignRuleCard"));
            // Brings the second rule into view for the screenshot; the checks do not depend on it.
            editor->findChild<QScrollArea *>()->ensureWidgetVisible(ruleCards.last(), 0, 0);
            QCoreApplication::processEvents();
            w.f.screenshot(editor, QStringLiteral("campaign_editor_two_rules"));
        }
        // The bundle count is still empty: rule 2 is named and nothing is sent.
        AdminFixture::click(editor, "campaignSubmit");
        QTRY_COMPARE(w.f.toast(), QStringLiteral("第 2 条规则：套餐价的件数与总价都必须大于 0"));
        // The count is unchanged, so validation stopped the submission before any POST.
        QVERIFY(w.requests(QStringLiteral("/campaigns")).size() == loads);
        AdminFixture::type(editor, "ruleBundleCount", QStringLiteral("3.5")); // only digits get in
        QCOMPARE(editor->findChild<PosTextField *>(QStringLiteral("ruleBundleCount"))->text(), QStringLiteral("35"));
        AdminFixture::type(editor, "ruleBundleCount", QStringLiteral("3"));
        QComboBox *customers = editor->findChild<QComboBox *>(QStringLiteral("campaignCustomerScope"));
        customers->setCurrentIndex(customers->findData(QStringLiteral("new_client")));
        emit customers->activated(customers->currentIndex());
        editor->findChild<QCheckBox *>(QStringLiteral("campaignAllowStack"))->setChecked(true);
        // A remark of blanks counts as none: the expected body below has no remark key.
        AdminFixture::type(editor, "campaignRemark", QStringLiteral("   "));

        AdminFixture::click(editor, "campaignSubmit");
        QTRY_VERIFY(!created.is_null());
        // Compared as text, so key order and number form count too: amounts go out as 100.0, while
        // the bundle count and sort are whole numbers. The chosen days become UTC instants, so the
        // start of 1 September at UTC+8 is 16:00 on 31 August, and the last second of 30 September
        // is 15:59:59 that day.
        QCOMPARE(QString::fromStdString(created.dump()),
                 QStringLiteral(R"({"name":"中秋满100减20","status":"active","start_time":"2024-08-31T16:00:00.000Z",)"
                                R"("end_time":"2024-09-30T15:59:59.000Z","customer_scope":"new_client","usage_limit":"unlimited",)"
                                R"("allow_stack_with_card_discount":true,"categories":["上衣","衬衫"],"product_ids":["P1"],)"
                                R"("rules":[{"rule_type":"threshold_reduction","threshold":100.0,"reduction":20.0,"sort":1},)"
                                R"({"rule_type":"bundle_price","bundle_count":3,"unit_price":50.0,"sort":2}]})"));
        QTRY_COMPARE(w.f.toast(), QStringLiteral("活动已创建（仅本门店可用）"));
        QTRY_VERIFY(!topEditor(w.f.overlay));
        QTRY_COMPARE(w.requests(QStringLiteral("/campaigns")).size(), loads + 2); // the POST and one reload
    }

    void editorPickersWithFailedOptions()
    {
        CampaignWorld w;
        w.f.server.on("GET", QStringLiteral("/campaigns/category-options"),
                      FakeResponse::error(500, "INTERNAL", "分类服务异常"));
        auto *editor = w.f.show(new CampaignEditorPage(w.env, {}));
        QTRY_VERIFY(!editor->optionsLoading());
        QTRY_COMPARE(text(editor, "campaignOptionsError"), QStringLiteral("分类/商品加载失败：分类服务异常"));
        QTRY_COMPARE(text(editor, "campaignCategoriesText"), QStringLiteral("分类加载失败，点「重试」"));
        QTRY_COMPARE(text(editor, "campaignProductsText"), QStringLiteral("商品加载失败，点「重试」"));
        // The two option lists load independently: the failed categories do not cost the products
        // that did arrive.
        QCOMPARE(editor->productOptions().size(), size_t(2)); // the products are there
        // Tapping "分类" retries; a success clears the row.
        w.f.server.on("GET", QStringLiteral("/campaigns/category-options"), FakeResponse::data(Json::array({Json{{"value", "上衣"}}})));
        // Noted before the tap, so the next check proves that the tap sent exactly one new
        // category request.
        const int asked = w.requests(QStringLiteral("/campaigns/category-options")).size();
        AdminFixture::click(editor, "campaignCategories");
        QTRY_COMPARE(w.requests(QStringLiteral("/campaigns/category-options")).size(), asked + 1);
        QTRY_VERIFY(!editor->optionsLoading());
        // The error must go away once the retry succeeds, not merely be covered by the new
        // options.
        QVERIFY(!editor->optionsError());
        QTRY_COMPARE(text(editor, "campaignCategoriesText"), QStringLiteral("不限分类（全部商品）"));

        // Both fail with different errors: the category error is the one shown; the picker refuses.
        w.f.server.on("GET", QStringLiteral("/campaigns/category-options"), FakeResponse::error(500, "INTERNAL", "分类坏了"));
        w.f.server.on("GET", QStringLiteral("/campaigns/product-options"), FakeResponse::error(500, "INTERNAL", "商品坏了"));
        spawnGuarded(editor->loadCampaignOptions());
        QTRY_VERIFY(!editor->optionsLoading());
        // The products failed as well, but with another text; a single error is kept, and the
        // category one takes precedence.
        QCOMPARE(*editor->optionsError(), QStringLiteral("分类坏了"));
        QCOMPARE(editor->categoryOptions().size(), size_t(1)); // kept from before
        // The page is a parameter and not a capture: parameters are copied into the coroutine's
        // frame, whereas captures live in the lambda object, a temporary that is gone after this
        // statement.
        spawnGuarded([](CampaignEditorPage *page) -> QCoro::Task<> {
            auto picked = page->pickCampaignProducts({});
            co_await picked;
        }(editor));
        QTRY_COMPARE(w.f.toast(), QStringLiteral("商品加载失败（分类坏了），请先点「重试」"));
        QTRY_VERIFY(!editor->optionsLoading());
        QVERIFY(!w.f.topDialog());
        // "删除" of the single rule is refused.
        editor->removeRule(0);
        // The editor starts with one rule, and the draft must still hold it after the refused
        // removal.
        QCOMPARE(w.f.toast(), QStringLiteral("至少要保留一条规则"));
        QCOMPARE(editor->draft().rules.size(), size_t(1));
    }

    // A picker that cannot open says why: while the options load, or when there are none.
    void editorPickerRefusals_data()
    {
        QTest::addColumn<bool>("products");
        QTest::addColumn<bool>("loaded");
        QTest::addColumn<QString>("toast");
        // The columns say which picker is asked for and whether the options have finished loading;
        // together they select one of four refusal texts.
        QTest::newRow("categories loading") << false << false << QStringLiteral("分类还在加载，稍等一下");
        QTest::newRow("products loading") << true << false << QStringLiteral("商品还在加载，稍等一下");
        QTest::newRow("no categories") << false << true << QStringLiteral("暂无可用分类（分类由管理方在 Web 后台维护）");
        QTest::newRow("no products") << true << true << QStringLiteral("本店还没有可用商品（在 Web 后台维护本店商品）");
    }

    void editorPickerRefusals()
    {
        QFETCH(bool, products);
        QFETCH(bool, loaded);
        QFETCH(QString, toast);
        CampaignWorld w;
        // Both lists are empty in all four rows. The loading rows do not depend on that, because
        // there the picker is asked before the answers are in.
        w.f.server.on("GET", QStringLiteral("/campaigns/category-options"), FakeResponse::data(Json::array()));
        w.f.server.on("GET", QStringLiteral("/campaigns/product-options"), FakeResponse::data(Json::array()));
        auto *editor = w.f.show(new CampaignEditorPage(w.env, {}));
        // For the loading rows nothing may run the event loop between showing the editor and this
        // check, or the answers could already have been taken in.
        if (loaded)
            QTRY_VERIFY(!editor->optionsLoading());
        else
            QVERIFY(editor->optionsLoading());
        // Two levels of optional: the outer one tells that the coroutine has finished, the inner
        // one is its result, empty when nothing was picked. One level could not tell a refusal
        // from a pick that is still waiting.
        auto outcome = std::make_shared<std::optional<std::optional<QStringList>>>();
        // The shared pointer is passed by value, so the coroutine's frame keeps the outcome alive
        // by itself.
        spawnGuarded([](CampaignEditorPage *page, bool products, auto out) -> QCoro::Task<> {
            auto picked = products ? page->pickCampaignProducts({}) : page->pickCampaignCategories({});
            *out = co_await picked;
        }(editor, products, outcome));
        QTRY_VERIFY(outcome->has_value());
        QVERIFY(!outcome->value());
        QCOMPARE(w.f.toast(), toast);
        QVERIFY(!w.f.topDialog());
    }

    void leavingTheEditorStillReloadsTheList()
    {
        CampaignWorld w;
        int posts = 0;
        w.f.server.on("POST", QStringLiteral("/campaigns"), [&posts](const RecordedRequest &) {
            ++posts;
            // The delay keeps the creation under way long enough to leave the editor before the
            // answer comes.
            return FakeResponse::data(Json{{"id", "C7"}}).after(300);
        });
        CampaignListPage *page = w.openList();
        const int loads = w.requests(QStringLiteral("/campaigns")).size();
        AdminFixture::click(page, "campaignCreate");
        QTRY_VERIFY(topEditor(w.f.overlay));
        CampaignEditorPage *editor = topEditor(w.f.overlay);
        QTRY_VERIFY(!editor->optionsLoading());
        AdminFixture::type(editor, "campaignName", QStringLiteral("快闪"));
        // Just the start is set; the end keeps the editor's default of tomorrow, so the range is
        // valid on whatever day the test runs.
        w.f.overlay->presetAnswerValue(QDate::currentDate());
        AdminFixture::click(editor, "campaignStart");
        QTRY_VERIFY(editor->draft().start.has_value());
        AdminFixture::type(editor, "ruleThreshold", QStringLiteral("50"));
        AdminFixture::type(editor, "ruleReduction", QStringLiteral("5"));
        AdminFixture::click(editor, "campaignSubmit");
        QTRY_COMPARE(posts, 1);
        // While the creation is on its way the button is disabled, so a second tap cannot create
        // the campaign twice.
        QVERIFY(!AdminFixture::button(editor, "campaignSubmit")->isEnabled());
        QCOMPARE(AdminFixture::button(editor, "campaignSubmit")->text(), QStringLiteral("提交中..."));
        // Leaves with the POST still unanswered; the list must reload all the same once the answer
        // arrives.
        AdminFixture::click(editor, "campaignEditorBack");
        QTRY_VERIFY(!topEditor(w.f.overlay));
        QTRY_COMPARE(w.requests(QStringLiteral("/campaigns")).size(), loads + 2); // the POST and the reload
        QCOMPARE(w.f.toast(), QString()); // left with the back arrow: no creation toast
    }

    void reportFiltersPagesAndDropsSupersededAnswers()
    {
        CampaignWorld w;
        ManualClock clock;
        // The report's first range is counted from the present, so the clock is pinned before the
        // page is built.
        clock.setLocal(QDateTime(QDate(2024, 6, 15), QTime(10, 0), Qt::LocalTime));
        ScopedClock useClock(clock);
        auto *page = w.f.show(new CampaignReportPage(w.env));
        QTRY_COMPARE(w.stats->state().status, CampaignLoadStatus::success);
        const Query first = w.requests(QStringLiteral("/campaigns/stats")).first().query.queryItems(QUrl::FullyDecoded);
        // The range opens 30 days back, from 15 June to 16 May. The end goes out as the following
        // day, 16 June, so that the last day itself is covered.
        QCOMPARE(first, (Query{{"page", "1"}, {"page_size", "20"}, {"stime", "2024-05-16"}, {"etime", "2024-06-16"}}));
        QTRY_COMPARE(text(page, "statsRowName"), QStringLiteral("满100减20"));
        // The two chips come from the row's two flags, one for a new client and one for a walk-in.
        QTRY_COMPARE(texts(page, "campaignChip"), (QStringList{"新客", "散客"}));
        QTRY_COMPARE(text(page, "statsRowUses"), QStringLiteral("4 次"));
        QTRY_COMPARE(text(page, "statsDiscount"), QStringLiteral("80.00"));
        // 45 groups at 20 a page need three pages, the last with five.
        QTRY_COMPARE(text(page, "statsPager"), QStringLiteral("第 1 / 3 页（共 45 组）"));
        QVERIFY(!AdminFixture::button(page, "statsPrevious")->isEnabled());
        w.f.screenshot(page, QStringLiteral("campaign_report"));

        AdminFixture::click(page, "statsNext");
        QTRY_COMPARE(w.requests(QStringLiteral("/campaigns/stats")).last().queryValue("page"), QStringLiteral("2"));
        // Lets page 2 finish, so the filter change below starts from a settled state.
        QTRY_COMPARE(w.stats->state().status, CampaignLoadStatus::success);

        // The campaign drop-down follows the list; choosing one returns to page 1.
        QComboBox *campaigns = page->findChild<QComboBox *>(QStringLiteral("statsCampaign"));
        // The three campaigns of the list and one entry for no choice.
        QTRY_COMPARE(campaigns->count(), 4);
        campaigns->setCurrentIndex(campaigns->findData(QStringLiteral("C2")));
        emit campaigns->activated(campaigns->currentIndex());
        // The page stood at 2 before; going back to 1 matters because a narrower filter may not
        // have a second page.
        QTRY_COMPARE(w.requests(QStringLiteral("/campaigns/stats")).last().queryValue("campaign_id"), QStringLiteral("C2"));
        QCOMPARE(w.requests(QStringLiteral("/campaigns/stats")).last().queryValue("page"), QStringLiteral("1"));

        // An end date before the start is sent as it is, the day after it as "etime".
        w.f.overlay->presetAnswerValue(QDate(2024, 5, 1));
        AdminFixture::click(page, "statsEnd");
        // The start stays at 16 May, so the request carries a range that ends before it begins;
        // this report leaves both dates as chosen.
        QTRY_COMPARE(w.requests(QStringLiteral("/campaigns/stats")).last().queryValue("etime"), QStringLiteral("2024-05-02"));
        QTRY_COMPARE(w.stats->state().status, CampaignLoadStatus::success);

        // A slow load of an older filter ends after the newer one: its rows do not land.
        w.f.server.on("GET", QStringLiteral("/campaigns/stats"), [](const RecordedRequest &r) {
            // Tells the older filter from the newer one by its campaign id and holds the older one
            // back for 400 ms.
            if (r.queryValue("campaign_id") == QLatin1String("C1"))
                return FakeResponse::data(statsPage("旧筛选", 1, 1)).after(400);
            return FakeResponse::data(statsPage("新筛选", 1, 1));
        });
        QSignalSpy loads(w.stats.get(), &CampaignStatsNotifier::loadFinished);
        w.stats->updateStatsFilter(QStringLiteral("C1"), std::nullopt, std::nullopt);
        // Waits until the server has the C1 request, so that the next filter really is the newer
        // of two loads under way.
        QTRY_COMPARE(w.requests(QStringLiteral("/campaigns/stats")).last().queryValue("campaign_id"), QStringLiteral("C1"));
        w.stats->updateStatsFilter(QString(), std::nullopt, std::nullopt);
        QTRY_COMPARE(text(page, "statsRowName"), QStringLiteral("新筛选"));
        // The signal is also emitted for a superseded load, and without waiting for it the row
        // check below could run before the late answer had its chance to do harm.
        QTRY_COMPARE(loads.size(), 2); // the older answer has come back and was dropped
        QTRY_COMPARE(text(page, "statsRowName"), QStringLiteral("新筛选"));
        // An empty campaign id means no filter, and the key is then left out instead of being sent
        // empty.
        QVERIFY(!w.requests(QStringLiteral("/campaigns/stats")).last().query.hasQueryItem("campaign_id"));

        // A failure keeps the rows and shows the server's text; a good refresh removes it.
        w.f.server.on("GET", QStringLiteral("/campaigns/stats"), FakeResponse::error(500, "INTERNAL", "统计失败"));
        AdminFixture::click(page, "statsRefresh");
        QTRY_COMPARE(text(page, "statsError"), QStringLiteral("统计失败"));
        QTRY_COMPARE(text(page, "statsRowName"), QStringLiteral("新筛选"));
        // Here rows is a string and not a list; that has to read as an empty report, and the error
        // of the last try has to go.
        w.f.server.on("GET", QStringLiteral("/campaigns/stats"), FakeResponse::data(Json{{"rows", "none"}}));
        AdminFixture::click(page, "statsRefresh");
        QTRY_COMPARE(text(page, "statsEmpty"), QStringLiteral("该区间没有活动参与记录"));
        QTRY_COMPARE(text(page, "statsError"), QString());
    }

    // The shop runs at UTC+8; the dates are those the server wrote, not the shop's.
    void usageReportOpensOnTheReceivedDates_data()
    {
        QTest::addColumn<QString>("start");
        QTest::addColumn<QString>("end");
        QTest::addColumn<QDate>("startDate");
        QTest::addColumn<QDate>("endDate");
        // The written day wins even where the shop's calendar differs: 16:00 UTC on 31 August is
        // already 1 September at UTC+8, yet the report opens on 31 August.
        QTest::newRow("UTC evening") << "2024-08-31T16:00:00Z" << "2024-09-30T15:59:59Z" << QDate(2024, 8, 31) << QDate(2024, 9, 30);
        QTest::newRow("offset east") << "2024-09-01T00:30:00+08:00" << "2024-09-30T23:59:59+08:00" << QDate(2024, 9, 1) << QDate(2024, 9, 30);
        // The same instant is 01:00 UTC on 1 September, so converting to UTC would give the wrong
        // day here as well.
        QTest::newRow("offset west") << "2024-08-31T20:00:00-05:00" << "2024-09-30T20:00:00-05:00" << QDate(2024, 8, 31) << QDate(2024, 9, 30);
        QTest::newRow("no zone") << "2024-09-01 08:00:00" << "2024-09-30 23:00:00" << QDate(2024, 9, 1) << QDate(2024, 9, 30);
    }
    void usageReportOpensOnTheReceivedDates()
    {
        QFETCH(QString, start);
        QFETCH(QString, end);
        QFETCH(QDate, startDate);
        QFETCH(QDate, endDate);
        CampaignWorld w;
        const Campaign campaign = Campaign::fromJson(Json{{"id", "C1"}, {"start_time", start.toStdString()},
                                                          {"end_time", end.toStdString()}});
        auto *page = w.f.show(new CampaignUsageReportPage(w.env, campaign));
        // Checked right after the page is shown, without waiting: the dates come from the campaign
        // and not from a server answer.
        QCOMPARE(page->start(), startDate);
        QCOMPARE(page->end(), endDate);
        QTRY_VERIFY(!w.requests(QStringLiteral("/campaigns/usage-orders")).isEmpty());
        const RecordedRequest first = w.requests(QStringLiteral("/campaigns/usage-orders")).first();
        QCOMPARE(first.queryValue(QStringLiteral("stime")), startDate.toString(Qt::ISODate));
        // The page keeps the last day itself; the request carries the day after it.
        QCOMPARE(first.queryValue(QStringLiteral("etime")), endDate.addDays(1).toString(Qt::ISODate));
    }

    void usageReportShowsAndExports()
    {
        CampaignWorld w;
        // The blanks and the slash are there for the file name: it must come out trimmed and with
        // an underscore, since a slash would separate folders.
        const Campaign campaign = Campaign::fromJson(Json{{"id", "C1"}, {"name", " 满100/减20 "},
                                                          {"start_time", "2024-08-31T16:00:00Z"},
                                                          {"end_time", "2024-09-30T15:59:59Z"}});
        auto *page = w.f.show(new CampaignUsageReportPage(w.env, campaign));
        QTRY_VERIFY(!w.requests(QStringLiteral("/campaigns/usage-orders")).isEmpty());
        QTRY_VERIFY(!page->loading());
        const Query query = w.requests(QStringLiteral("/campaigns/usage-orders")).first().query.queryItems(QUrl::FullyDecoded);
        QCOMPARE(query, (Query{{"page", "1"}, {"page_size", "20"}, {"campaign_id", "C1"}, {"stime", "2024-08-31"}, {"etime", "2024-10-01"}}));
        // The second order has an empty number, so its id stands in for it.
        QTRY_COMPARE(texts(page, "usageOrder"), (QStringList{"NO1", "D2"}));
        // An empty client name shows as a dash even though that row has a phone number; a row
        // without client fields shows the same.
        QTRY_COMPARE(texts(page, "usageClient"), (QStringList{"—", "—"}));
        // 02:05 UTC is 10:05 at the shop's UTC+8; a missing time shows as a dash.
        QTRY_COMPARE(texts(page, "usageTime"), (QStringList{"09-01 10:05", "—"}));
        QTRY_COMPARE(texts(page, "usageRowDiscount").first(), QStringLiteral("活动优惠 -20.00"));
        QTRY_COMPARE(texts(page, "campaignChip").first(), QStringLiteral("老客")); // "true" as text is no flag
        QTRY_COMPARE(text(page, "usageNote"), QStringLiteral("共 2 单 · 只统计已生效"));
        w.f.screenshot(page, QStringLiteral("campaign_usage_report"));

        // Saved byte for byte under the suggested name.
        const QString path = w.f.home->root() + QStringLiteral("/usage.csv");
        w.savePath = path;
        // Created before the click, so that a quickly finished export is not missed.
        QSignalSpy exported(page, &CampaignUsageReportPage::exportFinished);
        AdminFixture::click(page, "usageExport");
        QVERIFY(exported.wait());
        // The world joined the dialog's three arguments with bars: the label, the extension and
        // the suggested name, which ends in today's date.
        QCOMPARE(w.saveAsked.last(), QStringLiteral("CSV 文件|csv|满100_减20_活动报表_") + QDate::currentDate().toString("yyyyMMdd")
                                         + QStringLiteral(".csv"));
        QFile file(path);
        QVERIFY(file.open(QIODevice::ReadOnly));
        QCOMPARE(file.readAll(), w.csv);
        QCOMPARE(w.f.toast(), QStringLiteral("导出成功"));
        QVERIFY(!page->exporting());

        // Cancelled: nothing written, nothing shown.
        QFile::remove(path);
        // Clears the success toast, so the empty toast below proves that the cancelled export said
        // nothing.
        w.f.overlay->hideToast();
        w.savePath.reset();
        AdminFixture::click(page, "usageExport");
        QVERIFY(exported.wait());
        QVERIFY(!QFile::exists(path));
        QCOMPARE(w.f.toast(), QString());

        // More orders than one export holds: the cut-off message.
        w.f.server.on("GET", QStringLiteral("/campaigns/usage-orders"), FakeResponse::data(usagePage("NO1", 2500, 2000)));
        AdminFixture::click(page, "usageRefresh");
        // The new total has to be on the page before the export starts, since the cut-off message
        // compares it with the limit of 2000.
        QTRY_COMPARE(text(page, "usageNote"), QStringLiteral("共 2500 单 · 只统计已生效"));
        w.savePath = path;
        AdminFixture::click(page, "usageExport");
        QVERIFY(exported.wait());
        QCOMPARE(w.f.toast(), QStringLiteral("已导出最新 2000 条（共 2500 条，请缩小日期区间导全）"));

        // An export that fails says so.
        w.f.server.on("GET", QStringLiteral("/campaigns/usage-orders/export"), FakeResponse::error(500, "INTERNAL", "导出太多"));
        // savePath still holds a path from the step before, so this export is not cancelled and
        // gets as far as the server's error.
        AdminFixture::click(page, "usageExport");
        QVERIFY(exported.wait());
        QCOMPARE(w.f.toast(), QStringLiteral("导出失败: 导出太多"));
    }

    // The export through the program's own save dialog, wired as the management centre wires it.
    void usageExportThroughTheRealSaveDialog()
    {
        CampaignWorld w;
        // Replaces the world's recorded answer before the page is built from the environment. It
        // simply hands on the task of the real function, so it need not be a coroutine itself.
        w.env.pickSaveLocation = [](QString label, QString extension, QString suggested) {
            QList<FileTypeGroup> groups{FileTypeGroup{std::move(label), QStringList{std::move(extension)}}};
            return pickSaveLocation(std::move(groups), std::move(suggested));
        };
        const Campaign campaign = Campaign::fromJson(Json{{"id", "C1"}, {"name", "满100减20"}});
        auto *page = w.f.show(new CampaignUsageReportPage(w.env, campaign));
        QTRY_VERIFY(!page->loading());
        w.f.window->activateWindow();
        QSignalSpy exported(page, &CampaignUsageReportPage::exportFinished);
        const QString path = w.f.home->root() + QStringLiteral("/chosen.csv");
        // Cancelling comes first on purpose: after a successful save the file and the toast would
        // already be there, and the checks for neither would fail.
        for (const bool cancel : {true, false}) {
            AdminFixture::click(page, "usageExport");
            QFileDialog *dialog = real_save_dialog::waitShown();
            QVERIFY(dialog);
            // The export counts as running while the dialog is still open, not just during the
            // download.
            QVERIFY(page->exporting());
            QCOMPARE(real_save_dialog::offeredName(dialog),
                     QStringLiteral("满100减20_活动报表_") + QDate::currentDate().toString("yyyyMMdd") + QStringLiteral(".csv"));
            if (cancel)
                real_save_dialog::cancel(dialog);
            else
                QVERIFY(real_save_dialog::accept(dialog, path));
            // The spy keeps counting over both rounds, hence 1 and then 2.
            QTRY_COMPARE(exported.count(), cancel ? 1 : 2);
            QVERIFY(!page->exporting());
            // The button must be usable again after either outcome; the second round clicks it
            // once more.
            QVERIFY(AdminFixture::button(page, "usageExport")->isEnabled());
            QCOMPARE(QFile::exists(path), !cancel);
            QCOMPARE(w.f.toast(), cancel ? QString() : QStringLiteral("导出成功"));
        }
        QFile file(path);
        QVERIFY(file.open(QIODevice::ReadOnly));
        QCOMPARE(file.readAll(), w.csv);
    }

    void usageReportDates()
    {
        CampaignWorld w;
        // An end before the start opens on the start.
        const Campaign reversed = Campaign::fromJson(Json{{"id", "C1"}, {"start_time", "2024-09-10T02:00:00Z"},
                                                          {"end_time", "2024-09-01T02:00:00Z"}});
        auto *page = w.f.show(new CampaignUsageReportPage(w.env, reversed));
        QCOMPARE(page->end(), QDate(2024, 9, 10));
        QTRY_VERIFY(!w.requests(QStringLiteral("/campaigns/usage-orders")).isEmpty());
        QTRY_VERIFY(!page->loading());
        // A slow answer of an older range is dropped when a newer load has begun.
        w.f.server.on("GET", QStringLiteral("/campaigns/usage-orders"), [](const RecordedRequest &r) {
            // Holds back answers for the opening start date, so the load begun next is overtaken
            // by the one for the new dates.
            if (r.queryValue("stime") == QLatin1String("2024-09-10"))
                return FakeResponse::data(usagePage("OLD", 1, 2000)).after(400);
            return FakeResponse::data(usagePage("NEW", 1, 2000));
        });
        QSignalSpy loads(page, &CampaignUsageReportPage::loadFinished);
        // Repeats the opening range, now slow; the page's first load was answered by the old
        // handler and makes this the second request.
        spawnGuarded(page->loadUsageOrders(1));
        QTRY_COMPARE(w.requests(QStringLiteral("/campaigns/usage-orders")).size(), 2);
        w.f.overlay->presetAnswerValue(QDate(2024, 9, 20)); // a start after the end moves the end
        AdminFixture::click(page, "usageStart");
        // The end stood at 10 September, before the new start of the 20th, and is pulled along to
        // it.
        QTRY_COMPARE(page->end(), QDate(2024, 9, 20));
        QTRY_COMPARE(texts(page, "usageOrder").value(0), QStringLiteral("NEW"));
        QTRY_COMPARE(loads.size(), 2); // the older answer has come back and was dropped
        QTRY_COMPARE(texts(page, "usageOrder").value(0), QStringLiteral("NEW"));
        w.f.overlay->presetAnswerValue(QDate(2024, 9, 5)); // an end before the start becomes the start
        AdminFixture::click(page, "usageEnd");
        // 5 September lies before the start, so the end becomes the 20th again and is sent as the
        // 21st. The campaign report, by contrast, sends a reversed range as it is.
        QTRY_COMPARE(w.requests(QStringLiteral("/campaigns/usage-orders")).last().queryValue("etime"), QStringLiteral("2024-09-21"));
        QCOMPARE(page->end(), QDate(2024, 9, 20));
        // Without times: the last 30 days.
        auto *open = w.f.show(new CampaignUsageReportPage(w.env, Campaign::fromJson(Json{{"id", "C5"}})));
        // This campaign has an id and no times, so the range is counted back from today; the clock
        // is not pinned in this test.
        QCOMPARE(open->start(), QDate::currentDate().addDays(-30));
        QCOMPARE(open->end(), QDate::currentDate());
    }
};

// Creates a QApplication, which the widgets in these tests need.
QTEST_MAIN(TestCampaignPages)
#include "test_campaign_pages.moc"
