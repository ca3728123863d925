// The member desk by clicks and keys over the fake server: the search in each state and the
// dropped answer of a superseded search, the match list, the not-found panel, the card sections
// and tiles with their buttons, status and remark with their requests, the jump to intake, and
// the client edit dialog.

#include "desk_rig.h"

#include "member_desk/card_transactions_page.h"
#include "member_desk/client_edit_dialog.h"
#include "ui/money_format.h"

#include <QFloat16>
#include <QListWidget>
#include <QMenu>
#include <QSignalSpy>
#include <QToolButton>

#include <chrono>

// Lets Json be a test data column, which statusToastNamesTheAnsweredState needs. The macro
// specialises a Qt template, so it stands outside the unnamed namespace.
Q_DECLARE_METATYPE(Json)

namespace {

QString labelText(QWidget *root, const QString &name)
{
    auto *label = root ? root->findChild<QLabel *>(name) : nullptr;
    return label ? label->text() : QStringLiteral("<none>");
}

// On null the check records a failure and leaves this helper only; the calling test goes on. The
// event is sent straight to the widget, even if something covers it.
void click(QWidget *widget)
{
    QVERIFY(widget);
    QTest::mouseClick(widget, Qt::LeftButton);
}

} // namespace

// Each test builds its own DeskRig, so toasts, request counts and opened dialogs start afresh.
// Most tests follow one path: set what the server answers, search, click on a tile or dialog, then
// compare the requests sent with what the desk shows. Routes and clients are set before the click
// or search that asks for them.
class TestMemberDesk : public QObject {
    Q_OBJECT

private slots:
    // Blanks count as empty: the idle panel stays and the server is not asked.
    void emptySearchBoxOnlyToasts()
    {
        DeskRig rig;
        rig.search(QStringLiteral("   "));
        QCOMPARE(rig.toasts, QStringList{QStringLiteral("请输入手机号、卡号或客户姓名")});
        QCOMPARE(rig.searches(), 0);
        QVERIFY(rig.find<QWidget>(QStringLiteral("lookupIdle")));
    }

    void clearButtonKeepsTheResult()
    {
        DeskRig rig;
        rig.search(QStringLiteral("13800000001"));
        QVERIFY(!rig.page->clearButton()->isHidden());
        // Kept as a pointer, so the comparison below also fails if the panel is rebuilt with the
        // same content.
        QWidget *panel = rig.page->panel();
        click(rig.page->clearButton());
        QCOMPARE(rig.page->searchField()->text(), QString());
        QVERIFY(rig.page->clearButton()->isHidden());
        QCOMPARE(rig.page->panel(), panel);
        QCOMPARE(rig.searches(), 1);
        QTest::keyClicks(rig.page->searchField()->lineEdit(), QStringLiteral("8"));
        QVERIFY(!rig.page->clearButton()->isHidden());
        QCOMPARE(rig.searches(), 1); // typing alone never searches
    }

    // An empty body leaves the rig's own answer in place. The two rows with status 400 share one
    // error code and differ in the message alone, which decides between the not-found panel and
    // the error panel. The last row shows that a 200 with an error object is still a failure.
    void searchStates_data()
    {
        QTest::addColumn<QByteArray>("body");
        QTest::addColumn<int>("status");
        QTest::addColumn<QString>("panel");
        QTest::addColumn<QString>("text");
        QTest::newRow("found") << QByteArray() << 200 << "lookupSuccess" << "";
        QTest::newRow("unknown client") << QByteArray(R"({"error":{"code":"INVALID_PARAMS","message":"客户不存在"}})") << 400
                                        << "lookupNotFound" << "";
        QTest::newRow("other invalid params") << QByteArray(R"({"error":{"code":"INVALID_PARAMS","message":"关键字太短"}})") << 400
                                              << "lookupError" << "查询失败: 关键字太短";
        QTest::newRow("error in a 2xx body") << QByteArray(R"({"error":{"code":"INTERNAL","message":"库忙"}})") << 200
                                             << "lookupError" << "查询失败: 库忙";
    }
    void searchStates()
    {
        QFETCH(QByteArray, body);
        QFETCH(int, status);
        QFETCH(QString, panel);
        QFETCH(QString, text);
        DeskRig rig;
        if (!body.isEmpty())
            rig.server.on("POST", QStringLiteral("/cards/search-client"), FakeResponse::raw(body, status, "application/json"));
        rig.search(QStringLiteral(" 13800000001 "));
        // The keyword goes out without the blanks typed around it.
        QCOMPARE(rig.lastKeyword(), QStringLiteral("13800000001"));
        QVERIFY2(rig.page->panel()->objectName() == panel, qPrintable(rig.page->panel()->objectName()));
        if (!text.isEmpty())
            QCOMPARE(labelText(rig.page->panel(), QStringLiteral("lookupErrorText")), text);
    }

    // The refusal appears in the error panel, and no request leaves the till.
    void withoutAShopTheSearchIsRefused()
    {
        DeskRig rig;
        rig.shop.set(std::nullopt);
        rig.search(QStringLiteral("13800000001"));
        QCOMPARE(labelText(rig.page->panel(), QStringLiteral("lookupErrorText")), QStringLiteral("请先选择门店"));
        QCOMPARE(rig.searches(), 0);
    }

