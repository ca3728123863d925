// The intake tab's card and cart: a group card's context, the group-order page, the holder of a
// group card, the add-garments page, the customer display after every change, and the card's
// payment password, which stays out of logs and the display.

#include "intake_state_fixture.h"

#include "core/error_handlers.h"
#include "intake_tab/customer_profile_dialog.h"
#include "testkit/screenshots.h"
#include "ui/overlay.h"
#include "ui/pos_text_field.h"

using fake::FakeResponse;

namespace {

// A null card or one without an id gives an empty string, so a wrong selection shows up as a plain
// mismatch in the comparison and not as a JSON exception.
QString cardId(const Json &card)
{
    return card.is_object() ? QString::fromStdString(card.value("id", "")) : QString();
}

} // namespace

// Each test creates its own fixture and takes the state from it, so queued answers, recorded
// toasts and the cart start fresh. Server answers are set before the step that requests them,
// because the state sends its requests as soon as it is driven.
class TestIntakeState : public QObject {
    Q_OBJECT

private slots:
    // The context is a second request that follows the card search. The card counts as an
    // organisation's card at once, while its context arrives later and has to be waited for.
    void aGroupCardLoadsItsContext()
    {
        IntakeStateFixture f;
        IntakeTabState &state = f.makeState();
        f.answerCards(Json::array({groupCard("g1")}));
        f.search(QStringLiteral("N-g1"));
        QVERIFY(state.isOrganisationCard());
        QTRY_VERIFY(state.groupCardContext().has_value());
        // The request must carry the chosen card's own id; the organisation is then known from the
        // reply.
        QCOMPARE(f.server.requestsTo(QStringLiteral("/org-card-context")).last().queryValue(QStringLiteral("card_id")),
                 QStringLiteral("g1"));
        QCOMPARE(state.groupCardContext()->organisationId(), QStringLiteral("org-1"));
        QCOMPARE(state.groupCardContext()->products.size(), size_t(1));

        // Another card drops the context; a card without organisation loads none.
        f.answerCards(Json::array({storedValueCard("c1")}));
        f.search(QStringLiteral("N-c1"));
        QVERIFY(!state.isOrganisationCard());
        QVERIFY(!state.groupCardContext());
        // The count still stands at the one request made for g1. A second one would mean that the
        // plain card had asked for a context too.
        QCOMPARE(f.server.count(QStringLiteral("/org-card-context")), 1);
    }

    // Both rows run the same race. The stale reply has to be ignored whether it brings data or an
    // error.
    void aLateContextOfAnotherCardIsDropped_data()
    {
        QTest::addColumn<bool>("fails");
        QTest::newRow("answer") << false;
        QTest::newRow("failure") << true;
    }
    void aLateContextOfAnotherCardIsDropped()
    {
        QFETCH(bool, fails);
        IntakeStateFixture f;
        IntakeTabState &state = f.makeState();
        // g1's answer comes first but late, after g2 was chosen; g2's own comes after it.
        f.server.answerNext(QStringLiteral("/org-card-context"),
                            (fails ? FakeResponse::error(500, QStringLiteral("INTERNAL"), QStringLiteral("x"))
                                   : FakeResponse::data(orgContextReply("org-1")))
                                .after(300));
        // Answers are used in request order, so g1's request takes the one delayed by 300 and g2's
        // the one delayed by 700. The stale reply therefore lands while g2's is still awaited.
        f.server.answerNext(QStringLiteral("/org-card-context"), FakeResponse::data(orgContextReply("org-2")).after(700));
        f.answerCards(Json::array({groupCard("g1")}));
        f.search(QStringLiteral("N-g1"));
        f.answerCards(Json::array({groupCard("g2", "org-2")}));
        f.search(QStringLiteral("N-g2"));
        QVERIFY(!state.groupCardContext());
        // This wait ends at the first context that appears. If g1's reply were accepted, it would
        // end early with org-1 and the organisation check below would fail.
        QTRY_VERIFY(state.groupCardContext().has_value());
        QCOMPARE(cardId(state.selectedCard()), QStringLiteral("g2"));
        QCOMPARE(state.groupCardContext()->organisationId(), QStringLiteral("org-2"));
        // In the failure row the error belongs to a card no longer chosen, so the user must not be
        // told about it.
        QVERIFY(!f.toasts.contains(QStringLiteral("团单信息加载失败，请重试")));
    }

