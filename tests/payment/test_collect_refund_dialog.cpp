// The collect and refund dialog: its rules and state as tables (the order's credit and refund
// limit, what the confirm check answers for each form, the form an earlier answer reopens, the
// tab change), and the dialog driven by clicks and keys through its opener.
#include "payment/collect_refund_dialog.h"
#include "payment/collect_refund_rules.h"

#include "ui/overlay.h"
#include "ui/pos_text_field.h"

#include "tests/testkit/screenshots.h"

#include <QLabel>
#include <QLineEdit>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QTabBar>
#include <QSignalSpy>
#include <QTest>
#include <QToolButton>

// Checks collecting and refunding at two levels. The table tests need no dialog: they call the
// rule functions on order JSON, or fill a CollectRefundDialogState and pass it to
// submitCollectRefund, which gives either a refusal text or an OrderAdjustment. The remaining
// tests open the dialog through a coroutine, find its widgets by object name, act on them with
// simulated input and wait for the answer in a Run. Each test gets its own window and overlay. The
// metatype declarations let Json and OrderAdjustment serve as column types in the data tables.
Q_DECLARE_METATYPE(Json)
Q_DECLARE_METATYPE(OrderAdjustment)

namespace {

Json paidOrder() { return Json{{"id", "o1"}, {"total_amount_paid", 100}}; }
// Paid amount and credit differ on purpose: a limit of 40 shows that the refund limit comes from
// what was paid, not from the 50 on credit.
Json openCreditOrder() { return Json{{"id", "o2"}, {"total_amount_paid", 40}, {"is_credit", true}, {"credit_amount", 50}}; }

} // namespace

class TestCollectRefundDialog : public QObject {
    Q_OBJECT
    QWidget *m_window = nullptr;
    Overlay *m_overlay = nullptr;

    // Where open() leaves the outcome. The done flag is needed because an empty result alone could
    // mean either a dialog that is still open or one closed without an answer.
    struct Run {
        bool done = false;
        std::optional<OrderAdjustment> result;
    };
    // Suspends at co_await until the dialog finishes, so the calling test gets control back and
    // can drive the dialog. The coroutine writes through the run pointer later, so the Run has to
    // outlive it; the tests declare the Run before the task. The order is taken by value because
    // the coroutine may outlast the caller's temporary.
    QCoro::Task<> open(Run *run, Json order, std::optional<OrderAdjustment> initial = std::nullopt)
    {
        auto shown = showCollectRefundDialog(m_window, std::move(order), initial);
        // The result is stored before done is set, so a test that has seen done can read the
        // result.
        run->result = co_await shown;
        run->done = true;
    }
    QWidget *dialog() const { return m_overlay->topDialog(); }
    // Searches only the top dialog and gives null when no dialog is open or the name is not found.
    // Tests rely on this both to wait for the dialog to appear and to check that a widget is
    // absent. The widget is looked up afresh on each call, so no pointer is kept across a tab
    // change.
    template <typename T = QPushButton> T *child(const QString &name) const
    {
        return dialog() ? dialog()->findChild<T *>(name) : nullptr;
    }
    // Dereferences the lookup without a check, so call it only once the dialog is known to be
    // open; the tests first wait for crConfirm.
    QLineEdit *amountEdit() const { return child<PosTextField>(QStringLiteral("crAmount"))->lineEdit(); }
    QPlainTextEdit *remarkEdit() const { return child<PosTextField>(QStringLiteral("crRemark"))->textEdit(); }
    // An empty string means the label is hidden, whatever text it still holds. The label itself
    // must exist even while there is no error.
    QString errorShown() const
    {
        auto *error = child<QLabel>(QStringLiteral("crError"));
        return error->isVisible() ? error->text() : QString();
    }
    // Clicks the middle of the tab instead of setting the index, so the change takes the same path
    // as a user's click.
    void selectTab(int index) const
    {
        auto *tabs = child<QTabBar>(QStringLiteral("crTabs"));
        QTest::mouseClick(tabs, Qt::LeftButton, {}, tabs->tabRect(index).center());
    }

private slots:
    // Qt Test calls this before each test function and each data row, so no dialog is carried
    // over. The window has to be shown, since errorShown() relies on isVisible(), which is false
    // for children of a hidden window.
    void init()
    {
        m_window = new QWidget;
        m_window->resize(1024, 768);
        m_overlay = Overlay::install(m_window);
        m_window->show();
    }
    void cleanup() { delete m_window; }

