// The payment page's sections over its state: which methods show and the mixed-payment reminder,
// the credit switch and the supplement, split channels, the one-off discount, and order tags;
// each driven through its widget where the widget is where a fault would show.
#include "payment/order_payment_state.h"
#include "payment/order_status_options.h"
#include "payment/order_tag_section.h"
#include "payment/payment_method_section.h"
#include "payment/payment_page_actions.h"
#include "payment/payment_summary_section.h"
#include "payment/split_payment_panel.h"
#include "payment/temporary_discount_dialog.h"

#include "server/api_client.h"
#include "server/current_shop_provider.h"
#include "ui/overlay.h"
#include "ui/pos_text_field.h"

#include "tests/testkit/fake_server.h"
#include "tests/testkit/screenshots.h"

#include <QCheckBox>
#include <QComboBox>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QTest>
#include <QVBoxLayout>

namespace {

struct Page {
    std::unique_ptr<OrderPaymentDialogState> state;
};

// An order on card C8001 that waits for payment and allows the one-off discount. An empty balance
// means not known, which differs from 0. The status matters to the tag tests, where some tags are
// offered for one status only.
OrderPaymentInputs inputs(double amountDue, std::optional<double> balance, std::optional<QString> cardType = std::nullopt)
{
    OrderPaymentInputs in;
    in.shopId = QStringLiteral("shop-1");
    in.orderId = QStringLiteral("o-1");
    in.orderNumber = QStringLiteral("NO-1001");
    in.cardId = QStringLiteral("card-1");
    in.cardNumber = QStringLiteral("C8001");
    in.cardType = cardType;
    in.amountDue = amountDue;
    in.knownBalance = balance;
    in.allowOnceDiscount = true;
    in.orderStatus = QStringLiteral("待支付");
    return in;
}

// A started state; shop types give the split panel its own methods.
std::unique_ptr<OrderPaymentDialogState> started(OrderPaymentInputs in, QStringList shopTypes = {})
{
    auto state = std::make_unique<OrderPaymentDialogState>(std::move(in));
    Json settings = Json::object();
    Json types = Json::array();
    for (const QString &t : shopTypes)
        types.push_back(t.toStdString());
    // Set even when no types are given, so the page then reads an empty list and not a missing
    // key.
    settings["payment_types"] = types;
    state->initPaymentDialog(settings);
    return state;
}

// Keeps the order of the methods, so comparing with a list of names checks their sequence as well.
QStringList names(const std::vector<PaymentMethodInfo> &methods)
{
    QStringList out;
    for (const PaymentMethodInfo &m : methods)
        out << m.name;
    return out;
}

// In the order the tiles appear. The balance stands first on purpose: mid(1) then gives the list
// without it.
const QStringList kAllMethods{"余额支付", "支付宝", "微信", "现金", "银联", "线上", "其他"};

} // namespace

// Each test builds a state and hands it to a section, which host() puts in a fresh window. The
// section reads and changes that state, so a test can act on either side, widget or state, and
// look at the other.
class TestPaymentSections : public QObject {
    Q_OBJECT
    QWidget *m_window = nullptr;
    Overlay *m_overlay = nullptr;

    // Gives null when no child has that name and type, and callers use the result unchecked, so a
    // renamed widget shows up as a crash and not as a failed comparison.
    template <typename T = QPushButton> T *find(QWidget *root, const char *name) const
    {
        return root->findChild<T *>(QString::fromLatin1(name));
    }
    // The shown children only: replaced rows and tiles go later.
    template <typename T> QList<T *> shown(QWidget *root, const char *name) const
    {
        flushWidgetEvents();
        QList<T *> out;
        // isVisible() is true only once the window is on screen, so the content has to go through
        // host() before this is used.
        for (T *child : root->findChildren<T *>(QString::fromLatin1(name)))
            if (child->isVisible())
                out << child;
        return out;
    }
    QWidget *host(QWidget *content)
    {
        // A widget can have one layout, so host() works once per window and thus once per test.
        // Showing the window matters too, as the isVisible() checks depend on it.
        auto *column = new QVBoxLayout(m_window);
        column->addWidget(content);
        column->addStretch(1);
        m_window->show();
        return content;
    }

private slots:
    void init()
    {
        m_window = new QWidget;
        m_window->resize(1024, 768);
        m_overlay = Overlay::install(m_window);
    }
    void cleanup() { delete m_window; }

