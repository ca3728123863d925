// The payment page as the cashier uses it, over the fake server: each way of paying driven by
// clicks and keys, and the POST "/orders/pay" body it sends checked key by key.
#include "payment_rig.h"

#include "payment/order_payment_page.h"
#include "shelving/shelf_allocation_plan.h"
#include "ui/overlay.h"
#include "ui/pos_text_field.h"

#include "tests/testkit/fake_server.h"
#include "tests/testkit/print_rig.h"
#include "tests/testkit/screenshots.h"

#include <QCheckBox>
#include <QComboBox>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>

#include <QTest>

using namespace payment_test;

namespace {

// Finds a tile through the object name the tiles share and the methodName property that tells them
// apart. isVisible() is also false while a parent is hidden, so a tile on a screen not yet shown
// gives null. Wait for the tile before clicking it, since QTest::mouseClick needs a real widget.
QPushButton *methodTile(QWidget *page, const QString &name)
{
    for (auto *tile : page->findChildren<QPushButton *>(QStringLiteral("paymentMethodTile")))
        if (tile->isVisible() && tile->property("methodName").toString() == name)
            return tile;
    return nullptr;
}

// Collects the names in the order findChildren returns the tiles, so a comparison with a list
// checks the order as well as the names. Hidden tiles are left out, which lets a test prove that a
// method is not offered.
QStringList shownMethods(QWidget *page)
{
    QStringList names;
    for (auto *tile : page->findChildren<QPushButton *>(QStringLiteral("paymentMethodTile")))
        if (tile->isVisible())
            names << tile->property("methodName").toString();
    return names;
}

// Works as methodTile does, but through the tag property. Null is a useful answer here:
// tagsTickedOnThePage uses it both to wait for a chip and to prove that another one is absent.
QPushButton *tagChip(QWidget *page, const QString &tag)
{
    for (auto *chip : page->findChildren<QPushButton *>(QStringLiteral("paymentTagChip")))
        if (chip->isVisible() && chip->property("tag").toString() == tag)
            return chip;
    return nullptr;
}

// The line edit of the n-th split row's amount.
QLineEdit *splitAmount(QWidget *page, int row)
{
    // Rows count from 0, so the third channel is splitRow2. The amount fields share one object
    // name, which is why the row is looked up first and the field only inside it. A row that is
    // not there yet gives null, so callers can poll with QTRY_VERIFY.
    QWidget *r = page->findChild<QWidget *>(QStringLiteral("splitRow%1").arg(row));
    return r ? r->findChild<PosTextField *>(QStringLiteral("splitAmount"))->lineEdit() : nullptr;
}

// Replaces the text by key events, as a cashier would, where setText() would skip the edit's key
// handling. The selection has to come before Backspace: a split row opens prefilled, and typing 30
// into "70.00" without clearing it would not leave 30.
void typeInto(QLineEdit *edit, const QString &text)
{
    edit->setFocus();
    edit->selectAll();
    QTest::keyClick(edit, Qt::Key_Backspace);
    QTest::keyClicks(edit, text);
}

// Key events must go to the QLineEdit inside the PosTextField, not to the field around it. The
// root can be the page or a dialog of the overlay, and a name that is not found gives null.
QLineEdit *lineOf(QWidget *root, const char *name)
{
    auto *field = root->findChild<PosTextField *>(QString::fromLatin1(name));
    return field ? field->lineEdit() : nullptr;
}

// Clicks "已收款，确认支付" of the supplement reminder once it is up.
bool confirmReminder(PaymentRig &rig)
{
    // Polls with the event loop running, because the dialog comes up some time after the click on
    // the confirm button. After 3 seconds without it the result is false, so callers wrap the call
    // in QVERIFY to stop there instead of waiting for a page that cannot close.
    if (!QTest::qWaitFor([&] { return rig.overlay().isShown(QStringLiteral("supplement_reminder")); }, 3000))
        return false;
    QWidget *dialog = rig.overlay().topDialog();
    QTest::mouseClick(dialog->findChild<QPushButton *>(QStringLiteral("supplementReminderConfirm")), Qt::LeftButton);
    return true;
}

// Two lines with three pieces in all. The shelf tests count on this: with one piece to a position,
// L1 takes two positions and L2 one.
const Json kLines = Json::parse(R"([{"id": "L1", "product_name": "大衣", "quantity": 2},
                                    {"id": "L2", "product_name": "衬衫", "quantity": 1}])");

