// The payment page over the fake server: its sync screen, its bars, and what the confirm button
// sends and does with each answer.
#include "payment_rig.h"

#include "payment/payment_submission.h"

#include "server/current_shop_provider.h"
#include "ui/overlay.h"
#include "ui/pos_text_field.h"

#include "tests/testkit/fake_server.h"

#include <QCheckBox>
#include <QLabel>
#include <QPushButton>
#include <QSignalSpy>
#include <QTest>
#include <QToolButton>

using namespace payment_test;

namespace {

// The balance of 80 leaves 40 of the 120 open, which is where the "40.00" in the tests below comes
// from. Tests that need another balance change a copy, usually to 200 so that no supplement gets
// in the way.
const Json kCardDetail{{"order_number", "20240501001"}, {"card_number", "VIP0001"}, {"client_name", "王女士"},
                       {"client_phone", "13800001234"}, {"total_amount_paid", 120},  {"balance", 80},
                       {"order_lines", Json::array({Json{{"id", "L1"}, {"quantity", 2}}})}};

// Goes through the real button, so a disabled one would not pay. The click returns before the
// server has answered, and callers must wait for a toast, a request or the closing of the page.
void clickConfirm(OrderPaymentDialog *page)
{
    QTest::mouseClick(page->confirmButton(), Qt::LeftButton);
}

} // namespace

// These tests mostly set the page's state directly where the entry itself is not the subject, and
// then check what the bars show and what is sent. Each builds its own rig, so no answer or toast
// carries over.
class TestPaymentPage : public QObject {
    Q_OBJECT
private slots:
    void syncScreenWhileTheDetailLoads()
    {
        PaymentRig rig;
        FakeResponse slow = FakeResponse::data(kCardDetail);
        // Keeps the detail outstanding for longer than the test runs, so the sync screen stays up
        // while it is examined. The page is built by hand here, since the other tests find the
        // sync screen already gone once rig.open() returns.
        slow.delayMs = 3000;
        rig.server().on("GET", QStringLiteral("/orders/detail"), slow);
        OrderPaymentEnv env;
        env.api = &rig.api();
        auto *page = new OrderPaymentDialog(PaymentRig::inputs(120, 80), env, &rig.window());
        page->show();
        page->start();
        QVERIFY(page->isSyncScreenShown());
        QVERIFY(page->findChild<QLabel *>(QStringLiteral("syncText"))->isVisible());
        QCOMPARE(page->findChild<QLabel *>(QStringLiteral("syncText"))->text(), QStringLiteral("正在同步订单及会员账户结构..."));
        QCOMPARE(page->findChild<QLabel *>(QStringLiteral("syncHint"))->text(), QStringLiteral("请确保数据同步完成"));
        QVERIFY(page->closeButton()->isEnabled());
        QVERIFY(!page->shelfButton()->isVisible());
        // The spy has to be in place before the click, as it records only signals emitted after it
        // was made. The count is read without waiting, so closing must work at once, even with the
        // detail still pending.
        QSignalSpy closed(page, &OrderPaymentDialog::closed);
        QTest::mouseClick(page->closeButton(), Qt::LeftButton);
        QCOMPARE(closed.count(), 1);
        QVERIFY(page->isClosed());
        // The page is a child of the rig's window, but the test created it and removes it here,
        // before the delayed answer is due.
        delete page;
    }

    void barsFollowTheState()
    {
        PaymentRig rig;
        // From the orders tab: no balance known and none in the detail, so no method.
        rig.serveOrder(Json{{"total_amount_paid", 36.5}});
        OrderPaymentDialog *page = rig.open(PaymentRig::inputs(36.5));
        QVERIFY(page);
        QVERIFY(!page->isSyncScreenShown());
        // With no method chosen the button names what is missing and stays disabled. Choosing one
        // turns the text into the amount to pay.
        QCOMPARE(page->confirmButton()->text(), QStringLiteral("请选择支付方式"));
        QVERIFY(!page->confirmButton()->isEnabled());
        QCOMPARE(page->shelfButton()->text(), QStringLiteral("挂架设置"));
        QVERIFY(!page->shelfButton()->isEnabled()); // no order lines known
        QVERIFY(!childNamed<QWidget>(page, "splitSlot")->isVisible());

        page->state().setPaymentMethod(QStringLiteral("现金"));
        QCOMPARE(page->confirmButton()->text(), QStringLiteral("确认支付 36.50"));
        QVERIFY(page->confirmButton()->isEnabled());
        // While a payment runs, the three ways to act on the page are shut: confirm, close and
        // cancel. That keeps the page from being paid twice or closed before the answer is in.
        page->state().setBusy(true);
        QCOMPARE(page->confirmButton()->text(), QStringLiteral("处理中..."));
        QVERIFY(!page->confirmButton()->isEnabled());
        QVERIFY(!page->closeButton()->isEnabled());
        QVERIFY(!page->cancelButton()->isEnabled());
        page->state().setBusy(false);
        // Also proves that cancel came back after the busy state ended, since a disabled button
        // would ignore the click.
        QTest::mouseClick(page->cancelButton(), Qt::LeftButton);
        QTRY_VERIFY(rig.pageClosed());
    }

