// The pickup page by clicks over the fake server: ticking and "全选", the piece counts, the
// refusals, the two questions in order, the settlement dialog, "收/退款", and the confirmation's
// body key by key.
#include "pickup_rig.h"

#include "pickup/pickup_settlement.h"

#include "core/error_handlers.h"
#include "tests/core/run_task.h"
#include "testkit/screenshots.h"
#include "ui/form_widgets.h"
#include "ui/overlay.h"
#include "ui/screen_adapt.h"

#include <QLabel>
#include <QPushButton>
#include <QSignalSpy>
#include <QTest>

namespace {

// Stores the result only after the page has closed. Until then the optional stays empty, which
// lets a test tell an open page from one closed without a confirmation.
QCoro::Task<> openAndKeep(QWidget *host, Json order, PickupEnv env, std::optional<bool> *result)
{
    auto opened = openPickupOrderDialog(host, std::move(order), std::move(env));
    const bool confirmed = co_await opened;
    *result = confirmed;
}

// The line ids in the order the rows are shown, read from the property each row carries.
QStringList rowIds(PickupOrderDialog *page)
{
    QStringList ids;
    for (QWidget *row : page->rows())
        ids << row->property("lineId").toString();
    return ids;
}

QString childText(QWidget *row, const char *name)
{
    auto *label = row->findChild<QLabel *>(QString::fromLatin1(name));
    return label ? label->text() : QStringLiteral("<none>");
}

// Clicks the row itself, halfway across and 4 pixels below its top edge, so ticking is tested
// apart from the checkbox.
void clickRow(QWidget *row)
{
    QTest::mouseClick(row, Qt::LeftButton, {}, QPoint(row->width() / 2, 4));
}

} // namespace

// Each test opens a page on a fresh rig, drives it by clicks and reads the outcome from three
// places: the page's state and labels, the overlay's toasts and dialogs, and the body of the last
// confirmation sent. Preset answers stand in for dialogs that a test does not want to click
// through, and flushWidgetEvents() lets the page catch up with a state change before its widgets
// are read.
class TestPickupDialog : public QObject {
    Q_OBJECT
    std::unique_ptr<PickupRig> rig;
    // Empty while the page is open, false after a close without confirmation, true after a
    // confirmed pickup.
    std::optional<bool> result;

    // Opens an order with the rig's environment unless a test brings its own. The page is shown
    // before the first suspension, so it can be read from the overlay right away; null means that
    // no pickup page is on top.
    PickupOrderDialog *open(const Json &order, std::optional<PickupEnv> env = std::nullopt)
    {
        // Cleared first, because a test may open several pages and an old result would look like
        // the new page's.
        result.reset();
        spawnGuarded(openAndKeep(&rig->window(), order, env ? *env : rig->env(), &result));
        auto *page = qobject_cast<PickupOrderDialog *>(rig->overlay().topPage());
        if (page)
            flushWidgetEvents();
        return page;
    }

    // The last confirmation the server received, or an empty request when there was none, so a
    // comparison of its body then fails instead of reading past an empty list.
    RecordedRequest confirmed()
    {
        const auto sent = rig->server().requestsTo(QStringLiteral("/pickup/confirm"));
        return sent.isEmpty() ? RecordedRequest{} : sent.last();
    }

private slots:
    void init()
    {
        rig = std::make_unique<PickupRig>();
        rig->window().show();
        QVERIFY(QTest::qWaitForWindowExposed(&rig->window()));
    }
    void cleanup() { rig.reset(); }

