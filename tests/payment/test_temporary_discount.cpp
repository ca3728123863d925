// The one-off discount: the amount and remark each way of typing gives (a table over the working
// state), and the dialog driven by clicks and keys through its opener.
#include "payment/temporary_discount.h"
#include "payment/temporary_discount_dialog.h"

#include "ui/overlay.h"
#include "ui/pos_text_field.h"

#include "tests/testkit/screenshots.h"

#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QTest>

// The table tests build a TemporaryDiscountState directly and compare its answer. The dialog tests
// go through open(), which starts the coroutine and copies its outcome into a Run that the test
// polls while it clicks and types. QTest runs init and cleanup around each test function and each
// table row, so no window or overlay carries over from one case to the next.
class TestTemporaryDiscount : public QObject {
    Q_OBJECT
    QWidget *m_window = nullptr;
    Overlay *m_overlay = nullptr;

    // A cancelled dialog ends with an empty result, so done is needed to tell "closed without an
    // answer" from "still open".
    struct Run {
        bool done = false;
        std::optional<TemporaryDiscountResult> result;
    };
    // Runs up to the co_await at once and writes to run only when the dialog has ended, so the Run
    // must outlive the dialog.
    QCoro::Task<> open(Run *run, double initial, double payable)
    {
        auto shown = showTemporaryDiscountDialog(m_window, initial, false, payable);
        run->result = co_await shown;
        run->done = true;
    }
    QWidget *dialog() const { return m_overlay->topDialog(); }
    // Searches the top dialog only and gives null both when no dialog is open and when the dialog
    // lacks the name. The first makes it fit for polling; the second means that a check for
    // absence proves something only once the dialog is known to be open.
    template <typename T = QPushButton> T *child(const char *name) const
    {
        return dialog() ? dialog()->findChild<T *>(QString::fromLatin1(name)) : nullptr;
    }
    // Has no null check, so call it only after a wait has shown that the dialog is there.
    QLineEdit *edit(const char *name) const { return child<PosTextField>(name)->lineEdit(); }

private slots:
    void init()
    {
        m_window = new QWidget;
        m_window->resize(1024, 768);
        m_overlay = Overlay::install(m_window);
        m_window->show();
    }
    void cleanup() { delete m_window; }