    void openingStateFromTheInputs()
    {
        PaymentRig rig({QStringLiteral("饭卡")});
        rig.serveOrder(kCardDetail);
        OrderPaymentInputs in = PaymentRig::inputs(120, 80);
        in.hasPassword = true;
        in.shelfPlanEdited = true;
        ShelfAllocationEntry preset;
        preset.number = 12;
        preset.items << ShelfAllocationItem{QStringLiteral("L1"), QStringLiteral("衬衫"), 2};
        in.presetShelfAllocation = QList<ShelfAllocationEntry>{preset};
        OrderPaymentDialog *page = rig.open(in);
        QVERIFY(page);
        QVERIFY(page->state().showPasswordField);
        // A plan the user edited opens with the box off, so automatic numbering does not claim a
        // plan made by hand.
        QVERIFY(!childNamed<QCheckBox>(page, "consecutiveCheck")->isChecked());
        QCOMPARE(page->shelfButton()->text(), QStringLiteral("已设置挂架"));
        QVERIFY(page->shelfButton()->isEnabled());
        QVERIFY(childNamed<QWidget>(page, "splitSlot")->isVisible());
        // Prefilled from the gap between the order and the card: 120 - 80 = 40.00. The same gap is
        // what makes the split area visible, unlike in barsFollowTheState, where no balance is
        // known.
        QCOMPARE(page->state().supplementField()->text(), QStringLiteral("40.00"));
        // The detail's phone is logged masked, the name not at all.
        const QString bd0 = rig.log.filter(QStringLiteral("0xBD0")).join(QLatin1Char('\n'));
        // Must stay ahead of the two negative checks: it proves the log entry exists, as they
        // would also pass on an empty log.
        QVERIFY(bd0.contains(QStringLiteral("138****1234")));
        QVERIFY(!bd0.contains(QStringLiteral("13800001234")));
        QVERIFY(!bd0.contains(QStringLiteral("王女士")));
    }

    void aTypedSupplementSurvivesALatePreview()
    {
        PaymentRig rig;
        FakeResponse slow = FakeResponse::data(Json{{"preview", Json{{"payment_kind", "normal"}}}});
        // Long enough for the supplement to be changed before the preview arrives, and well within
        // the default 5 seconds of QTRY_VERIFY.
        slow.delayMs = 800;
        rig.server().on("GET", QStringLiteral("/orders/detail"), FakeResponse::data(kCardDetail));
        rig.server().on("POST", QStringLiteral("/orders/pay/preview"), slow);
        OrderPaymentDialog *page = rig.open(PaymentRig::inputs(120, 80));
        QVERIFY(page);
        QCOMPARE(page->state().supplementField()->text(), QStringLiteral("40.00"));
        // The value differs from the prefilled 40.00 on purpose. If the late preview computed the
        // supplement afresh, the field would go back to 40.00 and the last check would fail.
        page->state().supplementField()->setText(QStringLiteral("45"));
        QTRY_VERIFY(page->state().payPreview.has_value());
        QCOMPARE(page->state().supplementField()->text(), QStringLiteral("45"));
    }

    void aFailedDetailKeepsTheInputs()
    {
        PaymentRig rig;
        // The detail request fails once with a server error. The page must still leave the sync
        // screen and go on with the amount and card number it was opened with.
        rig.server().failNext(QStringLiteral("/orders/detail"), 500);
        OrderPaymentInputs in = PaymentRig::inputs(50, 20);
        in.cardNumber = QStringLiteral("VIP9");
        OrderPaymentDialog *page = rig.open(in);
        QVERIFY(page);
        QVERIFY(!page->isSyncScreenShown());
        QCOMPARE(page->state().orderTotal(), 50.0);
        QCOMPARE(page->state().shownCardNumber(), QStringLiteral("VIP9"));
        QVERIFY(!rig.log.filter(QStringLiteral("0xBC4: Fetch Order Details Error: ")).isEmpty());
        // The order lines come with the detail, so without it there is nothing to place on the
        // shelves.
        QVERIFY(!page->shelfButton()->isEnabled());
    }