    void shownMethods_data()
    {
        QTest::addColumn<double>("due");
        QTest::addColumn<double>("balance");
        QTest::addColumn<QString>("cardType");
        QTest::addColumn<QStringList>("tiles");
        QTest::addColumn<bool>("zeroNotice");
        // A count card is paid from the card even with a balance of 0, so the balance is the one
        // method offered, while the zero-balance notice still shows.
        QTest::newRow("count card, no balance") << 50.0 << 0.0 << "计次卡" << QStringList{"余额支付"} << true;
        // A balance equal to the amount due already covers it, and the other methods disappear.
        QTest::newRow("balance covers") << 50.0 << 50.0 << "" << QStringList{"余额支付"} << false;
        // One cent still counts as a balance, so the balance tile stays beside the others and no
        // notice appears.
        QTest::newRow("balance short") << 50.0 << 0.01 << "" << kAllMethods << false;
        // 0.009 is less than a cent and is treated as nothing: the balance tile goes and the
        // notice shows.
        QTest::newRow("below a cent") << 50.0 << 0.009 << "" << kAllMethods.mid(1) << true;
        // Nothing to pay is never covered by the balance.
        QTest::newRow("nothing to pay") << 0.0 << 20.0 << "" << kAllMethods << false;
    }
    void shownMethods()
    {
        QFETCH(double, due);
        QFETCH(double, balance);
        QFETCH(QString, cardType);
        QFETCH(QStringList, tiles);
        QFETCH(bool, zeroNotice);
        // An empty text in the table stands for no card type and is turned into an empty optional
        // here.
        auto state = started(inputs(due, balance, cardType.isEmpty() ? std::nullopt : std::optional<QString>(cardType)));
        // The rule is checked by itself first, then through the section's tiles, so a failure
        // tells whether the rule or the widget is wrong.
        QCOMPARE(names(shownPaymentMethods(*state)), tiles);
        auto *section = new PaymentMethodSection(state.get());
        host(section);
        QCOMPARE(section->tileNames(), tiles);
        QCOMPARE(find<QLabel>(section, "paymentZeroBalanceNotice")->isVisible(), zeroNotice);
    }

