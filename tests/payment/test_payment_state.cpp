// The payment page's state without a window: amounts, method normalisation, the shop's own
// payment types, the promo code field and the order detail as the server sends it.
#include "payment/order_payment_state.h"
#include "payment/payment_submission.h"

#include "core/strict_json.h"
#include "ui/pos_text_field.h"

#include <QTest>

namespace {

// Drives OrderPaymentDialogState directly, with its text fields standing in for the cashier's
// typing and Json objects for the server's answers. inputsWith supplies the fixed order data, and
// an absent balance means it is not known yet. Most tests then open the dialog state with
// initPaymentDialog, feed it an answer or an edit, and read back the amounts, the method or the
// messages that follow from it.
OrderPaymentInputs inputsWith(double amountDue, std::optional<double> knownBalance,
                              std::optional<QString> cardType = std::nullopt)
{
    OrderPaymentInputs in;
    in.shopId = QStringLiteral("S1");
    in.orderId = QStringLiteral("O1");
    in.orderNumber = QStringLiteral("N1");
    in.amountDue = amountDue;
    in.knownBalance = knownBalance;
    in.cardType = std::move(cardType);
    return in;
}

} // namespace

class TestPaymentState : public QObject {
    Q_OBJECT
private slots:
    void normalisesTheMethod_data()
    {
        QTest::addColumn<double>("payable");
        QTest::addColumn<double>("balance");
        QTest::addColumn<QString>("cardType");
        QTest::addColumn<QString>("chosen");
        QTest::addColumn<bool>("credit");
        QTest::addColumn<QString>("method");
        QTest::addColumn<bool>("creditAfter");
        // Balance payment needs at least 0.01 on the card. With 0.009 the chosen method is dropped
        // and left empty, not swapped for another.
        QTest::newRow("balance below a cent empties it") << 50.0 << 0.009 << "" << "余额支付" << false << "" << false;
        QTest::newRow("a cent counts, empty becomes balance") << 50.0 << 0.01 << "" << "" << false << "余额支付" << false;
        // A balance equal to the amount already covers it: 50 against 50 replaces cash and
        // switches credit off.
        QTest::newRow("covered forces balance, credit off") << 50.0 << 50.0 << "" << "现金" << true << "余额支付" << false;
        // A 计次卡 keeps the cashier's method when covered, but credit is still switched off.
        QTest::newRow("covered metered keeps the method") << 50.0 << 50.0 << "计次卡" << "现金" << true << "现金" << false;
        // With nothing to pay, a balance of 20 does not count as covering the order, so both
        // method and credit stay.
        QTest::newRow("free order is never covered") << 0.0 << 20.0 << "" << "现金" << true << "现金" << true;
        QTest::newRow("uncovered keeps the choice") << 50.0 << 20.0 << "" << "微信" << true << "微信" << true;
    }
    void normalisesTheMethod()
    {
        QFETCH(double, payable);
        QFETCH(double, balance);
        QFETCH(QString, cardType);
        QFETCH(QString, chosen);
        QFETCH(bool, credit);
        // An empty column stands for no card type at all, since the table cannot leave a QString
        // out.
        OrderPaymentDialogState s(inputsWith(payable, balance, cardType.isEmpty() ? std::nullopt
                                                                                   : std::optional<QString>(cardType)));
        // Set after construction, so the result depends on the row and not on what the constructor
        // picked.
        s.paymentMethod = chosen;
        s.onCredit = credit;
        s.normalizePaymentMethod();
        QTEST(s.paymentMethod, "method");
        QTEST(s.onCredit, "creditAfter");
    }

