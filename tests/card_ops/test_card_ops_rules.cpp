// The rules of the card dialogs without a window: card issue's checks in their order and its
// body key by key, the coupon issue body with the typed overrides, the recharge amount with what
// its voucher reads from the reply and a count card's estimate per use, a transfer's checks and
// a withdrawal's amounts.
#include "card_ops/card_issue_rules.h"
#include "card_ops/coupon_issue_rules.h"
#include "card_ops/recharge_rules.h"
#include "card_ops/transfer_rules.h"
#include "card_ops/withdraw_rules.h"

#include <QTest>

#include <variant>

namespace {

// Sets the fields the rules are tested with; the others keep what CardType gives them. The name is
// 金卡 for every type made here, so a test has to tell types apart by id or type.
CardType cardType(const char *id, const char *type, double discount, double minimum, double maxBonus)
{
    CardType t;
    t.id = QString::fromUtf8(id);
    t.name = QStringLiteral("金卡");
    t.type = QString::fromUtf8(type);
    t.discount = discount;
    t.minimumFunds = minimum;
    t.maximumBonusFunds = maxBonus;
    return t;
}

// 0 金卡 (8.5折, 500 at least, 100 bonus at most), 1 a count card, 2 one without a minimum.
std::optional<CardType> typeAt(int index)
{
    switch (index) {
    case 0:
        return cardType("t-gold", "标准卡", 0.85, 500, 100);
    case 1:
        return cardType("t-count", "计次卡", 1, 300, 50);
    case 2:
        // The minimum is -1 and not 0, so a draft with fixed amounts has no usable figure and must
        // be refused.
        return cardType("t-broken", "标准卡", 0.9, -1, 0);
    // Index -1 ends here, which is how a row asks for a draft without a type.
    default:
        return std::nullopt;
    }
}

// A found client's issue of 金卡 as the dialog holds it after the type was chosen, with `changes`
// ("type" an index of typeAt, -1 none; "registration" a new member by SMS; the other keys the
// draft's fields).
CardIssueDraft draftWith(const QVariantMap &changes)
{
    CardIssueDraft d;
    d.type = typeAt(changes.value(QStringLiteral("type"), 0).toInt());
    d.clientId = QStringLiteral("c1");
    d.phone = QStringLiteral("13800001111");
    d.name = QStringLiteral("王女士");
    // Typed amounts count unless a row sets "manual" to false, which makes the type's minimum the
    // amount.
    d.manualAmounts = true;
    d.discountText = QStringLiteral("0.85");
    d.amountText = QStringLiteral("500.0");
    d.bonusText = QStringLiteral("0");
    // The spaces are deliberate: the expected bodies carry the password unchanged, while the name
    // and the SMS code are trimmed. A row that changes just one of the two fields makes them
    // differ.
    d.password = d.confirm = QStringLiteral(" 24 68");
    d.shopChosen = true;
    d.paymentType = QStringLiteral("支付宝");
    // Must run before the overrides below. Clearing the name afterwards would wipe the name a
    // registration row gives.
    if (changes.value(QStringLiteral("registration")).toBool()) {
        d.clientId.reset();
        d.phone = QStringLiteral("13900002222");
        d.name.clear();
        d.smsRequired = true;
    }
    // Writes a field only when its key is present, so a row can blank a field on purpose and a
    // missing key keeps the default set above.
    const auto text = [&changes](const char *key, QString &field) {
        if (changes.contains(QString::fromLatin1(key)))
            field = changes.value(QString::fromLatin1(key)).toString();
    };
    text("name", d.name);
    text("smsCode", d.smsCode);
    text("discount", d.discountText);
    text("amount", d.amountText);
    text("bonus", d.bonusText);
    text("password", d.password);
    text("confirm", d.confirm);
    text("promo", d.promoCode);
    // Set apart from the lambda because the field is optional: without the key it stays unset,
    // which the refusal text prints as checked=null.
    if (changes.contains(QStringLiteral("checked")))
        d.checkedPromo = changes.value(QStringLiteral("checked")).toString();
    // The draft's own value is the fallback here and below, so a row names just the flags it
    // changes.
    d.promoValid = changes.value(QStringLiteral("valid"), d.promoValid).toBool();
    d.promoApplied = changes.value(QStringLiteral("applied"), d.promoApplied).toBool();
    d.manualAmounts = changes.value(QStringLiteral("manual"), d.manualAmounts).toBool();
    d.shopChosen = changes.value(QStringLiteral("shop"), d.shopChosen).toBool();
    return d;
}

// The first refusal of both steps, as "reason | toast"; the body's JSON text when none refuses.
QString outcome(const CardIssueDraft &draft, CardIssueCheck *seen = nullptr)
{
    // The result is copied to seen before any return, so a caller can look at the rewritten fields
    // even when the draft is refused.
    const CardIssueCheck check = checkCardIssue(draft);
    if (seen)
        *seen = check;
    if (check.refusal)
        return check.refusal->reason + QStringLiteral(" | ") + check.refusal->toast;
    // Reached only by a draft that passed the first check. This step can refuse as well, hence the
    // variant. The returned text does not tell which of the two steps refused.
    const std::variant<Json, CardIssueRefusal> body = cardIssueBody(draft, check);
    if (const auto *refusal = std::get_if<CardIssueRefusal>(&body))
        return refusal->reason + QStringLiteral(" | ") + refusal->toast;
    // The expected bodies list their keys in the order client_id, phone, name and so on, not
    // alphabetically, so the comparison covers key order too. Adding or moving a key in the body
    // changes these texts.
    return QString::fromStdString(std::get<Json>(body).dump());
}

} // namespace

