// The promo code on the payment page over the fake server: checked, reserved, counted down by a
// ticker the test steps, expired, refused, replaced by an edit, and answers that arrive for a code
// the field no longer holds.
#include "payment_rig.h"
#include "promo_test_tools.h"

#include "payment/order_payment_page.h"
#include "ui/money_format.h"

#include <QComboBox>
#include <QPlainTextEdit>
#include <QTest>

using namespace payment_test;

namespace {

const Json kLines = Json::parse(R"([{"id": "L1", "product_name": "大衣", "quantity": 1}])");

} // namespace

// Each test gets its own rig, coupon routes and ticker, then opens a page with openPage() and
// works it through its widgets. Results are read from three sides: the page's state, the texts and
// toasts shown, and the requests the fake server recorded.
class PaymentPromoTest : public QObject {
    Q_OBJECT

    std::unique_ptr<PaymentRig> rig;
    // Built on the rig's server, so it has to be created after the rig and destroyed before it.
    std::unique_ptr<CouponRoutes> coupons;
    // Stands in for the reservation's timer: the countdown moves when a test calls fire(), so 120
    // seconds pass without waiting.
    ManualTicks ticks;

    // The order "O1" of 100 with a balance of 200, card "K1" and client "C9" unless told otherwise.
    OrderPaymentDialog *openPage(bool withCardAndClient = true)
    {
        Json detail{{"total_amount_paid", 100}, {"balance", 200}, {"order_lines", kLines}, {"remark", "加急"}};
        if (withCardAndClient)
            detail["client_id"] = "C9";
        // The order has to be on the server before the page opens and asks for it. With a balance
        // of 200 against 100 due, nothing is left to collect, whichever promo price applies later.
        rig->serveOrder(detail);
        OrderPaymentInputs in = PaymentRig::inputs(100, 200);
        if (withCardAndClient)
            in.cardId = QStringLiteral("K1");
        return rig->open(in);
    }

    // Types the code and presses "校验"; waits until no check runs.
    void check(OrderPaymentDialog *page, const QString &text)
    {
        // typePromo() adds to what the field holds, so without clearing it a second check would
        // send both codes run together.
        promoEdit(page)->clear();
        typePromo(page, text);
        QTest::mouseClick(buttonNamed(page, "promoCheckButton"), Qt::LeftButton);
        // A failed wait returns from this helper and not from the test that called it. If the
        // click starts no check, the flag is already down and the wait ends at once, so callers
        // verify the outcome themselves.
        QTRY_VERIFY(!page->state().checkingPromo);
    }

private slots:
    void init()
    {
        rig = std::make_unique<PaymentRig>();
        coupons = std::make_unique<CouponRoutes>(rig->server());
        // No coupons by default: the page then finds none to pick by itself, and the number of
        // checks sent starts at zero. A test that needs the coupon list registers its own answer
        // before opening the page.
        rig->server().on("POST", QStringLiteral("/coupons/auto-select"),
                         FakeResponse::data(Json{{"options", Json::array()}, {"best", nullptr}}));
        // Replaced before a page can ask for the factory, so no ticks or running state remain from
        // the test before.
        ticks = ManualTicks();
        // Must be set before rig->open(), since the page takes its ticker from the environment it
        // is opened with.
        rig->configureEnv = [this](OrderPaymentEnv &env) { env.reserveTicker = ticks.factory(); };
    }
    void cleanup()
    {
        coupons.reset();
        rig.reset();
    }