// The order detail as the server answers it, for an order on a member card. Positions 1, 2 and 4
// are occupied, with a gap at 3, so a plan that hands out free numbers has to give 3, 5, 6 and not
// simply go on after the highest.
Json cardDetail(double total, double balance)
{
    return Json{{"order_number", "20240501001"}, {"card_number", "VIP0001"}, {"client_name", "王女士"},
                {"client_phone", "13800001234"},  {"total_amount_paid", total}, {"balance", balance},
                {"order_lines", kLines},          {"occupied_shelves", Json::parse(R"([{"position":1},{"position":2},{"position":4}])")}};
}

// The caller's side of the same order: pass the amount and balance given to cardDetail, so that
// what the page opens with and what the server then reports agree. The one-off discount is allowed
// here, while oneOffDiscount, which pays without a card, has to allow it for itself.
OrderPaymentInputs cardInputs(double amountDue, double balance)
{
    OrderPaymentInputs in = PaymentRig::inputs(amountDue, balance);
    in.cardId = QStringLiteral("card-1");
    in.cardNumber = QStringLiteral("VIP0001");
    in.allowOnceDiscount = true;
    return in;
}

// The keys every payment body holds, in their order.
const QStringList kFixedKeys{"action", "shop_id", "id", "order_id", "payment_type", "total_amount_paid", "cash_paid"};

// QCOMPARE and QVERIFY2 return from this helper only. A mismatch marks the test as failed, but the
// calling test runs on to its next line, so nothing after a call may rely on the body having
// matched.
void compareBody(const Json &body, const Json &expected)
{
    // Key by key: the expected keys with their values, and no other key.
    QStringList keys;
    for (auto it = body.begin(); it != body.end(); ++it)
        keys << QString::fromStdString(it.key());
    QStringList wanted;
    for (auto it = expected.begin(); it != expected.end(); ++it)
        wanted << QString::fromStdString(it.key());
    // Has to come before the loop over the values: it returns on a difference, so body, which is
    // const, is never asked for a key it lacks.
    QCOMPARE(keys, wanted);
    for (auto it = expected.begin(); it != expected.end(); ++it)
        QVERIFY2(body[it.key()] == it.value(),
                 qPrintable(QString::fromStdString(it.key() + ": " + body[it.key()].dump() + " != " + it.value().dump())));
}

} // namespace

// QtTest runs the private slots as tests, in the order they are declared, and a slot ending in
// _data supplies the rows for the test of the same name. Each test builds its own PaymentRig, so
// the server answers, toasts and counters start fresh and a test can be run alone.
class TestPaymentFlows : public QObject {
    Q_OBJECT
private slots:
    void standardCardWithPassword()
    {
        PaymentRig rig;
        rig.serveOrder(cardDetail(120, 200));
        OrderPaymentInputs in = cardInputs(120, 200);
        in.hasPassword = true;
        OrderPaymentDialog *page = rig.open(in);
        QVERIFY(page);
        // The balance of 200 covers the 120 due, so paying from the balance is the one method
        // offered. The wait is needed because the tiles depend on answers that arrive through the
        // event loop.
        QTRY_COMPARE(shownMethods(page), QStringList{QStringLiteral("余额支付")});
        QTest::keyClicks(lineOf(page, "paymentPasswordField"), QStringLiteral("8888"));
        QTest::mouseClick(page->confirmButton(), Qt::LeftButton);
        QTRY_VERIFY(rig.pageClosed());
        // total_amount_paid is not the 120 due. In the bodies spelled out in this class it equals
        // the card balance plus cash_paid: 200 + 0 here, 30 + 70 for the split payment, 30 + 20 on
        // credit.
        compareBody(rig.lastPayBody(), Json::parse(R"({"action":"payOrder","shop_id":"S1","id":"O1","order_id":"O1",
            "payment_type":"余额支付","total_amount_paid":200.0,"cash_paid":0.0,"is_change":false,"is_credit":false,
            "password":"8888","consecutive_shelf":true})"));
        QCOMPARE(rig.paidCalls, 1);
    }