    // 重试 searches with what the box holds now; an empty box only toasts.
    void retryUsesTheCurrentText()
    {
        DeskRig rig;
        rig.server.failNext(QStringLiteral("/cards/search-client"), 500);
        rig.search(QStringLiteral("王"));
        QVERIFY(rig.find<QPushButton>(QStringLiteral("lookupRetry")));
        // Differs from the failed keyword 王, so the last keyword sent tells which of the two the
        // retry used.
        rig.page->searchText()->setText(QStringLiteral("13800000001"));
        click(rig.find<QPushButton>(QStringLiteral("lookupRetry")));
        QTRY_VERIFY(rig.page->panel()->objectName() == QLatin1String("lookupSuccess"));
        QCOMPARE(rig.lastKeyword(), QStringLiteral("13800000001"));
    }

    // The answer of an earlier keyword arrives after the current one: the current client stays,
    // so that 充值 acts on his card.
    void supersededSearchAnswerIsDropped()
    {
        DeskRig rig;
        Json other = threeCardClient();
        other["id"] = "c9";
        other["name"] = "早先的客户";
        other["phone"] = "13900000009";
        // The route answers by keyword: "139" gets the other client 400 ms late, anything else
        // gets the usual client at once. This turns the order of the answers round.
        rig.server.on("POST", QStringLiteral("/cards/search-client"), [other](const RecordedRequest &request) {
            const bool first = request.json()["keyword"] == Json("139");
            FakeResponse answer = FakeResponse::data({{"client", first ? other : threeCardClient()}});
            return first ? answer.after(400) : answer;
        });
        rig.page->searchText()->setText(QStringLiteral("139"));
        rig.page->runSearch();
        // The first request must have reached the server before the second search starts, or the
        // two could arrive in the other order.
        QTRY_COMPARE(rig.searches(), 1);
        rig.search(QStringLiteral("13800000001"));
        QCOMPARE(rig.lookup->state().client->phone, QStringLiteral("13800000001"));
        // Counting both answers makes sure that the late one was really sent before the state is
        // looked at again.
        QTRY_COMPARE(rig.server.answered(QStringLiteral("/cards/search-client")), 2);
        QVERIFY(rig.server.sentinel()); // the late answer has reached the till
        QCOMPARE(rig.lookup->state().client->phone, QStringLiteral("13800000001"));
        click(DeskRig::action(rig.tile(QStringLiteral("k1")), QStringLiteral("充值")));
        // Both clients own a card k1, so the phone in the entry shows whose card the recharge is
        // for.
        QTRY_COMPARE(rig.dialogs.opened.value(0), QStringLiteral("recharge:k1:13800000001"));
    }

    // Several clients in one answer give a list, and a choice from it uses the data already there,
    // without another search.
    void matchListChoosesAClient()
    {
        DeskRig rig;
        Json onlyOther = clientJson(Json::array({cardJson(CardFields().withId("x1").withShop("s2", "城西店"))}), "13900000002", "王二");
        Json noCards = clientJson(Json::array(), "13900000003", "王三");
        rig.server.on("POST", QStringLiteral("/cards/search-client"),
                      FakeResponse::data({{"clients", Json::array({onlyOther, noCards})}}));
        rig.search(QStringLiteral("王"));
        QCOMPARE(labelText(rig.page->panel(), QStringLiteral("matchesHeader")), QStringLiteral("发现 2 位匹配客户，请选择"));
        const QList<QPushButton *> tiles = rig.page->panel()->findChildren<QPushButton *>(QStringLiteral("matchedClientTile"));
        QCOMPARE(tiles.size(), 2);
        QCOMPARE(labelText(tiles[0], QStringLiteral("matchedClientSummary")), QStringLiteral("共 1 张卡：城西店 1 张"));
        click(tiles[0]);
        QCOMPARE(rig.lookup->state().status, MemberLookupStatus::success);
        // The chosen client's single card belongs to another shop, so the desk goes to the section
        // for other shops by itself.
        QCOMPARE(rig.page->cardSection(), 1);
        QCOMPARE(rig.searches(), 1);
        QVERIFY(rig.tile(QStringLiteral("x1"))->findChild<QLabel *>(QStringLiteral("cardHomeShop")));
        // A new search keeps the section.
        rig.search(QStringLiteral("王"));
        click(rig.page->panel()->findChildren<QPushButton *>(QStringLiteral("matchedClientTile"))[1]);
        // The second client was found but has no cards, which is a state of its own and not a
        // failed search.
        QCOMPARE(rig.lookup->state().status, MemberLookupStatus::noCards);
        QVERIFY(rig.find<QWidget>(QStringLiteral("lookupNoCards")));
    }

