// The order actions by clicks and keys over the fake server: each request's body key by key and
// its toast, the dialogs on the way, and the faults: an error object in a 2xx answer of the remark
// or the photo delete fails them, and an unreadable stash is kept aside, never lost.
#include "orders_rig.h"

#include "orders_tab/order_card.h"

#include "core/kv_store.h"
#include "intake/stash_slots.h"
#include "ui/overlay.h"
#include "ui/pos_text_field.h"

#include "tests/testkit/fake_server.h"
#include "tests/testkit/screenshots.h"

#include <QLabel>
#include <QLineEdit>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QTabBar>
#include <QTest>
#include <QToolButton>

using namespace orders_test;

namespace {

// Works on its own copy of the order and leaves the status as it was, so open credit can be
// combined with "赊账" as well as "已支付".
Json withCredit(Json order, double credit)
{
    order["is_credit"] = true;
    order["credit_amount"] = credit;
    return order;
}

} // namespace

// Drives the orders tab as a cashier would. A test opens a rig with one order, presses a button of
// its card, answers the dialogs and then compares the recorded request, the toasts and the list
// state. Requests and answers run through the event loop, so results are polled with the QTRY
// macros before anything that depends on them is read.
class TestOrderActions : public QObject {
    Q_OBJECT

    std::unique_ptr<OrdersRig> m_rig;
    // Not owned: the tab is a child of the rig's window, so this pointer is valid just as long as
    // m_rig holds that rig.
    OrdersTab *m_tab = nullptr;

    // Serves the order as the whole list and expands its card. Returns null when the first page
    // did not arrive, which is why the tests wrap the call in QVERIFY.
    OrdersTab *openWith(const Json &order, bool allowOnceDiscount = true)
    {
        m_rig = std::make_unique<OrdersRig>(allowOnceDiscount);
        m_rig->serveOrders(Json::array({order}));
        // Default success answers. A test that wants a failure puts one in front with
        // answerNext(); the tag and photo routes are registered by the tests that use them.
        for (const char *route : {"/orders/cancel", "/orders/credit-settle", "/orders/adjustment", "/orders/remark"})
            m_rig->server().on("POST", QString::fromLatin1(route), FakeResponse::data(Json{{"success", true}}));
        m_tab = m_rig->open();
        if (m_tab)
            m_tab->toggleOrderExpanded(QString::fromStdString(order["id"].get<std::string>()));
        return m_tab;
    }
    QWidget *dialog() const { return m_rig->overlay().topDialog(); }
    // named() accepts a null root, so a lookup made before a dialog is there gives null and can be
    // polled with QTRY_VERIFY.
    template <class W = QPushButton> W *inDialog(const QString &name) const { return named<W>(dialog(), name); }
    // Finds the button by its label: "取消订单" is looked up as "action_取消订单". A failed check in here
    // leaves press() alone; the calling test still goes on to its next line.
    void press(const QString &action)
    {
        // A reload after the last action may still run: its answer rebuilds the card.
        QTRY_VERIFY(m_rig->orders().state().status != OrderListStatus::loading && !m_tab->cards().empty());
        // Looked up anew at each press, as a pointer kept from before a reload could belong to a
        // card that has been replaced.
        QPushButton *button = named<QPushButton>(m_tab->cards().front(), QStringLiteral("action_") + action);
        QVERIFY2(button, qPrintable(action));
        QTest::mouseClick(button, Qt::LeftButton);
    }
    // Needs at least one recorded request on the route, because last() must not be called on an
    // empty list. Callers first wait for the request count or for the toast that follows the
    // answer.
    Json lastBody(const QString &route) const { return m_rig->server().requestsTo(route).last().json(); }

private slots:
    // Qt Test runs this after each test function and data row, failed ones included. Destroying
    // the rig here keeps the old and the new one from existing side by side when openWith()
    // assigns the next.
    void cleanup()
    {
        m_rig.reset();
        m_tab = nullptr;
    }