    void countCardLastConsumption()
    {
        PaymentRig rig;
        // The second argument is the answer to the payment preview. It marks this as the final
        // metered consumption with a deduction of 7.125, which overrides what the plain numbers
        // would suggest: 10 on the card against 45 due would otherwise leave 35 to collect.
        rig.serveOrder(cardDetail(45, 10), Json{{"payment_kind", "metered"}, {"is_final_metered_consume", true},
                                                {"total_deduction", 7.125}});
        OrderPaymentInputs in = cardInputs(45, 10);
        in.cardType = QStringLiteral("计次卡");
        OrderPaymentDialog *page = rig.open(in);
        QVERIFY(page);
        // The preview arrives on its own, so the test waits for the state to take it in before it
        // reads the tiles and the button, which depend on it.
        QTRY_VERIFY(page->state().isFinalMeteredConsume());
        QCOMPARE(shownMethods(page), QStringList{QStringLiteral("余额支付")});
        // 7.125 has an exact binary form, so this is a true tie between 7.12 and 7.13. The
        // expected text pins rounding half up; rounding half to even would show 7.12.
        QCOMPARE(page->confirmButton()->text(), QStringLiteral("确认支付 7.13"));
        QTest::mouseClick(page->confirmButton(), Qt::LeftButton);
        QTRY_VERIFY(rig.pageClosed());
        // The body carries the whole card balance of 10 with no cash, neither the 7.125 shown on
        // the button nor the 45 of the order. As nothing is collected, no supplement reminder has
        // to be confirmed on the way.
        compareBody(rig.lastPayBody(), Json::parse(R"({"action":"payOrder","shop_id":"S1","id":"O1","order_id":"O1",
            "payment_type":"余额支付","total_amount_paid":10.0,"cash_paid":0.0,"is_change":false,"is_credit":false,
            "password":"","consecutive_shelf":true})"));
    }

    void cashWithoutACard()
    {
        PaymentRig rig;
        rig.serveOrder(Json{{"order_number", "20240501003"}, {"total_amount_paid", 36.5}, {"order_lines", kLines}});
        OrderPaymentDialog *page = rig.open(PaymentRig::inputs(36.5));
        QVERIFY(page);
        // With no card and no balance the page offers six methods. Waiting for the full count also
        // makes sure the cash tile exists before it is clicked.
        QTRY_COMPARE(shownMethods(page).size(), 6);
        QTest::mouseClick(methodTile(page, QStringLiteral("现金")), Qt::LeftButton);
        QTRY_COMPARE(page->confirmButton()->text(), QStringLiteral("确认支付 36.50"));
        QTest::mouseClick(page->confirmButton(), Qt::LeftButton);
        // Cash of 36.50 is collected, so the page asks whether the money was received and sends
        // nothing until that is confirmed. Without this step the page would stay open and the wait
        // below would time out.
        QVERIFY(confirmReminder(rig));
        QTRY_VERIFY(rig.pageClosed());
        compareBody(rig.lastPayBody(), Json::parse(R"({"action":"payOrder","shop_id":"S1","id":"O1","order_id":"O1",
            "payment_type":"现金","total_amount_paid":36.5,"cash_paid":36.5,"is_change":false,"is_credit":false,
            "password":"","consecutive_shelf":true})"));
    }