    // A home shop needs 11 digits and looks at the length only here: 23800000001 may register
    // although it starts with 2. A foreign shop takes 6 to 15 digits with an optional plus. A
    // short "+123" is treated as a name, while a bare 12345 is treated as a number that is too
    // short.
    void notFoundPanel_data()
    {
        QTest::addColumn<bool>("foreign");
        QTest::addColumn<QString>("text");
        QTest::addColumn<QString>("explanation");
        QTest::addColumn<bool>("registrable");
        QTest::newRow("11 digits") << false << "23800000001" << "该手机号尚未注册，您可以为其创建新档案" << true;
        QTest::newRow("10 digits") << false << "1380000000" << "未匹配到该手机号/卡号；若需注册请先输入11位手机号" << false;
        QTest::newRow("a name") << false << "王女士" << "未匹配到该姓名对应的客户" << false;
        QTest::newRow("foreign plus 13") << true << "+4412345678901" << "该手机号尚未注册，您可以为其创建新档案" << true;
        QTest::newRow("foreign plus 3") << true << "+123" << "未匹配到该姓名对应的客户" << false;
        QTest::newRow("foreign 5 digits") << true << "12345" << "未匹配到该手机号/卡号；若需注册请先输入6-15位手机号" << false;
    }
    void notFoundPanel()
    {
        QFETCH(bool, foreign);
        QFETCH(QString, text);
        QFETCH(QString, explanation);
        QFETCH(bool, registrable);
        DeskRig rig;
        rig.setShop(foreign);
        // An answer with neither a client nor a list of clients means that nobody was found.
        rig.server.on("POST", QStringLiteral("/cards/search-client"), FakeResponse::data(Json::object()));
        rig.search(text);
        QCOMPARE(labelText(rig.page->panel(), QStringLiteral("notFoundExplanation")), explanation);
        QPushButton *registerButton = rig.find<QPushButton>(QStringLiteral("registerButton"));
        QCOMPARE(registerButton->isEnabled(), registrable);
        QCOMPARE(registerButton->text(), registrable ? QStringLiteral("注册并开卡") : QStringLiteral("请输入手机号后注册"));
        // Registering hands the searched text to the card issue dialog, and the search that
        // follows uses the same number.
        if (registrable) {
            click(registerButton);
            QTRY_COMPARE(rig.dialogs.opened.value(0), QStringLiteral("issue:") + text);
            QTRY_COMPARE(rig.lastKeyword(), text); // the registration searches by the phone
        }
    }

    // The rig's client has k1 and k2 in this shop and k3 in another. The tab counts come from that
    // split, and changing tabs works on the loaded client without a new search.
    void sectionsTilesAndButtons()
    {
        DeskRig rig;
        rig.search(QStringLiteral("13800000001"));
        QCOMPARE(rig.find<QPushButton>(QStringLiteral("cardSectionTab0"))->text(), QStringLiteral("持有会员卡 (2)"));
        QCOMPARE(rig.find<QPushButton>(QStringLiteral("cardSectionTab1"))->text(), QStringLiteral("其他门店卡 (1)"));
        QCOMPARE(rig.tileIds(), QStringList({"k1", "k2"}));
        // The hint about other shops is only for clients with no usable card here, so it must be
        // absent now.
        QVERIFY(!rig.find<QWidget>(QStringLiteral("otherShopHint")));
        QWidget *standard = rig.tile(QStringLiteral("k1"));
        QCOMPARE(DeskRig::actionTexts(standard), QStringList({"充值", "提现", "更密", "转卡", "发券", "明细"}));
        QCOMPARE(labelText(standard, QStringLiteral("cardRemark")), QStringLiteral("📝 常客"));
        QCOMPARE(labelText(standard, QStringLiteral("cardOpenLine")), QStringLiteral("开卡 2024-05-03 · 标准卡 · 8.5折"));
        // The home shop is named on the cards of other shops alone; k3 below has the label.
        QVERIFY(!standard->findChild<QLabel *>(QStringLiteral("cardHomeShop")));
        QWidget *count = rig.tile(QStringLiteral("k2"));
        QCOMPARE(DeskRig::actionTexts(count), QStringList({"退卡", "更密", "发券", "明细"})); // 3 uses left: no 转卡
        QCOMPARE(labelText(count, QStringLiteral("cardFreeTimes")), QStringLiteral("3次"));
        click(rig.find<QPushButton>(QStringLiteral("cardSectionTab1")));
        QCOMPARE(rig.tileIds(), QStringList({"k3"}));
        QCOMPARE(labelText(rig.tile(QStringLiteral("k3")), QStringLiteral("cardHomeShop")), QStringLiteral("🏠 归属门店：城西店"));
        QCOMPARE(rig.searches(), 1);
    }

    // Disabled cards stay in the list and in their section, but do not count as usable, which
    // brings up the hint with its count of cards elsewhere.
    void allOwnCardsDisabledShowsTheHint()
    {
        DeskRig rig;
        Json client = threeCardClient();
        client["cards"][0]["status"] = "禁用";
        client["cards"][1]["status"] = "禁用";
        rig.serveClient(client);
        rig.search(QStringLiteral("13800000001"));
        QCOMPARE(rig.tileIds(), QStringList({"k1", "k2"}));
        // Compared with the enabled card in sectionsTilesAndButtons, only 转卡 is gone.
        QCOMPARE(DeskRig::actionTexts(rig.tile(QStringLiteral("k1"))), QStringList({"充值", "提现", "更密", "发券", "明细"}));
        QVERIFY(rig.tile(QStringLiteral("k1"))->graphicsEffect());
        QCOMPARE(labelText(rig.page->panel(), QStringLiteral("otherShopHintText")),
                 QStringLiteral("该客户在本店没有可用的会员卡，另有 1 张其他门店卡"));
        click(rig.find<QPushButton>(QStringLiteral("otherShopHintView")));
        // The hint's button does the same as a click on the second tab.
        QCOMPARE(rig.page->cardSection(), 1);
        QCOMPARE(rig.tileIds(), QStringList({"k3"}));
    }