    void checkedReservedCountedDownAndExpired()
    {
        auto *page = openPage();
        QVERIFY(page);
        QCOMPARE(page->state().remarkField()->text(), QStringLiteral("加急"));
        // The field is still empty, so the press is answered by a toast on the spot and no request
        // goes out.
        QTest::mouseClick(buttonNamed(page, "promoCheckButton"), Qt::LeftButton);
        QCOMPARE(rig->toasts.last(), QStringLiteral("请输入优惠码"));
        QCOMPARE(coupons->checksSent().size(), 0);

        // Stored under the cleaned-up code. The test types "save-10", and this answer is found
        // only if the page sends "SAVE10".
        coupons->checks[QStringLiteral("SAVE10")] = FakeResponse::data(Json::parse(
            R"({"valid": true, "payable_amount": 90, "discount_amount": 10, "required_units": 1,
                "remaining_units": 4, "total_units": 5, "eligible_category_names": ["大衣", "衬衫"]})"));
        check(page, QStringLiteral("save-10"));
        QCOMPARE(promoEdit(page)->text(), QStringLiteral("SAVE10")); // upper case, other characters dropped
        QCOMPARE(coupons->checksSent().size(), 1);
        compareKeys(coupons->checksSent().first().json(),
                    Json{{"code", "SAVE10"}, {"scene", "order"}, {"order_id", "O1"}, {"card_id", "K1"}, {"client_id", "C9"}});
        // A failed comparison inside compareKeys() leaves that helper alone, so the test has to
        // stop itself before it goes on with a wrong request.
        if (QTest::currentTestFailed())
            return;
        QCOMPARE(rig->toasts.last(), QStringLiteral("优惠码可用，请确认后使用"));
        QCOMPARE(shownText(page, "promoStatus"), QStringLiteral("已校验通过"));
        QCOMPARE(page->state().payableAmount(), 90.0);
        QCOMPARE(shownText(page, "promoDiscount"), QStringLiteral("预计优惠: ") + formatMoney(10));
        QCOMPARE(shownText(page, "promoPayable"), QStringLiteral("优惠后应付: ") + formatMoney(90));
        // The three numbers are required_units 1, remaining_units 4 and total_units 5 from the
        // answer above, in that order.
        QCOMPARE(shownText(page, "promoUnits"), QStringLiteral("额度占用: 1 / 剩余 4 / 总量 5"));
        QCOMPARE(shownText(page, "promoCategories"), QStringLiteral("适用分类: 大衣，衬衫"));
        QCOMPARE(shownText(page, "promoCountdown"), QString());
        QPushButton *confirm = buttonNamed(page, "promoConfirmButton");
        QCOMPARE(confirm->text(), QStringLiteral("确认使用优惠码"));

        QTest::mouseClick(confirm, Qt::LeftButton);
        QTRY_COMPARE(coupons->reservesSent().size(), 1);
        // The server records the request before the page has handled the answer. Without this
        // second wait the toast and the countdown could be read too early.
        QTRY_VERIFY(!page->state().reservingPromo);
        const RecordedRequest reserve = coupons->reservesSent().first();
        // The code travels in the path, which is why the body compared next has no "code" key,
        // unlike the body of a check.
        QCOMPARE(reserve.route, QStringLiteral("/coupons/SAVE10/reserve"));
        compareKeys(reserve.json(), Json{{"scene", "order"}, {"order_id", "O1"}, {"card_id", "K1"},
                                         {"client_id", "C9"}, {"source", "manual"}});
        if (QTest::currentTestFailed())
            return;
        QCOMPARE(rig->toasts.last(), QStringLiteral("优惠码已预占用"));
        QVERIFY(ticks.running());
        // One tick stands for one second. The countdown arithmetic below holds only with this
        // period.
        QCOMPARE(ticks.period(), std::chrono::milliseconds(1000));
        QCOMPARE(shownText(page, "promoStatus"), QStringLiteral("预约成功 (120s)"));
        QCOMPARE(confirm->text(), QStringLiteral("预约成功 (120s)"));
        QCOMPARE(shownText(page, "promoCountdown"), QStringLiteral("占用释放倒计时: 120s"));

        ticks.fire();
        QCOMPARE(shownText(page, "promoCountdown"), QStringLiteral("占用释放倒计时: 119s"));
        // Confirming while the reservation runs sends and shows nothing.
        const int toastsBefore = rig->toasts.size();
        // Shows that the press below reaches the page's handler. On a disabled button the click
        // would be swallowed and the unchanged counts would prove nothing.
        QVERIFY(confirm->isEnabled());
        QTest::mouseClick(confirm, Qt::LeftButton);
        // That nothing was sent can be judged only after the server has caught up, so the counts
        // are compared after the sentinel.
        QVERIFY(rig->server().sentinel());
        QCOMPARE(coupons->reservesSent().size(), 1);
        QCOMPARE(rig->toasts.size(), toastsBefore);

        // The count stands at 119, and 118 more ticks leave 1. The test stops one tick before the
        // end to see the last second still reserved, then fires the tick that expires it.
        ticks.fire(118);
        QCOMPARE(page->state().reserveSecondsLeft, 1);
        QCOMPARE(confirm->text(), QStringLiteral("预约成功 (1s)"));
        ticks.fire();
        QVERIFY(!ticks.running());
        QCOMPARE(rig->toasts.last(), QStringLiteral("优惠码预约已超时释放"));
        QCOMPARE(confirm->text(), QStringLiteral("确认使用优惠码"));
        QCOMPARE(shownText(page, "promoStatus"), QStringLiteral("已校验通过"));
        QCOMPARE(shownText(page, "promoCountdown"), QString());
        // Expiry takes away the reservation but not the check: the status and the button return to
        // what they were before confirming, and the code can be reserved again without another
        // check.
        QVERIFY(page->state().promoValid);
        // Released locally: nothing went to the server.
        QVERIFY(rig->server().sentinel());
        QCOMPARE(coupons->reservesSent().size(), 1);
        QCOMPARE(coupons->checksSent().size(), 1);

        // Paying reserves the lapsed code again, silently, and sends it.
        QTest::mouseClick(page->confirmButton(), Qt::LeftButton);
        QTRY_COMPARE(rig->payCount(), 1);
        // No wait is needed: the submission reserves before it pays, so once a payment has been
        // recorded the second reservation has been too.
        QCOMPARE(coupons->reservesSent().size(), 2);
        const Json body = rig->lastPayBody();
        // The fallback makes a missing key read as an empty text, so the comparison fails with a
        // clear message and no exception is thrown.
        QCOMPARE(body.value("promo_code", std::string()), std::string("SAVE10"));
        QVERIFY(!body.contains("campaign_id"));
        QCOMPARE(body.value("remark", std::string()), std::string("加急"));
    }