// Most slots are table driven: a function ending in _data fills the rows and the slot of the same
// name runs once per row. The type in QFETCH must match the one in addColumn, and the values of a
// row must follow the column order. The rules are called directly on drafts, so no row depends on
// another.
class TestCardOpsRules : public QObject {
    Q_OBJECT

private slots:
    // Each row breaks its own check and as many later ones as fit, so only the first failing
    // check may answer.
    void cardIssueRefusalsInOrder_data()
    {
        QTest::addColumn<QVariantMap>("changes");
        QTest::addColumn<QString>("refusal");
        using M = QVariantMap;
        // The blank name would be refused as well, but a missing type is reported before it.
        QTest::newRow("no type") << M{{"type", -1}, {"name", " "}} << "未选择会员卡类型 | 请选择会员卡类型";
        QTest::newRow("no name") << M{{"registration", true}, {"discount", ""}} << "客户姓名为空 | 请输入客户姓名";
        // A code made of a space counts as not entered. The discount of 1.2 is also out of range
        // and must stay unreported.
        QTest::newRow("no SMS code") << M{{"registration", true}, {"name", "李先生"}, {"smsCode", " "}, {"discount", "1.2"}}
                                     << "需要短信验证码但未输入 | 请输入短信验证码";
        // With typing off the amount is the type's minimum, here -1. The password "1" differs from
        // the confirmation, and a bonus of 5 exceeds this type's limit of 0, but both are checked
        // later.
        QTest::newRow("fixed amount without a minimum")
            << M{{"manual", false}, {"type", 2}, {"password", "1"}, {"bonus", "5"}}
            << "固定起充金额无效 minimumFunds=-1.0 | 当前卡未配置起充金额，无法开卡";
        // A blank discount has its own message, apart from the one for a value that cannot be
        // used. The amount of -5 is left for a later check.
        QTest::newRow("no discount") << M{{"discount", " "}, {"amount", "-5"}}
                                     << "折扣为空 | 请输入折扣，范围 0~1（保留3位小数，第4位四舍五入）";
        QTest::newRow("discount out of range") << M{{"discount", "1.2"}, {"amount", "-5"}}
                                               << "折扣格式非法 discountText=1.2 | 折扣格式错误，请输入 0~1 之间的数字";
        // Text that is no number shares the refusal of a number outside 0 to 1, and the reason
        // quotes what was typed.
        QTest::newRow("discount no number") << M{{"discount", "八折"}, {"amount", "-5"}}
                                            << "折扣格式非法 discountText=八折 | 折扣格式错误，请输入 0~1 之间的数字";
        // 0.8555 is a usable discount, so the checks move on to the amount, which is refused ahead
        // of the differing passwords.
        QTest::newRow("amount below 0") << M{{"discount", "0.8555"}, {"amount", "-5"}, {"password", "1"}}
                                        << "充值金额无效 parsedAmount=-5.0, amount=-5.0, allowManual=true | 充值金额不能小于0";
        QTest::newRow("passwords differ") << M{{"password", "1"}, {"confirm", "2"}, {"promo", "AB-C"}}
                                          << "两次密码不一致 | 两次输入的密码不一致";
        QTest::newRow("promo code format") << M{{"promo", "AB-C"}, {"bonus", "150"}}
                                           << "优惠码格式非法 promoCode=AB-C | 优惠码仅支持大写字母和数字";
        // The format is fine, but no check result is held. The bonus of 150 is over the limit of
        // 100 and is reported only once the code is settled.
        QTest::newRow("promo code not checked")
            << M{{"promo", "ABC"}, {"bonus", "150"}}
            << "优惠码未校验通过 promoValid=false, checked=null, current=ABC | 请先校验优惠码并确认无误";
        // A valid flag alone is not enough: the code that was checked must be the one in the field
        // now. This covers a code edited after its check, where XYZ was confirmed but ABC would be
        // sent.
        QTest::newRow("another code checked")
            << M{{"promo", "ABC"}, {"valid", true}, {"checked", "XYZ"}, {"shop", false}}
            << "优惠码未校验通过 promoValid=true, checked=XYZ, current=ABC | 请先校验优惠码并确认无误";
        QTest::newRow("shop gone") << M{{"shop", false}, {"bonus", "-1"}} << "currentShop 为空 | 未选择门店";
        QTest::newRow("bonus below 0") << M{{"bonus", "-1"}} << "赠送金额不能小于0 rawBonus=-1.0 | 赠送金额不能小于0";
        // The limit comes from the type, 100 for index 0. The reason prints it as 100.0 and the
        // toast as 100.
        QTest::newRow("bonus above the type's") << M{{"bonus", "150"}}
                                                << "赠送金额超过上限 rawBonus=150.0, max=100.0 | 赠送金额不能超过 100 元";
    }
    void cardIssueRefusalsInOrder()
    {
        QFETCH(QVariantMap, changes);
        QFETCH(QString, refusal);
        QCOMPARE(outcome(draftWith(changes)), refusal);
    }