    // Until the card operations exist, only 明细 is offered, and registration, 新卡 and 发券 hide.
    void withoutCardDialogsOnlyTheTransactionsShow()
    {
        DeskRig rig(false);
        rig.search(QStringLiteral("13800000001"));
        QCOMPARE(DeskRig::actionTexts(rig.tile(QStringLiteral("k1"))), QStringList({"明细"}));
        QVERIFY(rig.find<QPushButton>(QStringLiteral("newCardButton"))->isHidden());
        QVERIFY(rig.find<QPushButton>(QStringLiteral("profileCoupon"))->isHidden());
        // Editing the client does not depend on the card operations, so this button stays.
        QVERIFY(!rig.find<QPushButton>(QStringLiteral("profileEdit"))->isHidden());
    }

    // What happens after a card dialog depends on the dialog and on its answer. The pole display
    // is cleared after a recharge even when it was given up, a completed withdrawal searches
    // again, and a password change does neither.
    void cardDialogFollowUps()
    {
        DeskRig rig;
        rig.search(QStringLiteral("8001"));
        // Read when the dialog is opened, so it is set before the click.
        rig.dialogs.answer = false;
        click(DeskRig::action(rig.tile(QStringLiteral("k1")), QStringLiteral("充值")));
        QTRY_COMPARE(rig.poleCleared, 1);
        QCOMPARE(rig.searches(), 1);
        rig.dialogs.answer = true;
        click(DeskRig::action(rig.tile(QStringLiteral("k1")), QStringLiteral("提现")));
        QTRY_COMPARE(rig.searches(), 2);
        QCOMPARE(rig.lastKeyword(), QStringLiteral("13800000001")); // by the client's phone, not the box
        // The new search can replace the tiles, so the card is looked up again instead of keeping
        // a pointer to its old tile.
        QTRY_VERIFY(rig.tile(QStringLiteral("k1")));
        click(DeskRig::action(rig.tile(QStringLiteral("k1")), QStringLiteral("更密")));
        QTRY_COMPARE(rig.dialogs.opened.size(), 3);
        QCOMPARE(rig.searches(), 2);
        QCOMPARE(rig.dialogs.opened, QStringList({"recharge:k1:13800000001", "withdraw:k1", "password:k1"}));
        QCOMPARE(rig.poleCleared, 1);
    }

    // The desk goes (a logout, the tab closed) while a recharge dialog is still open: the pole
    // display is still cleared when it answers, and nothing of the page is touched.
    void rechargeAnsweredAfterThePageWent()
    {
        DeskRig rig;
        rig.search(QStringLiteral("8001"));
        QTimer answer;
        answer.setSingleShot(true);
        // Long enough never to fire by itself during the test; the start(0) below lets the dialog
        // answer at a chosen moment, after the page is gone.
        answer.start(std::chrono::minutes(10)); // answered below, not by the time
        rig.dialogs.rechargeOpenUntil = &answer;
        click(DeskRig::action(rig.tile(QStringLiteral("k1")), QStringLiteral("充值")));
        QTRY_COMPARE(rig.dialogs.opened.size(), 1);
        // Taken before the page is deleted, so a refresh started by the late answer would show as
        // a difference.
        const int searches = rig.searches();
        delete rig.page;
        // Cleared so that nothing reaches the deleted page through the rig.
        rig.page = nullptr;
        answer.start(0);
        QTRY_COMPARE(rig.poleCleared, 1);
        QCOMPARE(rig.searches(), searches);
    }

    // The refresh after a card dialog goes by the client's phone. With no phone and an empty box
    // there is nothing to search by, so the count must stay at 1.
    void clientWithoutPhoneIsNotSearchedAgain()
    {
        DeskRig rig;
        Json client = threeCardClient();
        client["phone"] = "";
        rig.serveClient(client);
        rig.search(QStringLiteral("8001"));
        rig.page->searchText()->setText(QString());
        click(DeskRig::action(rig.tile(QStringLiteral("k1")), QStringLiteral("发券")));
        QTRY_COMPARE(rig.dialogs.opened.size(), 1);
        // Gives a follow-up search the chance to start before its absence is checked.
        flushWidgetEvents();
        QCOMPARE(rig.searches(), 1);
    }

    // The number "  8001 " is handed to intake as "8001", with one change of the pending card and
    // one switch to tab 0. A number of blanks is empty once trimmed, so it leads to a toast and no
    // second switch.
    void jumpToIntakeWithTheTrimmedNumber()
    {
        DeskRig rig;
        Json client = threeCardClient();
        client["cards"][0]["number"] = "  8001 ";
        rig.serveClient(client);
        rig.search(QStringLiteral("13800000001"));
        QSignalSpy requests(&rig.pending, &PendingIntakeCardProvider::changed);
        click(rig.tile(QStringLiteral("k1"))->findChild<QPushButton *>(QStringLiteral("cardTitle")));
        QCOMPARE(rig.tabs, QList<int>{0});
        // One click must announce exactly one request, or intake would react twice.
        QCOMPARE(requests.size(), 1);
        QCOMPARE(rig.pending.value()->cardNumber, QStringLiteral("8001"));
        client["cards"][0]["number"] = "  ";
        rig.serveClient(client);
        rig.search(QStringLiteral("13800000001"));
        click(rig.tile(QStringLiteral("k1"))->findChild<QPushButton *>(QStringLiteral("cardTitle")));
        QCOMPARE(rig.toasts.last(), QStringLiteral("卡号为空，无法跳转收衣"));
        QCOMPARE(rig.tabs.size(), 1);
    }