    // A cash payment takes two dialogs in turn: the refund method first, then the confirmation.
    // The choice made in the first must come back as refund_method in the request.
    void cancelAsksHowCashGoesBack()
    {
        Json paid = orderJson(QStringLiteral("C1"), QStringLiteral("已支付"));
        paid["payment_type"] = "现金";
        QVERIFY(openWith(paid));
        press(QStringLiteral("取消订单"));
        QTRY_VERIFY(inDialog(QStringLiteral("refundCash")));
        QCOMPARE(inDialog<QLabel>(QStringLiteral("refundPaidBy"))->text(), QStringLiteral("原支付方式: 现金\n请选择非余额部分的退款方式："));
        QTest::mouseClick(inDialog(QStringLiteral("refundCash")), Qt::LeftButton);
        QTRY_VERIFY(inDialog(QStringLiteral("cancelConfirm")));
        // This order has no credit_settle_at, so the confirmation carries no warning about settled
        // credit.
        QVERIFY(!inDialog<QLabel>(QStringLiteral("cancelSettledWarning")));
        // Taken before the confirming click, so that the reload afterwards shows as exactly one
        // more list request.
        const int lists = m_rig->listRequests();
        QTest::mouseClick(inDialog(QStringLiteral("cancelConfirm")), Qt::LeftButton);
        QTRY_COMPARE(m_rig->server().count(QStringLiteral("/orders/cancel")), 1);
        // Comparing the dumped text checks the whole body: an extra key, a missing key or another
        // key order fails.
        QCOMPARE(lastBody(QStringLiteral("/orders/cancel")).dump(), std::string(R"({"order_id":"C1","refund_method":"cash"})"));
        QTRY_VERIFY(m_rig->toasts.contains(QStringLiteral("订单已取消，现金退款已记录")));
        QTRY_COMPARE(m_rig->listRequests(), lists + 1);
    }

    // A balance payment goes straight to the confirmation without asking for a refund method. As
    // its credit was settled, the dialog warns with the amount in two decimals: 58.5 is shown as
    // "58.50 元".
    void cardOnlyCancelAsksNothing()
    {
        Json paid = orderJson(QStringLiteral("C2"), QStringLiteral("已支付"));
        paid["payment_type"] = "余额支付(含挂账)";
        paid["credit_settle_at"] = "2026-12-02 09:00";
        paid["credit_amount"] = 58.5;
        QVERIFY(openWith(paid));
        press(QStringLiteral("取消订单"));
        QTRY_VERIFY(inDialog(QStringLiteral("cancelConfirm")));
        QVERIFY(!m_rig->overlay().isShown(QStringLiteral("refund_method")));
        QVERIFY(inDialog<QLabel>(QStringLiteral("cancelSettledWarning"))->text().contains(QStringLiteral("58.50 元")));
        // Backing out closes the dialog and must leave the action usable, which the second press
        // checks.
        QTest::mouseClick(inDialog(QStringLiteral("cancelKeep")), Qt::LeftButton);
        QTRY_COMPARE(m_rig->overlay().dialogCount(), 0);
        press(QStringLiteral("取消订单"));
        QTRY_VERIFY(inDialog(QStringLiteral("cancelConfirm")));
        // Queued just before the confirming click, so this cancellation gets the 409 in place of
        // the default success. The toast is then the server's own message.
        m_rig->server().answerNext(QStringLiteral("/orders/cancel"),
                                   FakeResponse::error(409, QStringLiteral("CONFLICT"), QStringLiteral("订单已出库")));
        QTest::mouseClick(inDialog(QStringLiteral("cancelConfirm")), Qt::LeftButton);
        QTRY_VERIFY(m_rig->toasts.contains(QStringLiteral("订单已出库")));
        // No refund method was asked for, so the key is left out entirely.
        QCOMPARE(lastBody(QStringLiteral("/orders/cancel")).dump(), std::string(R"({"order_id":"C2"})"));
        // The loading cover has to go away on the failure path as well, or the screen would stay
        // blocked.
        QVERIFY(!m_rig->overlay().isLoadingShown());
    }