    void answers_data()
    {
        QTest::addColumn<double>("payable");
        QTest::addColumn<QString>("mode");
        QTest::addColumn<QString>("typed");   // the amount field in fixed mode, the rate in percent mode
        QTest::addColumn<QString>("remark");  // typed after choosing the mode; "-" leaves the mode's own
        QTest::addColumn<double>("amount");   // -1: refused with "请输入有效的折扣金额"
        QTest::addColumn<QString>("answeredRemark");
        QTest::addColumn<QString>("preview"); // "-": no line; "!" prefix: shown as an error

        const QString keep = QStringLiteral("-");
        QTest::newRow("fixed 30") << 100.0 << "fixed" << "30" << keep << 30.0 << "抹零30.00" << keep;
        // The limit is one cent below the payable amount: 100 - 0.01 = 99.99. A larger entry is
        // brought down to it, not refused.
        QTest::newRow("fixed above the limit") << 100.0 << "fixed" << "150" << keep << 99.99 << "抹零99.99" << keep;
        // One cent below 0 would be negative, so the limit stops at 0.01 and the 5 becomes 0.01.
        QTest::newRow("nothing to pay") << 0.0 << "fixed" << "5" << keep << 0.01 << "抹零0.01" << keep;
        // 0.125 is exact in binary, a true tie, so 0.13 shows that halves round up.
        QTest::newRow("fixed half cent") << 100.0 << "fixed" << "0.125" << keep << 0.13 << "抹零0.13" << keep;
        QTest::newRow("fixed not a number") << 100.0 << "fixed" << "abc" << keep << -1.0 << "" << keep;
        QTest::newRow("fixed negative") << 100.0 << "fixed" << "-5" << keep << -1.0 << "" << keep;
        // 100 x (1 - 0.9) is 9.999999999999998 in doubles: the answer carries whole cents.
        QTest::newRow("single digit is tens") << 100.0 << "percent" << "9" << keep << 10.0 << "折扣9折"
                                              << "9 折 · 减免金额：10.00 元";
        QTest::newRow("two digits") << 100.0 << "percent" << "88" << keep << 12.0 << "折扣88折"
                                    << "88 折 · 减免金额：12.00 元";
        // 80 and 8 mean the same rate, and the texts use the shorter form.
        QTest::newRow("multiple of ten") << 100.0 << "percent" << "80" << keep << 20.0 << "折扣8折"
                                         << "8 折 · 减免金额：20.00 元";
        QTest::newRow("rate 100") << 100.0 << "percent" << "100" << keep << -1.0 << "" << "!请输入 1-99 之间的整数";
        QTest::newRow("rate 0") << 100.0 << "percent" << "0" << keep << -1.0 << "" << "!请输入 1-99 之间的整数";
        // A rate that is no whole number gives no preview line at all, unlike 0 and 100, which
        // give an error line; all three are refused on confirming.
        QTest::newRow("rate not whole") << 100.0 << "percent" << "8.5" << keep << -1.0 << "" << keep;
        // An emptied remark falls back to the fixed mode's wording with the amount, even in
        // percent mode.
        QTest::newRow("percent, remark emptied") << 100.0 << "percent" << "88" << "" << 12.0 << "抹零12.00"
                                                 << "88 折 · 减免金额：12.00 元";
        QTest::newRow("own remark trimmed") << 100.0 << "fixed" << "5" << "  会员优惠 " << 5.0 << "会员优惠" << keep;
        // Ten percent of 0.02 leaves 0.018 off, which would round to 0.02, the whole sum; the
        // limit of 0.02 - 0.01 holds it at 0.01.
        QTest::newRow("rate at the cap") << 0.02 << "percent" << "1" << keep << 0.01 << "折扣1折"
                                         << "1 折 · 减免金额：0.01 元";
        // 0.004 rounds to 0.00, and a discount of nothing is refused.
        QTest::newRow("below half a cent") << 100.0 << "fixed" << "0.004" << keep << -1.0 << "" << keep;
        // 0.5 x 0.9 = 0.45 stays under the limit of 0.49, so the limit leaves it alone.
        QTest::newRow("rate below the limit") << 0.5 << "percent" << "1" << keep << 0.45 << "折扣1折"
                                                  << "1 折 · 减免金额：0.45 元";
    }
    void answers()
    {
        QFETCH(double, payable);
        QFETCH(QString, mode);
        QFETCH(QString, typed);
        QFETCH(QString, remark);
        QFETCH(double, amount);
        QFETCH(QString, answeredRemark);
        QFETCH(QString, preview);

        TemporaryDiscountState state(0, payable);
        if (mode == QLatin1String("percent")) {
            state.selectPercentMode();
            state.percentField()->setText(typed);
        } else {
            state.amountField()->setText(typed);
        }
        // Has to follow the mode switch, which writes the mode's own remark over whatever the
        // field holds.
        if (remark != QLatin1String("-"))
            state.remarkField()->setText(remark);

        const auto line = state.percentPreviewText();
        if (preview == QLatin1String("-")) {
            QVERIFY(!line);
        } else {
            QVERIFY(line);
            QCOMPARE(line->error, preview.startsWith(QLatin1Char('!')));
            QCOMPARE(line->text, preview.startsWith(QLatin1Char('!')) ? preview.mid(1) : preview);
        }
        // The answer holds either the refusal text or a result; std::get throws if the other one
        // is there.
        const auto answer = state.confirmTemporaryDiscount();
        if (amount < 0) {
            QCOMPARE(std::get<QString>(answer), QStringLiteral("请输入有效的折扣金额"));
            return;
        }
        const auto &result = std::get<TemporaryDiscountResult>(answer);
        QVERIFY(!result.cleared);
        QCOMPARE(result.amount, amount); // exact: the amount is whole cents
        QCOMPARE(result.remark, answeredRemark);
    }