    void tableRowsAndTheirCells()
    {
        Json order = PickupRig::demoOrder("po-1");
        // Two garments that are already gone, told by different fields: pl-9 by its status and
        // pickup time, pl-8 by its service status alone. Neither has a shelf, pl-9 has a null name
        // and pl-8 no quantity.
        order["order_lines"].push_back(Json{{"id", "pl-9"}, {"product_name", nullptr}, {"quantity", 2},
                                            {"status", "已完成"}, {"picked_at", "2024-05-03 16:40:00"}});
        order["order_lines"].push_back(Json{{"id", "pl-8"}, {"product_name", "围巾"}, {"service_status", "已取衣"}});
        PickupOrderDialog *page = open(order);
        QVERIFY(page);
        QCOMPARE(page->findChild<QLabel *>(QStringLiteral("pickupTitle"))->text(), QStringLiteral("订单号：XD202405010101 明细"));
        // Hanger order: 3号, 12号, 40号, then the lines without shelves in list order.
        QCOMPARE(rowIds(page), (QStringList{"pl-102", "pl-103", "pl-101", "pl-9", "pl-8"}));
        // The demo garments are 1 + 2 + 1 pieces, pl-9 adds 2 and pl-8 adds 0, which makes 6. The
        // total includes garments already collected.
        QCOMPARE(page->pieceCountLabel()->text(), QStringLiteral("共 6 件")); // the line without quantity counts 0
        QWidget *shirt = page->rowOf(QStringLiteral("pl-102"));
        QCOMPARE(childText(shirt, "pickupQuantity"), QStringLiteral("x2"));
        QCOMPARE(childText(shirt, "pickupColor"), QStringLiteral("白色"));
        QCOMPARE(childText(shirt, "pickupEffects"), QStringLiteral("备注: 领口重点洗"));
        QCOMPARE(childText(shirt, "pickupStatus"), QStringLiteral("可取衣"));
        QCOMPARE(childText(shirt, "pickupAmount"), QStringLiteral("32.00"));
        QCOMPARE(childText(shirt, "shelfChip"), QStringLiteral("3号"));
        QCOMPARE(childText(page->rowOf(QStringLiteral("pl-101")), "pickupDetails"), QStringLiteral("起球"));
        QWidget *done = page->rowOf(QStringLiteral("pl-9"));
        // A null product name has to become the placeholder text rather than an error or an empty
        // cell.
        QCOMPARE(childText(done, "pickupName"), QStringLiteral("未命名衣物"));
        QCOMPARE(childText(done, "pickupStatus"), QStringLiteral("已取走"));
        // The time is shown to the minute; the seconds of "16:40:00" are dropped.
        QCOMPARE(childText(done, "pickupPickedAt"), QStringLiteral("2024-05-03 16:40"));
        QCOMPARE(childText(done, "shelfChip"), QStringLiteral("<none>"));
        QVERIFY(!done->findChild<PosCheckBox *>());
        QWidget *handed = page->rowOf(QStringLiteral("pl-8"));
        QCOMPARE(childText(handed, "pickupStatus"), QStringLiteral("已取衣"));
        QVERIFY(!handed->findChild<PosCheckBox *>());
        // A collected garment has no checkbox, and a click on its row must not tick it either.
        clickRow(page->rowOf(QStringLiteral("pl-9")));
        clickRow(page->rowOf(QStringLiteral("pl-8")));
        QVERIFY(page->state().tickedLineIds.isEmpty());
        // Without conveyor settings neither conveyor control shows.
        QVERIFY(!page->conveyorButton());
        QVERIFY(!page->findChild<QPushButton *>(QStringLiteral("pickupTurnConveyor")));
    }