    // What the fields show once their check passed, whatever refuses after.
    void cardIssueFieldsRewritten()
    {
        CardIssueCheck seen;
        // 0.8555 has four decimals and is rounded to 0.856, with the blanks gone. The amount of -5
        // then fails its own check, so its field must not be rewritten.
        outcome(draftWith({{"discount", " 0.8555 "}, {"amount", "-5"}}), &seen);
        QCOMPARE(seen.discountField, std::optional<QString>(QStringLiteral("0.856")));
        QCOMPARE(seen.amountField, std::nullopt);
        // With fixed amounts the typed 9 gives way to the type's minimum, shown as 500.0. The
        // discount field is left alone, and the differing password refuses only after the amount
        // was set.
        outcome(draftWith({{"manual", false}, {"amount", "9"}, {"password", "1"}}), &seen);
        QCOMPARE(seen.discountField, std::nullopt);
        QCOMPARE(seen.amountField, std::optional<QString>(QStringLiteral("500.0")));
        // For a count card the discount is not checked, so there is neither a refusal nor a value
        // to write back.
        outcome(draftWith({{"type", 1}, {"discount", ""}}), &seen);
        QVERIFY(!seen.refusal && !seen.discountField);
    }

    void cardIssueBodies_data()
    {
        QTest::addColumn<QVariantMap>("changes");
        QTest::addColumn<QByteArray>("body");
        using M = QVariantMap;
        // The body carries the rounded discount, 0.856 for a typed 0.8555, not the text of the
        // field.
        QTest::newRow("client, typed amounts")
            << M{{"discount", "0.8555"}, {"amount", "800"}, {"bonus", "50"}}
            << QByteArray(R"({"client_id":"c1","phone":"13800001111","name":"王女士","sys_card_id":"t-gold","funds":800.0,)"
                          R"("bonus_funds":50.0,"password":" 24 68","payment_type":"支付宝","discount":0.856})");
        // A registration sends client_id as null and adds vcode at the end. Name and code lose
        // their outer blanks; the password keeps its leading one.
        QTest::newRow("registration with code")
            << M{{"registration", true}, {"name", "  李先生 "}, {"smsCode", " 123456 "}}
            << QByteArray(R"({"client_id":null,"phone":"13900002222","name":"李先生","sys_card_id":"t-gold","funds":500.0,)"
                          R"("bonus_funds":0.0,"password":" 24 68","payment_type":"支付宝","discount":0.85,"vcode":"123456"})");
        // The draft holds a discount of 1, yet a count card's body has no discount key at all.
        QTest::newRow("count card, no discount")
            << M{{"type", 1}, {"amount", "300.0"}, {"bonus", "20"}, {"discount", "1"}}
            << QByteArray(R"({"client_id":"c1","phone":"13800001111","name":"王女士","sys_card_id":"t-count","funds":300.0,)"
                          R"("bonus_funds":20.0,"password":" 24 68","payment_type":"支付宝"})");
        // The typed amount 1 and discount 0.5 are ignored for the type's 500 and 0.85. The bonus
        // is still taken from its field, so 30 is sent.
        QTest::newRow("fixed amounts, the type's discount")
            << M{{"manual", false}, {"amount", "1"}, {"discount", "0.5"}, {"bonus", "30"}}
            << QByteArray(R"({"client_id":"c1","phone":"13800001111","name":"王女士","sys_card_id":"t-gold","funds":500.0,)"
                          R"("bonus_funds":30.0,"password":" 24 68","payment_type":"支付宝","discount":0.85})");
        // Once a code is applied the typed bonus no longer counts: 500 is above the limit of 100
        // but neither refuses the draft nor reaches the body, which sends 0.0.
        QTest::newRow("promo applied, bonus not sent")
            << M{{"promo", "CARD50"}, {"valid", true}, {"checked", "CARD50"}, {"applied", true}, {"bonus", "500"}}
            << QByteArray(R"({"client_id":"c1","phone":"13800001111","name":"王女士","sys_card_id":"t-gold","funds":500.0,)"
                          R"("bonus_funds":0.0,"password":" 24 68","payment_type":"支付宝","promo_code":"CARD50","discount":0.85})");
        // draftWith does not know the "phoneless" key; the slot acts on it and does not compare
        // the body column for this row.
        QTest::newRow("no phone given") << M{{"registration", true}, {"name", "李"}, {"smsCode", "1"}, {"phoneless", true}}
                                        << QByteArray();
    }
    void cardIssueBodies()
    {
        QFETCH(QVariantMap, changes);
        QFETCH(QByteArray, body);
        CardIssueDraft draft = draftWith(changes);
        if (changes.contains(QStringLiteral("phoneless"))) {
            // The phone is optional, and an unset one must appear as an explicit null instead of
            // the key being dropped. A refusal text would not contain that key either, so the
            // check also shows that the draft is accepted.
            draft.phone.reset();
            QVERIFY(outcome(draft).contains(QStringLiteral(R"("phone":null)")));
            return;
        }
        QCOMPARE(outcome(draft), QString::fromUtf8(body));
    }