    // The discount is capped so that 0.01 stays payable: with 30 owed, an entry of 150 becomes
    // 30.00 - 0.01 = 29.99. The button text, the discount line, its remark "抹零29.99" and the
    // request must all show the capped value, not the typed one.
    void settleCreditWithACappedDiscount()
    {
        QVERIFY(openWith(withCredit(orderJson(QStringLiteral("S1"), QStringLiteral("赊账")), 30)));
        press(QStringLiteral("结清赊账"));
        QTRY_VERIFY(inDialog(QStringLiteral("settleDiscount")));
        QCOMPARE(inDialog<QLabel>(QStringLiteral("settlePay"))->text(), QStringLiteral("¥30.00"));
        QTest::mouseClick(inDialog(QStringLiteral("settleDiscount")), Qt::LeftButton);
        QTRY_VERIFY(inDialog<PosTextField>(QStringLiteral("tdAmountField")));
        QTest::keyClicks(inDialog<PosTextField>(QStringLiteral("tdAmountField"))->lineEdit(), QStringLiteral("150"));
        QTest::mouseClick(inDialog(QStringLiteral("tdConfirm")), Qt::LeftButton);
        // Waits until the discount dialog has closed and the settle dialog is on top again,
        // because inDialog() searches just the top one.
        QTRY_COMPARE(m_rig->overlay().dialogCount(), 1);
        QTRY_COMPARE(inDialog<QLabel>(QStringLiteral("settlePay"))->text(), QStringLiteral("¥0.01"));
        QCOMPARE(inDialog(QStringLiteral("settleDiscount"))->text(), QStringLiteral("已折扣 ¥29.99，点击修改"));
        QCOMPARE(inDialog<QLabel>(QStringLiteral("settleDiscountLine"))->text(), QStringLiteral("已临时折扣 29.99 元（抹零29.99）"));
        saveScreenshot(&m_rig->window(), QStringLiteral("orders_credit_settle.png"), 8);
        QTest::mouseClick(inDialog(QStringLiteral("settle_微信")), Qt::LeftButton);
        QTRY_COMPARE(m_rig->server().count(QStringLiteral("/orders/credit-settle")), 1);
        // The discount travels as a number and its remark as text, both next to the payment type
        // taken from the button pressed.
        QCOMPARE(lastBody(QStringLiteral("/orders/credit-settle")).dump(),
                 std::string(R"({"order_id":"S1","credit_payment_type":"微信","once_discount_amount":29.99,"once_discount_remark":"抹零29.99"})"));
        QTRY_VERIFY(m_rig->toasts.contains(QStringLiteral("赊账已结清（临时折扣 29.99）")));

        // Without a discount neither key is sent; a server error is a payment failure.
        m_rig->server().answerNext(QStringLiteral("/orders/credit-settle"),
                                   FakeResponse::json(Json{{"error", {{"code", "CONFLICT"}, {"message", "已结清"}}}}));
        // The fake server keeps serving the same order with open credit, so the card offers this
        // action again after the first success.
        press(QStringLiteral("结清赊账"));
        QTRY_VERIFY(inDialog(QStringLiteral("settle_现金")));
        QTest::mouseClick(inDialog(QStringLiteral("settle_现金")), Qt::LeftButton);
        QTRY_VERIFY(m_rig->toasts.contains(QStringLiteral("支付失败: 已结清")));
        QCOMPARE(lastBody(QStringLiteral("/orders/credit-settle")).dump(),
                 std::string(R"({"order_id":"S1","credit_payment_type":"现金"})"));
        // The log entry continues with the error itself, so the fixed beginning is searched for in
        // the joined log.
        QVERIFY(m_rig->log.join('\n').contains(QStringLiteral("0xCS1: Credit Settle Error: ")));
    }

    // Runs a collection and then a refund on one order with 50 of open credit; both change the
    // debt and neither sends a payment type.
    void collectAndRefund()
    {
        // On open credit a collection joins the debt: no payment type, the credit toast.
        QVERIFY(openWith(withCredit(orderJson(QStringLiteral("A1"), QStringLiteral("已支付")), 50)));
        press(QStringLiteral("收/退款"));
        QTRY_VERIFY(inDialog(QStringLiteral("crConfirm")));
        QTest::keyClicks(inDialog<PosTextField>(QStringLiteral("crAmount"))->lineEdit(), QStringLiteral("12.5"));
        QTest::mouseClick(inDialog(QStringLiteral("crConfirm")), Qt::LeftButton);
        QTRY_COMPARE(m_rig->server().count(QStringLiteral("/orders/adjustment")), 1);
        // The remark field was left empty, so no adjustment_remark key is sent.
        QCOMPARE(lastBody(QStringLiteral("/orders/adjustment")).dump(),
                 std::string(R"({"order_id":"A1","adjustment_type":"collect","adjustment_amount":12.5})"));
        QTRY_VERIFY(m_rig->toasts.contains(QStringLiteral("收款 12.50 元已并入赊账欠款，结清时一并支付")));

        press(QStringLiteral("收/退款"));
        QTRY_VERIFY(inDialog(QStringLiteral("crConfirm")));
        auto *tabs = inDialog<QTabBar>(QStringLiteral("crTabs"));
        // Tab 1 switches the dialog from collecting to refunding. The tab bar is one widget, so
        // the click has to be aimed at the centre of that tab's rectangle.
        QTest::mouseClick(tabs, Qt::LeftButton, {}, tabs->tabRect(1).center());
        QTest::keyClicks(inDialog<PosTextField>(QStringLiteral("crAmount"))->lineEdit(), QStringLiteral("5"));
        // The remark is typed into the field's textEdit(), while the amount above goes through its
        // lineEdit().
        inDialog<PosTextField>(QStringLiteral("crRemark"))->textEdit()->insertPlainText(QStringLiteral("少洗一件"));
        QTest::mouseClick(inDialog(QStringLiteral("crConfirm")), Qt::LeftButton);
        // The count includes the collection, so 2 means the refund sent one request of its own.
        QTRY_COMPARE(m_rig->server().count(QStringLiteral("/orders/adjustment")), 2);
        // The amount is serialised as a floating-point number, so the typed "5" appears as 5.0 in
        // the body.
        QCOMPARE(lastBody(QStringLiteral("/orders/adjustment")).dump(),
                 std::string(R"({"order_id":"A1","adjustment_type":"refund","adjustment_amount":5.0,"adjustment_remark":"少洗一件"})"));
        QTRY_VERIFY(m_rig->toasts.contains(QStringLiteral("退款 5.00 元已抵冲赊账欠款")));
    }

