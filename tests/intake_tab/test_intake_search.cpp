// Finding the member card on the intake tab: one match, a choice among several, none (the quick
// card for a phone number), failures, and the card the member desk hands over.

#include "intake_state_fixture.h"

#include "core/error_handlers.h"
#include "intake_tab/card_choice_dialog.h"
#include "members/quick_card_dialog.h"
#include "testkit/screenshots.h"
#include "ui/overlay.h"
#include "ui/pos_text_field.h"

#include <QLabel>
#include <QLineEdit>

using fake::FakeResponse;

// Runs card searches on the intake tab's state against a fake server and checks what is left
// afterwards: the selected card, the cart lines, the toasts, the requests sent and the messages to
// the customer display. Every test builds its own fixture, so nothing carries over between tests
// or data rows. Server answers are queued before the search that consumes them. Tests that compare
// right after f.search() rely on the search having ended by then; tests that must act while it is
// suspended start searchCard() through spawnGuarded and poll with the QTRY macros.
Q_DECLARE_METATYPE(Json)

namespace {

// findChildren walks the whole subtree and returns hidden labels too, so finding a text here
// proves that the label exists, not that it is on screen.
QStringList labelsUnder(QWidget *root)
{
    QStringList out;
    for (QLabel *l : root->findChildren<QLabel *>())
        out << l->text();
    return out;
}

// With no card selected the value is not an object, and value() would throw on it, hence the check
// first. The result is then an empty string, so a comparison with an expected id fails cleanly.
QString cardId(const Json &card)
{
    return card.is_object() ? QString::fromStdString(card.value("id", "")) : QString();
}

} // namespace

// Qt Test runs each private slot as a test and pairs foo_data() with foo() by name, so the two
// must be renamed together. The same holds for the column names and their QFETCH variables.
class TestIntakeSearch : public QObject {
    Q_OBJECT

private slots:
    void refusedBeforeAnyRequest_data()
    {
        QTest::addColumn<QString>("keyword");
        QTest::addColumn<bool>("withShop");
        QTest::addColumn<QString>("toast");
        // Three spaces are not an empty string, so this row passes only if the keyword is trimmed
        // before it is checked.
        QTest::newRow("blank keyword") << "   " << true << "请输入手机号、卡号或客户姓名";
        // The keyword is a usable one, which leaves the missing shop as the only ground for
        // refusal.
        QTest::newRow("no shop") << "N-c1" << false << "未获取到门店信息，请重新登录";
    }
    void refusedBeforeAnyRequest()
    {
        QFETCH(QString, keyword);
        QFETCH(bool, withShop);
        QFETCH(QString, toast);
        IntakeStateFixture f;
        if (!withShop)
            f.shop.set(std::nullopt);
        IntakeTabState &state = f.makeState();
        f.search(keyword);
        // The whole list is compared, so a second toast would fail the test as well.
        QCOMPARE(f.toasts, QStringList{toast});
        QCOMPARE(f.server.count(QStringLiteral("/cards")), 0);
        QVERIFY(!state.searching());
    }

    void oneMatchReplacesTheCardAndEmptiesTheCart()
    {
        IntakeStateFixture f;
        IntakeTabState &state = f.makeState();
        f.selectWithCart(storedValueCard("c1"), 3);
        // Selecting a card and filling the cart may leave toasts of their own; clearing them lets
        // the list below hold just those of the search.
        f.toasts.clear();

        f.answerCards(Json::array({countCard("c2")}));
        // The blanks around the number must be gone from the skey that reaches the server, though
        // they were typed into the field.
        f.search(QStringLiteral("  13800000002 "));
        QCOMPARE(f.server.requestsTo(QStringLiteral("/cards")).last().queryValue(QStringLiteral("skey")),
                 QStringLiteral("13800000002"));
        QCOMPARE(cardId(state.selectedCard()), QStringLiteral("c2"));
        QVERIFY(state.lines().empty());
        // The order counts: the cart notice comes before the match notice, and its 3 is the number
        // of lines put in the cart above.
        QCOMPARE(f.toasts, (QStringList{QStringLiteral("已切换会员卡，清空 3 件衣物"), QStringLiteral("已匹配到卡片")}));

        // The card that is already selected, found again, empties the cart all the same.
        f.selectWithCart(countCard("c2"), 2);
        f.answerCards(Json::array({countCard("c2")}));
        f.search(QStringLiteral("N-c2"));
        QCOMPARE(cardId(state.selectedCard()), QStringLiteral("c2"));
        QVERIFY(state.lines().empty());
    }