    void cardIssueStartLine()
    {
        // The leading :: is needed: inside the class the plain name finds this slot, which takes
        // no arguments. The name is trimmed in the line, and a code never checked prints as null
        // without quotes.
        QCOMPARE(::cardIssueStartLine(draftWith({{"type", -1}, {"name", " 王 "}})),
                 QStringLiteral("0xCARD_ISSUE_START: hasCard=false, name=\"王\", promo=\"\", promoValid=false, "
                                "checkedPromo=null, hasPromoReservation=false"));
        CardIssueDraft reserved = draftWith({{"promo", "VIP1"}, {"valid", true}, {"checked", "VIP1"}});
        // Set by hand because draftWith has no key for a reservation.
        reserved.promoReserved = true;
        QCOMPARE(::cardIssueStartLine(reserved),
                 QStringLiteral("0xCARD_ISSUE_START: hasCard=true, name=\"王女士\", promo=\"VIP1\", promoValid=true, "
                                "checkedPromo=\"VIP1\", hasPromoReservation=true"));
    }

    void couponIssueBodies_data()
    {
        QTest::addColumn<bool>("withCard");
        QTest::addColumn<QByteArray>("plan");
        QTest::addColumn<QStringList>("typed"); // discount, threshold, reduction, free times, bonus funds
        QTest::addColumn<QByteArray>("body");
        const QStringList none{"", "", "", "", ""};
        const QByteArray named(R"({"id":"p1","name":"洗衣8折券"})");
        // The client id is set in every draft, so this row shows that a card takes its place:
        // card_id is sent and client_id is not.
        QTest::newRow("card, plan values")
            << true << named << none << QByteArray(R"({"template_id":"p1","count":1,"card_id":"k1","code_name":"洗衣8折券"})");
        // Without a card the coupon goes to the client. A plan lacking a name still gives a
        // code_name key.
        QTest::newRow("client alone, plan without a name")
            << false << QByteArray(R"({"id":"p2"})") << none
            << QByteArray(R"({"template_id":"p2","count":1,"client_id":"c1","code_name":""})");
        // Text such as "100" becomes a number, 100.0, but free times stay whole. payment_type
        // appears in this row alone, the only one with bonus funds above 0.
        QTest::newRow("every override")
            << true << named << QStringList{" 0.85 ", "100", "20.5", "3", "50"}
            << QByteArray(R"({"template_id":"p1","count":1,"card_id":"k1","code_name":"洗衣8折券","discount":0.85,)"
                          R"("threshold":100.0,"reduction":20.5,"free_times":3,"bonus_funds":50.0,"payment_type":"现金"})");
        // An unusable override is dropped silently and does not refuse the issue, so the body
        // equals the one with plan values.
        QTest::newRow("0, below 0 and no number leave the plan's")
            << true << named << QStringList{"0", "-1", "abc", "0", "0"}
            << QByteArray(R"({"template_id":"p1","count":1,"card_id":"k1","code_name":"洗衣8折券"})");
        // The fraction is cut, not rounded: 2.7 gives 2.
        QTest::newRow("free times cut") << true << named << QStringList{"", "", "", "2.7", ""}
                                        << QByteArray(R"({"template_id":"p1","count":1,"card_id":"k1","code_name":"洗衣8折券","free_times":2})");
        // The test for above 0 comes before the cut. 0.5 passes it and is then cut to 0, so the
        // key is sent with 0, while a typed 0 leaves the key out.
        QTest::newRow("free times 0.5 sends 0")
            << true << named << QStringList{"", "", "", "0.5", ""}
            << QByteArray(R"({"template_id":"p1","count":1,"card_id":"k1","code_name":"洗衣8折券","free_times":0})");
        QTest::newRow("no plan") << true << QByteArray() << none << QByteArray();
    }
    void couponIssueBodies()
    {
        QFETCH(bool, withCard);
        QFETCH(QByteArray, plan);
        QFETCH(QStringList, typed);
        QFETCH(QByteArray, body);
        CouponIssueDraft draft;
        // An empty plan column must skip the parser, which throws on empty input; the draft then
        // simply has no plan.
        if (!plan.isEmpty())
            draft.plan = Json::parse(plan.toStdString());
        if (withCard)
            draft.cardId = QStringLiteral("k1");
        draft.clientId = QStringLiteral("c1");
        draft.discount = typed[0];
        draft.threshold = typed[1];
        draft.reduction = typed[2];
        draft.freeTimes = typed[3];
        draft.bonusFunds = typed[4];
        const std::optional<Json> built = couponIssueBody(draft);
        // An empty body column stands for no body. Comparing presence first makes a missing body
        // fail here instead of slipping past the if below.
        QCOMPARE(built.has_value(), !body.isEmpty());
        if (built)
            QCOMPARE(QByteArray::fromStdString(built->dump()), body);
    }