    // With no debt to join, the money changes hands now: the method chosen in the dialog is sent
    // as adjustment_payment_type, and the toast reports a plain success.
    void collectAndRefundWithoutCredit()
    {
        QVERIFY(openWith(orderJson(QStringLiteral("A2"), QStringLiteral("已支付"))));
        press(QStringLiteral("收/退款"));
        QTRY_VERIFY(inDialog(QStringLiteral("crConfirm")));
        QTest::keyClicks(inDialog<PosTextField>(QStringLiteral("crAmount"))->lineEdit(), QStringLiteral("8"));
        QTest::mouseClick(inDialog(QStringLiteral("crMethod_现金")), Qt::LeftButton);
        QTest::mouseClick(inDialog(QStringLiteral("crConfirm")), Qt::LeftButton);
        QTRY_VERIFY(m_rig->toasts.contains(QStringLiteral("收款 8.00 元成功")));
        QVERIFY(lastBody(QStringLiteral("/orders/adjustment"))["adjustment_payment_type"] == Json("现金"));
    }

    // The shop flag is checked in two places: the card leaves the button out, and the action
    // itself refuses when started directly, with a toast and no dialog.
    void collectAndRefundNeedsTheShopFlag()
    {
        QVERIFY(openWith(orderJson(QStringLiteral("A3"), QStringLiteral("已支付")), false));
        QVERIFY(!named<QPushButton>(m_tab->cards().front(), QStringLiteral("action_收/退款")));
        {
            // The returned object is held until the toast has been seen and goes out of scope
            // before the dialogs are counted.
            auto run = m_tab->runAction(m_tab->cards().front()->order(), OrderAction::adjust);
            QTRY_VERIFY(m_rig->toasts.contains(QStringLiteral("该门店未开启收/退款功能")));
        }
        QCOMPARE(m_rig->overlay().dialogCount(), 0);
        // The status rule of changeCard lets "已支付" through; completedOrdersPrintNoLabels() runs
        // the same action on "已完成" and gets this toast.
        auto refused = m_tab->runAction(m_tab->cards().front()->order(), OrderAction::changeCard);
        QVERIFY(!m_rig->toasts.contains(QStringLiteral("仅待支付/已支付订单支持换卡支付"))); // a paid order may change card
    }