    void aRunningSearchHoldsSubmitBack()
    {
        IntakeStateFixture f;
        IntakeTabState &state = f.makeState();
        f.selectWithCart(storedValueCard("c1"), 2);
        QVERIFY(state.canSubmit());
        // The 400 ms delay keeps the search open long enough for the checks below to see the state
        // in the middle of it.
        f.server.answerNext(QStringLiteral("/cards"),
                            FakeResponse::data({{"cards", Json::array({countCard("c2")})}}).after(400));
        state.searchController().setText(QStringLiteral("N-c2"));
        f.running = 1;
        // The lambda is a temporary that is gone after this statement, while its coroutine goes on
        // running. Captures would dangle, so the state and the counter come in as parameters,
        // which are copied into the coroutine frame.
        spawnGuarded([](IntakeTabState *s, int *running) -> QCoro::Task<> {
            auto searching = s->searchCard();
            co_await searching;
            --*running;
        }(&state, &f.running));
        // While it runs: no card (a member-priced cart must not go out without it), cart kept.
        QVERIFY(state.searching());
        QVERIFY(!state.canSubmit());
        QVERIFY(!state.hasCard());
        QCOMPARE(state.lines().size(), size_t(2));
        // Waits for the coroutine itself to end, since it still writes to f.running after
        // searchCard() is done and the fixture must outlive that write.
        QTRY_COMPARE(f.running, 0);
        QVERIFY(!state.searching());
        QVERIFY(state.canSubmit());
        QCOMPARE(cardId(state.selectedCard()), QStringLiteral("c2"));
    }

    // The server sends old, new, mid and the picker must show new, mid, old. That is neither the
    // order received nor its reverse, so only sorting by date passes.
    void severalMatchesAreOfferedNewestFirst()
    {
        IntakeStateFixture f;
        IntakeTabState &state = f.makeState();
        Json noDiscount = storedValueCard("old", "2024-01-01 09:00:00");
        // Removing the discount and the client's name exercises the fallback texts checked further
        // down: 10折 for no discount and 未知客户 for no name.
        noDiscount.erase("discount");
        noDiscount["client"].erase("name");
        Json count = countCard("mid", "2024-06-01 09:00:00");
        const Json newest = storedValueCard("new", "2025-01-01 09:00:00");
        f.answerCards(Json::array({noDiscount, newest, count}));
        state.searchController().setText(QStringLiteral("王"));
        // The search stays suspended until a card is picked, so it has to run beside the test,
        // which does the picking.
        spawnGuarded(state.searchCard());

        // The dialog opens only after the answer has arrived; taking the pointer on the next line
        // without this wait would give null.
        QTRY_VERIFY(qobject_cast<CardChoiceDialog *>(f.topDialog()));
        auto *picker = qobject_cast<CardChoiceDialog *>(f.topDialog());
        QVERIFY(labelsUnder(picker).contains(QStringLiteral("发现多个匹配卡号，请选择")));
        QCOMPARE(picker->rows().size(), size_t(3));
        QCOMPARE(cardId(picker->rows()[0]->card()), QStringLiteral("new"));
        QCOMPARE(cardId(picker->rows()[1]->card()), QStringLiteral("mid"));
        QCOMPARE(cardId(picker->rows()[2]->card()), QStringLiteral("old"));
        const QStringList countRow = labelsUnder(picker->rows()[1]);
        QVERIFY2(countRow.contains(QStringLiteral("0次")), qPrintable(countRow.join('|')));
        // contains() on a string list matches whole entries, so this is a second label and not the
        // tail of the one above.
        QVERIFY(countRow.contains(QStringLiteral("总次数: 0次")));
        const QStringList oldRow = labelsUnder(picker->rows()[2]);
        QVERIFY2(oldRow.contains(QStringLiteral("10折")), qPrintable(oldRow.join('|')));
        QVERIFY(oldRow.contains(QStringLiteral("未知客户")));
        QVERIFY(oldRow.contains(QStringLiteral("卡号: N-old")));
        QVERIFY(oldRow.contains(QStringLiteral("发卡门店: 演示店")));
        // An open picker still counts as a running search; the flag drops only once a choice has
        // been made.
        QVERIFY(state.searching());
        saveScreenshot(f.window.get(), QStringLiteral("intake_card_choice.png"), 8);

        QTest::mouseClick(picker->rows()[1], Qt::LeftButton);
        QTRY_VERIFY(!state.searching());
        QCOMPARE(cardId(state.selectedCard()), QStringLiteral("mid"));
        QVERIFY(!f.topDialog());
    }