    void rechargeAmounts_data()
    {
        QTest::addColumn<bool>("selfMod");
        QTest::addColumn<bool>("bonusOnly");
        // A variant, because an absent minimum and a minimum of 0 lead to different results.
        QTest::addColumn<QVariant>("minimum"); // invalid: absent
        QTest::addColumn<QString>("amount");
        QTest::addColumn<QString>("bonus");
        QTest::addColumn<QString>("refusal");
        QTest::addColumn<double>("funds");

        QTest::newRow("typed, no bonus") << true << false << QVariant() << "200" << "" << "" << 200.0;
        QTest::newRow("typed with blanks") << true << false << QVariant() << " 200 " << "50" << "" << 200.0;
        QTest::newRow("bonus only, blank amount") << true << true << QVariant() << "" << "50" << "" << 0.0;
        QTest::newRow("blank amount, bonus only not allowed")
            << true << false << QVariant() << "" << "50" << "请输入有效的充值金额" << 0.0;
        // Allowing a recharge with bonus only does not excuse a negative amount, even with a bonus
        // of 50.
        QTest::newRow("negative amount with bonus only") << true << true << QVariant() << "-100" << "50" << "请输入有效的充值金额"
                                                         << 0.0;
        QTest::newRow("bonus only needs a bonus") << true << true << QVariant() << "" << "" << "请输入有效的充值金额" << 0.0;
        // Typing is off and the minimum is above 0, so the charge is the minimum: 100, whatever
        // the field says.
        QTest::newRow("fixed minimum, typing ignored") << false << false << QVariant(100.0) << "5" << "" << "" << 100.0;
        // Nothing can be charged here: there is no minimum to fall back on and typing is off. The
        // message blames the card's setup, not the typed amount of 200.
        QTest::newRow("no minimum, no typing") << false << false << QVariant() << "200" << "" << "当前卡缺少最低续费配置，无法续费"
                                               << 0.0;
        // Only a minimum above 0 fixes the amount. With 0 or -1 the typed 30 is charged although
        // typeable is false.
        QTest::newRow("minimum 0 lets type") << false << false << QVariant(0.0) << "30" << "" << "" << 30.0;
        QTest::newRow("minimum 0 refuses 0") << false << false << QVariant(0.0) << "0" << "" << "请输入有效的充值金额" << 0.0;
        QTest::newRow("minimum below 0 lets type") << false << false << QVariant(-1.0) << "30" << "" << "" << 30.0;
    }
    void rechargeAmounts()
    {
        QFETCH(bool, selfMod);
        QFETCH(bool, bonusOnly);
        QFETCH(QVariant, minimum);
        QFETCH(QString, amount);
        QFETCH(QString, bonus);
        QFETCH(QString, refusal);
        QFETCH(double, funds);
        RechargeDraft draft;
        draft.typeable = selfMod;
        draft.bonusOnlyAllowed = bonusOnly;
        // Left unset for an invalid variant; converting that one would give 0 and turn "absent"
        // into a real minimum.
        if (minimum.isValid())
            draft.minimum = minimum.toDouble();
        draft.amountText = amount;
        draft.bonusText = bonus;
        const std::variant<double, QString> charged = rechargeAmount(draft);
        if (!refusal.isEmpty()) {
            // std::get throws if the variant holds an amount, so a charge that should have been
            // refused cannot pass.
            QCOMPARE(std::get<QString>(charged), refusal);
            return;
        }
        QCOMPARE(std::get<double>(charged), funds);
    }