    // The expected limit is the paid amount plus the pickup adjustment, which may be negative: 80
    // + 20 = 100, and 60 - 10.5 = 49.5. Missing keys count as 0.
    void orderRules_data()
    {
        QTest::addColumn<Json>("order");
        QTest::addColumn<bool>("openCredit");
        QTest::addColumn<double>("limit");
        QTest::newRow("paid, no adjustment") << paidOrder() << false << 100.0;
        QTest::newRow("amounts as text and number")
            << Json{{"total_amount_paid", "80"}, {"pickup_adjustment_amount", 20}} << false << 100.0;
        QTest::newRow("no amount keys") << Json::object() << false << 0.0;
        QTest::newRow("open credit") << openCreditOrder() << true << 40.0;
        QTest::newRow("settled credit")
            << Json{{"is_credit", true}, {"credit_amount", 50}, {"credit_settle_at", "2026-01-02 10:00:00"}} << false << 0.0;
        QTest::newRow("null settle time") << Json{{"is_credit", true}, {"credit_amount", 50}, {"credit_settle_at", nullptr}}
                                          << true << 0.0;
        // An empty settle time is no settlement: the chip, the actions and this dialog agree.
        QTest::newRow("empty settle time") << Json{{"is_credit", true}, {"credit_amount", 50}, {"credit_settle_at", ""}}
                                           << true << 0.0;
        // The flag alone does not make an open credit; an amount of 0 leaves nothing owed.
        QTest::newRow("credit of 0") << Json{{"is_credit", true}, {"credit_amount", 0}} << false << 0.0;
        // Amounts may arrive as text, but the credit flag must be a real boolean: "true" in quotes
        // does not count.
        QTest::newRow("credit flag as text") << Json{{"is_credit", "true"}, {"credit_amount", 50}} << false << 0.0;
        QTest::newRow("pickup refund lowers the limit")
            << Json{{"total_amount_paid", 60}, {"pickup_adjustment_amount", -10.5}} << false << 49.5;
    }
    void orderRules()
    {
        QFETCH(Json, order);
        QFETCH(bool, openCredit);
        QFETCH(double, limit);
        QCOMPARE(isOpenCredit(order), openCredit);
        QCOMPARE(refundableLimit(order), limit);
    }