    void refusedCheck_data()
    {
        // Decides how the next column is used: with 200 it is parsed as the JSON answer, with
        // another status it becomes the message of an error response.
        QTest::addColumn<int>("status");
        QTest::addColumn<QByteArray>("answer");
        QTest::addColumn<QString>("message");
        QTest::newRow("no reason keys") << 200 << QByteArray(R"({"valid": false})") << QStringLiteral("优惠码校验失败");
        // The key is spelled "reson" on purpose in this row: the page reads that spelling too, and
        // it wins over "error", so "e" must not be shown.
        QTest::newRow("reson before error") << 200 << QByteArray(R"({"valid": false, "error": "e", "reson": "券已过期"})")
                                            << QStringLiteral("券已过期");
        // The text "true" does not count as passed. The row also sends a payable amount of 1, and
        // the check below that 100 is still due shows that a refused answer's amount is not used.
        QTest::newRow("valid only as JSON true")
            << 200 << QByteArray(R"({"valid": "true", "payable_amount": 1, "message": "不可用"})") << QStringLiteral("不可用");
        // A null does not end the search for a reason. The page goes on to the next key that holds
        // a text.
        QTest::newRow("null reason, text under error") << 200 << QByteArray(R"({"valid": false, "reason": null, "error": "额度已用完"})")
                                                       << QStringLiteral("额度已用完");
        // An empty text and a lone space are treated like null, so the general message appears
        // instead of a blank toast.
        QTest::newRow("null and blank keys only")
            << 200 << QByteArray(R"({"valid": false, "reason": null, "reson": "", "error": " ", "message": null})")
            << QStringLiteral("优惠码校验失败");
        QTest::newRow("server error") << 400 << QByteArray("优惠码不存在") << QStringLiteral("优惠码不存在");
    }
    void refusedCheck()
    {
        QFETCH(int, status);
        QFETCH(QByteArray, answer);
        QFETCH(QString, message);
        auto *page = openPage(false);
        QVERIFY(page);
        coupons->checks[QStringLiteral("BAD1")] =
            status == 200 ? FakeResponse::data(Json::parse(answer.toStdString()))
                          : FakeResponse::error(status, QStringLiteral("INVALID"), QString::fromUtf8(answer));
        check(page, QStringLiteral("BAD1"));
        // No card and no client: the check still goes out with empty texts.
        compareKeys(coupons->checksSent().first().json(),
                    Json{{"code", "BAD1"}, {"scene", "order"}, {"order_id", "O1"}, {"card_id", ""}, {"client_id", ""}});
        // The reason has to show up twice, in a toast and as the lasting status beside the field,
        // with the same wording.
        QCOMPARE(rig->toasts.last(), message);
        QCOMPARE(shownText(page, "promoStatus"), message);
        QVERIFY(page->findChild<QLabel *>(QStringLiteral("promoStatus"))->styleSheet().contains(QLatin1String("#D32F2F")));
        // isVisibleTo() looks at the hidden flags between the widget and the page, so the result
        // does not depend on whether the page itself is on screen.
        QVERIFY(!page->findChild<QWidget *>(QStringLiteral("promoDetails"))->isVisibleTo(page));
        QVERIFY(!page->state().promoValid);
        QCOMPARE(page->state().payableAmount(), 100.0);
        // The submission refuses an unchecked code before reserving anything.
        QTest::mouseClick(page->confirmButton(), Qt::LeftButton);
        // Pressing pay with an unchecked code ends in this toast. Seeing it first also means that
        // the counts below are read after the submission has given up.
        QTRY_COMPARE(rig->toasts.last(), QStringLiteral("请先校验优惠码并确认无误"));
        QCOMPARE(coupons->reservesSent().size(), 0);
        QCOMPARE(rig->payCount(), 0);
    }