    void tickingCountsPiecesOfPickableLines()
    {
        PickupOrderDialog *page = open(PickupRig::demoOrder("po-1"));
        QVERIFY(page);
        QCOMPARE(page->confirmButton()->text(), QStringLiteral("确认取衣 (0件)"));
        // The button only looks disabled. It still takes clicks, because the click is what tells
        // the user why nothing can be confirmed.
        QVERIFY(page->confirmButton()->property("looksDisabled").toBool());
        QTest::mouseClick(page->confirmButton(), Qt::LeftButton);
        QCOMPARE(rig->overlay().currentToastText(), QStringLiteral("请至少勾选一件衣物"));

        // The checkbox and the row both tick; the label counts pieces, not lines.
        QTest::mouseClick(page->rowOf(QStringLiteral("pl-102"))->findChild<PosCheckBox *>(), Qt::LeftButton);
        flushWidgetEvents();
        clickRow(page->rowOf(QStringLiteral("pl-103")));
        flushWidgetEvents();
        QCOMPARE(page->state().tickedLineIds, (QStringList{"pl-102", "pl-103"}));
        // Two ticked lines make three pieces, as pl-102 has a quantity of 2.
        QCOMPARE(page->confirmButton()->text(), QStringLiteral("确认取衣 (3件)"));
        QVERIFY(page->rowOf(QStringLiteral("pl-102"))->property("ticked").toBool());
        QCOMPARE(page->selectAllButton()->text(), QStringLiteral("全选"));
        QTest::mouseClick(page->selectAllButton(), Qt::LeftButton);
        flushWidgetEvents();
        QCOMPARE(page->state().tickedLineIds, (QStringList{"pl-102", "pl-103", "pl-101"}));
        QCOMPARE(page->confirmButton()->text(), QStringLiteral("确认取衣 (4件)"));
        // Once every pickable line is ticked the same button turns into its opposite, and the next
        // click clears all the ticks.
        QCOMPARE(page->selectAllButton()->text(), QStringLiteral("取消全选"));
        QTest::mouseClick(page->selectAllButton(), Qt::LeftButton);
        flushWidgetEvents();
        QVERIFY(page->state().tickedLineIds.isEmpty());

        // A line that is open but not pickable ticks without counting.
        Json order = PickupRig::demoOrder("po-1");
        order["order_lines"].push_back(Json{{"id", "pl-7"}, {"quantity", 5}, {"service_status", "清洗中"}});
        // The shelf entry carries a copy of the line with an idle status, so pl-7 has a shelf and
        // is still not ready for pickup.
        order["shelves"].push_back(Json{{"name", "9"}, {"status", "空闲"}, {"order_line", order["order_lines"].back()}});
        // pl-102 stays pickable but holds no pieces. Of the two ticks below, pl-7's 5 pieces do
        // not count and pl-102 adds 0, so the total is 0 and the confirmation is refused although
        // lines are ticked.
        order["order_lines"][1]["quantity"] = 0;
        // The first page is closed before the next is opened, so no older page remains beneath the
        // new one.
        rig->overlay().closePage(page);
        page = open(order);
        QVERIFY(page);
        clickRow(page->rowOf(QStringLiteral("pl-7")));
        clickRow(page->rowOf(QStringLiteral("pl-102")));
        flushWidgetEvents();
        QCOMPARE(page->state().tickedLineIds.size(), 2);
        QCOMPARE(page->confirmButton()->text(), QStringLiteral("确认取衣 (0件)"));
        QTest::mouseClick(page->confirmButton(), Qt::LeftButton);
        QCOMPARE(rig->overlay().currentToastText(), QStringLiteral("请至少勾选一件衣物"));
        QVERIFY(rig->server().sentinel());
        // The refusals happen on the page, before any request is made.
        QCOMPARE(rig->server().count(QStringLiteral("/pickup/confirm")), 0);
    }

    void onePickableLineHasNoSelectAll()
    {
        PickupOrderDialog *page = open(PickupRig::demoOrder("po-3"));
        QVERIFY(page);
        // With a single pickable line its own tick does the job, so there is no button for all.
        // The order is not on credit either, so there is no box for a settled debt.
        QVERIFY(!page->selectAllButton());
        QVERIFY(!page->paidInFullBox());
    }

    void plainOrderConfirmsAndPrints()
    {
        // Leaves a search key in the notifier, so that the repeat search after the confirmation
        // has something to look for and fills the list checked at the end.
        runTask(rig->pickup->searchPickupOrders(QStringLiteral("0002")));
        PickupOrderDialog *page = open(PickupRig::demoOrder("po-3"));
        QVERIFY(page);
        clickRow(page->rowOf(QStringLiteral("pl-301")));
        flushWidgetEvents();
        QTest::mouseClick(page->confirmButton(), Qt::LeftButton);
        QTRY_VERIFY(result.has_value());
        QVERIFY(*result);
        // Comparing whole bytes fixes the order of the keys and also proves what is absent: no
        // unshelved flag, no settlement and no adjustment for a plain order.
        QCOMPARE(confirmed().body, QByteArray(R"({"order_id":"po-3","is_paid":true,"line_ids":["pl-301"]})"));
        QCOMPARE(rig->overlay().currentToastText(), QStringLiteral("取衣确认成功"));
        QVERIFY(!rig->overlay().isLoadingShown());
        QCOMPARE(rig->overlay().pageCount(), 0);
        // The stored key was searched again: the order is handed back in full.
        QCOMPARE(rig->pickup->state().orders.size(), size_t(1));
    }