    // Each row is one filled form. In rows with a refusal the three answered columns are
    // placeholders, as answers() returns before reading them.
    void answers_data()
    {
        QTest::addColumn<Json>("order");
        QTest::addColumn<int>("tab");
        QTest::addColumn<QString>("amount");
        QTest::addColumn<QString>("method"); // empty: none chosen
        QTest::addColumn<QString>("remark");
        QTest::addColumn<QString>("refusal"); // empty: accepted
        QTest::addColumn<double>("answered");
        QTest::addColumn<QString>("answeredMethod"); // "-": none
        QTest::addColumn<QString>("answeredRemark"); // "-": none

        const int collect = CollectRefundDialogState::kCollectTab;
        const int refund = CollectRefundDialogState::kRefundTab;
        const QString none = QStringLiteral("-");
        // Spaces around the amount and the remark are trimmed: " 12.5 " is answered as 12.5.
        QTest::newRow("collect in cash") << paidOrder() << collect << " 12.5 " << "现金" << " 补差价 " << "" << 12.5
                                         << "现金" << "补差价";
        QTest::newRow("empty amount") << paidOrder() << collect << "" << "现金" << "" << "请输入金额" << 0.0 << none << none;
        QTest::newRow("blank amount") << paidOrder() << collect << "   " << "现金" << "" << "请输入金额" << 0.0 << none << none;
        QTest::newRow("zero") << paidOrder() << collect << "0" << "现金" << "" << "请输入正数金额" << 0.0 << none << none;
        // A refund of -5 is below the limit of 100, so only the check for a positive amount can
        // refuse it.
        QTest::newRow("negative") << paidOrder() << refund << "-5" << "" << "" << "请输入正数金额" << 0.0 << none << none;
        QTest::newRow("letters") << paidOrder() << collect << "abc" << "现金" << "" << "请输入正数金额" << 0.0 << none << none;
        QTest::newRow("no method") << paidOrder() << collect << "10" << "" << "" << "请选择支付方式" << 0.0 << none << none;
        QTest::newRow("open credit needs no method")
            << openCreditOrder() << collect << "10" << "" << "" << "" << 10.0 << none << none;
        QTest::newRow("open credit drops a chosen method")
            << openCreditOrder() << collect << "10" << "微信" << "" << "" << 10.0 << none << none;
        // The limit has a tolerance of one cent: with 100 refundable, 100.01 passes and 100.02 is
        // refused. The accepted amount is answered as typed, not cut down to 100.
        QTest::newRow("refund within a cent of the limit")
            << paidOrder() << refund << "100.01" << "" << "" << "" << 100.01 << none << none;
        QTest::newRow("refund above the limit")
            << paidOrder() << refund << "100.02" << "" << "" << "退款金额不能超过 100.00 元" << 0.0 << none << none;
        QTest::newRow("refund sends no method") << paidOrder() << refund << "30" << "现金" << "退洗涤费" << "" << 30.0 << none
                                                << "退洗涤费";
        // With nothing paid the limit is 0, and 0.02 lies just beyond the one cent tolerance. The
        // message prints the limit with two decimals.
        QTest::newRow("refund without amounts")
            << Json::object() << refund << "0.02" << "" << "" << "退款金额不能超过 0.00 元" << 0.0 << none << none;
        // A remark of spaces only is answered as no remark, not as an empty text.
        QTest::newRow("blank remark") << paidOrder() << refund << "1" << "" << "   " << "" << 1.0 << none << none;
    }
    void answers()
    {
        QFETCH(Json, order);
        QFETCH(int, tab);
        QFETCH(QString, amount);
        QFETCH(QString, method);
        QFETCH(QString, remark);
        QFETCH(QString, refusal);
        QFETCH(double, answered);
        QFETCH(QString, answeredMethod);
        QFETCH(QString, answeredRemark);

        CollectRefundDialogState state;
        state.initCollectRefundDialog(std::nullopt);
        state.onAdjustmentModeChanged(tab);
        state.adjustmentAmountField()->setText(amount);
        state.adjustmentRemarkField()->setText(remark);
        // The method is left unset when the column is empty, because assigning an empty string
        // would make the optional hold a value and count as a different case.
        if (!method.isEmpty())
            state.adjustmentPaymentType = method;

        // The answer holds one of two types. std::get throws if it holds the other, so an
        // unexpected refusal or acceptance cannot pass unnoticed.
        const auto answer = submitCollectRefund(state, order);
        if (!refusal.isEmpty()) {
            QCOMPARE(std::get<QString>(answer), refusal);
            return;
        }
        // Comparing through "-" tells a missing value from an empty one: an optional holding ""
        // would yield "" and fail against "-".
        const QString none = QStringLiteral("-");
        const auto &adjustment = std::get<OrderAdjustment>(answer);
        QCOMPARE(adjustment.type, QString::fromLatin1(tab == CollectRefundDialogState::kRefundTab ? kAdjustmentRefund : kAdjustmentCollect));
        QCOMPARE(adjustment.amount, answered);
        QCOMPARE(adjustment.paymentType.value_or(none), answeredMethod);
        QCOMPARE(adjustment.remark.value_or(none), answeredRemark);
    }