    // Three rounds on one order: a refused save, an accepted one, and one that changes nothing.
    // The expected request count and the list state carry over from round to round.
    void remarkSavedInPlaceAndItsErrors()
    {
        QVERIFY(openWith(orderJson(QStringLiteral("R1"), QStringLiteral("已支付"))));
        QTest::mouseClick(named<QPushButton>(m_tab->cards().front(), QStringLiteral("remarkAdd")), Qt::LeftButton);
        QTRY_VERIFY(inDialog<PosTextField>(QStringLiteral("remarkField")));
        // An error object in a 2xx answer is a failed save, not "备注已保存".
        m_rig->server().answerNext(QStringLiteral("/orders/remark"),
                                   FakeResponse::json(Json{{"error", {{"code", "INVALID_PARAMS"}, {"message", "备注过长"}}}}));
        inDialog<PosTextField>(QStringLiteral("remarkField"))->textEdit()->insertPlainText(QStringLiteral("  轻柔洗涤 "));
        QTest::mouseClick(inDialog(QStringLiteral("remarkSave")), Qt::LeftButton);
        QTRY_VERIFY(m_rig->toasts.contains(QStringLiteral("保存失败：备注过长")));
        QVERIFY(!m_rig->toasts.contains(QStringLiteral("备注已保存")));
        // The list entry is changed after an accepted save, not ahead of it, so the refused text
        // must not show up here.
        QVERIFY(!m_rig->orders().state().orders.front()->remark.has_value());

        const int lists = m_rig->listRequests();
        // The failure toast lies over the button: press it directly.
        named<QPushButton>(m_tab->cards().front(), QStringLiteral("remarkAdd"))->click();
        QTRY_VERIFY(inDialog<PosTextField>(QStringLiteral("remarkField")));
        inDialog<PosTextField>(QStringLiteral("remarkField"))->textEdit()->insertPlainText(QStringLiteral("  轻柔洗涤 "));
        QTest::mouseClick(inDialog(QStringLiteral("remarkSave")), Qt::LeftButton);
        QTRY_VERIFY(m_rig->toasts.contains(QStringLiteral("备注已保存")));
        // The blanks typed around the text are trimmed before sending, and the list state below
        // holds the trimmed text too.
        QCOMPARE(lastBody(QStringLiteral("/orders/remark")).dump(), std::string(R"({"order_id":"R1","remark":"轻柔洗涤"})"));
        QCOMPARE(m_rig->orders().state().orders.front()->remark, std::optional<QString>(QStringLiteral("轻柔洗涤")));
        // Polled, because the card follows the changed list state on its own time.
        QTRY_VERIFY(named<QLabel>(m_tab->cards().front(), QStringLiteral("remarkText")));
        QCOMPARE(m_rig->listRequests(), lists); // patched, not reloaded

        // The same text with blanks around it sends nothing.
        QTest::mouseClick(named<QPushButton>(m_tab->cards().front(), QStringLiteral("remarkBox")), Qt::LeftButton);
        QTRY_VERIFY(inDialog<PosTextField>(QStringLiteral("remarkField")));
        inDialog<PosTextField>(QStringLiteral("remarkField"))->textEdit()->insertPlainText(QStringLiteral(" "));
        QTest::mouseClick(inDialog(QStringLiteral("remarkSave")), Qt::LeftButton);
        QTRY_COMPARE(m_rig->overlay().dialogCount(), 0);
        // The two requests are the refused save and the accepted one; the third dialog closed
        // without adding another.
        QCOMPARE(m_rig->server().count(QStringLiteral("/orders/remark")), 2);
    }

    // The cashier leaves the tab while a remark is saved: the list takes a saved remark without a
    // message over the screen now shown; a refusal is still told.
    void remarkSavedAfterLeavingTheTab_data()
    {
        // Each row gives the server's verdict and the complete list of toasts expected, empty for
        // a saved remark.
        QTest::addColumn<bool>("accepted");
        QTest::addColumn<QStringList>("toasts");
        QTest::newRow("saved") << true << QStringList();
        QTest::newRow("refused") << false << QStringList{QStringLiteral("保存失败：服务器忙")};
    }
    // The same steps run for both verdicts; what differs is whether the list takes the remark and
    // whether a toast appears.
    void remarkSavedAfterLeavingTheTab()
    {
        QFETCH(bool, accepted);
        QFETCH(QStringList, toasts);
        QVERIFY(openWith(orderJson(QStringLiteral("R2"), QStringLiteral("已支付"))));
        // The delayed answer leaves time to hide the tab while the request is still under way.
        // With an immediate one the save could finish on the visible tab.
        m_rig->server().answerNext(QStringLiteral("/orders/remark"),
                                   (accepted ? FakeResponse::data(Json{{"success", true}})
                                             : FakeResponse::error(500, QStringLiteral("INTERNAL"), QStringLiteral("服务器忙")))
                                       .after(300));
        QTest::mouseClick(named<QPushButton>(m_tab->cards().front(), QStringLiteral("remarkAdd")), Qt::LeftButton);
        QTRY_VERIFY(inDialog<PosTextField>(QStringLiteral("remarkField")));
        inDialog<PosTextField>(QStringLiteral("remarkField"))->textEdit()->insertPlainText(QStringLiteral("加急"));
        QTest::mouseClick(inDialog(QStringLiteral("remarkSave")), Qt::LeftButton);
        // The cover shows that the save has begun; hiding the tab earlier would exercise
        // remarkDialogClosedOnAHiddenTab() instead.
        QTRY_VERIFY(m_rig->overlay().isLoadingShown());
        m_tab->hide(); // another tab of the home screen is chosen
        QTRY_VERIFY(!m_rig->overlay().isLoadingShown()); // the answer was handled
        QCOMPARE(m_rig->server().count(QStringLiteral("/orders/remark")), 1);
        // A saved remark reaches the shared list although the tab is hidden; a refused one leaves
        // the entry without a remark.
        QCOMPARE(m_rig->orders().state().orders.front()->remark.has_value(), accepted);
        QTRY_COMPARE(m_rig->toasts, toasts);
    }