    void shopPaymentTypeAndThreeChannels()
    {
        // The extra payment type belongs to the shop, not to the order, so it is given to the rig
        // before the page opens.
        PaymentRig rig({QStringLiteral("饭卡")});
        rig.serveOrder(cardDetail(100, 30));
        OrderPaymentDialog *page = rig.open(cardInputs(100, 30));
        QVERIFY(page);
        auto *add = page->findChild<QPushButton *>(QStringLiteral("splitAddChannel"));
        QTRY_VERIFY(add && add->isVisible());
        // The first channel is the shop's own type, prefilled with what the balance leaves.
        QTest::mouseClick(add, Qt::LeftButton);
        // Each new row is prefilled with what is still open, so the amounts must be typed before
        // the next row is added: 100 - 30 balance = 70.00, then 70 - 30 = 40.00, then 40 - 25.5 =
        // 14.50. The third row keeps its prefill, and the three add up to 70.
        QTRY_VERIFY(splitAmount(page, 0));
        QCOMPARE(splitAmount(page, 0)->text(), QStringLiteral("70.00"));
        typeInto(splitAmount(page, 0), QStringLiteral("30"));
        QTest::mouseClick(add, Qt::LeftButton);
        QTRY_VERIFY(splitAmount(page, 1));
        QCOMPARE(splitAmount(page, 1)->text(), QStringLiteral("40.00"));
        typeInto(splitAmount(page, 1), QStringLiteral("25.5"));
        QTest::mouseClick(add, Qt::LeftButton);
        QTRY_VERIFY(splitAmount(page, 2));
        QCOMPARE(splitAmount(page, 2)->text(), QStringLiteral("14.50"));
        // The test never picks a type. The rows come up with different ones by themselves, which
        // the payments list in the body confirms for the first two.
        auto *third = page->findChild<QWidget *>(QStringLiteral("splitRow2"))->findChild<QComboBox *>(QStringLiteral("splitType"));
        QCOMPARE(third->currentText(), QStringLiteral("微信"));
        // Taken before the confirmation, while the three rows are still on screen.
        saveScreenshot(page->window(), QStringLiteral("payment_page_split.png"), 16);

        QTest::mouseClick(page->confirmButton(), Qt::LeftButton);
        QVERIFY(confirmReminder(rig)); // the 70.00 the channels collect
        QTRY_VERIFY(rig.pageClosed());
        // With split rows the payment type becomes the mixed one, cash_paid is the sum of the
        // channels (30 + 25.5 + 14.5 = 70) and the payments list keeps the order of the rows.
        compareBody(rig.lastPayBody(), Json::parse(R"({"action":"payOrder","shop_id":"S1","id":"O1","order_id":"O1",
            "payment_type":"混合支付","total_amount_paid":100.0,"cash_paid":70.0,
            "payments":[{"payment_type":"饭卡","amount":30.0},{"payment_type":"支付宝","amount":25.5},
                        {"payment_type":"微信","amount":14.5}],
            "is_change":false,"is_credit":false,"password":"","consecutive_shelf":true})"));
    }

    void creditWithASupplement()
    {
        PaymentRig rig;
        rig.serveOrder(cardDetail(50, 30));
        OrderPaymentDialog *page = rig.open(cardInputs(50, 30));
        QVERIFY(page);
        auto *credit = page->findChild<QCheckBox *>(QStringLiteral("paymentCreditSwitch"));
        QTRY_VERIFY(credit && credit->isEnabled());
        QTest::mouseClick(credit, Qt::LeftButton, {}, credit->rect().center());
        QTRY_VERIFY(page->state().onCredit);
        // Credit reuses the supplement field: its label changes to the credited amount, while the
        // value stays the gap between order and balance, 50 - 30 = 20.00.
        QCOMPARE(page->findChild<QLabel *>(QStringLiteral("paymentSupplementLabel"))->text(), QStringLiteral("挂账金额:"));
        QCOMPARE(page->state().supplementField()->text(), QStringLiteral("20.00"));
        QTest::mouseClick(page->confirmButton(), Qt::LeftButton);
        QTRY_VERIFY(rig.pageClosed());
        QVERIFY(!rig.dialogs.contains(QStringLiteral("supplement_reminder"))); // none on credit
        // The 20 owed still travels as cash_paid and the payment type stays the balance one.
        // is_credit alone tells the server that this money was not received.
        compareBody(rig.lastPayBody(), Json::parse(R"({"action":"payOrder","shop_id":"S1","id":"O1","order_id":"O1",
            "payment_type":"余额支付","total_amount_paid":50.0,"cash_paid":20.0,"is_change":false,"is_credit":true,
            "password":"","consecutive_shelf":true})"));
    }