    // The amount text is expected in its short form, 30 rather than 30.00, and 0.1 without binary
    // rounding digits. An empty paymentType stands for none.
    void collectRefundStart_data()
    {
        QTest::addColumn<bool>("given");
        QTest::addColumn<QString>("type");
        QTest::addColumn<double>("amount");
        QTest::addColumn<QString>("paymentType");
        QTest::addColumn<int>("tab");
        QTest::addColumn<QString>("amountText");
        QTest::newRow("earlier refund of 30") << true << "refund" << 30.0 << "" << 1 << "30";
        QTest::newRow("collection of 12.5 by cash") << true << "collect" << 12.5 << "现金" << 0 << "12.5";
        QTest::newRow("a tenth") << true << "collect" << 0.1 << "微信" << 0 << "0.1";
        QTest::newRow("whole 50") << true << "refund" << 50.0 << "" << 1 << "50";
        QTest::newRow("nothing earlier") << false << "" << 0.0 << "" << 0 << "";
    }

    void collectRefundStart()
    {
        QFETCH(bool, given);
        QFETCH(QString, type);
        QFETCH(double, amount);
        QFETCH(QString, paymentType);
        QFETCH(int, tab);
        QFETCH(QString, amountText);
        CollectRefundDialogState s;
        std::optional<OrderAdjustment> initial;
        if (given)
            initial = OrderAdjustment{type, amount,
                                      paymentType.isEmpty() ? std::nullopt : std::optional<QString>(paymentType),
                                      QStringLiteral("顾客要求")};
        s.initCollectRefundDialog(initial);
        QCOMPARE(s.modeIndex(), tab);
        QCOMPARE(s.adjustmentAmountField()->text(), amountText);
        QCOMPARE(s.adjustmentPaymentType, paymentType.isEmpty() ? std::nullopt : std::optional<QString>(paymentType));
        QCOMPARE(s.adjustmentRemarkField()->text(), given ? QStringLiteral("顾客要求") : QString());
        QVERIFY(!s.adjustmentError);
    }

    void collectRefundTabChangeClearsError()
    {
        CollectRefundDialogState s;
        s.initCollectRefundDialog(OrderAdjustment{QStringLiteral("collect"), 12.5, QStringLiteral("现金"), std::nullopt});
        s.adjustmentAmountField()->setText(QStringLiteral("abc"));
        s.setAdjustmentError(QStringLiteral("请输入正数金额"));
        // The spy starts after the error is set, so it counts only the tab change. Switching the
        // tab and clearing the error together must emit changed once.
        QSignalSpy changed(&s, &CollectRefundDialogState::changed);
        s.onAdjustmentModeChanged(CollectRefundDialogState::kRefundTab);
        QVERIFY(!s.adjustmentError);
        QVERIFY(s.isRefund());
        QCOMPARE(changed.size(), 1);
        // What was typed and chosen stays across the tabs.
        QCOMPARE(s.adjustmentAmountField()->text(), QStringLiteral("abc"));
        QCOMPARE(s.adjustmentPaymentType, std::optional<QString>(QStringLiteral("现金")));
        s.setAdjustmentError(QStringLiteral("退款金额不能超过 0.00 元"));
        s.onAdjustmentModeChanged(CollectRefundDialogState::kCollectTab);
        QVERIFY(!s.adjustmentError);
        QCOMPARE(formatAdjustmentAmount(12.25), QStringLiteral("12.25"));
        // This value has seven significant digits. QString::number keeps six by default, which
        // would lose the .5.
        QCOMPARE(formatAdjustmentAmount(100000.5), QStringLiteral("100000.5"));
    }