    // The dialog was still open when the cashier chose another tab: saving it then sends nothing.
    void remarkDialogClosedOnAHiddenTab()
    {
        QVERIFY(openWith(orderJson(QStringLiteral("R3"), QStringLiteral("已支付"))));
        QTest::mouseClick(named<QPushButton>(m_tab->cards().front(), QStringLiteral("remarkAdd")), Qt::LeftButton);
        QTRY_VERIFY(inDialog<PosTextField>(QStringLiteral("remarkField")));
        inDialog<PosTextField>(QStringLiteral("remarkField"))->textEdit()->insertPlainText(QStringLiteral("加急"));
        // Hidden before the save button is clicked, so the action resumes on a tab that is no
        // longer shown and must stop before its request.
        m_tab->hide();
        QTest::mouseClick(inDialog(QStringLiteral("remarkSave")), Qt::LeftButton);
        QTRY_COMPARE(m_rig->overlay().dialogCount(), 0);
        // A count of zero holds from the start, so polling for it would prove nothing; this call
        // has to come before the checks for absence.
        QVERIFY(m_rig->server().sentinel());
        QCOMPARE(m_rig->server().count(QStringLiteral("/orders/remark")), 0);
        QVERIFY(!m_rig->overlay().isLoadingShown());
        QVERIFY2(m_rig->toasts.isEmpty(), qPrintable(m_rig->toasts.join(u'|')));
        QVERIFY(!m_rig->orders().state().orders.front()->remark.has_value());
    }

    // The order is "已完成" because the rig's options tie the tag "已配送" to that status. Its remark
    // "配送：圆通 YT9" supplies the delivery note, which the dialog shows without the prefix as "圆通
    // YT9".
    void tagsSavedInPlace()
    {
        Json done = orderJson(QStringLiteral("G1"), QStringLiteral("已完成"));
        done["remark"] = "配送：圆通 YT9";
        QVERIFY(openWith(done));
        // Echoes the tags it was sent and returns a new remark, so the list can be updated from
        // the answer.
        m_rig->server().on("POST", QStringLiteral("/orders/tags"), [](const RecordedRequest &r) {
            return FakeResponse::data(Json{{"tags", r.json()["tags"]}, {"remark", "配送：中通 ZT1"}});
        });
        QTRY_VERIFY(m_rig->tab()->findChild<QPushButton *>(QStringLiteral("tagChip_加急"))); // the options have arrived
        QTest::mouseClick(named<QPushButton>(m_tab->cards().front(), QStringLiteral("addTag")), Qt::LeftButton);
        QTRY_VERIFY(inDialog(QStringLiteral("tagsSave")));
        QTest::mouseClick(inDialog(QStringLiteral("tagOption_已配送")), Qt::LeftButton);
        auto *note = inDialog<PosTextField>(QStringLiteral("tagDeliveryNote"));
        QVERIFY(note->isVisible());
        QCOMPARE(note->textEdit()->toPlainText(), QStringLiteral("圆通 YT9"));
        // Selects the prefilled note so that the insertion replaces it; otherwise the new text
        // would be added to the old.
        note->textEdit()->selectAll();
        note->textEdit()->insertPlainText(QStringLiteral(" 中通 ZT1 "));
        QTest::mouseClick(inDialog(QStringLiteral("tagsSave")), Qt::LeftButton);
        QTRY_VERIFY(m_rig->toasts.contains(QStringLiteral("标签已保存")));
        // The note goes out trimmed and under its own key, without the "配送：" prefix that the
        // remark carries.
        QCOMPARE(lastBody(QStringLiteral("/orders/tags")).dump(),
                 std::string(R"({"order_id":"G1","tags":["已配送"],"delivery_note":"中通 ZT1"})"));
        // Checks the list state first and then polls for the tag on the card, which is drawn from
        // that state.
        QCOMPARE(m_rig->orders().state().orders.front()->tags, QStringList{QStringLiteral("已配送")});
        QTRY_VERIFY(named<QLabel>(m_tab->cards().front(), QStringLiteral("tag_已配送")));
    }