    // Opening the group page retries a context that is missing. The test goes through a failed
    // load on selection, a failed retry, and a retry that succeeds and opens the page.
    void groupIntakeLoadsAMissingContextFirst()
    {
        IntakeStateFixture f;
        IntakeTabState &state = f.makeState();
        // This failure covers one request only, which is why a second one is queued before the
        // retry below. The third request gets the fixture's normal answer.
        f.server.failNext(QStringLiteral("/org-card-context"), 500);
        f.answerCards(Json::array({groupCard("g1")}));
        f.search(QStringLiteral("N-g1"));
        QTRY_VERIFY(f.toasts.contains(QStringLiteral("团单信息加载失败，请重试")));
        QVERIFY(!state.groupCardContext());

        // Asked for while missing and failing again: the message, and no page.
        f.toasts.clear();
        f.server.failNext(QStringLiteral("/org-card-context"), 500);
        f.run(state.openGroupIntake());
        QCOMPARE(f.toasts, QStringList{QStringLiteral("团单信息加载失败，请重试")});
        QVERIFY(f.groupOpenedWith.isEmpty());

        // Loaded on the way: the page gets the context, the products and the ids in the cart.
        f.garmentsAnswer = CartLines{Json{{"id", "p-a"}, {"actualAmount", 10}}, Json{{"id", ""}, {"actualAmount", 5}}};
        f.run(state.editLines());
        // Both garments share the id og-1, so the cart must append them as two lines and not merge
        // them.
        f.groupAnswer = CartLines{Json{{"id", "og-1"}, {"actualAmount", 35}}, Json{{"id", "og-1"}, {"actualAmount", 35}}};
        f.toasts.clear();
        f.run(state.openGroupIntake());
        QCOMPARE(f.groupOpenedWith.size(), 1);
        QCOMPARE(f.groupOpenedWith[0]["context"]["organization_name"], Json("蓝天物业"));
        QCOMPARE(f.groupOpenedWith[0]["products"].size(), size_t(1));
        // The cart holds two lines, but the one with the empty id is left out, leaving just p-a.
        QCOMPARE(f.groupOpenedWith[0]["ids"], Json("p-a"));
        // Two lines were in the cart and two are appended: 2 + 2 = 4. The first group garment
        // therefore sits at index 2, behind the existing lines.
        QCOMPARE(state.lines().size(), size_t(4));
        QCOMPARE(state.lines()[2]["id"], Json("og-1"));
        QCOMPARE(f.toasts, QStringList{QStringLiteral("已加入 2 项团单衣物")});

        // An empty list changes nothing and says nothing.
        f.groupAnswer = CartLines{};
        f.toasts.clear();
        f.run(state.openGroupIntake());
        QCOMPARE(state.lines().size(), size_t(4));
        QVERIFY(f.toasts.isEmpty());
    }

    // Follows the holder dialog from its prefilled fields through a refused entry to the save. The
    // save sends one PUT, updates the selected card in place and loads the context again.
    void theHolderOfAGroupCardIsSet()
    {
        IntakeStateFixture f;
        f.server.on("PUT", QStringLiteral("/orgs/org-1/cards/g1/phone"), FakeResponse::data(Json::object()));
        IntakeTabState &state = f.makeState();
        f.answerCards(Json::array({groupCard("g1")}));
        f.search(QStringLiteral("N-g1"));
        QTRY_VERIFY(state.groupCardContext().has_value());
        // Swapped in only after the first context has arrived, so the new phone number can reach
        // the state only through a second load.
        f.server.on("GET", QStringLiteral("/org-card-context"), FakeResponse::data(orgContextReply("org-1", "13911112222")));
        // Started without waiting for its end, because the task stays open until the dialog is
        // answered by the steps below.
        spawnGuarded(state.bindGroupCardCustomer());

        QTRY_VERIFY(qobject_cast<CustomerProfileDialog *>(f.topDialog()));
        auto *dialog = qobject_cast<CustomerProfileDialog *>(f.topDialog());
        // The dialog opens filled in, with the organisation's name as the proposed holder.
        QCOMPARE(dialog->nameField()->text(), QStringLiteral("蓝天物业"));
        QCOMPARE(dialog->phoneField()->text(), QStringLiteral("02088880000"));
        saveScreenshot(f.window.get(), QStringLiteral("intake_customer_profile.png"), 8);
        // Three spaces count as no phone number: the message appears and the same dialog stays on
        // top for another try.
        f.type(dialog, QStringLiteral("profilePhone"), QStringLiteral("   "));
        f.click(dialog, QStringLiteral("profileSave"));
        QCOMPARE(f.toasts.last(), QStringLiteral("请输入手机号"));
        QCOMPARE(f.topDialog(), dialog);

        // Unlike the phone number, the name may be blank. Both are trimmed, so two spaces become
        // an empty name and the spaces around the number disappear before sending.
        f.type(dialog, QStringLiteral("profileName"), QStringLiteral("  "));
        f.type(dialog, QStringLiteral("profilePhone"), QStringLiteral(" 13911112222 "));
        f.click(dialog, QStringLiteral("profileSave"));
        QTRY_VERIFY(f.toasts.contains(QStringLiteral("客户资料已设置")));
        const auto puts = f.server.requestsTo(QStringLiteral("/orgs/org-1/cards/g1/phone"));
        // Exactly one PUT shows that the refused attempt never reached the server.
        QCOMPARE(puts.size(), 1);
        QCOMPARE(puts[0].json(), (Json{{"name", ""}, {"phone", "13911112222"}}));
        // The client takes over the trimmed entries and also has the id cl-9, which was neither
        // typed nor part of the PUT's empty reply.
        QCOMPARE(state.selectedCard()["client"], (Json{{"name", ""}, {"phone", "13911112222"}, {"id", "cl-9"}}));
        QCOMPARE(state.selectedCard()["client_phone"], Json("13911112222"));
        // One load came with the selection and one after the save; without the second, the context
        // would still show the earlier phone number.
        QCOMPARE(f.server.count(QStringLiteral("/org-card-context")), 2);
        QCOMPARE(state.groupCardContext()->context["card_phone"], Json("13911112222"));
    }