    // In percent mode the number typed is the share the customer still pays, so 90 takes 10 off an
    // order of 100. The cash column is the total less the amount, for instance 36.5 - 5 = 31.5.
    void oneOffDiscount_data()
    {
        QTest::addColumn<double>("total");
        QTest::addColumn<bool>("percent");
        QTest::addColumn<QString>("typed");
        QTest::addColumn<double>("amount");
        QTest::addColumn<QString>("remark");
        QTest::addColumn<double>("cash");
        QTest::newRow("amount") << 36.5 << false << "5" << 5.0 << "抹零5.00" << 31.5;
        // A rate leaves float noise (100 x 0.1 is 9.999999999999998): the request carries cents.
        QTest::newRow("percent") << 100.0 << true << "90" << 10.0 << "折扣9折" << 90.0;
        // 1 counts as 10 %, 0.045 off a 0.05 order, held at its cap of 0.04.
        QTest::newRow("percent at the cap") << 0.05 << true << "1" << 0.04 << "折扣1折" << 0.01;
    }
    void oneOffDiscount()
    {
        QFETCH(double, total);
        QFETCH(bool, percent);
        QFETCH(QString, typed);
        QFETCH(double, amount);
        QFETCH(QString, remark);
        QFETCH(double, cash);
        PaymentRig rig;
        rig.serveOrder(Json{{"order_number", "20240501003"}, {"total_amount_paid", total}, {"order_lines", kLines}});
        OrderPaymentInputs in = PaymentRig::inputs(total);
        in.allowOnceDiscount = true;
        OrderPaymentDialog *page = rig.open(in);
        QVERIFY(page);
        QTRY_VERIFY(methodTile(page, QStringLiteral("现金")));
        QTest::mouseClick(methodTile(page, QStringLiteral("现金")), Qt::LeftButton);
        auto *button = page->findChild<QPushButton *>(QStringLiteral("paymentOnceDiscount"));
        QVERIFY(button && button->isVisible());
        QTest::mouseClick(button, Qt::LeftButton);
        QTRY_VERIFY(rig.overlay().isShown(QStringLiteral("temporary_discount")));
        QWidget *dialog = rig.overlay().topDialog();
        if (percent) {
            // Percent mode has to be switched on before typing, because the two modes have
            // separate fields. The other branch types straight away, as the dialog opens in amount
            // mode.
            QTest::mouseClick(dialog->findChild<QWidget *>(QStringLiteral("tdPercentMode")), Qt::LeftButton);
            QTest::keyClicks(lineOf(dialog, "tdPercentField"), typed);
        } else {
            QTest::keyClicks(lineOf(dialog, "tdAmountField"), typed);
        }
        QTest::mouseClick(dialog->findChild<QWidget *>(QStringLiteral("tdConfirm")), Qt::LeftButton);
        // QCOMPARE on doubles is fuzzy, so 9.999999999999998 would pass here as 10. It serves to
        // wait until the dialog's result has reached the page; the exact check is the one on the
        // request body.
        QTRY_COMPARE(page->state().onceDiscountAmount, amount);
        QCOMPARE(button->text(), QStringLiteral("已折扣 ") + QString::number(amount, 'f', 2));
        QTest::mouseClick(page->confirmButton(), Qt::LeftButton);
        // The page does not ask about a supplement of a single cent, so the capped row, with 0.01
        // left to pay, must not wait for the reminder. The 1e-9 keeps float noise in the cash
        // value from tipping that row over the limit.
        if (cash > 0.01 + 1e-9)
            QVERIFY(confirmReminder(rig));
        QTRY_VERIFY(rig.pageClosed());
        const Json body = rig.lastPayBody();
        // Json compares numbers exactly, unlike QCOMPARE above, so an amount that was not rounded
        // to cents fails here.
        QVERIFY(body["once_discount_amount"] == Json(amount));
        QVERIFY(body["once_discount_remark"] == Json(remark.toStdString()));
        QVERIFY(body["cash_paid"] == Json(cash));
        QVERIFY(body["payment_type"] == Json("现金"));
    }