    // The balances the first above 0 of the card's and the data's keys, else the data's own;
    // the stamp from the reply, its data or its order.
    void rechargeReplies_data()
    {
        QTest::addColumn<QByteArray>("reply");
        QTest::addColumn<double>("funds");
        QTest::addColumn<double>("bonusFunds");
        QTest::addColumn<QString>("orderNumber"); // "-": none
        QTest::addColumn<QString>("createdAt");
        // The card's 500 wins over the data's 200, although both are above 0.
        QTest::newRow("card balances")
            << QByteArray(R"({"data":{"funds":200.0,"order_number":"R-77","created_at":"2026-12-16T10:00:00"},)"
                          R"("card":{"funds":500.0,"bonus_funds":80.0}})")
            << 500.0 << 80.0 << "R-77" << "2026-12-16T10:00:00";
        // The card's funds of 0 are passed over for its funds_balance, read from text as 320.5.
        // The bonus is found only in the data, and the numeric order number 7 becomes text.
        QTest::newRow("balance keys, amounts as text")
            << QByteArray(R"({"card":{"funds":0,"funds_balance":"320.5"},"data":{"bonus_funds_balance":12},"order_number":7})")
            << 320.5 << 12.0 << "7" << "-";
        // No bonus is above 0, so the data's own -3 is returned as it is, not raised to 0. The
        // order number is found inside the order object.
        QTest::newRow("data only, order map") << QByteArray(R"({"data":{"funds":40,"bonus_funds":-3},"order":{"order_number":"O-1"}})")
                                              << 40.0 << -3.0 << "O-1" << "-";
        // The data is an array, not an object. It must read as holding nothing, which gives
        // balances of 0 and no stamp.
        QTest::newRow("nothing") << QByteArray(R"({"data":[1]})") << 0.0 << 0.0 << "-" << "-";
    }
    void rechargeReplies()
    {
        QFETCH(QByteArray, reply);
        QFETCH(double, funds);
        QFETCH(double, bonusFunds);
        QFETCH(QString, orderNumber);
        QFETCH(QString, createdAt);
        const Json json = Json::parse(reply.toStdString());
        const RechargeBalances balances = rechargeBalances(json);
        QCOMPARE(balances.funds, funds);
        QCOMPARE(balances.bonusFunds, bonusFunds);
        const RechargeReceiptStamp stamp = rechargeReceiptStamp(json);
        QCOMPARE(stamp.orderNumber.value_or(QStringLiteral("-")), orderNumber);
        QCOMPARE(stamp.createdAt.value_or(QStringLiteral("-")), createdAt);
    }

    // From a card of 300 + 30 to a type of `minimum` at least.
    // A count card's recharge is estimated per use over the uses its type grants, as typed.
    void rechargePerUseEstimates_data()
    {
        QTest::addColumn<QString>("type");
        QTest::addColumn<int>("uses"); // the card type's "free_times"; -1: no card type
        QTest::addColumn<QString>("amount");
        QTest::addColumn<QString>("bonus");
        QTest::addColumn<QString>("estimate"); // "-": no line
        // The bonus counts as well: (500 + 100) / 5 uses = 120.00.
        QTest::newRow("amount and bonus") << "计次卡" << 5 << "500" << "100" << "本次预计折合：120.00 /次";
        // Unreadable text counts as 0, so the estimate is 100 / 3, shown with two decimals as
        // 33.33.
        QTest::newRow("blanks around, an unreadable bonus") << "计次卡" << 3 << " 100 " << "abc" << "本次预计折合：33.33 /次";
        QTest::newRow("nothing typed yet") << "计次卡" << 10 << "" << "" << "本次预计折合：0.00 /次";
        // Zero uses would mean dividing by zero, so no line is shown.
        QTest::newRow("a type without uses") << "计次卡" << 0 << "500" << "0" << "-";
        QTest::newRow("no card type") << "计次卡" << -1 << "500" << "0" << "-";
        QTest::newRow("a stored-value card") << "标准卡" << 5 << "500" << "0" << "-";
    }
    void rechargePerUseEstimates()
    {
        QFETCH(QString, type);
        QFETCH(int, uses);
        QFETCH(QString, amount);
        QFETCH(QString, bonus);
        QFETCH(QString, estimate);
        MemberCard card;
        card.type = type;
        if (uses >= 0) {
            // The attached type is a count type in every row that has one, even the stored-value
            // row. That row therefore shows that the card's own type has to be a count card's for
            // a line to appear.
            CardType sys = *typeAt(1);
            sys.freeTimes = uses;
            card.sysCard = sys;
        }
        const std::optional<QString> shown = rechargePerUseEstimate(card, amount, bonus);
        QCOMPARE(shown.value_or(QStringLiteral("-")), estimate);
    }