    void computesThePayable()
    {
        OrderPaymentDialogState s(inputsWith(25, 0));
        // A discount of 30 on 25 stops at zero, and the supplement field follows.
        s.setOnceDiscount(30, QStringLiteral("抹零"));
        QCOMPARE(s.payableAmount(), 0.0);
        QCOMPARE(s.supplementField()->text(), QStringLiteral("0.00"));

        OrderPaymentDialogState percent(inputsWith(100, 0));
        // In doubles this is slightly under 10, about 9.999999999999998, so it has to be rounded
        // to cents.
        percent.setOnceDiscount(100 * (1 - 90 / 100.0), QStringLiteral("折扣9折"));
        QCOMPARE(percent.onceDiscountAmount, 10.0);
        QCOMPARE(percent.payableAmount(), 90.0);
        percent.onceDiscountAmount = 100 * (1 - 90 / 100.0); // however it got there, it goes out in cents
        // QCOMPARE is tolerant with doubles; the dumped text is what shows that the body holds
        // exactly 10.0.
        QCOMPARE(buildPaymentBody(percent, std::nullopt)["once_discount_amount"].dump(), std::string("10.0"));

        OrderPaymentDialogState promo(inputsWith(100, 0));
        promo.setOnceDiscount(5, QStringLiteral("抹零"));
        // The promo's payable amount replaces the 100, and the one-off discount still comes off
        // it: 80 - 5 = 75.
        promo.applyPromoCheckAnswer(QStringLiteral("AB12"), Json{{"valid", true}, {"payable_amount", 80}});
        QCOMPARE(promo.payableAmount(), 75.0);

        OrderPaymentDialogState campaign(inputsWith(100, 0));
        campaign.initPaymentDialog(std::nullopt);
        campaign.setCampaignOptions({CampaignEligibility::fromJson(
            Json{{"campaign_id", "c1"}, {"name", "满减"}, {"eligible", true}, {"payable_delta", -12}, {"selected", true}})});
        QCOMPARE(campaign.payableAmount(), 88.0);
        // Any text in the promo field sets the campaign aside, even a code that has not been
        // checked, so the 12 off is lost.
        campaign.promoCodeField()->setText(QStringLiteral("a"));
        QCOMPARE(campaign.payableAmount(), 100.0);

        OrderPaymentDialogState metered(inputsWith(33.333, 0, QStringLiteral("计次卡")));
        QCOMPARE(metered.payableAmount(), 33.33);
        // For a final metered consume the preview's deduction becomes the payable amount in place
        // of 33.33, with 7.125 rounded up to 7.13.
        metered.storePayPreview(Json{{"is_final_metered_consume", true}, {"total_deduction", 7.125}});
        QCOMPARE(metered.payableAmount(), 7.13);
        QVERIFY(metered.isFinalMeteredConsume());
    }

    void appliesTheOrderDetail()
    {
        OrderPaymentDialogState s(inputsWith(50, std::nullopt));
        s.initPaymentDialog(std::nullopt);
        QCOMPARE(s.paymentMethod, QString()); // from the orders tab: no balance known yet
        s.remarkField()->setText(QStringLiteral("kept"));
        // The number 1001 is taken as text, and a blank remark does not overwrite what was typed.
        s.applyOrderDetail(Json{{"order_number", 1001}, {"client_phone", "13800001234"}, {"remark", "  "},
                                {"total_amount_paid", 60}, {"balance", 20.5}, {"allow_mixed_credit", true},
                                {"order_lines", Json::array()}, {"occupied_shelves", Json::array({{{"position", 3}}})}});
        QCOMPARE(*s.detailOrderNumber, QStringLiteral("1001"));
        QCOMPARE(s.remarkField()->text(), QStringLiteral("kept"));
        QCOMPARE(s.orderTotal(), 60.0);
        QCOMPARE(s.cardBalance(), 20.5);
        // The balance arrives only with the detail; the empty method then becomes balance payment,
        // and the supplement is 60 - 20.5.
        QCOMPARE(s.paymentMethod, QStringLiteral("余额支付"));
        QCOMPARE(s.supplementField()->text(), QStringLiteral("39.50"));
        QVERIFY(s.allowMixedCredit);
        QVERIFY(s.orderLines && s.orderLines->empty());

        // Absent "allow_mixed_credit" keeps the flag; a bad "balance" stops there, what came
        // before stays.
        QVERIFY_THROWS_EXCEPTION(JsonReadError,
                                 s.applyOrderDetail(Json{{"total_amount_paid", 70}, {"balance", "x"}}));
        // The total is stored before the balance is read, so a failed detail can leave the two
        // from different answers.
        QCOMPARE(s.orderTotal(), 70.0);
        QCOMPARE(s.cardBalance(), 20.5);
        QVERIFY(s.allowMixedCredit);
    }