    void tilesSelectAndTheReminderAsksOnce()
    {
        auto state = started(inputs(50, 30));
        // Makes the case in which the reminder is asked: a discount card that may mix its balance
        // with other payment, and a balance of 30 that falls short of 50.
        state->applyOrderDetail(Json{{"card_discount", 0.9}, {"allow_mixed_credit", true}, {"balance", 30},
                                     {"total_amount_paid", 50}});
        auto *section = new PaymentMethodSection(state.get());
        host(section);
        // Looked up anew for each click, because a change of method replaces the tiles and a kept
        // pointer could belong to an old one. The result is null when no visible tile has the
        // name.
        auto tile = [&](const QString &name) -> QPushButton * {
            for (auto *b : section->findChildren<QPushButton *>(QStringLiteral("paymentMethodTile")))
                if (b->isVisible() && b->property("methodName").toString() == name)
                    return b;
            return nullptr;
        };
        QCOMPARE(state->paymentMethod, QStringLiteral("余额支付"));
        QVERIFY(tile(QStringLiteral("余额支付"))->property("selected").toBool());

        // The answer is laid down before the click, so the reminder is answered without a person.
        // answeredTags() then tells how many questions were asked and which.
        m_overlay->presetAnswer(false); // "取消"
        QTest::mouseClick(tile(QStringLiteral("现金")), Qt::LeftButton);
        QTRY_COMPARE(m_overlay->answeredTags().size(), size_t(1));
        QCOMPARE(m_overlay->answeredTags().back(), QStringLiteral("mixed_payment"));
        QCOMPARE(state->paymentMethod, QStringLiteral("余额支付"));
        // Declining must not count as having been warned, otherwise the next click would switch to
        // cash without asking.
        QVERIFY(!state->mixedWarningShown);

        m_overlay->presetAnswer(true); // asked again, "确认"
        QTest::mouseClick(tile(QStringLiteral("现金")), Qt::LeftButton);
        QTRY_COMPARE(state->paymentMethod, QStringLiteral("现金"));
        QCOMPARE(m_overlay->answeredTags().size(), size_t(2));
        // The tile can be missing for a moment while the row is rebuilt, so the pointer is tested
        // before its property is read.
        QTRY_VERIFY(tile(QStringLiteral("现金")) && tile(QStringLiteral("现金"))->property("selected").toBool());

        saveScreenshot(m_window, QStringLiteral("payment_method_tiles.png"));
        QTest::mouseClick(tile(QStringLiteral("微信")), Qt::LeftButton); // confirmed once: no more asking
        QTRY_COMPARE(state->paymentMethod, QStringLiteral("微信"));
        // Still two answers after a third click: the confirmation holds for the rest of this
        // state's life.
        QCOMPARE(m_overlay->answeredTags().size(), size_t(2));
    }

    void passwordFieldFollowsTheFlag()
    {
        auto in = inputs(50, 100);
        in.hasPassword = true;
        auto state = started(in);
        auto *section = new PaymentMethodSection(state.get());
        host(section);
        auto *field = find<PosTextField>(section, "paymentPasswordField");
        QVERIFY(field->isVisible());
        QCOMPARE(field->lineEdit()->echoMode(), QLineEdit::Password);
        // The padlock comes from the shipped icon font, and the field keeps the row's width.
        auto *lock = find<QLabel>(section, "paymentPasswordLock");
        QVERIFY(!lock->pixmap().isNull());
        // The padlock must keep its own small width beside the field and not share the row evenly
        // with it.
        QVERIFY(lock->width() < field->width());
        QTest::keyClicks(field->lineEdit(), QStringLiteral("1234"));
        // Typing in the widget has to reach the state, since that is where the password is kept
        // for the payment.
        QCOMPARE(state->passwordField()->text(), QStringLiteral("1234"));
        state->setShowPasswordField(false);
        QVERIFY(!field->isVisible());
    }