    void transferRefusals_data()
    {
        QTest::addColumn<QVariant>("minimum"); // invalid: no type chosen
        QTest::addColumn<QString>("principal");
        QTest::addColumn<QString>("bonus");
        QTest::addColumn<bool>("waived");
        QTest::addColumn<bool>("foreign");
        QTest::addColumn<QString>("code");
        QTest::addColumn<QString>("refusal"); // empty: it goes
        QTest::newRow("no type") << QVariant() << "abc" << "x" << false << false << "" << "请选择转入卡种";
        QTest::newRow("unreadable principal") << QVariant(0.0) << "abc" << "x" << false << false << "" << "请输入正确的新卡本金";
        // A negative principal is refused as unreadable, before it is compared with the card's
        // 300.
        QTest::newRow("negative principal") << QVariant(0.0) << "-1" << "30" << false << false << "1" << "请输入正确的新卡本金";
        QTest::newRow("unreadable bonus") << QVariant(0.0) << "300" << "x" << false << false << "" << "请输入正确的新卡赠送金";
        // 299.99 is also too low, but both fields have to be readable before either is compared
        // with the old card.
        QTest::newRow("bonus read before the amounts compare") << QVariant(0.0) << "299.99" << "x" << false << false << ""
                                                               << "请输入正确的新卡赠送金";
        QTest::newRow("principal below") << QVariant(0.0) << "299.99" << "30" << false << false << ""
                                         << "新卡本金不能低于原卡本金 300 元";
        QTest::newRow("bonus below") << QVariant(0.0) << "300" << "29.5" << false << false << ""
                                     << "新卡赠送金不能低于原卡赠送金 30 元";
        // 400 covers the old card's 300 but not the type's 1000; the message names the difference,
        // 1000 - 400 = 600.
        QTest::newRow("below the minimum") << QVariant(1000.0) << "400" << "30" << false << false << ""
                                           << "该卡种最小开卡金额 1000 元，还需补 600 元";
        // A foreign shop lifts just the need for the owner's code, as the last row shows, and not
        // the minimum.
        QTest::newRow("foreign shop keeps the minimum") << QVariant(1000.0) << "400" << "30" << false << true << ""
                                                        << "该卡种最小开卡金额 1000 元，还需补 600 元";
        QTest::newRow("no owner code") << QVariant(0.0) << "300" << "30" << false << false << "  " << "请输入卡主短信验证码";
        // The comparison allows a tiny shortfall for rounding in the balances. The principal
        // returned is still the typed 299.99995, not 300.
        QTest::newRow("0.00005 below passes") << QVariant(0.0) << "299.99995" << "30" << false << false << " 1 " << "";
        // The waiver lifts both demands at once: 300 is accepted against a minimum of 1000, and no
        // code is asked for.
        QTest::newRow("waived: minimum and code") << QVariant(1000.0) << "300" << "30" << true << false << "" << "";
        QTest::newRow("foreign: no code") << QVariant(0.0) << "300" << "30" << false << true << "" << "";
    }
    void transferRefusals()
    {
        QFETCH(QVariant, minimum);
        QFETCH(QString, principal);
        QFETCH(QString, bonus);
        QFETCH(bool, waived);
        QFETCH(bool, foreign);
        QFETCH(QString, code);
        QFETCH(QString, refusal);
        TransferDraft draft;
        if (minimum.isValid())
            draft.target = cardType("t-gold", "标准卡", 0.6, minimum.toDouble(), 0);
        // The balances every row is measured against: the new card may not get less than 300
        // principal and 30 bonus.
        draft.cardFunds = 300;
        draft.cardBonusFunds = 30;
        draft.principalText = principal;
        draft.bonusText = bonus;
        draft.code = code;
        draft.belowMinAllowed = waived;
        draft.foreignShop = foreign;
        const std::variant<TransferAmounts, QString> checked = checkTransfer(draft);
        if (!refusal.isEmpty()) {
            QCOMPARE(std::get<QString>(checked), refusal);
            return;
        }
        const TransferAmounts amounts = std::get<TransferAmounts>(checked);
        QCOMPARE(amounts.principal, principal.toDouble());
        // Every accepted row types a bonus of 30, so the value can be fixed here.
        QCOMPARE(amounts.bonus, 30.0);
        QCOMPARE(amounts.code, code.trimmed());
    }