    void confirmationInFlightStartsNoSecond()
    {
        PickupOrderDialog *page = open(PickupRig::demoOrder("po-3"));
        QVERIFY(page);
        clickRow(page->rowOf(QStringLiteral("pl-301")));
        flushWidgetEvents();
        // The answer is held back for 300 ms, which keeps the first confirmation in flight while
        // the second is tried.
        rig->server().answerNext(QStringLiteral("/pickup/confirm"), FakeResponse::data(Json{{"success", true}}).after(300));
        // The page is passed as a parameter, not captured, because captures live in the lambda
        // object and that temporary may be gone while the coroutine is still suspended. Both tasks
        // start when called, so the second meets the first one's running state; only one request
        // may reach the server.
        runTask([](PickupOrderDialog *p) -> QCoro::Task<> {
            auto first = p->confirmPickup();
            auto second = p->confirmPickup(); // a second tap while the first waits on the server
            co_await second;
            co_await first;
        }(page));
        QTRY_VERIFY(result.has_value());
        QCOMPARE(rig->server().count(QStringLiteral("/pickup/confirm")), 1);
    }

    void failedConfirmationKeepsThePage()
    {
        PickupOrderDialog *page = open(PickupRig::demoOrder("po-3"));
        QVERIFY(page);
        clickRow(page->rowOf(QStringLiteral("pl-301")));
        flushWidgetEvents();
        // Replaces the rig's own handler for the next confirmation only. The server's message is
        // expected in the toast word for word.
        rig->server().answerNext(QStringLiteral("/pickup/confirm"),
                               FakeResponse::error(409, QStringLiteral("CONFLICT"), QStringLiteral("衣物已取走")));
        QTest::mouseClick(page->confirmButton(), Qt::LeftButton);
        QTRY_COMPARE(rig->overlay().currentToastText(), QStringLiteral("衣物已取走"));
        QVERIFY(!rig->overlay().isLoadingShown());
        // After a failure the page stays open with its ticks and without a result, so the user can
        // try again.
        QCOMPARE(rig->overlay().pageCount(), 1);
        QCOMPARE(page->state().tickedLineIds, QStringList{QStringLiteral("pl-301")});
        QVERIFY(!result);
    }

    // Each question shows every line of its text, in both print sizes: its height grows with
    // the wrapped text at its fixed width.
    void questionsShowEveryLine_data()
    {
        QTest::addColumn<bool>("unshelved");
        QTest::addColumn<bool>("large");
        for (const bool large : {false, true}) {
            QTest::addRow("negotiation%s", large ? ", large print" : "") << false << large;
            QTest::addRow("unshelved%s", large ? ", large print" : "") << true << large;
        }
    }
    void questionsShowEveryLine()
    {
        QFETCH(bool, unshelved);
        QFETCH(bool, large);
        // The task starts on the call and shows the dialog. It is kept in a variable so that the
        // test can see it finish after the cancel.
        QCoro::Task<bool> asked =
            unshelved ? confirmUnshelvedDialog(&rig->window(), large) : confirmNegotiationDialog(&rig->window(), large);
        QTRY_VERIFY(shownDialog(&rig->overlay(), "questionDialog"));
        QWidget *question = shownDialog(&rig->overlay(), "questionDialog");
        saveScreenshot(rig->overlay().topDialog()->parentWidget(),
                       QStringLiteral("pickup_question_%1%2.png").arg(unshelved ? "unshelved" : "negotiation", large ? "_large" : ""));
        QCOMPARE(question->width(), wpx(320));
        // It asks for the height its text needs at that width, whatever layout places it: a
        // place of its size hint holds every line.
        QVERIFY2(question->sizeHint().height() >= question->layout()->totalHeightForWidth(question->width()),
                 qPrintable(QStringLiteral("asks for %1, needs %2")
                                .arg(question->sizeHint().height())
                                .arg(question->layout()->totalHeightForWidth(question->width()))));
        // A second check that does not rely on the size hint: it looks for texts that are cut off
        // in the dialog as it is laid out.
        const QStringList clipped = clippedTexts(question);
        QVERIFY2(clipped.isEmpty(), qPrintable(clipped.join(QStringLiteral("; "))));
        QTest::mouseClick(question->findChild<QPushButton *>(QStringLiteral("questionCancel")), Qt::LeftButton);
        // Waits until the question has returned, so that no suspended task is left when the rig is
        // torn down.
        QTRY_VERIFY(asked.isReady());
    }