    void openingStateAndModeSwitches()
    {
        // 0.005 - 0.01 is below zero, so the limit is the 0.01 minimum. A starting discount of 0
        // leaves the amount field blank instead of showing 0.00.
        TemporaryDiscountState fresh(0, 0.005);
        QCOMPARE(fresh.discountLimit(), 0.01);
        QCOMPARE(fresh.amountField()->text(), QString());
        QCOMPARE(fresh.remarkField()->text(), QStringLiteral("抹零"));
        QVERIFY(!fresh.offersClear());

        TemporaryDiscountState state(12.5, 100);
        QCOMPARE(state.amountField()->text(), QStringLiteral("12.50"));
        QCOMPARE(state.discountLimit(), 99.99);
        state.selectPercentMode();
        state.percentField()->setText(QStringLiteral("9"));
        state.remarkField()->setText(QStringLiteral("老客户"));
        state.selectFixedMode(); // the mode's own remark comes back; the fields keep their texts
        QCOMPARE(state.remarkField()->text(), QStringLiteral("抹零"));
        QCOMPARE(state.amountField()->text(), QStringLiteral("12.50"));
        QCOMPARE(state.percentField()->text(), QStringLiteral("9"));
        // The percent field still holds 9, but the preview belongs to percent mode alone.
        QVERIFY(!state.percentPreviewText());
        QCOMPARE(std::get<TemporaryDiscountResult>(state.confirmTemporaryDiscount()).amount, 12.5);
        QCOMPARE(TemporaryDiscountState::clearTemporaryDiscount(), (TemporaryDiscountResult{true, 0, QString()}));
        // Once the fields are released the amount reads as 0, not as the 12.50 typed before.
        state.releaseFields();
        QCOMPARE(state.fixedDiscountAmount(), 0.0);
    }

    void dialogByClicksAndKeys()
    {
        Run run;
        auto task = open(&run, 12.5, 100);
        QTRY_VERIFY(child<QPushButton>("tdConfirm"));
        QCOMPARE(child<QLabel>("tdPayable")->text(), QStringLiteral("应付金额：100.00 元"));
        QCOMPARE(edit("tdAmountField")->text(), QStringLiteral("12.50"));
        QVERIFY(child("tdClear"));

        QTest::mouseClick(child("tdPercentMode"), Qt::LeftButton);
        QVERIFY(child<PosTextField>("tdPercentField")->isVisible());
        QVERIFY(!child<PosTextField>("tdAmountField")->isVisible());
        // The field shows the bare word; the rate is added only in the answer, as 折扣9折 below.
        QCOMPARE(edit("tdRemarkField")->text(), QStringLiteral("折扣"));
        QTest::keyClicks(edit("tdPercentField"), QStringLiteral("9"));
        QTRY_COMPARE(child<QLabel>("tdPreview")->text(), QStringLiteral("9 折 · 减免金额：10.00 元"));
        saveScreenshot(m_window, QStringLiteral("temporary_discount_percent.png"));
        QTest::mouseClick(child("tdConfirm"), Qt::LeftButton);
        QTRY_VERIFY(run.done);
        QCOMPARE(run.result, (TemporaryDiscountResult{false, 10.0, QStringLiteral("折扣9折")}));
        QCOMPARE(m_overlay->dialogCount(), 0);
    }

    void dialogRefusesCancelsAndClears()
    {
        Run refused;
        auto first = open(&refused, 0, 50);
        QTRY_VERIFY(child<QPushButton>("tdConfirm"));
        QVERIFY(!child("tdClear")); // nothing in force, nothing to remove
        // The amount field is still blank, so confirming shows a toast and leaves the dialog open
        // with the coroutine waiting.
        QTest::mouseClick(child("tdConfirm"), Qt::LeftButton);
        QCOMPARE(m_overlay->currentToastText(), QStringLiteral("请输入有效的折扣金额"));
        QVERIFY(!refused.done);
        // With a valid amount typed, the empty result below shows that cancelling discards it.
        QTest::keyClicks(edit("tdAmountField"), QStringLiteral("8"));
        QTest::mouseClick(child("tdCancel"), Qt::LeftButton);
        QTRY_VERIFY(refused.done);
        QVERIFY(!refused.result);

        Run cleared;
        auto second = open(&cleared, 5, 50);
        QTRY_VERIFY(child<QPushButton>("tdClear"));
        QTest::mouseClick(child("tdClear"), Qt::LeftButton);
        QTRY_VERIFY(cleared.done);
        // Removing the discount is an answer of its own, with cleared set, whereas cancelling
        // gives no result.
        QCOMPARE(cleared.result, (TemporaryDiscountResult{true, 0, QString()}));
    }
};

QTEST_MAIN(TestTemporaryDiscount)
#include "test_temporary_discount.moc"