    // Deletes one photo three times over: refused by the server, cancelled in the dialog, and
    // accepted. Just the accepted one may reload the list.
    void photoDeleteAndItsErrors()
    {
        Json paid = orderJson(QStringLiteral("I1"), QStringLiteral("已支付"));
        // The slash in the id is deliberate: it must be sent as "%2F", or "IMG/1" would split into
        // two path segments.
        paid["order_lines"][0]["order_images"] = Json::array({Json{{"id", "IMG/1"}, {"url", "/img/1.jpg"}}});
        QVERIFY(openWith(paid));
        int deletes = 0;
        // The handler captures this by reference, so setting it to false later changes the answers
        // that follow.
        bool refuse = true;
        m_rig->server().onPrefix("DELETE", QStringLiteral("/order-images/"), [&](const RecordedRequest &) {
            ++deletes;
            // An error object in a 2xx answer: the photo is not gone.
            return refuse ? FakeResponse::json(Json{{"error", {{"code", "NOT_FOUND"}, {"message", "图片不存在"}}}})
                          : FakeResponse::data(Json{{"success", true}});
        });
        const int lists = m_rig->listRequests();
        spawnGuardedDelete(m_tab, QStringLiteral("I1-L1"), QStringLiteral("IMG/1"));
        QTRY_VERIFY(inDialog(QStringLiteral("imageDeleteConfirm")));
        QTest::mouseClick(inDialog(QStringLiteral("imageDeleteConfirm")), Qt::LeftButton);
        QTRY_VERIFY(m_rig->toasts.contains(QStringLiteral("删除失败: 图片不存在")));
        // value(0) gives a default request when nothing was sent to the encoded path, so the
        // comparison below fails instead of reading out of range.
        const RecordedRequest sent = m_rig->server().requestsTo(QStringLiteral("/order-images/IMG%2F1")).value(0);
        QCOMPARE(sent.queryValue(QStringLiteral("order_line_id")), QStringLiteral("I1-L1"));
        QCOMPARE(m_rig->listRequests(), lists);
        refuse = false;
        spawnGuardedDelete(m_tab, QStringLiteral("I1-L1"), QStringLiteral("IMG/1"));
        QTRY_VERIFY(inDialog(QStringLiteral("imageDeleteCancel")));
        QTest::mouseClick(inDialog(QStringLiteral("imageDeleteCancel")), Qt::LeftButton);
        QTRY_COMPARE(m_rig->overlay().dialogCount(), 0);
        // The server would accept a deletion by now, so a count still at 1 shows that cancelling
        // sent nothing.
        QCOMPARE(deletes, 1);
        spawnGuardedDelete(m_tab, QStringLiteral("I1-L1"), QStringLiteral("IMG/1"));
        QTRY_VERIFY(inDialog(QStringLiteral("imageDeleteConfirm")));
        QTest::mouseClick(inDialog(QStringLiteral("imageDeleteConfirm")), Qt::LeftButton);
        QTRY_VERIFY(m_rig->toasts.contains(QStringLiteral("图片已删除")));
        QTRY_COMPARE(m_rig->listRequests(), lists + 1);
    }