    void lateAnswersKeepATypedSupplement()
    {
        OrderPaymentDialogState s(inputsWith(50, 10));
        s.initPaymentDialog(std::nullopt);
        QCOMPARE(s.supplementField()->text(), QStringLiteral("40.00"));
        s.supplementField()->setText(QStringLiteral("45"));
        s.storePayPreview(Json{{"payment_kind", "normal"}});
        // An answer arriving late goes through this call, which leaves the typed 45 alone instead
        // of restoring 40.00.
        s.refreshSupplementUnlessEdited();
        QCOMPARE(s.supplementField()->text(), QStringLiteral("45"));
        // A change the cashier makes (a one-off discount) writes the new amount.
        s.setOnceDiscount(10, QStringLiteral("抹零"));
        // 50 less the discount of 10 and the balance of 10; the typed 45 is overwritten.
        QCOMPARE(s.supplementField()->text(), QStringLiteral("30.00"));
        s.refreshSupplementUnlessEdited();
        QCOMPARE(s.supplementField()->text(), QStringLiteral("30.00"));
    }

    void readsTheShopsPaymentTypes_data()
    {
        QTest::addColumn<QString>("settings");
        QTest::addColumn<QStringList>("types");
        // Blank and built-in names are dropped, but a repeated custom name is not merged.
        QTest::newRow("names kept, duplicates too")
            << R"({"payment_types":["饭卡"," ","现金","饭卡"]})" << QStringList{"饭卡", "饭卡"};
        QTest::newRow("only built-in names") << R"({"payment_types":["微信",""]})" << QStringList{};
        QTest::newRow("not a list") << R"({"payment_types":"饭卡"})" << QStringList{};
        QTest::newRow("missing") << R"({})" << QStringList{};
    }
    void readsTheShopsPaymentTypes()
    {
        QFETCH(QString, settings);
        QFETCH(QStringList, types);
        OrderPaymentDialogState s(inputsWith(10, 0));
        s.initPaymentDialog(Json::parse(settings.toStdString()));
        QCOMPARE(s.customPaymentTypes, types);
        QCOMPARE(s.hasCustomPaymentTypes, !types.isEmpty());
    }

    void cleansThePromoCode()
    {
        OrderPaymentDialogState s(inputsWith(10, 0));
        s.initPaymentDialog(std::nullopt);
        s.promoCodeField()->setText(QStringLiteral("ab-1 2"));
        // Letters are upper-cased, and the hyphen and the space are removed.
        QCOMPARE(s.promoCodeField()->text(), QStringLiteral("AB12"));
        s.applyPromoCheckAnswer(QStringLiteral("AB12"), Json{{"valid", false}, {"reson", "已过期"}});
        QCOMPARE(*s.promoMessage, QStringLiteral("已过期"));
        // Without a reason in the answer, a general message is used.
        QCOMPARE(couponFailureReason(Json{{"valid", false}}), QStringLiteral("优惠码校验失败"));
        s.promoCodeField()->setText(QStringLiteral("AB1"));
        // The result and its message belonged to AB12, so editing the code must discard both.
        QVERIFY(!s.checkedPromo);
        QVERIFY(!s.promoMessage);
    }

    void selectsTagsOnce()
    {
        OrderPaymentInputs in = inputsWith(10, 0);
        in.orderTags = {QStringLiteral("外部"), QStringLiteral("加急")};
        OrderPaymentDialogState s(in);
        s.offeredTagValues = {QStringLiteral("加急")};
        s.tickedTags().removeAll(QStringLiteral("加急"));
        // 外部 is not among the offered tags, so the cashier cannot untick it and it stays selected.
        QCOMPARE(s.selectedPaymentTags(), QStringList{QStringLiteral("外部")});
        s.tickedTags() << QStringLiteral("加急");
        // 加急 is both an order tag and ticked, yet appears once.
        QCOMPARE(s.selectedPaymentTags(), (QStringList{QStringLiteral("外部"), QStringLiteral("加急")}));
    }
};

QTEST_GUILESS_MAIN(TestPaymentState)
#include "test_payment_state.moc"