    // An earlier answer confirmed again gives itself back (a collection on open credit without
    // its method).
    void reopenedAnswerConfirmed_data()
    {
        QTest::addColumn<Json>("order");
        QTest::addColumn<OrderAdjustment>("earlier");
        QTest::addColumn<OrderAdjustment>("confirmed");
        const OrderAdjustment refund{QStringLiteral("refund"), 30, std::nullopt, QStringLiteral("少洗一件")};
        const OrderAdjustment collect{QStringLiteral("collect"), 12.5, QStringLiteral("微信"), {}};
        QTest::newRow("refund") << paidOrder() << refund << refund;
        QTest::newRow("collect") << paidOrder() << collect << collect;
        QTest::newRow("collect on open credit")
            << openCreditOrder() << OrderAdjustment{QStringLiteral("collect"), 5, QStringLiteral("现金"), {}}
            << OrderAdjustment{QStringLiteral("collect"), 5, std::nullopt, std::nullopt};
    }
    // Nothing is edited between filling the form and submitting it, so this is a round trip: 12.5
    // becomes the text "12.5" and is parsed back to 12.5.
    void reopenedAnswerConfirmed()
    {
        QFETCH(Json, order);
        QFETCH(OrderAdjustment, earlier);
        QFETCH(OrderAdjustment, confirmed);
        CollectRefundDialogState state;
        state.initCollectRefundDialog(earlier);
        const auto answer = submitCollectRefund(state, order);
        QCOMPARE(std::get<OrderAdjustment>(answer), confirmed);
    }

    void collectByClicksAndKeys()
    {
        Run run;
        auto task = open(&run, paidOrder());
        // Keeps the event loop running until the dialog is there; the lookups that follow depend
        // on it.
        QTRY_VERIFY(child(QStringLiteral("crConfirm")));
        QCOMPARE(child(QStringLiteral("crConfirm"))->text(), QStringLiteral("确认收款"));
        QVERIFY(!child<QLabel>(QStringLiteral("crCreditNotice")));

        // Nothing typed, then no method: each refusal shows under the form and the dialog stays.
        QTest::mouseClick(child(QStringLiteral("crConfirm")), Qt::LeftButton);
        QCOMPARE(errorShown(), QStringLiteral("请输入金额"));
        QTest::keyClicks(amountEdit(), QStringLiteral("25"));
        QCOMPARE(errorShown(), QString()); // typing clears it
        QTest::mouseClick(child(QStringLiteral("crConfirm")), Qt::LeftButton);
        QCOMPARE(errorShown(), QStringLiteral("请选择支付方式"));
        QTest::mouseClick(child(QStringLiteral("crMethod_支付宝")), Qt::LeftButton);
        QCOMPARE(errorShown(), QString());
        // The chosen method is recognised by 700 in the button's style sheet, so restyling that
        // state means changing this check too.
        QVERIFY(child(QStringLiteral("crMethod_支付宝"))->styleSheet().contains(QStringLiteral("700")));
        remarkEdit()->insertPlainText(QStringLiteral("加急费")); // keyClicks types ASCII only
        saveScreenshot(m_window, QStringLiteral("collect_refund_collect.png"), 8);
        QTest::mouseClick(child(QStringLiteral("crConfirm")), Qt::LeftButton);
        QTRY_VERIFY(run.done);
        // The extra parentheses keep the commas inside the braces from splitting the macro's
        // arguments.
        QCOMPARE(run.result, (OrderAdjustment{QStringLiteral("collect"), 25, QStringLiteral("支付宝"), QStringLiteral("加急费")}));
        QCOMPARE(m_overlay->dialogCount(), 0);
    }