    // The toast names the state the server answered, not the one the till asked for: the card
    // was enabled meanwhile at another till, so this tap disabled nothing.
    void statusToastNamesTheAnsweredState_data()
    {
        QTest::addColumn<Json>("answer");
        QTest::addColumn<QString>("toast");
        QTest::addColumn<int>("searches"); // the re-read and the refresh included
        QTest::newRow("answer carries the status") << Json{{"data", {{"status", "正常"}}}} << "卡片已启用" << 2;
        QTest::newRow("answer carries the card") << Json{{"data", {{"card", {{"status", "禁用"}}}}}} << "卡片已禁用" << 2;
        QTest::newRow("answer carries nothing: the card is read again") << Json{{"data", nullptr}} << "卡片已启用" << 3;
    }
    void statusToastNamesTheAnsweredState()
    {
        QFETCH(Json, answer);
        QFETCH(QString, toast);
        QFETCH(int, searches);
        DeskRig rig;
        rig.search(QStringLiteral("13800000001"));
        rig.server.on("POST", QStringLiteral("/cards/status"), FakeResponse::json(answer));
        // k2 is used because its balance is 0; k1 has money on it and would be refused, as
        // statusRefusalsAndFailures shows.
        click(rig.tile(QStringLiteral("k2"))->findChild<QPushButton *>(QStringLiteral("cardStatusChip")));
        QTRY_VERIFY(rig.inDialog<QPushButton>(QStringLiteral("cardStatusConfirmButton")));
        // The dialog still speaks of disabling, since it goes by the state the till last read.
        QCOMPARE(rig.inDialog<QLabel>(QStringLiteral("cardStatusTitle"))->text(), QStringLiteral("禁用卡片确认"));
        click(rig.inDialog<QPushButton>(QStringLiteral("cardStatusConfirmButton")));
        QTRY_COMPARE(rig.searches(), searches);
        // Only the card id is sent and no wanted state, so the till cannot tell from its own
        // request how the card ended up.
        QCOMPARE(rig.server.requestsTo(QStringLiteral("/cards/status")).first().json(), Json({{"card_id", "k2"}}));
        QVERIFY(rig.toasts.contains(toast));
        QVERIFY(!rig.overlay->isLoadingShown());
    }

    // Runs through one rig from the earliest refusal to the latest. The last toast and the counts
    // are compared after each step, so the order of the steps matters.
    void statusRefusalsAndFailures()
    {
        DeskRig rig;
        rig.search(QStringLiteral("13800000001"));
        // A balance: refused before any dialog.
        click(rig.tile(QStringLiteral("k1"))->findChild<QPushButton *>(QStringLiteral("cardStatusChip")));
        QCOMPARE(rig.toasts.last(), QStringLiteral("只有余额为0的卡才可以禁用"));
        QCOMPARE(rig.overlay->dialogCount(), 0);
        // 取消 sends nothing.
        click(rig.tile(QStringLiteral("k2"))->findChild<QPushButton *>(QStringLiteral("cardStatusChip")));
        QTRY_VERIFY(rig.inDialog<QPushButton>(QStringLiteral("cardStatusCancel")));
        click(rig.inDialog<QPushButton>(QStringLiteral("cardStatusCancel")));
        QTRY_COMPARE(rig.overlay->dialogCount(), 0);
        // The sentinel comes first, so that a request still on its way would be counted below.
        QVERIFY(rig.server.sentinel());
        QCOMPARE(rig.server.count(QStringLiteral("/cards/status")), 0);
        // An error object in a 2xx body is a failure: no success toast, no refresh.
        rig.server.on("POST", QStringLiteral("/cards/status"),
                      FakeResponse::json(Json{{"error", {{"code", "CONFLICT"}, {"message", "卡片有未完成订单"}}}}));
        click(rig.tile(QStringLiteral("k2"))->findChild<QPushButton *>(QStringLiteral("cardStatusChip")));
        QTRY_VERIFY(rig.inDialog<QPushButton>(QStringLiteral("cardStatusConfirmButton")));
        click(rig.inDialog<QPushButton>(QStringLiteral("cardStatusConfirmButton")));
        QTRY_COMPARE(rig.toasts.last(), QStringLiteral("禁用失败: 卡片有未完成订单"));
        QCOMPARE(rig.searches(), 1);
        QVERIFY(!rig.overlay->isLoadingShown());
        // Another status cannot be switched.
        Json client = threeCardClient();
        // Neither 正常 nor 禁用, so the chip opens no dialog.
        client["cards"][1]["status"] = "挂失";
        rig.serveClient(client);
        rig.search(QStringLiteral("13800000001"));
        click(rig.tile(QStringLiteral("k2"))->findChild<QPushButton *>(QStringLiteral("cardStatusChip")));
        QCOMPARE(rig.overlay->dialogCount(), 0);
    }