    void creditSwitchAndSupplement()
    {
        // Balance 30 of 50 on a discount card that may mix balance and credit.
        auto state = started(inputs(50, 30));
        state->applyOrderDetail(Json{{"card_discount", 0.8}, {"allow_mixed_credit", true}, {"balance", 30},
                                     {"total_amount_paid", 50}, {"client_name", "王女士"}, {"client_phone", "13900001111"}});
        // The drawer button gets neither service nor messenger, which is enough here because the
        // test does not press it.
        auto *summary = new PaymentSummarySection(state.get(), new CashDrawerButton(state.get(), nullptr, nullptr));
        host(summary);
        QCheckBox *credit = summary->creditSwitch();
        QLineEdit *supplement = summary->supplementInput()->lineEdit();
        QCOMPARE(find<QLabel>(summary, "paymentSupplementLabel")->text(), QStringLiteral("补收金额:"));
        // 50 due less the balance of 30 leaves 20 to collect, filled in without any typing.
        QCOMPARE(supplement->text(), QStringLiteral("20.00"));
        QVERIFY(credit->isEnabled());
        QCOMPARE(find<QLabel>(summary, "paymentCardNumber")->text(), QStringLiteral("支付卡号: C8001"));
        QCOMPARE(find<QLabel>(summary, "paymentCardHolder")->text(), QStringLiteral("王女士 13900001111"));

        m_overlay->presetAnswer(false); // the mixed-payment reminder declined
        QTest::mouseClick(credit, Qt::LeftButton);
        QTRY_COMPARE(m_overlay->answeredTags().size(), size_t(1));
        QCOMPARE(m_overlay->answeredTags().back(), QStringLiteral("mixed_payment"));
        // The click has already flipped the checkbox when the reminder is declined, so the section
        // must set it back to match the state.
        QTRY_VERIFY(!credit->isChecked());
        QVERIFY(!state->onCredit);

        // Leaves 5 in the field on purpose. When 20.00 appears after credit is switched on, it
        // must have been worked out again and not merely left over.
        supplement->clear();
        QTest::keyClicks(supplement, QStringLiteral("5"));
        addSplitChannel(*state);
        QVERIFY(!credit->isEnabled()); // a split channel locks the switch
        removeSplitChannel(*state, 0);
        QVERIFY(credit->isEnabled());
        // Added once more so that there is a channel to lose: switching to credit has to clear the
        // split.
        addSplitChannel(*state);
        QCOMPARE(state->splitEntries.size(), size_t(1));

        m_overlay->presetAnswer(true);
        // Called directly because the split channel keeps the checkbox disabled, and a click would
        // do nothing. The returned task is held in a variable while the test polls for its result.
        auto on = toggleCreditPayment(m_window, state.get(), true);
        QTRY_VERIFY(state->onCredit);
        QVERIFY(state->splitEntries.empty());
        QCOMPARE(supplement->text(), QStringLiteral("20.00")); // the uncovered part, locked
        QVERIFY(!supplement->isEnabled());
        QVERIFY(credit->isChecked());
        QCOMPARE(find<QLabel>(summary, "paymentSupplementLabel")->text(), QStringLiteral("挂账金额:"));
        saveScreenshot(m_window, QStringLiteral("payment_summary_credit.png"));

        QTest::mouseClick(credit, Qt::LeftButton); // off: the amount stays, the field opens
        QTRY_VERIFY(!state->onCredit);
        QCOMPARE(supplement->text(), QStringLiteral("20.00"));
        QVERIFY(supplement->isEnabled());

        // The answer carries the balance alone. With 60 against 50 due nothing is left to put on
        // credit, so the switch is locked again.
        state->applyOrderDetail(Json{{"balance", 60}});
        QVERIFY(!credit->isEnabled()); // the balance covers the amount now
    }

    void supplementLabelOnTheLastCountCardConsumption()
    {
        auto state = started(inputs(50, 10, QStringLiteral("计次卡")));
        // The preview turns the label to the final settlement and closes the field to typing. Both
        // follow from the state, so no widget is needed.
        state->storePayPreview(Json{{"payment_kind", "metered"}, {"is_final_metered_consume", true}, {"total_deduction", 7.125}});
        QCOMPARE(supplementLabelText(*state), QStringLiteral("末次结清:"));
        QVERIFY(!supplementEditable(*state));
    }

    void noCardNumberNoCardRow()
    {
        auto in = inputs(50, std::nullopt);
        // Without a card there is nothing to put on credit and no balance to top up. The credit
        // switch and the supplement hide, while the order number stays.
        in.cardId.reset();
        in.cardNumber.reset();
        auto state = started(in);
        // The drawer button may be left out, and the summary must still build.
        auto *summary = new PaymentSummarySection(state.get(), nullptr);
        host(summary);
        QVERIFY(!summary->creditSwitch()->isVisible());
        QVERIFY(!summary->supplementInput()->isVisible());
        QCOMPARE(find<QLabel>(summary, "paymentOrderNumber")->text(), QStringLiteral("订单号: NO-1001"));
    }