    void closingThePickerBringsThePreviousCardBack()
    {
        IntakeStateFixture f;
        IntakeTabState &state = f.makeState();
        f.selectWithCart(storedValueCard("c1"), 2);
        // Baseline for the check at the end: selecting c1 may already have sent messages, so only
        // a higher count proves a new one.
        const int shownBefore = f.windowMessages().size();
        f.answerCards(Json::array({countCard("a"), countCard("b")}));
        state.searchController().setText(QStringLiteral("李"));
        spawnGuarded(state.searchCard());
        QTRY_VERIFY(qobject_cast<CardChoiceDialog *>(f.topDialog()));
        QTest::keyClick(f.topDialog()->parentWidget(), Qt::Key_Escape);
        QTRY_VERIFY(!state.searching());
        QCOMPARE(cardId(state.selectedCard()), QStringLiteral("c1"));
        QCOMPARE(state.lines().size(), size_t(2));
        // The display shows the restored card again.
        QTRY_VERIFY(f.windowMessages().size() > shownBefore);
        // The last message must carry both restored cart lines, not just the card.
        QCOMPARE(f.windowMessages().last()["type"], Json("collect"));
        QCOMPARE(f.windowMessages().last()["items"].size(), size_t(2));
    }

    // At home exactly 11 digits count as a phone number. The rows with a letter and with a plus
    // are 11 characters long too, so a check of length alone would fail them. In foreign mode 6 to
    // 15 digits pass, with an optional leading plus: +852123 has 6 and is offered, 5 and 16 digits
    // are not.
    void noMatchOffersTheQuickCardForAPhoneNumber_data()
    {
        QTest::addColumn<bool>("foreign");
        QTest::addColumn<QString>("keyword");
        QTest::addColumn<bool>("offered");
        QTest::newRow("11 digits") << false << "13912345678" << true;
        QTest::newRow("10 digits") << false << "1391234567" << false;
        QTest::newRow("12 digits") << false << "139123456789" << false;
        QTest::newRow("11 with a letter") << false << "1391234567a" << false;
        QTest::newRow("a plus at home") << false << "+1391234567" << false;
        QTest::newRow("foreign plus 6") << true << "+852123" << true;
        QTest::newRow("foreign 15") << true << "123456789012345" << true;
        QTest::newRow("foreign 5") << true << "12345" << false;
        QTest::newRow("foreign 16") << true << "1234567890123456" << false;
        QTest::newRow("a name") << false << "王女士" << false;
    }
    void noMatchOffersTheQuickCardForAPhoneNumber()
    {
        QFETCH(bool, foreign);
        QFETCH(QString, keyword);
        QFETCH(bool, offered);
        IntakeStateFixture f(foreign);
        QStringList asked;
        // Takes the place of the dialog: it records the phone and whether a client is known, then
        // returns nothing, as when no card is opened. It is set before makeState().
        f.env.quickCard = [&asked](QWidget *, QString phone, bool hasClient, bool) -> QCoro::Task<std::optional<Json>> {
            asked << phone + (hasClient ? QStringLiteral(" known") : QStringLiteral(" new"));
            co_return std::nullopt;
        };
        // Answering true makes the flag visible: " known" can only come from this reply, since a
        // failed request yields false, as the next test shows.
        f.server.answerNext(QStringLiteral("/cards/intake-search"), FakeResponse::data({{"phone_has_client", true}}));
        IntakeTabState &state = f.makeState();
        f.selectWithCart(storedValueCard("c1"), 1);
        f.toasts.clear();
        f.search(keyword);
        QCOMPARE(asked, offered ? QStringList{keyword + QStringLiteral(" known")} : QStringList{});
        // A keyword that is no phone number must not even cause the second request.
        QCOMPARE(f.server.count(QStringLiteral("/cards/intake-search")), offered ? 1 : 0);
        // The not-found toast and the quick card exclude each other, so an offered card leaves the
        // list empty.
        QCOMPARE(f.toasts, offered ? QStringList{} : QStringList{QStringLiteral("未找到匹配的卡片")});
        // Nothing chosen: the previous card and its cart stay.
        QCOMPARE(cardId(state.selectedCard()), QStringLiteral("c1"));
        QCOMPARE(state.lines().size(), size_t(1));
    }