    void refusalsBeforeAnythingIsSent_data()
    {
        QTest::addColumn<double>("balance");
        QTest::addColumn<QString>("method");
        QTest::addColumn<QString>("supplement");
        QTest::addColumn<QString>("promo");
        QTest::addColumn<QString>("toast");
        // 80 from the balance and 30 typed make 110, short of the 120 due. In the second row the
        // balance of 200 is enough, so the unchecked code is the sole reason to refuse.
        QTest::newRow("balance and supplement short") << 80.0 << "余额支付" << "30" << ""
                                                      << "余额和补收金额不足以支付订单";
        QTest::newRow("unchecked promo code") << 200.0 << "余额支付" << "0" << "AB12" << "请先校验优惠码并确认无误";
    }
    void refusalsBeforeAnythingIsSent()
    {
        QFETCH(double, balance);
        QFETCH(QString, method);
        QFETCH(QString, supplement);
        QFETCH(QString, promo);
        PaymentRig rig;
        Json detail = kCardDetail;
        detail["balance"] = balance;
        rig.serveOrder(detail);
        OrderPaymentDialog *page = rig.open(PaymentRig::inputs(120, balance));
        QVERIFY(page);
        page->state().setPaymentMethod(method);
        page->state().supplementField()->setText(supplement);
        page->state().promoCodeField()->setText(promo);
        clickConfirm(page);
        QTRY_VERIFY(!rig.toasts.isEmpty());
        // QTEST reads the expected value from the "toast" column itself, which is why that column
        // has no QFETCH above.
        QTEST(rig.toasts.last(), "toast");
        // The refusal must come before any request, and the page stays open so the cashier can
        // correct the entry.
        QCOMPARE(rig.payCount(), 0);
        QVERIFY(!rig.pageClosed());
    }

    void splitMustCoverTheGap()
    {
        PaymentRig rig({QStringLiteral("饭卡")});
        Json detail = kCardDetail;
        detail["balance"] = 100;
        detail["total_amount_paid"] = 120;
        rig.serveOrder(detail);
        OrderPaymentDialog *page = rig.open(PaymentRig::inputs(120, 100));
        QVERIFY(page);
        auto &s = page->state();
        s.setPaymentMethod(QStringLiteral("现金"));
        // The gap is 120 - 100 = 20.00, and the two entries give 9.98 + 10 = 19.98. Being two
        // cents short has to be refused, not rounded away.
        s.splitEntries.push_back({QStringLiteral("饭卡"), std::make_shared<TextController>(QStringLiteral("9.98"))});
        s.splitEntries.push_back({QStringLiteral("现金"), std::make_shared<TextController>(QStringLiteral("10"))});
        // Adding to the list does not tell the page anything, so the change is announced by hand
        // before the click.
        s.notifyChanged();
        clickConfirm(page);
        // The list is empty during the first polls. value() then returns an empty string for the
        // index -1, where last() would assert.
        QTRY_COMPARE(rig.toasts.value(rig.toasts.size() - 1),
                     QStringLiteral("分账金额与待补差额不一致：需补 20.00，已分配 19.98"));
        QCOMPARE(rig.payCount(), 0);
    }

    void aRefusedPaymentLosesNothing()
    {
        PaymentRig rig;
        rig.serveOrder(kCardDetail);
        rig.answerPayment(Json{{"success", false}, {"error", Json{{"message", "支付密码错误"}}}});
        OrderPaymentDialog *page = rig.open(PaymentRig::inputs(120, 80));
        QVERIFY(page);
        page->state().setPaymentMethod(QStringLiteral("微信"));
        page->state().passwordField()->setText(QStringLiteral(" 123456 "));
        // Answers the reminder in advance, so it has to be set before the click. The 40 to collect
        // would otherwise hold the payment back until someone answers.
        rig.overlay().presetAnswer(true); // the supplement reminder: received
        clickConfirm(page);
        QTRY_COMPARE(rig.payCount(), 1);
        QTRY_VERIFY(rig.toasts.contains(QStringLiteral("支付错误: 支付密码错误")));
        // The inputs did not ask for a password, so the field was brought up by the server's
        // refusal.
        QVERIFY(page->state().showPasswordField);
        QVERIFY(!rig.pageClosed());
        QCOMPARE(rig.paidCalls, 0);
        // The toast may appear before the busy state is cleared, so the entries are checked only
        // after the page is ready for another try.
        QTRY_VERIFY(!page->state().busy);
        QVERIFY(page->confirmButton()->isEnabled());
        QCOMPARE(page->state().paymentMethod, QStringLiteral("微信"));
        QCOMPARE(page->state().supplementField()->text(), QStringLiteral("40.00"));
        // The password went in the request and nowhere else.
        QVERIFY(rig.lastPayBody()["password"] == Json("123456"));
        QVERIFY(!rig.log.join(QLatin1Char('\n')).contains(QStringLiteral("123456")));
        // Proves that the payload was logged, as the check above would mean little if nothing had
        // been written.
        QVERIFY(!rig.log.filter(QStringLiteral("0xPAY_ORDER_PAYLOAD: ")).isEmpty());
        // Closing the page empties the password field before the field goes with the page.
        TextController *password = page->state().passwordField();
        QString lastPassword = password->text();
        // Makes sure there is something to clear, otherwise the final comparison could pass
        // without any change.
        QVERIFY(!lastPassword.isEmpty());
        // Follows the text through the signal, because the controller may no longer exist once the
        // page is closed and must not be read then.
        connect(password, &TextController::textChanged, password,
                [&lastPassword](const QString &text) { lastPassword = text; });
        QTest::mouseClick(page->closeButton(), Qt::LeftButton);
        QTRY_VERIFY(rig.pageClosed());
        QCOMPARE(lastPassword, QString());
    }