    void supplementReminder()
    {
        bool answer = true;
        bool done = false;
        // The coroutine reaches its captures through the lambda object, so the lambda and the two
        // flags must outlive each run. That is why the lambda is named and not called in place.
        auto asking = [&]() -> QCoro::Task<> {
            auto shown = confirmSupplementCollected(m_window, 0.125, false);
            answer = co_await shown;
            done = true;
        };
        m_window->show();
        auto first = asking();
        QTRY_VERIFY(m_overlay->topDialog());
        // 0.125 is exact in binary and so a true tie between 0.12 and 0.13. The dialog rounds it
        // up.
        QCOMPARE(find<QLabel>(m_overlay->topDialog(), "supplementReminderAmount")->text(), QStringLiteral("¥ 0.13"));
        QTest::mouseClick(find(m_overlay->topDialog(), "supplementReminderConfirm"), Qt::LeftButton);
        QTRY_VERIFY(done);
        QVERIFY(answer);
        // Reset so the next wait really waits for the second run. The answer still holds true from
        // the first, so the false seen below can come only from the dismissal.
        done = false;
        auto second = asking();
        QTRY_VERIFY(m_overlay->topDialog());
        m_overlay->dismissOverlay(); // closed another way: not confirmed
        QTRY_VERIFY(done);
        QVERIFY(!answer);
    }

    void oneOffDiscount()
    {
        auto state = started(inputs(100, 0));
        auto *button = new OnceDiscountButton(state.get());
        host(button);
        QCOMPARE(button->text(), QStringLiteral("临时折扣"));

        QTest::mouseClick(button, Qt::LeftButton);
        QTRY_VERIFY(m_overlay->topDialog());
        QWidget *dialog = m_overlay->topDialog();
        QCOMPARE(find<QLabel>(dialog, "tdPayable")->text(), QStringLiteral("应付金额：100.00 元"));
        QTest::mouseClick(find(dialog, "tdPercentMode"), Qt::LeftButton);
        // A 9 means paying nine tenths: 100 × 0.9 = 90 is due and 10 is the discount.
        QTest::keyClicks(find<PosTextField>(dialog, "tdPercentField")->lineEdit(), QStringLiteral("9"));
        QTest::mouseClick(find(dialog, "tdConfirm"), Qt::LeftButton);
        QTRY_COMPARE(state->onceDiscountAmount, 10.0);
        QCOMPARE(state->onceDiscountRemark, QStringLiteral("折扣9折"));
        QCOMPARE(state->payableAmount(), 90.0);
        // With no balance the whole payable amount is collected, so the field follows the discount
        // from 100 down to 90.
        QCOMPARE(state->supplementField()->text(), QStringLiteral("90.00"));
        QCOMPARE(button->text(), QStringLiteral("已折扣 10.00"));

        // Opened again it starts from the amount before the discount in force.
        QTest::mouseClick(button, Qt::LeftButton);
        QTRY_VERIFY(m_overlay->topDialog());
        dialog = m_overlay->topDialog();
        QCOMPARE(find<QLabel>(dialog, "tdPayable")->text(), QStringLiteral("应付金额：100.00 元"));
        // The discount was entered as a percentage but comes back as the amount of 10.00, the form
        // in which the state keeps it.
        QCOMPARE(find<PosTextField>(dialog, "tdAmountField")->lineEdit()->text(), QStringLiteral("10.00"));
        QTest::mouseClick(find(dialog, "tdClear"), Qt::LeftButton);
        QTRY_COMPARE(state->onceDiscountAmount, 0.0);
        QCOMPARE(state->onceDiscountRemark, QString());
        QCOMPARE(button->text(), QStringLiteral("临时折扣"));

        applyTemporaryDiscount(*state, TemporaryDiscountResult{false, 0, QStringLiteral("x")}); // ignored
        // An empty result is accepted as well and leaves the discount as it was.
        applyTemporaryDiscount(*state, std::nullopt);
        QCOMPARE(state->onceDiscountAmount, 0.0);

        auto in = inputs(100, 0);
        in.allowOnceDiscount = false;
        auto plain = started(in);
        OnceDiscountButton hidden(plain.get());
        // The button is not shown by anyone here, so isVisible() would be false in any case.
        // isHidden() tells whether the button hid itself.
        QVERIFY(hidden.isHidden());
    }