    void aFailedIntakeSearchStillOffersTheQuickCard()
    {
        IntakeStateFixture f;
        // Optional, so that a hook that was not called (empty) differs from one called with false.
        std::optional<bool> hasClient;
        f.env.quickCard = [&hasClient](QWidget *, QString, bool known, bool) -> QCoro::Task<std::optional<Json>> {
            hasClient = known;
            Json created = storedValueCard("fresh");
            created["password"] = "secret-4711";
            co_return created;
        };
        f.server.failNext(QStringLiteral("/cards/intake-search"), 500);
        IntakeTabState &state = f.makeState();
        f.selectWithCart(storedValueCard("c1"), 2);
        f.search(QStringLiteral("13912345678"));
        QCOMPARE(hasClient, std::optional<bool>(false));
        // The new card is selected like any other: the cart goes, the password stays behind.
        QCOMPARE(cardId(state.selectedCard()), QStringLiteral("fresh"));
        QVERIFY(state.lines().empty());
        // A freshly created card arrives with its password in clear; the selected card may keep
        // only the fact that there is one.
        QVERIFY(!state.selectedCard().contains("password"));
        QCOMPARE(state.selectedCard()["has_password"], Json(true));
    }

    // A code is asked for only when the shop verifies by SMS and the phone has no client yet;
    // either condition missing switches it off.
    void unknownPhoneOpensACardThroughTheQuickCardDialog_data()
    {
        QTest::addColumn<bool>("smsVerified");
        QTest::addColumn<bool>("phoneHasClient");
        QTest::addColumn<bool>("codeAsked");
        QTest::newRow("with SMS code") << true << false << true;
        QTest::newRow("known phone") << true << true << false;
        QTest::newRow("shop without SMS") << false << false << false;
    }
    void unknownPhoneOpensACardThroughTheQuickCardDialog()
    {
        QFETCH(bool, smsVerified);
        QFETCH(bool, phoneHasClient);
        QFETCH(bool, codeAsked);
        IntakeStateFixture f;
        f.setShop(false, smsVerified);
        f.server.answerNext(QStringLiteral("/cards/intake-search"),
                            FakeResponse::data({{"phone_has_client", phoneHasClient}}));
        f.server.on("POST", QStringLiteral("/clients/send-code"), FakeResponse::data({{"status", "done"}}));
        Json created = storedValueCard("k-new");
        created["client"] = {{"name", "赵"}, {"phone", "13912345678"}};
        f.server.on("POST", QStringLiteral("/cards/create-fast"), FakeResponse::data({{"success", true}, {"card", created}}));
        IntakeTabState &state = f.makeState();
        state.searchController().setText(QStringLiteral("13912345678"));
        spawnGuarded(state.searchCard());

        QTRY_VERIFY(qobject_cast<QuickCardDialog *>(f.topDialog()));
        auto *dialog = qobject_cast<QuickCardDialog *>(f.topDialog());
        QCOMPARE(dialog->phoneField()->text(), QStringLiteral("13912345678"));
        QCOMPARE(dialog->codeField()->isVisible(), codeAsked);
        // The note stands in for the code field, so exactly one of the two is visible in every
        // row.
        QCOMPARE(dialog->noCodeNote()->isVisible(), !codeAsked);
        f.type(dialog, QStringLiteral("quickCardName"), QStringLiteral("赵"));
        // The row's tag goes into the file name, with SMS code becoming
        // intake_quick_card_with_SMS_code.png, so the rows don't overwrite each other's picture.
        saveScreenshot(f.window.get(), QStringLiteral("intake_quick_card_") + QString::fromLatin1(QTest::currentDataTag()).replace(' ', '_')
                                           + QStringLiteral(".png"), 8);
        if (codeAsked) {
            f.click(dialog, QStringLiteral("quickCardSendCode"));
            QTRY_COMPARE(f.server.count(QStringLiteral("/clients/send-code")), 1);
            QTRY_COMPARE(dialog->sendCodeButton()->text(), QStringLiteral("60s"));
            f.type(dialog, QStringLiteral("quickCardCode"), QStringLiteral("123456"));
        }
        f.click(dialog, QStringLiteral("quickCardSubmit"));
        QTRY_VERIFY(!state.searching());
        const Json body = f.server.requestsTo(QStringLiteral("/cards/create-fast")).last().json();
        QCOMPARE(body["name"], Json("赵"));
        // Without a code the key must be absent from the body altogether, not sent empty.
        QCOMPARE(body.contains("vcode"), codeAsked);
        QCOMPARE(cardId(state.selectedCard()), QStringLiteral("k-new"));
        QVERIFY(f.toasts.contains(QStringLiteral("开卡成功")));
        QVERIFY(!f.topDialog());
    }