    void questionsComeInOrderAndCancelSendsNothing()
    {
        // A garment under negotiation and one not yet shelved.
        Json order = PickupRig::demoOrder("po-4");
        // The garment gets an extra shelf entry with a status of not yet shelved, while its first
        // one stays as it is. That one entry is enough to raise the second question.
        order["shelves"].push_back(Json{{"name", "90"}, {"status", "待上架"}, {"order_line", order["order_lines"][0]}});
        // Records the questions over all attempts of this test, so the later checks count the
        // earlier dialogs too.
        QStringList tags;
        connect(&rig->overlay(), &Overlay::dialogShown, this, [&tags](const QString &tag) { tags << tag; });
        PickupOrderDialog *page = open(order);
        QVERIFY(page);
        clickRow(page->rowOf(QStringLiteral("pl-401")));
        flushWidgetEvents();

        QTest::mouseClick(page->confirmButton(), Qt::LeftButton);
        QTRY_VERIFY(shownDialog(&rig->overlay(), "questionDialog"));
        QWidget *question = shownDialog(&rig->overlay(), "questionDialog");
        QCOMPARE(question->findChild<QLabel *>(QStringLiteral("questionTitle"))->text(), QStringLiteral("确认取衣"));
        QCOMPARE(question->findChild<QLabel *>(QStringLiteral("questionText"))->text(),
                 QStringLiteral("订单中有\"需协商\"的物件，是否已经与客户达成一致并确认取走？"));
        QTest::mouseClick(question->findChild<QPushButton *>(QStringLiteral("questionCancel")), Qt::LeftButton);
        // Cancelling ends the attempt and makes the button usable again, which the next click
        // needs.
        QTRY_VERIFY(!page->confirming());
        QCOMPARE(tags, QStringList{QStringLiteral("pickup_negotiation")});

        // Yes to the first, no to the second.
        QTest::mouseClick(page->confirmButton(), Qt::LeftButton);
        QTRY_VERIFY(shownDialog(&rig->overlay(), "questionDialog"));
        QTest::mouseClick(shownDialog(&rig->overlay(), "questionDialog")->findChild<QPushButton *>(QStringLiteral("questionConfirm")),
                          Qt::LeftButton);
        // One dialog from the cancelled attempt, then the negotiation and unshelved questions of
        // this one, make three. An earlier yes is not remembered: the negotiation question is
        // asked again.
        QTRY_COMPARE(tags.size(), 3);
        // Fetched anew, since the second question is a different dialog from the one answered
        // before.
        question = shownDialog(&rig->overlay(), "questionDialog");
        QCOMPARE(question->findChild<QLabel *>(QStringLiteral("questionTitle"))->text(), QStringLiteral("确认未上架衣物直接取衣吗？"));
        QCOMPARE(question->findChild<QPushButton *>(QStringLiteral("questionConfirm"))->text(), QStringLiteral("客户确认取走"));
        QTest::mouseClick(question->findChild<QPushButton *>(QStringLiteral("questionCancel")), Qt::LeftButton);
        QTRY_VERIFY(!page->confirming());
        QCOMPARE(tags, (QStringList{"pickup_negotiation", "pickup_negotiation", "pickup_unshelved"}));
        QVERIFY(rig->server().sentinel());
        QCOMPARE(rig->server().count(QStringLiteral("/pickup/confirm")), 0);

        // Both answered: the pickup goes out with the unshelved flag.
        rig->overlay().presetAnswer(true);
        rig->overlay().presetAnswer(true);
        QTest::mouseClick(page->confirmButton(), Qt::LeftButton);
        QTRY_VERIFY(result.has_value());
        // The unshelved answer becomes a key of its own in the request. The negotiation answer
        // only lets the pickup go on and leaves no trace in the body.
        QCOMPARE(confirmed().body,
                 QByteArray(R"({"order_id":"po-4","is_paid":true,"line_ids":["pl-401"],"confirm_unwashed_pickup":true})"));
    }