    // The limit is 80 + 20 = 100. The 150 typed on the collect tab must still be there on the
    // refund tab, where it is refused, and then exactly 100 is accepted.
    void refundKeepsTypedTextAcrossTabs()
    {
        Run run;
        auto task = open(&run, Json{{"total_amount_paid", "80"}, {"pickup_adjustment_amount", 20}});
        QTRY_VERIFY(child(QStringLiteral("crConfirm")));
        QTest::keyClicks(amountEdit(), QStringLiteral("150"));
        selectTab(CollectRefundDialogState::kRefundTab);
        QCOMPARE(child(QStringLiteral("crConfirm"))->text(), QStringLiteral("确认退款"));
        QCOMPARE(child<QLabel>(QStringLiteral("crLimit"))->text(), QStringLiteral("可退款金额上限：100.00 元"));
        QCOMPARE(child<QLabel>(QStringLiteral("crRefundNotice"))->text(), QStringLiteral("ⓘ 退款将以现金方式退还"));
        QCOMPARE(amountEdit()->text(), QStringLiteral("150"));
        QTest::mouseClick(child(QStringLiteral("crConfirm")), Qt::LeftButton);
        QCOMPARE(errorShown(), QStringLiteral("退款金额不能超过 100.00 元"));
        selectTab(CollectRefundDialogState::kCollectTab); // a tab change clears the message
        QCOMPARE(errorShown(), QString());
        selectTab(CollectRefundDialogState::kRefundTab);
        saveScreenshot(m_window, QStringLiteral("collect_refund_refund.png"), 8);
        // Cleared first because keyClicks adds to the existing text rather than replacing it.
        amountEdit()->clear();
        QTest::keyClicks(amountEdit(), QStringLiteral("100"));
        QTest::mouseClick(child(QStringLiteral("crConfirm")), Qt::LeftButton);
        QTRY_VERIFY(run.done);
        QCOMPARE(run.result, (OrderAdjustment{QStringLiteral("refund"), 100, std::nullopt, std::nullopt}));
    }

    void openCreditNoticesAndClose()
    {
        Run run;
        auto task = open(&run, openCreditOrder());
        QTRY_VERIFY(child<QLabel>(QStringLiteral("crCreditNotice")));
        // An open credit collection takes no payment method, so the method button must be absent,
        // not merely ignored on confirm.
        QVERIFY(!child(QStringLiteral("crMethod_现金")));
        selectTab(CollectRefundDialogState::kRefundTab);
        QCOMPARE(child<QLabel>(QStringLiteral("crRefundNotice"))->text(),
                 QStringLiteral("ⓘ 退款将抵冲赊账欠款，结清时少付相应金额；超出欠款部分以现金退还"));
        QTest::mouseClick(child<QToolButton>(QStringLiteral("crClose")), Qt::LeftButton);
        QTRY_VERIFY(run.done);
        // Closing ends the wait with an empty result, which is how a caller tells a cancelled
        // dialog from a confirmed one.
        QVERIFY(!run.result);
    }

    // The dialog shows the form an earlier answer reopens (the state: collectRefundStart).
    void reopensWithAnEarlierAnswer()
    {
        const OrderAdjustment earlier{QStringLiteral("refund"), 30, std::nullopt, QStringLiteral("少洗一件")};
        Run refund;
        auto first = open(&refund, paidOrder(), earlier);
        QTRY_VERIFY(child(QStringLiteral("crConfirm")));
        QCOMPARE(child<QTabBar>(QStringLiteral("crTabs"))->currentIndex(), int(CollectRefundDialogState::kRefundTab));
        QCOMPARE(amountEdit()->text(), QStringLiteral("30"));
        QCOMPARE(remarkEdit()->toPlainText(), QStringLiteral("少洗一件"));
        QTest::mouseClick(child(QStringLiteral("crConfirm")), Qt::LeftButton);
        // The first dialog must have finished before the second opens; otherwise the next wait for
        // crConfirm could find the old dialog's button.
        QTRY_VERIFY(refund.done);
        QCOMPARE(refund.result, earlier);

        Run collect;
        auto second = open(&collect, paidOrder(), OrderAdjustment{QStringLiteral("collect"), 12.5, QStringLiteral("微信"), {}});
        QTRY_VERIFY(child(QStringLiteral("crConfirm")));
        QCOMPARE(amountEdit()->text(), QStringLiteral("12.5"));
        QVERIFY(child(QStringLiteral("crMethod_微信"))->styleSheet().contains(QStringLiteral("700")));
        QTest::mouseClick(child(QStringLiteral("crConfirm")), Qt::LeftButton);
        QTRY_VERIFY(collect.done);
        QCOMPARE(collect.result->paymentType, std::optional<QString>(QStringLiteral("微信")));
    }
};

// Supplies main() with the application object that widgets need. The moc output is included below
// because the Q_OBJECT class is defined in this source file rather than in a header.
QTEST_MAIN(TestCollectRefundDialog)
#include "test_collect_refund_dialog.moc"