    // The desk closes while a status switch or a remark is on its way: whatever the answer, the
    // window's loading layer goes, the outcome is still told, and the window takes clicks again.
    void theDeskClosedDuringARequest_data()
    {
        QTest::addColumn<QString>("route");
        QTest::addColumn<bool>("succeeds");
        QTest::addColumn<QString>("toast");
        QTest::newRow("status switch fails") << "/cards/status" << false << "禁用失败: 已被锁定";
        QTest::newRow("remark fails") << "/cards/remark" << false << "更新失败: 已被锁定";
        QTest::newRow("status switch succeeds") << "/cards/status" << true << "卡片已禁用";
        QTest::newRow("remark succeeds") << "/cards/remark" << true << "备注更新成功";
    }
    void theDeskClosedDuringARequest()
    {
        QFETCH(QString, route);
        QFETCH(bool, succeeds);
        QFETCH(QString, toast);
        DeskRig rig;
        rig.search(QStringLiteral("13800000001"));
        // One body serves both routes: the status switch reads the state from it, and the remark
        // succeeds with it as well.
        const FakeResponse answer = succeeds ? FakeResponse::json(Json{{"data", {{"status", "禁用"}}}})
                                             : FakeResponse::error(409, QStringLiteral("CONFLICT"), QStringLiteral("已被锁定"));
        // The delay leaves time to delete the page before the answer comes.
        rig.server.on("POST", route, FakeResponse(answer).after(300));
        if (route == QLatin1String("/cards/status")) {
            click(rig.tile(QStringLiteral("k2"))->findChild<QPushButton *>(QStringLiteral("cardStatusChip")));
            QTRY_VERIFY(rig.inDialog<QPushButton>(QStringLiteral("cardStatusConfirmButton")));
            click(rig.inDialog<QPushButton>(QStringLiteral("cardStatusConfirmButton")));
        } else {
            // A remark has no condition on the balance, so k1 can be used here.
            click(rig.tile(QStringLiteral("k1"))->findChild<QPushButton *>(QStringLiteral("cardRemarkEdit")));
            QTRY_VERIFY(rig.inDialog<PosTextField>(QStringLiteral("cardRemarkField")));
            rig.inDialog<PosTextField>(QStringLiteral("cardRemarkField"))->setText(QStringLiteral("VIP"));
            click(rig.inDialog<QPushButton>(QStringLiteral("cardRemarkSave")));
        }
        QTRY_VERIFY(rig.overlay->isLoadingShown());
        // With the loading layer up and nothing answered yet, the request is known to be under way
        // when the page is deleted.
        QCOMPARE(rig.server.answered(route), 0);
        const int searches = rig.searches();
        delete rig.page;
        rig.page = nullptr;
        // What the window shows next, under the loading layer while it stays.
        auto *next = new QPushButton(QStringLiteral("下一页"), rig.window.get());
        rig.window->layout()->addWidget(next);
        int clicks = 0;
        connect(next, &QPushButton::clicked, this, [&clicks] { ++clicks; });
        QTRY_VERIFY(!rig.overlay->isLoadingShown());
        // value() gives an empty string while there are no toasts, where last() would fail on an
        // empty list, so the check can be repeated until one appears.
        QTRY_COMPARE(rig.toasts.value(rig.toasts.size() - 1), toast);
        // The new button needs its place in the layout before its position is mapped to the
        // window.
        flushWidgetEvents();
        // A click on the window itself, found under the pointer as a cashier's would be.
        QTest::mouseClick(rig.window->windowHandle(), Qt::LeftButton, {}, next->mapTo(rig.window.get(), next->rect().center()));
        QTRY_COMPARE(clicks, 1);
        QVERIFY(rig.server.sentinel());
        QCOMPARE(rig.searches(), searches); // nothing of the gone desk is refreshed
    }

    // "-" stands for no request, because an empty string is a real value here: clearing the remark
    // sends "". Blanks around the text are not a change, and null data without an error object is
    // a success.
    void remarkEdits_data()
    {
        QTest::addColumn<QString>("typed");
        QTest::addColumn<QByteArray>("answer");
        QTest::addColumn<QString>("sent"); // "-": nothing sent
        QTest::addColumn<QString>("toast");
        QTest::newRow("unchanged but blanks") << "  常客 " << QByteArray() << "-" << "备注未变化";
        QTest::newRow("cleared") << "" << QByteArray(R"({"data":null})") << "" << "备注更新成功";
        QTest::newRow("changed") << "VIP" << QByteArray(R"({"data":{"ok":true}})") << "VIP" << "备注更新成功";
        QTest::newRow("error object") << "VIP" << QByteArray(R"({"error":{"code":"INTERNAL","message":"写入失败"}})") << "VIP"
                                      << "更新失败: 写入失败";
    }
    void remarkEdits()
    {
        QFETCH(QString, typed);
        QFETCH(QByteArray, answer);
        QFETCH(QString, sent);
        QFETCH(QString, toast);
        DeskRig rig;
        rig.search(QStringLiteral("13800000001"));
        // No answer is set for the row that must not send anything.
        if (!answer.isEmpty())
            rig.server.on("POST", QStringLiteral("/cards/remark"), FakeResponse::raw(answer, 200, "application/json"));
        click(rig.tile(QStringLiteral("k1"))->findChild<QPushButton *>(QStringLiteral("cardRemarkEdit")));
        QTRY_VERIFY(rig.inDialog<PosTextField>(QStringLiteral("cardRemarkField")));
        auto *field = rig.inDialog<PosTextField>(QStringLiteral("cardRemarkField"));
        // The dialog starts from the stored remark, which is also what the typed text is compared
        // with.
        QCOMPARE(field->text(), QStringLiteral("常客"));
        field->setText(typed);
        click(rig.inDialog<QPushButton>(QStringLiteral("cardRemarkSave")));
        QTRY_COMPARE(rig.toasts.value(rig.toasts.size() - 1), toast);
        if (sent == QLatin1String("-")) {
            QVERIFY(rig.server.sentinel());
            QCOMPARE(rig.server.count(QStringLiteral("/cards/remark")), 0);
        } else {
            const Json body = rig.server.requestsTo(QStringLiteral("/cards/remark")).first().json();
            // The remark field is sent even when empty, since that is how it gets cleared.
            QCOMPARE(body, Json({{"card_id", "k1"}, {"remark", sent.toStdString()}}));
        }
        // Only a successful update reads the client again; an unchanged or failed one leaves the
        // count at 1.
        QTRY_COMPARE(rig.searches(), toast == QStringLiteral("备注更新成功") ? 2 : 1);
    }