    void creditOrderSettlesWithDiscount()
    {
        PickupOrderDialog *page = open(PickupRig::demoOrder("po-2"));
        QVERIFY(page);
        QVERIFY(page->paidInFullBox());
        QCOMPARE(page->paidInFullLabel()->text(), QStringLiteral("客户已现场结清欠款 (付讫确认)"));
        QTest::mouseClick(page->selectAllButton(), Qt::LeftButton);
        flushWidgetEvents();
        QCOMPARE(page->confirmButton()->text(), QStringLiteral("确认取衣 (2件)"));
        // Two pieces are ticked, yet the button still looks disabled, since a credit order also
        // needs its debt marked as settled.
        QVERIFY(page->confirmButton()->property("looksDisabled").toBool());
        QTest::mouseClick(page->confirmButton(), Qt::LeftButton);
        QCOMPARE(rig->overlay().currentToastText(), QStringLiteral("请先勾选文本框确认客户已付讫"));
        // The rule is checked twice with different words: the click is refused by the button, and
        // a direct call is refused by confirmPickup() itself, so skipping the button does not skip
        // the rule.
        runTask(page->confirmPickup());
        QCOMPARE(rig->overlay().currentToastText(), QStringLiteral("⚠️ 后付费订单需由客户结清并点击确认付讫"));

        // The box opens the settlement; a cancel leaves it unticked.
        QTest::mouseClick(page->paidInFullBox(), Qt::LeftButton, {}, QPoint(4, 4));
        QTRY_VERIFY(shownDialog(&rig->overlay(), "pickupSettlementDialog"));
        // The cast rests on the object name alone: shownDialog() returns a plain widget and does
        // not check its type.
        auto *dialog = static_cast<PickupSettlementDialog *>(shownDialog(&rig->overlay(), "pickupSettlementDialog"));
        QCOMPARE(dialog->summaryLabel()->text(), QStringLiteral("订单 XD202405020202 挂账 128.00 元，请选择客户的结算方式"));
        QCOMPARE(dialog->amountLabel()->text(), QStringLiteral("128.00"));
        QCOMPARE(dialog->discountButton()->text(), QStringLiteral("✂ 临时折扣（抹零/打折）"));
        QVERIFY(!dialog->discountLine());
        QTest::mouseClick(dialog->cancelButton(), Qt::LeftButton);
        QTRY_VERIFY(!shownDialog(&rig->overlay(), "pickupSettlementDialog"));
        QVERIFY(!page->state().paidInFullConfirmed);
        // The box must show the state, not the click: a cancelled settlement may not leave it
        // checked.
        QVERIFY(!static_cast<QAbstractButton *>(page->paidInFullBox())->isChecked());

        // Again by the label: a discount of 8 with its remark, then "现金".
        QTest::mouseClick(page->paidInFullLabel(), Qt::LeftButton);
        QTRY_VERIFY(shownDialog(&rig->overlay(), "pickupSettlementDialog"));
        dialog = static_cast<PickupSettlementDialog *>(shownDialog(&rig->overlay(), "pickupSettlementDialog"));
        // Answers the discount dialog that the next click would open. The settlement then shows
        // 128.00 - 8.00 = 120.00.
        rig->overlay().presetAnswerValue(TemporaryDiscountResult{false, 8, QStringLiteral("老客户")});
        QTest::mouseClick(dialog->discountButton(), Qt::LeftButton);
        QTRY_VERIFY(dialog->discountLine());
        QCOMPARE(dialog->amountLabel()->text(), QStringLiteral("120.00"));
        QCOMPARE(dialog->discountLine()->text(), QStringLiteral("已临时折扣 8.00 元（老客户）"));
        QCOMPARE(dialog->discountButton()->text(), QStringLiteral("✎ 已折扣 ¥8.00，点击修改"));
        saveScreenshot(&rig->window(), QStringLiteral("pickup_settlement_dialog.png"), 20);
        QTest::mouseClick(dialog->methodButton(QStringLiteral("现金")), Qt::LeftButton);
        // Choosing a payment method both closes the settlement and marks the debt as settled;
        // there is no separate confirm step.
        QTRY_VERIFY(page->state().paidInFullConfirmed);
        flushWidgetEvents();
        QCOMPARE(page->paidInFullLabel()->text(), QStringLiteral("已确认付讫 (现金)"));
        QVERIFY(!page->confirmButton()->property("looksDisabled").toBool());

        // Confirmed: the negotiation-free order asks only the unshelved question.
        rig->overlay().presetAnswer(true);
        QTest::mouseClick(page->confirmButton(), Qt::LeftButton);
        QTRY_VERIFY(result.has_value());
        // The body carries the discount of 8.0 and its remark, but not the reduced total of
        // 120.00. The chosen method goes out as the credit payment type.
        QCOMPARE(confirmed().body, QByteArray(R"({"order_id":"po-2","is_paid":true,"line_ids":["pl-201","pl-202"],)"
                                              R"("confirm_unwashed_pickup":true,"credit_payment_type":"现金",)"
                                              R"("once_discount_amount":8.0,"once_discount_remark":"老客户"})"));
    }