    // Restores an order over an unreadable stash first, then four times over an empty one. Lines
    // are counted, not quantities: the first line has quantity 2, yet the dialog, the toast and
    // itemCount() say 3, not 4.
    void restoreToStash()
    {
        Json paid = orderJson(QStringLiteral("T1"), QStringLiteral("已支付"), 3);
        paid["order_lines"][0]["quantity"] = 2;
        QVERIFY(openWith(paid));
        // A stash that is not JSON is kept under its backup key and counts as empty.
        KVStore::instance().setString(QString::fromLatin1(kStashSlotsKey), QStringLiteral("{broken"));
        press(QStringLiteral("恢复到暂存"));
        QTRY_VERIFY(inDialog(QStringLiteral("restoreConfirm")));
        QVERIFY(inDialog<QLabel>(QStringLiteral("restoreText"))->text().startsWith(QStringLiteral("将把订单 NO-T1 中的 3 条明细")));
        QTest::mouseClick(inDialog(QStringLiteral("restoreConfirm")), Qt::LeftButton);
        QTRY_VERIFY(m_rig->toasts.contains(QStringLiteral("已恢复 3 件衣物到暂存")));
        QCOMPARE(KVStore::instance().getString(QString::fromLatin1(kUnreadableStashKey)),
                 std::optional<QString>(QStringLiteral("{broken")));
        // The unreadable text was moved away and not merged, so the restored order is the single
        // entry.
        QCOMPARE(readStashSlots().entries.size(), size_t(1));
        QCOMPARE(m_rig->log.filter(QStringLiteral("读取暂存状态失败: ")).size(), 1);
        QVERIFY(m_rig->log.contains(QStringLiteral("暂存数据无法解析，已移到 ") + QString::fromLatin1(kUnreadableStashKey)));
        // The loop counts the same toast text, so the one from the first restore must be gone or
        // the count would run one ahead.
        m_rig->toasts.clear();

        KVStore::instance().remove(QString::fromLatin1(kStashSlotsKey));
        for (int i = 0; i < 4; ++i) {
            press(QStringLiteral("恢复到暂存"));
            QTRY_VERIFY(inDialog(QStringLiteral("restoreConfirm")));
            QTest::mouseClick(inDialog(QStringLiteral("restoreConfirm")), Qt::LeftButton);
            // Waiting for one more toast in each round makes sure a restore has finished before
            // the next begins.
            QTRY_COMPARE(m_rig->toasts.count(QStringLiteral("已恢复 3 件衣物到暂存")), i + 1);
        }
        const StashRead stash = readStashSlots();
        QVERIFY(!stash.error);
        // Four restores leave three entries, so the stash holds at most three. The restored orders
        // are identical, so nothing here tells which one was dropped.
        QCOMPARE(stash.entries.size(), size_t(3));
        QCOMPARE(stash.entries.front().itemCount(), 3);
        // The quantity is carried into the stash with its line, although the item count ignores
        // it.
        QVERIFY((*stash.entries.front().items)[0]["quantity"] == Json(2));
    }

    // An order without lines is turned down before the confirmation, so the toast comes with no
    // dialog.
    void emptyOrderHasNothingToRestore()
    {
        Json bare = orderJson(QStringLiteral("T2"), QStringLiteral("已取消"));
        bare["order_lines"] = Json::array();
        QVERIFY(openWith(bare));
        press(QStringLiteral("恢复到暂存"));
        QTRY_VERIFY(m_rig->toasts.contains(QStringLiteral("该订单没有可恢复的衣物")));
        QCOMPARE(m_rig->overlay().dialogCount(), 0);
    }

    // Both label buttons are present on a completed order; the refusal comes from the action as a
    // toast with its own wording for each kind of label.
    void completedOrdersPrintNoLabels()
    {
        QVERIFY(openWith(orderJson(QStringLiteral("P1"), QStringLiteral("已完成"))));
        press(QStringLiteral("打印水洗标"));
        QTRY_VERIFY(m_rig->toasts.contains(QStringLiteral("已完成的订单不能补打水洗标")));
        press(QStringLiteral("打印不干胶"));
        QTRY_VERIFY(m_rig->toasts.contains(QStringLiteral("已完成的订单不能补打不干胶")));
        auto refused = m_tab->runAction(m_tab->cards().front()->order(), OrderAction::changeCard);
        QTRY_VERIFY(m_rig->toasts.contains(QStringLiteral("仅待支付/已支付订单支持换卡支付")));
    }

private:
    static void spawnGuardedDelete(OrdersTab *tab, const QString &line, const QString &image);
};

#include "core/error_handlers.h"

// Starts the deletion and returns without waiting for its end, because the test itself still has
// to answer the confirmation dialog that the deletion opens.
void TestOrderActions::spawnGuardedDelete(OrdersTab *tab, const QString &line, const QString &image)
{
    spawnGuarded(tab->deleteOrderImage(line, image));
}

// The Q_OBJECT class is defined in a .cpp file, so its generated .moc has to be included after the
// class for the test slots to be found.
QTEST_MAIN(TestOrderActions)
#include "test_order_actions.moc"