    void splitChannels()
    {
        // The shop's own methods come before the built-in ones in the list below. The balance is
        // not in it, because a split shares out what the balance leaves.
        auto state = started(inputs(100, 0), {QStringLiteral("饭卡"), QStringLiteral("美团券")});
        QVERIFY(state->hasCustomPaymentTypes);
        QCOMPARE(splitPaymentMethods(*state),
                 (QStringList{"饭卡", "美团券", "支付宝", "微信", "现金", "银联", "线上", "其他"}));
        auto *panel = new SplitPaymentPanel(state.get());
        host(panel);
        QPushButton *add = find(panel, "splitAddChannel");
        QLabel *summary = find<QLabel>(panel, "splitSummary");
        QVERIFY(!summary->isVisible());

        QTest::mouseClick(add, Qt::LeftButton);
        QCOMPARE(state->splitEntries.at(0).paymentType, QStringLiteral("饭卡"));
        // The first channel takes everything still open, which is the full 100 because the balance
        // is 0.
        QCOMPARE(state->splitEntries.at(0).amountField->text(), QStringLiteral("100.00"));
        QCOMPARE(summary->text(), QStringLiteral("已分配 100.00 / 应付 100.00（已分配完）"));
        QVERIFY(summary->styleSheet().contains(QStringLiteral("#2E7D32")));

        QTest::mouseClick(add, Qt::LeftButton); // nothing left: starts empty, next unused method
        QCOMPARE(state->splitEntries.at(1).paymentType, QStringLiteral("美团券"));
        QCOMPARE(state->splitEntries.at(1).amountField->text(), QString());

        // The amount field keeps digits with one point and two decimals.
        auto rows = shown<PosTextField>(panel, "splitAmount");
        QCOMPARE(rows.size(), 2);
        QLineEdit *second = rows.at(1)->lineEdit();
        // Filtered after each key: "a" is dropped, the second point is refused at "12.3", the 4
        // still fits and the 5 would be a third decimal. That leaves "12.34".
        QTest::keyClicks(second, QStringLiteral("1a2.3.45"));
        QTRY_COMPARE(state->splitEntries.at(1).amountField->text(), QStringLiteral("12.34"));
        // 100.00 and 12.34 make 112.34, which is 12.34 more than is due. Too much is shown in
        // another colour but not prevented.
        QCOMPARE(summary->text(), QStringLiteral("已分配 112.34 / 应付 100.00（超出 12.34）"));
        QVERIFY(summary->styleSheet().contains(QStringLiteral("#EF6C00")));

        auto types = shown<QComboBox>(panel, "splitType");
        // Choosing from code does not emit textActivated(), so the test sends the signal that a
        // choice by hand would send.
        types.at(1)->setCurrentIndex(types.at(1)->findText(QStringLiteral("现金")));
        emit types.at(1)->textActivated(QStringLiteral("现金"));
        QCOMPARE(state->splitEntries.at(1).paymentType, QStringLiteral("现金"));

        // Two channels exist, and three more make five, the limit at which the add button is
        // disabled.
        for (int i = 0; i < 3; ++i)
            QTest::mouseClick(add, Qt::LeftButton);
        QCOMPARE(state->splitEntries.size(), size_t(5));
        QVERIFY(!add->isEnabled());
        saveScreenshot(m_window, QStringLiteral("payment_split_panel.png"));
        auto removes = shown<QPushButton>(panel, "splitRemove");
        QTest::mouseClick(removes.at(0), Qt::LeftButton);
        QCOMPARE(state->splitEntries.size(), size_t(4));
        // Removing the first channel moves the others up, so the one changed to cash is now at
        // index 0. Rows must therefore not hold on to an old index.
        QCOMPARE(state->splitEntries.at(0).paymentType, QStringLiteral("现金"));
        QTRY_VERIFY(add->isEnabled());

        state->setOnCredit(true);
        QVERIFY(find<QLabel>(panel, "splitCreditNote")->isVisible());
        // On credit there is nothing to share out, so a note takes the place of the add button.
        QVERIFY(!add->isVisible());
    }