    void untickingForgetsTheSettlement()
    {
        PickupOrderDialog *page = open(PickupRig::demoOrder("po-2"));
        QVERIFY(page);
        // Sets the settlement directly on the state, as if the dialog had returned it, to test
        // unticking alone.
        page->state().applySettlement({QStringLiteral("余额扣款"), 5, QStringLiteral("抹零")});
        flushWidgetEvents();
        QCOMPARE(page->paidInFullLabel()->text(), QStringLiteral("已确认付讫 (余额扣款)"));
        QTest::mouseClick(page->paidInFullBox(), Qt::LeftButton, {}, QPoint(4, 4));
        QTRY_VERIFY(!page->state().paidInFullConfirmed);
        // Method, discount and remark all go with the tick. A discount left behind could otherwise
        // be sent with a later settlement.
        QVERIFY(!page->state().settlementPaymentType);
        QCOMPARE(page->state().onceDiscountAmount, 0.0);
        QVERIFY(page->state().onceDiscountRemark.isEmpty());
        // Only ticking opens the settlement; unticking must not ask for a new one.
        QVERIFY(!shownDialog(&rig->overlay(), "pickupSettlementDialog"));
    }

    void adjustmentGoesWithTheSettlement()
    {
        PickupEnv env = rig->env();
        int opened = 0;
        // Takes the place of the collect-or-refund dialog and answers at once with a collection of
        // 20, counting how often it is asked.
        env.adjustment = [&opened](QWidget *, Json order, std::optional<OrderAdjustment> initial)
            -> QCoro::Task<std::optional<OrderAdjustment>> {
            ++opened;
            Q_UNUSED(order);
            Q_UNUSED(initial);
            co_return OrderAdjustment{QStringLiteral("collect"), 20, QStringLiteral("微信"), QStringLiteral("加熨")};
        };
        PickupOrderDialog *page = open(PickupRig::demoOrder("po-2"), env);
        QVERIFY(page);
        QCOMPARE(page->adjustmentButton()->text(), QStringLiteral("收/退款"));
        QTest::mouseClick(page->adjustmentButton(), Qt::LeftButton);
        QTRY_VERIFY(page->state().adjustment);
        flushWidgetEvents();
        QCOMPARE(page->adjustmentButton()->text(), QStringLiteral("待收款 20元"));
        QVERIFY(page->adjustmentClearButton());

        // The settlement sees the collection.
        QTest::mouseClick(page->paidInFullLabel(), Qt::LeftButton);
        QTRY_VERIFY(shownDialog(&rig->overlay(), "pickupSettlementDialog"));
        auto *dialog = static_cast<PickupSettlementDialog *>(shownDialog(&rig->overlay(), "pickupSettlementDialog"));
        QCOMPARE(dialog->summaryLabel()->text(),
                 QStringLiteral("订单 XD202405020202 挂账 128.00 元 + 本次收款 20.00 元 = 应付 148.00 元（一次结清）"));
        QCOMPARE(dialog->amountLabel()->text(), QStringLiteral("148.00"));
        QTest::mouseClick(dialog->methodButton(QStringLiteral("余额扣款")), Qt::LeftButton);
        QTRY_VERIFY(page->state().paidInFullConfirmed);
        flushWidgetEvents();
        clickRow(page->rowOf(QStringLiteral("pl-201")));
        flushWidgetEvents();
        rig->overlay().presetAnswer(true);
        QTest::mouseClick(page->confirmButton(), Qt::LeftButton);
        QTRY_VERIFY(result.has_value());
        // The two amounts shown as one total are sent apart: the adjustment keeps its own type,
        // amount, payment method and remark, next to the method chosen for the debt. Without a
        // discount, the discount keys are left out.
        QCOMPARE(confirmed().body, QByteArray(R"({"order_id":"po-2","is_paid":true,"line_ids":["pl-201"],)"
                                              R"("confirm_unwashed_pickup":true,"credit_payment_type":"余额扣款",)"
                                              R"("adjustment_type":"collect","adjustment_amount":20.0,)"
                                              R"("adjustment_payment_type":"微信","adjustment_remark":"加熨"})"));
        // Neither the settlement nor the confirmation asks for the adjustment again; both use the
        // one stored in the state.
        QCOMPARE(opened, 1);
    }