    void refusedReservationKeepsTheCheck()
    {
        auto *page = openPage();
        QVERIFY(page);
        coupons->pass(QStringLiteral("SAVE10"), 90, 10);
        check(page, QStringLiteral("SAVE10"));
        // A refusal in a successful answer comes first, and a failed request follows further down.
        // Both must show the server's own words and leave the check in force, so the cashier can
        // simply try again.
        coupons->reserve = FakeResponse::data(Json{{"valid", false}, {"reason", "额度已用完"}});
        QTest::mouseClick(buttonNamed(page, "promoConfirmButton"), Qt::LeftButton);
        QTRY_COMPARE(rig->toasts.last(), QStringLiteral("额度已用完"));
        QTRY_VERIFY(!page->state().reservingPromo);
        QVERIFY(page->state().promoValid);
        // No ticker may start for a refused reservation, or the page would count down something
        // the server does not hold.
        QVERIFY(!ticks.running());
        QCOMPARE(buttonNamed(page, "promoConfirmButton")->text(), QStringLiteral("确认使用优惠码"));

        coupons->reserve = FakeResponse::error(500, QStringLiteral("SERVER"), QStringLiteral("服务繁忙"));
        QTest::mouseClick(buttonNamed(page, "promoConfirmButton"), Qt::LeftButton);
        QTRY_COMPARE(rig->toasts.last(), QStringLiteral("服务繁忙"));
        // The submission's silent reservation fails without a toast of its own kind.
        const int before = rig->toasts.size();
        QTest::mouseClick(page->confirmButton(), Qt::LeftButton);
        // Two attempts came from the confirm button, so the third is the one the submission makes.
        QTRY_COMPARE(coupons->reservesSent().size(), 3);
        // Exactly one more toast: the server still answers "服务繁忙", but the submission shows its
        // own message in its place and not both.
        QTRY_COMPARE(rig->toasts.size(), before + 1);
        QCOMPARE(rig->toasts.last(), QStringLiteral("优惠码预占失败，请重试"));
        QCOMPARE(rig->payCount(), 0);
    }

    void editingAReservedCodeDropsItsState()
    {
        auto *page = openPage();
        QVERIFY(page);
        coupons->pass(QStringLiteral("SAVE10"), 90, 10);
        check(page, QStringLiteral("SAVE10"));
        QTest::mouseClick(buttonNamed(page, "promoConfirmButton"), Qt::LeftButton);
        QTRY_VERIFY(page->state().hasPromoReservation());
        // Counts requests of every route, so that a release under whatever path would be noticed
        // after the edit.
        const int sent = rig->server().requests().size();

        typePromo(page, QStringLiteral("-1")); // the dash is dropped as it is typed
        QCOMPARE(promoEdit(page)->text(), QStringLiteral("SAVE101"));
        QCOMPARE(shownText(page, "promoStatus"), QString());
        QVERIFY(!page->findChild<QWidget *>(QStringLiteral("promoDetails"))->isVisibleTo(page));
        QVERIFY(!ticks.running());
        QCOMPARE(page->state().reserveSecondsLeft, 0);
        QVERIFY(!page->state().checkedPromo && !page->state().reservedPromo && !page->state().promoResult);
        // The discount goes with the check: 90 returns to the full 100 as soon as the text
        // changes, before any new check.
        QCOMPARE(page->state().payableAmount(), 100.0);
        QVERIFY(rig->server().sentinel());
        QCOMPARE(rig->server().requests().size(), sent); // a dropped reservation is not released

        // Back to the checked code by hand: it must be checked again before it can be reserved.
        QTest::keyClick(promoEdit(page), Qt::Key_Backspace);
        QCOMPARE(promoEdit(page)->text(), QStringLiteral("SAVE10"));
        // The text matches the checked code again, but the edit has already cleared the result.
        // Validity follows the last check and not a comparison of texts.
        QVERIFY(!page->state().promoValid);
        QTest::mouseClick(page->confirmButton(), Qt::LeftButton);
        QTRY_COMPARE(rig->toasts.last(), QStringLiteral("请先校验优惠码并确认无误"));
        QVERIFY(rig->server().sentinel());
        // The one reservation is the one made before the edit. The refused submission has added
        // none.
        QCOMPARE(coupons->reservesSent().size(), 1);
    }