    void tagsTickedOnThePage()
    {
        PaymentRig rig;
        // One tag is meant for orders awaiting payment and the other for completed ones. The order
        // is being paid, so the page should offer the first and leave out the second.
        rig.server().on("GET", QStringLiteral("/orders/status-options"),
                        FakeResponse::data(Json::parse(R"({"statuses":["待支付"],"tags":[
                            {"value":"加急","only_status":"待支付"},{"value":"已配送","only_status":"已完成"}]})")));
        rig.serveOrder(cardDetail(120, 200));
        OrderPaymentInputs in = cardInputs(120, 200);
        in.orderTags = {QStringLiteral("外部")};
        OrderPaymentDialog *page = rig.open(in);
        QVERIFY(page);
        QTRY_VERIFY(tagChip(page, QStringLiteral("加急")));
        // Checked only after the other chip has appeared. Before the options are loaded no chip
        // exists at all, and the check would pass without proving anything.
        QVERIFY(!tagChip(page, QStringLiteral("已配送")));
        QTest::mouseClick(tagChip(page, QStringLiteral("加急")), Qt::LeftButton);
        // The chip is looked up again on each poll instead of being kept in a pointer, so the
        // check also holds if the page rebuilds its chips after the click.
        QTRY_VERIFY(tagChip(page, QStringLiteral("加急")) && tagChip(page, QStringLiteral("加急"))->property("ticked").toBool());
        saveScreenshot(page->window(), QStringLiteral("payment_page_member_card.png"), 16);
        QTest::mouseClick(page->confirmButton(), Qt::LeftButton);
        QTRY_VERIFY(rig.pageClosed());
        const auto tags = rig.server().requestsTo(QStringLiteral("/orders/tags"));
        QCOMPARE(tags.size(), 1);
        // The tag the order already carried is not among those offered, yet it must be sent along,
        // ahead of the newly ticked one. Comparing the dumps makes the order of the list count.
        QCOMPARE(tags.at(0).json().dump(), Json::parse(R"({"order_id":"O1","tags":["外部","加急"]})").dump());
        QCOMPARE(rig.toasts.last(), QStringLiteral("支付成功"));
    }