    // From a card of 300 + 30.
    void withdrawalAmounts_data()
    {
        QTest::addColumn<QString>("keep"); // "clear": all of the bonus goes
        QTest::addColumn<QString>("amount");
        QTest::addColumn<QString>("refusal");
        QTest::addColumn<double>("sent");
        QTest::addColumn<double>("bonusSent");
        // Keeping all 30 clears no bonus, and with an amount of 0 nothing would be withdrawn at
        // all, so it is refused.
        QTest::newRow("keep all needs an amount") << "30.00" << "0" << "请输入有效的提现金额" << 0.0 << 0.0;
        // Clearing some bonus is enough by itself: 30 - 10 = 20 goes, and an amount of 0 is then
        // accepted.
        QTest::newRow("keep 10 clears 20, amount 0") << "10" << "" << "" << 0.0 << 20.0;
        // Money is settled in whole cents: 30 - 10.006 = 19.994 becomes 19.99.
        QTest::newRow("keep 10.006 clears 19.99") << " 10.006 " << "" << "" << 0.0 << 19.99;
        QTest::newRow("clear all") << "clear" << "50" << "" << 50.0 << 30.0;
        QTest::newRow("keep above bonus") << "30.01" << "10" << "保留赠送金额需在 0 ~ 30.00 之间" << 0.0 << 0.0;
        QTest::newRow("keep negative") << "-1" << "10" << "保留赠送金额需在 0 ~ 30.00 之间" << 0.0 << 0.0;
        QTest::newRow("keep unreadable") << "abc" << "10" << "保留赠送金额需在 0 ~ 30.00 之间" << 0.0 << 0.0;
        // Keeping 0 would clear the whole bonus, but that excuses only an amount of 0, not a
        // negative one.
        QTest::newRow("negative amount") << "0" << "-5" << "请输入有效的提现金额" << 0.0 << 0.0;
        // The amount is rounded to cents before it is judged, so 0.004 counts as 0; with the bonus
        // kept, nothing is left to withdraw. The next row rounds up to 0.01 and passes.
        QTest::newRow("0.004 is 0 cents") << "30" << "0.004" << "请输入有效的提现金额" << 0.0 << 0.0;
        QTest::newRow("0.005 is a cent") << "30" << "0.005" << "" << 0.01 << 0.0;
        // The limit includes the whole balance: 300 passes and 300.01 does not.
        QTest::newRow("all funds") << "30" << "300" << "" << 300.0 << 0.0;
        QTest::newRow("a cent too many") << "30" << "300.01" << "提现金额不能大于当前可用余额" << 0.0 << 0.0;
    }
    void withdrawalAmounts()
    {
        QFETCH(QString, keep);
        QFETCH(QString, amount);
        QFETCH(QString, refusal);
        QFETCH(double, sent);
        QFETCH(double, bonusSent);
        WithdrawDraft draft;
        draft.funds = 300;
        draft.bonusFunds = 30;
        draft.clearBonus = keep == QLatin1String("clear");
        // For "clear" this puts unreadable text in the field, so that row also shows that
        // clearBonus makes the field irrelevant. With the flag off, such text is refused.
        draft.keepText = keep;
        draft.amountText = amount;
        const std::variant<WithdrawAmounts, QString> checked = withdrawAmounts(draft);
        if (!refusal.isEmpty()) {
            QCOMPARE(std::get<QString>(checked), refusal);
            return;
        }
        QCOMPARE(std::get<WithdrawAmounts>(checked).amount, sent);
        QCOMPARE(std::get<WithdrawAmounts>(checked).bonusToClear, bonusSent);
    }

    // A card without bonus keeps nothing: whatever the keep field reads.
    void withdrawalWithoutBonus()
    {
        WithdrawDraft draft;
        draft.funds = 300;
        // The same text is refused for a card with a bonus of 30. Here bonusFunds is not set, and
        // the withdrawal must go through with nothing to clear.
        draft.keepText = QStringLiteral("abc");
        draft.amountText = QStringLiteral("10");
        QCOMPARE(std::get<WithdrawAmounts>(withdrawAmounts(draft)).bonusToClear, 0.0);
    }

    void discountDropFactors()
    {
        // The factor is the old discount divided by the new: 0.9 / 0.6 = 1.5. At most two decimals
        // are shown, so 0.95 / 0.8 = 1.1875 reads 1.19.
        QCOMPARE(discountDropFactor(0.9, 0.6), QStringLiteral("1.5"));
        QCOMPARE(discountDropFactor(0.95, 0.8), QStringLiteral("1.19"));
        QCOMPARE(discountDropFactor(1, 0.5), QStringLiteral("2"));
        // Zeros are dropped only after the decimal point: 2.00 reads 2, but 10 must not shrink to
        // 1.
        QCOMPARE(discountDropFactor(1, 0.1), QStringLiteral("10"));
    }
};

// The moc file is included below because the Q_OBJECT class is defined in this source file and not
// in a header; its meta-object code needs the full class above it.
QTEST_MAIN(TestCardOpsRules)
#include "test_card_ops_rules.moc"