    // A reservation that answers after the code was edited holds nothing for the new code: no
    // countdown starts, and the submission would not pay on its strength.
    void reservationForAnEditedCodeIsDropped()
    {
        auto *page = openPage();
        QVERIFY(page);
        coupons->pass(QStringLiteral("SAVE10"), 90, 10);
        check(page, QStringLiteral("SAVE10"));
        // Held back 600 ms, which leaves time to edit the field while the reservation is still on
        // its way.
        coupons->reserve = FakeResponse::data(Json{{"valid", true}}).after(600);
        QTest::mouseClick(buttonNamed(page, "promoConfirmButton"), Qt::LeftButton);
        // The edit has to fall between request and answer. Without this wait the field could
        // change before the reservation was sent, and the case would not arise.
        QTRY_COMPARE(coupons->reservesSent().size(), 1);
        typePromo(page, QStringLiteral("1"));
        QTRY_VERIFY_WITH_TIMEOUT(!page->state().reservingPromo, 3000);
        QVERIFY(!ticks.running());
        QVERIFY(!page->state().reservedPromo);
        QCOMPARE(page->state().reserveSecondsLeft, 0);
        // The late answer says valid, yet the success toast must not appear, because the field now
        // holds "SAVE101".
        QVERIFY(!rig->toasts.contains(QStringLiteral("优惠码已预占用")));
    }