    void clearMarkDropsTheAdjustment()
    {
        PickupOrderDialog *page = open(PickupRig::demoOrder("po-3"));
        QVERIFY(page);
        // The orders' collect-or-refund dialog answers; a dialog closed without one keeps the old.
        rig->overlay().presetAnswerValue(OrderAdjustment{QStringLiteral("refund"), 12.5, std::nullopt, std::nullopt});
        QTest::mouseClick(page->adjustmentButton(), Qt::LeftButton);
        QTRY_VERIFY(page->state().adjustment);
        QCOMPARE(rig->overlay().answeredTags().back(), QStringLiteral("collect_refund"));
        // An empty answer stands for closing the dialog without a choice, which must leave the
        // refund of 12.5 in place.
        rig->overlay().presetAnswer(std::nullopt);
        QTest::mouseClick(page->adjustmentButton(), Qt::LeftButton);
        QTRY_COMPARE(rig->overlay().answeredTags().size(), size_t(2));
        QCOMPARE(page->state().adjustment->amount, 12.5);
        flushWidgetEvents();
        QCOMPARE(page->adjustmentButton()->text(), QStringLiteral("待退款 12.5元"));
        // The clear button is the way to drop an adjustment, since closing the dialog keeps it.
        QTest::mouseClick(page->adjustmentClearButton(), Qt::LeftButton);
        flushWidgetEvents();
        QVERIFY(!page->state().adjustment);
        QCOMPARE(page->adjustmentButton()->text(), QStringLiteral("收/退款"));

        // A shop without one-off discounts offers no "收/退款", and large print neither.
        rig->overlay().closePage(page);
        // Only the id is set here, so the test depends on a default shop not allowing one-off
        // discounts. The page is opened after the change, so it is built for the new shop.
        rig->shop().set([] {
            Shop s;
            s.id = QStringLiteral("s1");
            return s;
        }());
        page = open(PickupRig::demoOrder("po-3"));
        QVERIFY(!page->adjustmentButton());
    }

    void emptyOrderShowsTheNote()
    {
        // The id is a number here, not a string as in the demo orders, so the page has to open
        // with either kind.
        PickupOrderDialog *page = open(Json{{"id", 5}, {"status", "已支付"}, {"order_lines", Json::array()}});
        QVERIFY(page);
        QVERIFY(page->findChild<QLabel *>(QStringLiteral("pickupEmpty")));
        // With no garments there is nothing to tick or confirm, so the whole action bar is missing
        // and only closing remains.
        QVERIFY(!page->actionBar());
        QTest::mouseClick(page->findChild<QPushButton *>(QStringLiteral("pickupClose")), Qt::LeftButton);
        QTRY_VERIFY(result.has_value());
        // Closing gives an explicit false, so the opener's wait ends and it can tell that nothing
        // was handed out.
        QVERIFY(!*result);
    }
};

QTEST_MAIN(TestPickupDialog)
#include "test_pickup_dialog.moc"