    // Follows one birthday from the stored date through the wheels, a refused save and the year
    // menu to the request that is sent.
    void clientEditOpensWithTheStoredBirthday()
    {
        DeskRig rig;
        Json client = threeCardClient();
        client["birthdate"] = "1926-03-31";
        client.erase("sex");
        rig.serveClient(client);
        rig.search(QStringLiteral("13800000001"));
        click(rig.find<QPushButton>(QStringLiteral("profileEdit")));
        ClientEditDialog *dialog = nullptr;
        QTRY_VERIFY((dialog = qobject_cast<ClientEditDialog *>(rig.topDialog())));
        // The year field stays empty for 1926, although month and day are filled in;
        // clientEditSaveOutcomes sees 1990 shown.
        QCOMPARE(dialog->yearText()->text(), QString());
        QVERIFY(dialog->monthDayBox()->text().contains(QStringLiteral("03-31")));
        // The client was served without a sex, and the dialog fills in this value, which is also
        // sent on saving.
        QCOMPARE(dialog->sex(), QStringLiteral("未知"));
        // The wheels: from 31 March to April lowers the day to 30; 确定 takes it.
        click(dialog->monthDayBox());
        MonthDayPickerDialog *picker = nullptr;
        QTRY_VERIFY((picker = qobject_cast<MonthDayPickerDialog *>(rig.topDialog())));
        // The box is disabled while the picker is open, so a second click cannot open another one.
        QVERIFY(dialog->pickerOpen() && !dialog->monthDayBox()->isEnabled());
        // The wheel's object name carries the month it was filled for, so the name shows that the
        // days follow the month.
        QCOMPARE(picker->dayWheel()->objectName(), QStringLiteral("day_picker_3"));
        // Rows count from 0, so row 3 is April and row 1 below is February.
        picker->monthWheel()->setCurrentRow(3);
        QCOMPARE(picker->day(), 30);
        QCOMPARE(picker->dayWheel()->count(), 30);
        QCOMPARE(picker->dayWheel()->objectName(), QStringLiteral("day_picker_4"));
        picker->monthWheel()->setCurrentRow(1);
        // The picker knows no year, so February offers 29 days, and the chosen day drops from 30
        // to 29.
        QCOMPARE(picker->dayWheel()->count(), 29);
        QCOMPARE(picker->day(), 29);
        click(picker->findChild<QPushButton *>(QStringLiteral("monthDayOk")));
        QTRY_VERIFY(!dialog->pickerOpen());
        // The pair is kept as a date in 2000, a leap year, so that 29 February can be held at all.
        QCOMPARE(*dialog->monthDay(), QDate(2000, 2, 29));
        // 29 February without a year is refused (1926 is no leap year); with 2000 it is sent.
        click(dialog->saveButton());
        QTRY_COMPARE(rig.toasts.last(), QStringLiteral("该年份下月日无效，请重新选择"));
        // The date is checked before sending, so the refusal costs no request.
        QCOMPARE(rig.server.count("PUT", QStringLiteral("/clients/c1")), 0);
        // The year menu: first the current year, last 1900; a choice writes the field.
        QMenu *menu = dialog->yearMenuButton()->menu();
        QCOMPARE(menu->actions().first()->text(), QStringLiteral("2026年"));
        QCOMPARE(menu->actions().last()->text(), QStringLiteral("1900年"));
        // The menu counts down from 2026, so entry 26 is 2026 - 26 = 2000.
        menu->actions()[26]->trigger();
        QCOMPARE(dialog->yearText()->text(), QStringLiteral("2000"));
        rig.server.on("PUT", QStringLiteral("/clients/c1"), FakeResponse::data({{"data", {{"name", "王女士"}, {"phone", "13800000001"}}}}));
        click(dialog->saveButton());
        QTRY_COMPARE(rig.overlay->dialogCount(), 0);
        const Json body = rig.server.requestsTo(QStringLiteral("/clients/c1")).first().json();
        // All five fields go out, the untouched ones too: the stored name and phone, the default
        // sex and an empty address.
        QCOMPARE(body, Json({{"name", "王女士"}, {"sex", "未知"}, {"birthdate", "2000-02-29"}, {"phone", "13800000001"}, {"address", ""}}));
        QVERIFY(rig.toasts.contains(QStringLiteral("保存成功")));
        // After a save the desk reads the client again, by phone.
        QTRY_COMPARE(rig.searches(), 2);
        QCOMPARE(rig.lastKeyword(), QStringLiteral("13800000001"));
    }