    void aRefusedHolderLeavesTheCard_data()
    {
        QTest::addColumn<bool>("serverMessage");
        QTest::addColumn<QString>("toast");
        QTest::newRow("server message") << true << "手机号已被占用";
        QTest::newRow("connection lost") << false << "网络连接不可用，请检查网络后重试";
    }
    // Whatever the reason for the failure, the user sees exactly one message and the selected card
    // stays as it was.
    void aRefusedHolderLeavesTheCard()
    {
        QFETCH(bool, serverMessage);
        QFETCH(QString, toast);
        IntakeStateFixture f;
        if (serverMessage)
            f.server.on("PUT", QStringLiteral("/orgs/org-1/cards/g1/phone"),
                        FakeResponse::error(409, QStringLiteral("CONFLICT"), QStringLiteral("手机号已被占用")));
        else
            f.server.on("PUT", QStringLiteral("/orgs/org-1/cards/g1/phone"), FakeResponse::close());
        // Answers in place of the dialog with ready values, so the flow goes straight to the PUT
        // that fails.
        f.env.customerProfile = [](QWidget *, QString, QString, bool) -> QCoro::Task<std::optional<Json>> {
            co_return Json{{"name", "张"}, {"phone", "13911112222"}};
        };
        IntakeTabState &state = f.makeState();
        f.answerCards(Json::array({groupCard("g1")}));
        f.search(QStringLiteral("N-g1"));
        QTRY_VERIFY(state.groupCardContext().has_value());
        // A full copy taken before the attempt; comparing whole cards also catches a change to a
        // field not named here.
        const Json before = state.selectedCard();
        f.toasts.clear();
        f.run(state.bindGroupCardCustomer());
        QCOMPARE(f.toasts.size(), 1);
        // The exact text is compared only when the server supplies the message. For a lost
        // connection it is enough that the message is not empty.
        QVERIFY2(serverMessage ? f.toasts[0] == toast : !f.toasts[0].isEmpty(), qPrintable(f.toasts.join('|')));
        QCOMPARE(state.selectedCard(), before);
    }

    void theAddGarmentsPageReplacesTheCart()
    {
        IntakeStateFixture f;
        IntakeTabState &state = f.makeState();
        // Without a card there is nobody to add garments for, so the page must not open and only
        // the reminder appears.
        f.run(state.editLines());
        QCOMPARE(f.toasts, QStringList{QStringLiteral("请先选择会员卡")});
        QVERIFY(f.garmentsOpenedWith.isEmpty());

        f.selectWithCart(storedValueCard("c1"), 3);
        QCOMPARE(f.toasts.last(), QStringLiteral("清单已更新"));
        // The page is handed the card and the cart; leaving it without a result keeps both.
        f.garmentsAnswer.reset();
        f.run(state.editLines());
        QCOMPARE(f.garmentsOpenedWith.last()["lines"].size(), size_t(3));
        QCOMPARE(f.garmentsOpenedWith.last()["card"]["id"], Json("c1"));
        QCOMPARE(state.lines().size(), size_t(3));

        // Indexes start at 0, so this takes out the middle of three lines and the last one, p2,
        // moves up to index 1.
        state.removeLine(1);
        QCOMPARE(state.lines().size(), size_t(2));
        QCOMPARE(state.lines()[1]["id"], Json("p2"));
        state.removeLine(7); // out of range: nothing
        QCOMPARE(state.lines().size(), size_t(2));

        // The text is put in first so that the check below can tell whether dropping the card
        // clears the search field as well.
        state.searchController().setText(QStringLiteral("N-c1"));
        state.deselectCard();
        QVERIFY(!state.hasCard());
        QVERIFY(state.lines().empty());
        QVERIFY(state.searchController().text().isEmpty());
    }