    void splitPrefillLeavesTheBalance()
    {
        auto state = started(inputs(100, 30), {QStringLiteral("饭卡")});
        addSplitChannel(*state);
        // 100 less the balance of 30 leaves 70 for the channels, and that is also the amount the
        // summary measures against.
        QCOMPARE(state->splitEntries.at(0).amountField->text(), QStringLiteral("70.00"));
        state->splitEntries.at(0).amountField->setText(QStringLiteral("80"));
        QCOMPARE(splitSummary(*state).text, QStringLiteral("已分配 80.00 / 应付 70.00（超出 10.00）"));
        state->splitEntries.at(0).amountField->setText(QStringLiteral("69.99"));
        // A gap of one cent, 70.00 against 69.99, still counts as fully allocated.
        QVERIFY(splitSummary(*state).complete);
        state->splitEntries.at(0).amountField->setText(QStringLiteral("12."));
        // A trailing point is read as a plain 12, which leaves 70 - 12 = 58 open. The amount must
        // not fall to zero while someone is typing.
        QCOMPARE(state->splitTotal(), 12.0);
        QCOMPARE(splitSummary(*state).text, QStringLiteral("已分配 12.00 / 应付 70.00（剩余 58.00）"));
    }

    void splitAmountFilter_data()
    {
        QTest::addColumn<QString>("typed");
        QTest::addColumn<QString>("kept");
        // The extra digit is cut off and not rounded, which would have given 12.35.
        QTest::newRow("third decimal") << "12.345" << "12.34";
        // For a whole text the part from the second point on is cut, so the 3 is lost and the
        // result is not 1.23.
        QTest::newRow("second point") << "1.2.3" << "1.2";
        QTest::newRow("letters") << "ab" << "";
        // The point is kept although no digit follows, otherwise decimals could not be typed key
        // by key.
        QTest::newRow("trailing point") << "12." << "12.";
        QTest::newRow("leading point") << ".5" << ".5";
    }
    void splitAmountFilter()
    {
        QFETCH(QString, typed);
        QFETCH(QString, kept);
        QCOMPARE(filterSplitAmountText(typed), kept);
    }