    // A 200 alone does not count as saved: the name and phone in the answer are compared with
    // those sent. Blanks around the name are ignored, and a field the answer leaves out is no
    // mismatch. The ten-digit phone is refused by the dialog itself, so that row needs no answer.
    void clientEditSaveOutcomes_data()
    {
        QTest::addColumn<QString>("phone");
        QTest::addColumn<QByteArray>("answer");
        QTest::addColumn<QString>("toast");
        QTest::addColumn<QString>("searched"); // empty: the dialog stays open
        QTest::newRow("server keeps the old phone")
            << "13900000000" << QByteArray(R"({"data":{"name":"王女士","phone":"13800000001"}})")
            << "保存未生效：服务器返回的手机号仍是「13800000001」，请联系客服" << "";
        QTest::newRow("server keeps the old name")
            << "13900000000" << QByteArray(R"({"data":{"name":"王二","phone":"13900000000"}})")
            << "保存未生效：服务器返回的姓名仍是「王二」，请联系客服" << "";
        QTest::newRow("name with blanks and no phone counts as saved")
            << "13900000000" << QByteArray(R"({"data":{"name":" 王女士 "}})") << "保存成功" << "13900000000";
        QTest::newRow("request fails") << "13900000000" << QByteArray(R"({"error":{"code":"CONFLICT","message":"手机号已被占用"}})")
                                       << "保存失败: 手机号已被占用" << "";
        QTest::newRow("changed to ten digits") << "1390000000" << QByteArray() << "手机号格式不正确，需为1开头的11位数字" << "";
    }
    void clientEditSaveOutcomes()
    {
        QFETCH(QString, phone);
        QFETCH(QByteArray, answer);
        QFETCH(QString, toast);
        QFETCH(QString, searched);
        DeskRig rig;
        rig.search(QStringLiteral("13800000001"));
        if (!answer.isEmpty())
            rig.server.on("PUT", QStringLiteral("/clients/c1"), FakeResponse::raw(answer, 200, "application/json"));
        click(rig.find<QPushButton>(QStringLiteral("profileEdit")));
        ClientEditDialog *dialog = nullptr;
        QTRY_VERIFY((dialog = qobject_cast<ClientEditDialog *>(rig.topDialog())));
        QCOMPARE(dialog->yearText()->text(), QStringLiteral("1990"));
        // Only the phone is changed; the name sent stays 王女士, which is why 王二 in an answer counts
        // as not saved.
        dialog->phoneText()->setText(phone);
        click(dialog->saveButton());
        QTRY_COMPARE(rig.toasts.value(rig.toasts.size() - 1), toast);
        QVERIFY(!rig.overlay->isLoadingShown());
        // After a failure the dialog stays on top with what was typed, and the desk is not
        // refreshed.
        if (searched.isEmpty()) {
            QCOMPARE(rig.topDialog(), dialog);
            QCOMPARE(rig.searches(), 1);
        } else {
            QTRY_COMPARE(rig.searches(), 2);
            // The refresh uses the new phone, since the old one may no longer find this client.
            QCOMPARE(rig.lastKeyword(), searched);
        }
    }

    // The desk draws its amounts again when the till's money display changes.
    void amountsFollowTheMoneySettings()
    {
        DeskRig rig;
        MoneyDisplaySettings::current().isForeignShop = true;
        rig.search(QStringLiteral("13800000001"));
        const QString before = labelText(rig.tile(QStringLiteral("k1")), QStringLiteral("cardFunds"));
        applyMoneyDisplaySettings(false, QStringLiteral("$"), QStringLiteral("kz"));
        // Looked up again, as drawing the amounts anew may replace the tile.
        const QString after = labelText(rig.tile(QStringLiteral("k1")), QStringLiteral("cardFunds"));
        // The settings are shared by the whole process. They are put back before the checks,
        // because a failed check leaves the test at once and later tests would run with the
        // changed currency.
        MoneyDisplaySettings::current() = MoneyDisplaySettings{};
        QVERIFY2(before.startsWith(QStringLiteral("¥")), qPrintable(before));
        QVERIFY2(after.startsWith(QStringLiteral("$")) && after.endsWith(QStringLiteral("kz")), qPrintable(after));
    }

    // Saves pictures of both sections, of large print and of the edit dialog. Large print is
    // turned off again before the last one, so that the dialog is shown at normal size.
    void screenshots()
    {
        DeskRig rig;
        rig.search(QStringLiteral("13800000001"));
        saveScreenshot(rig.window.get(), QStringLiteral("member_desk.png"), 20);
        click(rig.find<QPushButton>(QStringLiteral("cardSectionTab1")));
        saveScreenshot(rig.window.get(), QStringLiteral("member_desk_other_shops.png"), 20);
        rig.elder.setValue(true);
        click(rig.find<QPushButton>(QStringLiteral("cardSectionTab0")));
        saveScreenshot(rig.window.get(), QStringLiteral("member_desk_large_print.png"), 20);
        rig.elder.setValue(false);
        click(rig.find<QPushButton>(QStringLiteral("profileEdit")));
        // The dialog must be on top before the picture is taken, or it would show the bare desk.
        QTRY_VERIFY(qobject_cast<ClientEditDialog *>(rig.topDialog()));
        saveScreenshot(rig.window.get(), QStringLiteral("member_desk_client_edit.png"), 20);
    }
};

QTEST_MAIN(TestMemberDesk)
#include "test_member_desk.moc"