    // Each change sends one message to the customer display: selecting the card, editing the cart,
    // removing a line and dropping the card. The rising message count marks which step a message
    // belongs to.
    void theDisplayFollowsEveryChange()
    {
        IntakeStateFixture f;
        // The shop value is copied, changed and set again as a whole, before the state is made, so
        // the rule on discounts is in force from the first message.
        Shop s = *f.shop.value();
        s.shopSettings = Json{{"discount_card_debt_invalid", true}};
        f.shop.set(s);
        IntakeTabState &state = f.makeState();
        Json poor = storedValueCard("c1");
        // Funds of 10 and no bonus cannot cover even the discounted 85, which is the condition for
        // dropping the discount on the display.
        poor["funds"] = 10;
        poor["bonus_funds"] = 0;
        f.answerCards(Json::array({poor}));
        f.search(QStringLiteral("N-c1"));
        QTRY_COMPARE(f.windowMessages().size(), 1);
        QCOMPARE(f.windowMessages()[0]["type"], Json("collect"));
        QCOMPARE(f.windowMessages()[0]["items"], Json::array());
        QCOMPARE(f.windowMessages()[0]["selectedCard"]["client"]["name"], Json("王女士"));

        // A discounted cart the card cannot pay goes to the display at full price.
        f.garmentsAnswer = CartLines{Json{{"id", "p1"}, {"quantity", 1}, {"tagAmount", 100}, {"discount", 15},
                                          {"actualAmount", 85}, {"price", 100}}};
        f.run(state.editLines());
        QTRY_COMPARE(f.windowMessages().size(), 2);
        QCOMPARE(f.windowMessages()[1]["items"].size(), size_t(1));
        // The tag amount is 100 and the discount 15, giving 85. With only 10 on the card, the
        // display's copy of the line has its discount set to 0.
        QCOMPARE(f.windowMessages()[1]["items"][0]["discount"], Json(0));
        QCOMPARE(state.lines()[0]["discount"], Json(15)); // the cart itself is unchanged

        // Two changes in direct succession still have to give two messages, first an empty cart
        // and then the welcome screen, bringing the total to 4.
        state.removeLine(0);
        state.deselectCard();
        QTRY_COMPARE(f.windowMessages().size(), 4);
        QCOMPARE(f.windowMessages()[2]["items"], Json::array());
        QCOMPARE(f.windowMessages()[3]["type"], Json("welcome"));
        QVERIFY(!f.windowMessages()[3].contains("selectedCard"));
    }

    // Takes cards through the picker, the cart, the add-garments page and the display, then looks
    // for the password text in everything recorded on the way.
    void thePasswordStaysOnlyAFlag()
    {
        IntakeStateFixture f;
        IntakeTabState &state = f.makeState();
        // Two matches are needed here, since a choice between cards is what brings up the picker.
        f.answerCards(Json::array({storedValueCard("c1"), storedValueCard("c2")}));
        f.env.pickCard = nullptr;
        state.searchController().setText(QStringLiteral("王"));
        spawnGuarded(state.searchCard());
        QTRY_VERIFY(f.topDialog());
        // Escape closes the picker without a choice. The search must still end, or the state would
        // stay busy.
        QTest::keyClick(f.topDialog()->parentWidget(), Qt::Key_Escape);
        QTRY_VERIFY(!state.searching());
        f.selectWithCart(storedValueCard("c1"), 2);
        f.run(state.editLines());
        // At least one message has to exist before the loop below, which would otherwise pass
        // without checking anything.
        QTRY_VERIFY(!f.windowMessages().isEmpty());

        QCOMPARE(state.selectedCard()["has_password"], Json(true));
        QVERIFY(!state.selectedCard().contains("password"));
        QVERIFY(!f.garmentsOpenedWith.last()["card"].contains("password"));
        for (const Json &message : f.windowMessages())
            QVERIFY(!QString::fromStdString(message.dump()).contains(QStringLiteral("secret-4711")));
        // The recorded log lines also include those from the cancelled search at the start of the
        // test.
        for (const QString &line : f.logLines)
            QVERIFY2(!line.contains(QStringLiteral("secret-4711")), qPrintable(line));
    }
};

QTEST_MAIN(TestIntakeState)
#include "test_intake_state.moc"