    void tagOptionsAndChips()
    {
        // The options as the server sends them, read through the provider.
        FakeServer server;
        // The server has to listen before its address is asked for, since the client below is
        // built with that address.
        QVERIFY(server.listen());
        Json tags = Json::array();
        tags.push_back(Json{{"value", "加急"}, {"only_status", "待支付"}});
        tags.push_back(Json{{"value", "已配送"}, {"only_status", "已完成"}});
        // A tag without a text is dropped on reading, so three of the four tags sent remain in the
        // options.
        tags.push_back(Json{{"value", ""}});
        // An empty status sets no limit, so this tag is offered for every order.
        tags.push_back(Json{{"value", "易褪色"}, {"only_status", ""}});
        server.on("GET", QStringLiteral("/orders/status-options"),
                  FakeResponse::data(Json{{"statuses", Json::array({"待支付", "", "已支付"})}, {"tags", tags}}));
        ApiClient api(server.apiBase(), nullptr, [] { return QString(); });
        CurrentShopProvider shops;
        OrderStatusOptionsProvider options([&api] { return &api; }, &shops);

        auto in = inputs(50, 0);
        // "老客户" is not among the shop's options. It gets no chip, yet it must survive while the
        // other tags are ticked and unticked.
        in.orderTags = {QStringLiteral("老客户"), QStringLiteral("加急")};
        auto state = started(in);
        auto *section = new OrderTagSection(state.get(), &options);
        host(section);
        QTRY_VERIFY(options.hasValue());
        QCOMPARE(options.value().statuses, (QStringList{"待支付", "已支付"}));
        QCOMPARE(options.value().tags.size(), 3);
        QTRY_VERIFY(section->isVisible());
        // Writes each visible chip as its tag with + for ticked or - for unticked, so one list
        // comparison covers which chips show, their order and their ticks.
        auto chips = [&] {
            QStringList out;
            for (auto *c : section->findChildren<QPushButton *>(QStringLiteral("paymentTagChip")))
                if (c->isVisible())
                    out << c->property("tag").toString() + (c->property("ticked").toBool() ? "+" : "-");
            return out;
        };
        // The order is "待支付", so "加急" and the unlimited "易褪色" are offered and "已配送" is not. "加急"
        // starts ticked because the order already carries it.
        QTRY_COMPARE(chips(), (QStringList{"加急+", "易褪色-"}));
        QCOMPARE(paymentTagColor(QStringLiteral("加急")), QColor(0xD3, 0x2F, 0x2F));

        // Found again before each click, as the chips may have been replaced since. The cast gives
        // both returns the same type, which the lambda needs.
        auto chip = [&](const QString &tag) {
            for (auto *c : section->findChildren<QPushButton *>(QStringLiteral("paymentTagChip")))
                if (c->isVisible() && c->property("tag").toString() == tag)
                    return c;
            return static_cast<QPushButton *>(nullptr);
        };
        QTest::mouseClick(chip(QStringLiteral("加急")), Qt::LeftButton);
        QTRY_COMPARE(chips(), (QStringList{"加急-", "易褪色-"}));
        // Unticking removes this one tag and leaves the one that has no chip.
        QCOMPARE(state->selectedPaymentTags(), QStringList{"老客户"});
        QTest::mouseClick(chip(QStringLiteral("加急")), Qt::LeftButton);
        QTRY_COMPARE(chips(), (QStringList{"加急+", "易褪色-"}));
        // A tag ticked again goes to the end of the list, behind those already selected.
        QCOMPARE(state->selectedPaymentTags(), (QStringList{"老客户", "加急"}));
        QTest::mouseClick(chip(QStringLiteral("易褪色")), Qt::LeftButton);
        QTRY_COMPARE(state->selectedPaymentTags(), (QStringList{"老客户", "加急", "易褪色"}));
    }

    void tagSectionWithoutOptions()
    {
        auto in = inputs(50, 0);
        in.orderTags = {QStringLiteral("加急")};
        auto state = started(in);
        FakeServer server;
        QVERIFY(server.listen());
        server.on("GET", QStringLiteral("/orders/status-options"), FakeResponse::error(500, "boom", "坏了"));
        ApiClient api(server.apiBase(), nullptr, [] { return QString(); });
        CurrentShopProvider shops;
        OrderStatusOptionsProvider options([&api] { return &api; }, &shops);
        auto *section = new OrderTagSection(state.get(), &options);
        host(section);
        // A failed request still ends in a value, an empty set of options, so the page can go on
        // without an error to handle.
        QTRY_VERIFY(options.hasValue());
        QCOMPARE(options.value(), OrderStatusOptions{});
        QVERIFY(!section->isVisible());
        // The section is hidden, but the order's own tag stays selected and is not lost for want
        // of options.
        QCOMPARE(state->selectedPaymentTags(), QStringList{"加急"});
        // The rule by itself: a tag limited to "待支付" is not offered to an order that is "已支付".
        QCOMPARE(offeredPaymentTags(OrderStatusOptions{{}, {OrderTagOption{QStringLiteral("加急"), QStringLiteral("待支付")}}},
                                    QStringLiteral("已支付")),
                 QStringList());
    }
};

QTEST_MAIN(TestPaymentSections)
#include "test_payment_sections.moc"