    void failuresBringThePreviousCardBack_data()
    {
        QTest::addColumn<int>("kind");
        QTest::addColumn<QString>("toast");
        // Only a 404 has a text of its own; the other kinds share the general retry message.
        QTest::newRow("not found") << 0 << "未找到该用户的有效卡号";
        QTest::newRow("server error") << 1 << "搜索失败，请重试";
        QTest::newRow("connection lost") << 2 << "搜索失败，请重试";
        QTest::newRow("cards not a list") << 3 << "搜索失败，请重试";
        QTest::newRow("a card not a map") << 4 << "搜索失败，请重试";
    }
    void failuresBringThePreviousCardBack()
    {
        QFETCH(int, kind);
        QFETCH(QString, toast);
        IntakeStateFixture f;
        IntakeTabState &state = f.makeState();
        f.selectWithCart(storedValueCard("c1"), 2);
        f.toasts.clear();
        const QString route = QStringLiteral("/cards");
        switch (kind) {
        case 0: f.server.answerNext(route, FakeResponse::error(404, QStringLiteral("NOT_FOUND"), QStringLiteral("无卡"))); break;
        case 1: f.server.failNext(route, 500); break;
        // A first attempt and one repeat use up two closed connections; the third is spare, so no
        // attempt gets through to a normal answer.
        case 2: f.server.closeNext(route, 3); break; // the transport may repeat once
        case 3: f.server.answerNext(route, FakeResponse::data({{"cards", "c1"}})); break;
        // The first entry is a valid card. One bad entry must fail the whole answer, or x would be
        // selected as a single match.
        case 4: f.server.answerNext(route, FakeResponse::data({{"cards", Json::array({storedValueCard("x"), 7})}})); break;
        }
        f.search(QStringLiteral("N-x"));
        // A single toast also shows that no cart-emptied notice was given on the way.
        QCOMPARE(f.toasts, QStringList{toast});
        QCOMPARE(cardId(state.selectedCard()), QStringLiteral("c1"));
        QCOMPARE(state.lines().size(), size_t(2));
        QVERIFY(!state.searching());
    }

    // N-none is no phone number, so the search ends with the toast and not with the quick card.
    void aSearchWithoutAPreviousCardEndsWithout()
    {
        IntakeStateFixture f;
        IntakeTabState &state = f.makeState();
        f.search(QStringLiteral("N-none"));
        QCOMPARE(f.toasts, QStringList{QStringLiteral("未找到匹配的卡片")});
        QVERIFY(!state.hasCard());
        QVERIFY(f.windowMessages().isEmpty()); // nothing restored, nothing sent
    }

    void theMemberDeskHandsACardOver()
    {
        IntakeStateFixture f;
        IntakeTabState &state = f.makeState();
        f.pending.set(PendingIntakeCard{QStringLiteral("   ")});
        // The request is taken while set() runs, hence no waiting here. A blank one is cleared
        // too, but starts no search.
        QVERIFY(!f.pending.value());
        QCOMPARE(f.server.count(QStringLiteral("/cards")), 0);

        f.answerCards(Json::array({storedValueCard("c7")}));
        f.pending.set(PendingIntakeCard{QStringLiteral(" N-c7 ")});
        QVERIFY(!f.pending.value());
        QCOMPARE(state.searchController().text(), QStringLiteral("N-c7"));
        QTRY_COMPARE(cardId(state.selectedCard()), QStringLiteral("c7"));
        // Clearing the pending value from within its own change must not start a second search.
        QCOMPARE(f.server.count(QStringLiteral("/cards")), 1);
        QCOMPARE(f.server.requestsTo(QStringLiteral("/cards")).last().queryValue(QStringLiteral("skey")),
                 QStringLiteral("N-c7"));
    }

    void aRequestWaitingBeforeTheTabIsBuiltIsTaken()
    {
        IntakeStateFixture f;
        f.answerCards(Json::array({storedValueCard("c8")}));
        // Set before the state exists, so no change is signalled to it later; the state has to
        // look at the value while it is being built.
        f.pending.set(PendingIntakeCard{QStringLiteral("N-c8")});
        IntakeTabState &state = f.makeState();
        QVERIFY(!f.pending.value());
        QTRY_COMPARE(cardId(state.selectedCard()), QStringLiteral("c8"));
        QCOMPARE(f.server.count(QStringLiteral("/cards")), 1);
    }
};

// Supplies main() with the application object that widgets need. The moc file is included below
// because the Q_OBJECT class lives in a .cpp file.
QTEST_MAIN(TestIntakeSearch)
#include "test_intake_search.moc"