    // The server can report a paid order in two ways: a normal answer with success false, or a 409
    // error. The toasts differ, while the outcome has to be the same.
    void anOrderAlreadyPaidGoesToTheOrdersTab_data()
    {
        QTest::addColumn<bool>("asError");
        QTest::addColumn<QString>("toast");
        QTest::newRow("answer") << false << "订单已完成支付，正在跳转...";
        QTest::newRow("server error") << true << "订单已支付，正在跳转...";
    }
    void anOrderAlreadyPaidGoesToTheOrdersTab()
    {
        QFETCH(bool, asError);
        PaymentRig rig;
        Json detail = kCardDetail;
        detail["balance"] = 200;
        rig.serveOrder(detail);
        if (asError)
            rig.server().on("POST", QStringLiteral("/orders/pay"),
                            FakeResponse::error(409, QStringLiteral("CONFLICT"), QStringLiteral("订单已支付")));
        else
            rig.answerPayment(Json{{"success", false}, {"message", "该订单已支付"}});
        OrderPaymentDialog *page = rig.open(PaymentRig::inputs(120, 200));
        QVERIFY(page);
        clickConfirm(page);
        QTRY_VERIFY(rig.pageClosed());
        QTEST(rig.toasts.last(), "toast");
        // The page sends the cashier to the orders tab once and does not call the paid callback,
        // since this page did not take the payment.
        QCOMPARE(rig.routesShown, QStringList{QStringLiteral("orders")});
        QCOMPARE(rig.paidCalls, 0);
    }

    void successSavesTagsCallsOnPaidAndCloses()
    {
        PaymentRig rig;
        Json detail = kCardDetail;
        detail["balance"] = 200;
        rig.serveOrder(detail);
        OrderPaymentInputs in = PaymentRig::inputs(120, 200);
        in.orderTags = {QStringLiteral("外部")};
        OrderPaymentDialog *page = rig.open(in);
        QVERIFY(page);
        // Sets up by hand what loading the options and clicking a chip would do, leaving the save
        // after the payment as the subject.
        page->state().offeredTagValues = {QStringLiteral("加急")};
        page->state().tickedTags() << QStringLiteral("加急");
        clickConfirm(page);
        QTRY_VERIFY(rig.pageClosed());
        QCOMPARE(rig.paidCalls, 1);
        QCOMPARE(rig.toasts.last(), QStringLiteral("支付成功"));
        const auto tags = rig.server().requestsTo(QStringLiteral("/orders/tags"));
        QCOMPARE(tags.size(), 1);
        QCOMPARE(tags.at(0).json().dump(), Json::parse(R"({"order_id":"O1","tags":["外部","加急"]})").dump());
    }

    void aFailedTagSaveIsTheOnlyToast()
    {
        PaymentRig rig;
        Json detail = kCardDetail;
        detail["balance"] = 200;
        rig.serveOrder(detail);
        // The payment itself succeeds and only the later tag save fails. The page therefore closes
        // and the paid callback runs as usual; holding them back would invite a second payment.
        rig.server().on("POST", QStringLiteral("/orders/tags"),
                        FakeResponse::error(500, QStringLiteral("SERVER"), QStringLiteral("标签服务不可用")));
        OrderPaymentDialog *page = rig.open(PaymentRig::inputs(120, 200));
        QVERIFY(page);
        page->state().tickedTags() << QStringLiteral("加急");
        clickConfirm(page);
        QTRY_VERIFY(rig.pageClosed());
        QCOMPARE(rig.paidCalls, 1);
        // One toast replaces the other, so the cashier sees the tag problem with the server's own
        // message instead of a plain success.
        QVERIFY(!rig.toasts.contains(QStringLiteral("支付成功")));
        QCOMPARE(rig.toasts.last(), QStringLiteral("标签未保存：标签服务不可用"));
    }
};

QTEST_MAIN(TestPaymentPage)
#include "test_payment_page.moc"