    // A check answer for a code the field no longer holds (or overtaken by a newer check)
    // must not set the payable amount or describe the field.
    void staleCheckAnswersChangeNothing_data()
    {
        // Whether the late answer for AAA passes or is a server error. Neither may leave a trace
        // once the field has moved on.
        QTest::addColumn<bool>("slowPasses");
        QTest::addColumn<QString>("then");        // "check": BBB typed and checked; "clear": field emptied
        QTest::addColumn<double>("payable");
        QTest::addColumn<QString>("checked");
        QTest::addColumn<QStringList>("toasts");
        const QStringList passed{QStringLiteral("优惠码可用，请确认后使用")};
        // BBB is checked while AAA is pending, so its price of 80 must stand although AAA answers
        // last with 50.
        QTest::newRow("passing answer, another code checked") << true << "check" << 80.0 << "BBB" << passed;
        QTest::newRow("failed request, another code checked") << false << "check" << 80.0 << "BBB" << passed;
        // With the field emptied the full 100 stays due, and the empty list demands that the late
        // answer raises no toast at all.
        QTest::newRow("passing answer, field cleared") << true << "clear" << 100.0 << QString() << QStringList();
        QTest::newRow("failed request, field cleared") << false << "clear" << 100.0 << QString() << QStringList();
    }
    void staleCheckAnswersChangeNothing()
    {
        QFETCH(bool, slowPasses);
        QFETCH(QString, then);
        QFETCH(double, payable);
        QFETCH(QString, checked);
        QFETCH(QStringList, toasts);
        // The coupon list starts a check while another runs, as the automatic coupon can.
        rig->server().on("POST", QStringLiteral("/coupons/auto-select"),
                         FakeResponse::data(Json::parse(R"({"options": [{"code": "BBB", "name": "八折券"}], "best": null})")));
        // Opened after the route above is set, because the coupon list is requested as the page
        // opens. Its "best" is null, so no coupon is checked by itself.
        auto *page = openPage();
        QVERIFY(page);
        auto *list = page->findChild<QComboBox *>(QStringLiteral("couponDropdown"));
        QTRY_VERIFY(list->isVisibleTo(page));
        // Setting the index from code does not emit activated(), which Qt reserves for a choice by
        // the user, so the signal is emitted by hand. An unknown value would give the index -1 and
        // leave nothing selected.
        const auto choose = [list](const char *value) {
            const int index = list->findData(QString::fromLatin1(value));
            list->setCurrentIndex(index);
            emit list->activated(index);
        };
        // AAA takes 800 ms in both variants and BBB has no delay, so BBB's answer overtakes it.
        if (slowPasses)
            coupons->pass(QStringLiteral("AAA"), 50, 50, 800);
        else
            coupons->checks[QStringLiteral("AAA")] =
                FakeResponse::error(500, QStringLiteral("SERVER"), QStringLiteral("服务繁忙")).after(800);
        coupons->pass(QStringLiteral("BBB"), 80, 20);
        // Toasts from opening the page are dropped, since the whole list is compared at the end.
        rig->toasts.clear();

        typePromo(page, QStringLiteral("AAA"));
        QTest::mouseClick(buttonNamed(page, "promoCheckButton"), Qt::LeftButton);
        QTRY_COMPARE(coupons->checksSent().size(), 1);
        QVERIFY(page->state().checkingPromo);
        // The check button is locked while a check runs, so the second check has to be started
        // from the coupon list.
        QVERIFY(!buttonNamed(page, "promoCheckButton")->isEnabled());
        if (then == QLatin1String("check")) {
            choose("BBB");
            QTRY_VERIFY(page->state().checkedPromo.has_value());
            // BBB has its result while AAA is still out. The flag must stay up until the last
            // check has ended, or the wait below would finish before the stale answer arrives.
            QVERIFY(page->state().checkingPromo); // the first check still runs
        } else {
            choose("__none__");
        }
        QTRY_VERIFY_WITH_TIMEOUT(!page->state().checkingPromo, 3000);
        const OrderPaymentDialogState &s = page->state();
        // An empty optional and an empty text are made equal here, which lets one column describe
        // both the checked and the cleared rows.
        QCOMPARE(s.checkedPromo.value_or(QString()), checked);
        QCOMPARE(s.promoValid, !checked.isEmpty());
        QVERIFY(!s.promoMessage);
        QCOMPARE(s.promoResult.has_value(), !checked.isEmpty());
        QCOMPARE(s.payableAmount(), payable);
        // The balance of 200 covers 80 as well as 100, so the amount to collect stays at zero
        // unless a stale answer disturbs it.
        QCOMPARE(s.supplementField()->text(), QStringLiteral("0.00"));
        // Comparing the complete list catches an extra toast from AAA, be it the success or the
        // error text.
        QCOMPARE(rig->toasts, toasts);
        QCOMPARE(shownText(page, "promoStatus"), checked.isEmpty() ? QString() : QStringLiteral("已校验通过"));
    }

    void busyLocksTheBoxButNotTheRemark()
    {
        auto *page = openPage();
        QVERIFY(page);
        coupons->pass(QStringLiteral("SAVE10"), 90, 10);
        check(page, QStringLiteral("SAVE10"));
        auto *field = page->findChild<PosTextField *>(QStringLiteral("promoCodeField"));
        auto *remark = page->findChild<PosTextField *>(QStringLiteral("remarkField"));
        // Seen enabled first, so the later lock can be put down to setBusy() and not to the
        // field's starting state.
        QVERIFY(field->lineEdit()->isEnabled());
        page->state().setBusy(true);
        QVERIFY(!field->lineEdit()->isEnabled());
        QVERIFY(!buttonNamed(page, "promoCheckButton")->isEnabled());
        QVERIFY(!buttonNamed(page, "promoConfirmButton")->isEnabled());
        QVERIFY(remark->textEdit()->isEnabled());
        page->state().setBusy(false);
        // The button comes back because the code's check outlives the busy phase. No new check is
        // needed after it.
        QVERIFY(buttonNamed(page, "promoConfirmButton")->isEnabled());
        QVERIFY(buttonNamed(page, "promoCheckButton")->isEnabled());
    }
};

QTEST_MAIN(PaymentPromoTest)
#include "test_payment_promo.moc"