    // The page closes as soon as the payment went through; the receipt and the wash tags print on
    // after it, and what they have to say still reaches the window's overlay.
    void printsAfterThePageReportToTheWindow()
    {
        PaymentRig rig;
        // The print rig borrows the API and the shop of the payment rig, so print requests reach
        // the same fake server. It is declared after the payment rig and therefore destroyed
        // first, before the objects it points to.
        PrintRigOptions scripted;
        scripted.ownHome = false;
        scripted.api = &rig.api();
        scripted.currentShop = &rig.shop();
        scripted.captureLog = false;
        PrintRig printing(scripted);
        printing.setText("receipt_printer_name", QStringLiteral("RCPT-1"));
        // With the store copy off, exactly one PDF is expected below.
        printing.setFlag("receipt_store_copy_enabled", false);
        rig.server().on("GET", QStringLiteral("/orders/O1/print-data"), FakeResponse::data(Json::parse(R"({
            "shop": {"name": "演示一号店"},
            "order": {"id": "O1", "order_number": "20240501001", "order_line": []}})")));
        rig.serveOrder(cardDetail(120, 200));
        OrderPaymentDialog *page = rig.open(cardInputs(120, 200), &printing.service());
        QVERIFY(page);
        QTRY_VERIFY(page->confirmButton()->isEnabled());
        QTest::mouseClick(page->confirmButton(), Qt::LeftButton);
        QTRY_VERIFY(rig.pageClosed());
        // The page is already closed here, so the job can only finish if printing does not depend
        // on the page. The waits let it run on through the event loop.
        QTRY_COMPARE(printing.pdfs.size(), 1);
        QCOMPARE(printing.jobs, QStringList{QStringLiteral("Order_20240501001_0")});
        // Only a receipt printer was configured, so the wash tags end in a notice instead of a
        // print. It has to come after the success toast, and the loading display must be gone in
        // the end.
        QTRY_COMPARE(rig.toasts, (QStringList{QStringLiteral("支付成功"), QStringLiteral("未绑定水洗标打印机，请在设置中配置")}));
        QTRY_VERIFY(!rig.overlay().isLoadingShown());
    }

    // A line of the created order came back without an id: its pieces stay out of the plan and
    // the allocation, the page names them, and a server that checks every line id takes the
    // payment.
    void aLineWithoutIdStaysOutOfTheShelfAllocation()
    {
        PaymentRig rig;
        // Adds two kinds of unusable id: the scarf has none at all, the gloves have one that is
        // only a space. Both must be treated alike.
        Json detail = cardDetail(120, 200);
        detail["order_lines"].push_back(Json::parse(R"({"product_name": "围巾", "quantity": 2})"));
        detail["order_lines"].push_back(Json::parse(R"({"id": " ", "product_name": "手套", "quantity": 1})"));
        rig.serveOrder(detail);
        rig.server().on("POST", QStringLiteral("/orders/pay"), [](const RecordedRequest &request) {
            // Stands in for a server that refuses the payment when an allocated item has an empty
            // or missing line_id. It does not catch an id of a single space; the list of ids
            // compared at the end of the test does.
            for (const Json &slot : request.json().value("shelf_allocation", Json::array()))
                for (const Json &item : slot.value("items", Json::array()))
                    if (item.value("line_id", Json()).dump() == "\"\"" || !item.contains("line_id"))
                        return FakeResponse::error(400, QStringLiteral("INVALID_LINE"), QStringLiteral("挂架分配的明细不存在"));
            return FakeResponse::data(Json{{"success", true}});
        });
        OrderPaymentInputs in = cardInputs(120, 200);
        // The plan as the intake made it before: the id-less pieces on positions of their own.
        ShelfAllocationEntry coat;
        coat.number = 3;
        coat.items << ShelfAllocationItem{QStringLiteral("L1"), QStringLiteral("大衣"), 2};
        ShelfAllocationEntry scarf;
        scarf.number = 5;
        scarf.items << ShelfAllocationItem{QString(), QStringLiteral("围巾"), 2};
        in.presetShelfAllocation = QList<ShelfAllocationEntry>{coat, scarf};
        OrderPaymentDialog *page = rig.open(in);
        QVERIFY(page);
        auto *note = page->findChild<QLabel *>(QStringLiteral("shelfUnplacedNote"));
        QVERIFY(note && note->isVisibleTo(page));
        // Compares only the end of the note, so the wording before it is free to change. The
        // pieces are named with their quantities in the order of the detail's lines.
        QVERIFY2(note->text().endsWith(QStringLiteral("围巾 ×2、手套 ×1")), qPrintable(note->text()));
        // Dumps each id instead of reading it as a string, so an id of another type or a blank one
        // shows up in the list as it was sent. That is why the expected values carry quotes.
        auto allocatedIds = [](const Json &allocation) {
            QStringList ids;
            for (const Json &slot : allocation)
                for (const Json &item : slot["items"])
                    ids << QString::fromStdString(item["line_id"].dump());
            return ids;
        };
        // Numbered again ("连续上架" off and on): still only the pieces of named lines.
        auto *consecutive = page->findChild<QCheckBox *>(QStringLiteral("consecutiveCheck"));
        // Two clicks bring the box back to ticked, but each one numbers the plan again from the
        // order's lines. This is the moment when pieces without an id could slip back in after the
        // preset was cleaned.
        QTest::mouseClick(consecutive, Qt::LeftButton, {}, consecutive->rect().center());
        QTest::mouseClick(consecutive, Qt::LeftButton, {}, consecutive->rect().center());
        QVERIFY(page->state().consecutiveShelving);
        QTest::mouseClick(page->confirmButton(), Qt::LeftButton);
        QTRY_VERIFY(rig.pageClosed());
        QCOMPARE(rig.toasts.last(), QStringLiteral("支付成功"));
        // One entry for each piece on its own position: two coats, one shirt, and nothing for the
        // three pieces without a usable id.
        QCOMPARE(allocatedIds(rig.lastPayBody()["shelf_allocation"]),
                 (QStringList{"\"L1\"", "\"L1\"", "\"L2\""}));
    }

    void consecutiveShelvingReplan()
    {
        PaymentRig rig;
        rig.serveOrder(cardDetail(120, 200));
        OrderPaymentInputs in = cardInputs(120, 200);
        ShelfAllocationEntry preset;
        // The preset puts the three pieces together on position 30, so the new plan differs from
        // it both in its numbers and in its grouping.
        preset.number = 30;
        preset.items << ShelfAllocationItem{QStringLiteral("L1"), QStringLiteral("大衣"), 2}
                     << ShelfAllocationItem{QStringLiteral("L2"), QStringLiteral("衬衫"), 1};
        in.presetShelfAllocation = QList<ShelfAllocationEntry>{preset};
        OrderPaymentDialog *page = rig.open(in);
        QVERIFY(page);
        auto *consecutive = page->findChild<QCheckBox *>(QStringLiteral("consecutiveCheck"));
        QVERIFY(consecutive->isChecked());
        // Unticked: each piece the next free number (1, 2 and 4 are taken).
        QTest::mouseClick(consecutive, Qt::LeftButton, {}, consecutive->rect().center());
        QVERIFY(!page->state().consecutiveShelving);
        QTest::mouseClick(page->confirmButton(), Qt::LeftButton);
        QTRY_VERIFY(rig.pageClosed());
        const Json body = rig.lastPayBody();
        // An unticked box is expressed by leaving the key out, not by sending false.
        QVERIFY(!body.contains("consecutive_shelf"));
        QCOMPARE(body["shelf_allocation"].dump(), Json::parse(R"([
            {"position":3,"items":[{"line_id":"L1","quantity":1}]},
            {"position":5,"items":[{"line_id":"L1","quantity":1}]},
            {"position":6,"items":[{"line_id":"L2","quantity":1}]}])").dump());
        // The same plan is also logged, with the number of slots and the first slot's position and
        // piece count.
        QVERIFY(!rig.log.filter(QStringLiteral("0xPAY_SHELF_ALLOCATION: 3 slots, first=3号 x1件 consecutiveShelf=false")).isEmpty());
    }

    // An order the server says holds more pieces than there are shelf numbers: "连续上架"
    // tells the cashier so and leaves the plan and the box as they were.
    void renumberingAnOrderTooLargeToPlanIsRefused()
    {
        PaymentRig rig;
        Json detail = cardDetail(120, 200);
        // The huge quantity comes from the server's detail while the preset holds one piece, so
        // the preset itself is fine and only numbering the order again hits the limit.
        detail["order_lines"] = Json::parse(R"([{"id":"L1","product_name":"大衣","quantity":12000}])");
        rig.serveOrder(detail);
        OrderPaymentInputs in = cardInputs(120, 200);
        ShelfAllocationEntry preset;
        preset.number = 30;
        preset.items << ShelfAllocationItem{QStringLiteral("L1"), QStringLiteral("大衣"), 1};
        in.presetShelfAllocation = QList<ShelfAllocationEntry>{preset};
        OrderPaymentDialog *page = rig.open(in);
        QVERIFY(page);
        auto *consecutive = page->findChild<QCheckBox *>(QStringLiteral("consecutiveCheck"));
        QVERIFY(consecutive->isChecked());
        QTest::mouseClick(consecutive, Qt::LeftButton, {}, consecutive->rect().center());
        // Waits for the toast first, so the checks below see the state after the refusal. The
        // click had unticked the box, so finding it ticked means the page put it back.
        QTRY_VERIFY(rig.toasts.contains(QString::fromUtf8(kOrderTooLargeText)));
        QVERIFY(consecutive->isChecked());
        QVERIFY(page->state().consecutiveShelving);
        QCOMPARE(page->state().shelfPlan->size(), 1);
        QCOMPARE(page->state().shelfPlan->constFirst().number, 30);
    }
};

// The moc include that follows must stay at the end: the Q_OBJECT class is defined in a .cpp, so
// its generated code has to be compiled here, after the class.
QTEST_MAIN(TestPaymentFlows)
#include "test_payment_flows.moc"
