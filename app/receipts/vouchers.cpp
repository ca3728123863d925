/*
 * Builds the card documents in two stages. The *VoucherData functions gather the operation's
 * arguments into one JSON object, and the body functions read that object back by key and stack
 * text, rules and amount rows into receipt blocks. A key written in the first stage must therefore
 * keep its spelling in the second. VoucherPen hides which of the two layout engines draws a block,
 * so each document has one body function for both, and buildVoucher picks the body by kind and the
 * engine by name.
 */
#include "receipts/vouchers.h"

#include "receipts/label_layout.h"
#include "receipts/receipt_content.h"
#include "receipts/receipt_page.h"

#include "core/json_fields.h"
#include "core/lenient_json.h"
#include "core/money.h"

#include <QStringList>

namespace {

// Closes the store copy of an issue or recharge voucher, whose customer copy has a thank-you line
// instead, and both copies of a withdrawal.
const QString kSignature = QStringLiteral("客户签字: _______________");
// Added by closingBlock below the closing line, on store copies only.
const QString kVoucherHandlerSignature = QStringLiteral("经手人签字: _______________");

// No shop becomes JSON null, so the "shop" key exists in the data either way.
Json shopValue(const std::optional<Json> &shop)
{
    return shop ? *shop : Json();
}

// Writes the key even without a text, as null. An unset order number is thus an explicit null in
// the data, not a missing key.
void putOptionalText(Json &data, const char *key, const std::optional<QString> &text)
{
    data[key] = text ? Json(text->toStdString()) : Json();
}

// The elements of a voucher body in one engine: the legacy one at fixed sizes, the adaptive one
// through the metrics.
class VoucherPen {
public:
    // The presence of metrics is the engine switch: with none, each method takes its legacy
    // branch. The pen keeps its own copy, so it does not depend on the caller's object.
    explicit VoucherPen(std::optional<ReceiptMetrics> metrics) : m_metrics(std::move(metrics)) {}

    ReceiptBlock text(const QString &t, double size) const
    {
        return m_metrics ? metricsText(*m_metrics, t, size) : receiptText(t, size);
    }
    ReceiptBlock centred(const QString &t, double size) const
    {
        return m_metrics ? centeredText(*m_metrics, t, size) : receiptText(t, size, TextAlign::Center);
    }
    ReceiptBlock rule() const
    {
        // The legacy rule is a line of hyphens in the default text size.
        return m_metrics ? receiptRule() : receiptText(QString(26, QLatin1Char('-')), 10);
    }
    // Both engines get the same label, amount text and size 11. The legacy branch builds the row
    // by hand from two cells, the label marked intrinsic and the amount aligned right.
    ReceiptBlock amountRow(const QString &label, double amount) const
    {
        if (m_metrics)
            return labelValueRow(*m_metrics, label, voucherAmountText(amount), 11);
        ReceiptCell left;
        left.content.push_back(receiptText(label, 11));
        left.intrinsic = true;
        ReceiptCell right;
        right.content.push_back(receiptText(voucherAmountText(amount), 11, TextAlign::Right));
        return receiptRow({left, right});
    }
    // May give nothing, in which case closingBlock leaves the brand out.
    std::optional<ReceiptBlock> brandBlock(const Json &data) const
    {
        return m_metrics ? buildBrandBlock(*m_metrics, data) : buildBrandBlock(data);
    }

private:
    std::optional<ReceiptMetrics> m_metrics;
};

// Only an explicit boolean false hides the brand. A missing flag, null, the number 0 or the text
// "false" all leave it shown.
bool brandShown(const Json &shop)
{
    const Json &flag = valueAt(shop, "print_brand_info");
    return !(flag.is_boolean() && !flag.get<bool>());
}

// The brand flag governs the shop title alone; the copy's title is printed in any case, so the two
// copies can still be told apart.
void head(ReceiptBlocks &body, const VoucherPen &pen, const Json &data, const VoucherCopy &copy)
{
    const Json shop = objectAt(data, "shop");
    if (brandShown(shop))
        body.push_back(pen.centred(receiptTitleForShop(shop), 18));
    body.push_back(pen.centred(copy.title, 14));
    body.push_back(receiptGap(2));
    body.push_back(pen.rule());
}

// The shop's name appears here even when the brand flag has removed it from the heading.
void shopBlock(ReceiptBlocks &body, const VoucherPen &pen, const Json &data, const VoucherCopy &copy)
{
    const Json shop = objectAt(data, "shop");
    body.push_back(pen.text(QStringLiteral("门店: ") + textAt(shop, "name"), 10));
    body.push_back(pen.text(QStringLiteral("电话: ") + textAt(shop, "contact_phone"), 10));
    body.push_back(pen.text(QStringLiteral("时间: ") + formatVoucherTime(data, copy.now), 10));
    body.push_back(pen.rule());
}

// Ends without a rule, because issueBody continues with the card type lines in the same section;
// the other two bodies add the rule themselves.
void memberBlock(ReceiptBlocks &body, const VoucherPen &pen, const Json &data)
{
    const Json client = objectAt(data, "client");
    const Json card = objectAt(data, "card");
    body.push_back(pen.text(QStringLiteral("会员: ") + textAt(client, "name"), 10));
    // The phone number is masked on every copy, the store's included; no setting is consulted.
    body.push_back(pen.text(QStringLiteral("电话: ") + maskReceiptPhone(valueAt(client, "phone")), 10));
    body.push_back(pen.text(QStringLiteral("卡号: ") + textAt(card, "number"), 10));
    const QString number = textAt(data, "order_number");
    // A voucher without an order number loses the whole line, so no bare label is printed.
    if (!number.isEmpty())
        body.push_back(pen.text(QStringLiteral("单号: ") + number, 10));
}

// Shared end of all bodies. The caller chooses the closing line, since that depends on the
// document as well as the copy, while the handler's signature depends on the copy alone.
void closingBlock(ReceiptBlocks &body, const VoucherPen &pen, const Json &data, const VoucherCopy &copy,
                  const QString &closingLine)
{
    body.push_back(pen.rule());
    body.push_back(receiptGap(5));
    body.push_back(pen.centred(closingLine, 9));
    if (copy.isStoreCopy) {
        body.push_back(receiptGap(5));
        body.push_back(pen.centred(kVoucherHandlerSignature, 9));
    }
    // The same flag as in the heading, so brand title and brand block appear or vanish together,
    // apart from data that yields no block.
    if (brandShown(objectAt(data, "shop"))) {
        if (auto brand = pen.brandBlock(data))
            body.push_back(std::move(*brand));
    }
    // Blank space after the last printed block.
    body.push_back(receiptGap(10));
}

// The fallback text stands in when the data gives no payment type.
QString paymentText(const Json &data)
{
    return textAt(data, "paymentType", QStringLiteral("未知"));
}

// Shows what the member was given: the card's type and name, the amounts, the payment and the
// card's description. Optional lines are dropped when they would say nothing, so the length varies
// with the data.
ReceiptBlocks issueBody(const VoucherPen &pen, const Json &data, const VoucherCopy &copy)
{
    ReceiptBlocks body;
    head(body, pen, data, copy);
    shopBlock(body, pen, data, copy);
    memberBlock(body, pen, data);
    const Json card = objectAt(data, "card");
    const Json type = objectAt(data, "sysCard");
    const QString typeText = cardTypeText(card, type);
    const QString nameText = cardNameText(card, type);
    body.push_back(pen.text(QStringLiteral("卡类: ") + typeText, 10));
    // Type and name fall back on each other's fields and can coincide. A card with only the name
    // "Gold" and an empty card type gives "Gold" for both, and the second line is skipped.
    if (!nameText.isEmpty() && nameText != typeText)
        body.push_back(pen.text(QStringLiteral("卡名称: ") + nameText, 10));
    body.push_back(pen.rule());
    body.push_back(pen.amountRow(QStringLiteral("充值金额:"), numberAt(data, "amount")));
    // A bonus of 0 prints no row here, whereas rechargeBody prints it as 0.00.
    if (numberAt(data, "bonusAmount") > 0)
        body.push_back(pen.amountRow(QStringLiteral("赠送金额:"), numberAt(data, "bonusAmount")));
    body.push_back(pen.amountRow(QStringLiteral("期初余额:"), numberAt(data, "balance")));
    body.push_back(receiptGap(1));
    body.push_back(pen.text(QStringLiteral("支付方式: ") + paymentText(data), 10));
    const QString description = cardDescriptionText(card, type);
    // The rule and the heading belong to the description and go with it when there is none.
    if (!description.isEmpty()) {
        body.push_back(pen.rule());
        body.push_back(pen.text(QStringLiteral("卡片说明"), 9));
        // Each line becomes a block of its own and blank ones are dropped: "A\r\n\r\nB" arrives as
        // "A\n\nB", since cardDescriptionText removes the carriage returns, and prints as A and B.
        for (const QString &part : description.split(QLatin1Char('\n'))) {
            const QString t = part.trimmed();
            if (!t.isEmpty())
                body.push_back(pen.text(t, 9));
        }
    }
    closingBlock(body, pen, data, copy, copy.isStoreCopy ? kSignature : QStringLiteral("办理成功，祝您生活愉快！"));
    return body;
}

// All five amount rows are printed, zeros included, so that the member sees both balances after
// the recharge and how they add up.
ReceiptBlocks rechargeBody(const VoucherPen &pen, const Json &data, const VoucherCopy &copy)
{
    ReceiptBlocks body;
    head(body, pen, data, copy);
    shopBlock(body, pen, data, copy);
    memberBlock(body, pen, data);
    body.push_back(pen.rule());
    const double funds = numberAt(data, "fundsBalance");
    const double bonus = numberAt(data, "bonusBalance");
    body.push_back(pen.amountRow(QStringLiteral("充值金额:"), numberAt(data, "amount")));
    body.push_back(pen.amountRow(QStringLiteral("赠送金额:"), numberAt(data, "bonusAmount")));
    body.push_back(pen.amountRow(QStringLiteral("充值余额(后):"), funds));
    body.push_back(pen.amountRow(QStringLiteral("赠送余额(后):"), bonus));
    // The total is not in the data but summed here: funds of 100 and a bonus balance of 20 print
    // 120.00. The sum uses the unrounded values and is rounded only for display.
    body.push_back(pen.amountRow(QStringLiteral("总余额(后):"), funds + bonus));
    body.push_back(receiptGap(1));
    body.push_back(pen.text(QStringLiteral("支付方式: ") + paymentText(data), 10));
    closingBlock(body, pen, data, copy,
                 copy.isStoreCopy ? kSignature : QStringLiteral("谢谢您的信任，我们将竭诚为您服务！"));
    return body;
}

// Both copies carry the customer's signature line, so no thank-you text is chosen here by copy.
ReceiptBlocks withdrawBody(const VoucherPen &pen, const Json &data, const VoucherCopy &copy)
{
    ReceiptBlocks body;
    head(body, pen, data, copy);
    shopBlock(body, pen, data, copy);
    memberBlock(body, pen, data);
    body.push_back(pen.rule());
    body.push_back(pen.amountRow(QStringLiteral("提现金额:"), numberAt(data, "amount")));
    // The row tells of bonus money cleared by the withdrawal and appears only when there was some.
    if (numberAt(data, "bonusAmount") > 0)
        body.push_back(pen.amountRow(QStringLiteral("赠送金清零:"), numberAt(data, "bonusAmount")));
    body.push_back(pen.amountRow(QStringLiteral("剩余余额:"), numberAt(data, "balance")));
    body.push_back(pen.amountRow(QStringLiteral("剩余赠送:"), numberAt(data, "bonusBalance")));
    body.push_back(receiptGap(1));
    body.push_back(pen.text(QStringLiteral("提现备注: ") + textAt(data, "reason"), 10));
    closingBlock(body, pen, data, copy, kSignature);
    return body;
}

using BodyFn = ReceiptBlocks (*)(const VoucherPen &, const Json &, const VoucherCopy &);

// A pen without metrics makes the body use fixed sizes; the paper width and offsets enter only
// through the page format.
ReceiptDocument legacyVoucherDocument(BodyFn body, const Json &data, const VoucherCopy &copy)
{
    return receiptDocumentOn(rollPaperPageFormat(copy.leftOffsetMm, copy.paperWidthMm, copy.rightOffsetMm),
                             copy.fontFamily, copy.title, body(VoucherPen(std::nullopt), data, copy));
}

ReceiptDocument adaptiveVoucherDocument(BodyFn body, const Json &data, const VoucherCopy &copy)
{
    // The card documents keep the text size of the roll whatever the receipts' font scale.
    const ReceiptMetrics m = createReceiptMetrics(1.0, copy.leftOffsetMm, copy.rightOffsetMm, copy.paperWidthMm);
    // Page and body take the same metrics, which keeps the blocks matched to the width of the page
    // they are laid on.
    return receiptDocumentOn(pageFormatOf(m), copy.fontFamily, copy.title, body(VoucherPen(m), data, copy));
}

} // namespace

namespace {

// What every voucher's data holds (the shop, the client and card, the amounts, the order
// number), then the document's own entries in their order.
Json voucherData(const std::optional<Json> &shop, const VoucherArgs &a, const Json &own)
{
    Json data = Json::object();
    data["shop"] = shopValue(shop);
    data["client"] = a.client;
    data["card"] = a.card;
    data["amount"] = a.amount;
    data["bonusAmount"] = a.bonusAmount;
    putOptionalText(data, "order_number", a.orderNumber);
    // Written last, so an entry of `own` replaces a shared one of the same name. The keys passed
    // in must stay clear of shop, client, card, amount, bonusAmount and order_number unless that
    // is wanted.
    for (auto it = own.begin(); it != own.end(); ++it)
        data[it.key()] = it.value();
    return data;
}

// The paid documents' payment and time, after their own entries.
Json withPayment(Json data, const PaidVoucherArgs &a)
{
    data["paymentType"] = a.paymentType.toStdString();
    // An unset or empty time leaves the key out, and formatVoucherTime then falls back on the
    // copy's own time.
    if (a.createdAtText && !a.createdAtText->isEmpty())
        data["created_at"] = a.createdAtText->toStdString();
    return data;
}

} // namespace

Json cardIssueVoucherData(const std::optional<Json> &shop, const CardIssueVoucherArgs &a)
{
    // The card type travels under "sysCard", the key from which issueBody reads it; "balance" is
    // printed as the opening balance.
    return withPayment(voucherData(shop, a, Json{{"sysCard", a.cardType}, {"balance", a.balance}}), a);
}

Json rechargeVoucherData(const std::optional<Json> &shop, const RechargeVoucherArgs &a)
{
    // The two balances are those after the recharge, as the row labels in rechargeBody say. Their
    // total is not stored.
    return withPayment(voucherData(shop, a, Json{{"fundsBalance", a.fundsBalance}, {"bonusBalance", a.bonusBalance}}), a);
}

Json withdrawReceiptData(const std::optional<Json> &shop, const WithdrawReceiptArgs &a)
{
    // Does not pass through withPayment, so it sets neither a payment type nor created_at.
    return voucherData(shop, a,
                       Json{{"balance", a.balance}, {"bonusBalance", a.bonusBalance}, {"reason", a.reason.toStdString()}});
}

namespace {

// Gives the first value whose trimmed text is not empty, so a field of blanks is passed over like
// a missing one. It holds only pointers, and the JSON objects must outlive the call. Carriage
// returns go before trimming, and the result is empty when no value qualifies.
QString firstText(std::initializer_list<const Json *> values, bool dropCarriageReturns = false)
{
    for (const Json *v : values) {
        QString t = jsonTextForm(*v);
        if (dropCarriageReturns)
            t.remove(QLatin1Char('\r'));
        t = t.trimmed();
        if (!t.isEmpty())
            return t;
    }
    return QString();
}

} // namespace

// The type fields of both objects come before either name, so a name serves as type only when no
// type is given. Among the names the card type's wins, the reverse of cardNameText.
QString cardTypeText(const Json &card, const Json &cardType)
{
    return firstText({&valueAt(card, "type"), &valueAt(cardType, "type"), &valueAt(cardType, "name"), &valueAt(card, "name")});
}

QString cardNameText(const Json &card, const Json &cardType)
{
    return firstText({&valueAt(card, "name"), &valueAt(cardType, "name")});
}

// The card type's description comes first; the card's own is only the fallback.
QString cardDescriptionText(const Json &card, const Json &cardType)
{
    return firstText({&valueAt(cardType, "description"), &valueAt(card, "description")}, true);
}

// Always gives a time: the creation time if it is a string that parses, otherwise `now` in local
// time. A numeric created_at is not read, so it also leads to `now`.
QString formatVoucherTime(const Json &data, const QDateTime &now)
{
    const Json &created = valueAt(data, "created_at");
    if (created.is_string()) {
        if (const auto dt = parseLabelTime(jsonTextForm(created)))
            return dt->toString(QStringLiteral("yyyy-MM-dd HH:mm:ss"));
    }
    return now.toLocalTime().toString(QStringLiteral("yyyy-MM-dd HH:mm:ss"));
}

// Rounds halves away from zero before formatting, so 0.125 gives 0.13 and -0.125 gives -0.13, then
// always shows two decimals and the currency unit.
QString voucherAmountText(double amount)
{
    return QString::number(roundHalfAwayFromZero(amount, 2), 'f', 2) + QLatin1Char(' ') + currencyUnitText();
}

// Logs the amounts as read back from the data, rounded like the printed ones but without the unit,
// so the log can be compared with the paper. The phone number is masked here too.
QString rechargePrintLogLine(const Json &data)
{
    const Json card = objectAt(data, "card");
    const Json client = objectAt(data, "client");
    auto amount = [&](const char *key) { return QString::number(roundHalfAwayFromZero(numberAt(data, key), 2), 'f', 2); };
    return QStringLiteral("0xRF_RECHARGE_PRINT: fundsBalance=") + amount("fundsBalance") + QStringLiteral(", bonusBalance=")
           + amount("bonusBalance") + QStringLiteral(", amount=") + amount("amount") + QStringLiteral(", bonusAmount=")
           + amount("bonusAmount") + QStringLiteral(", card=") + textAt(card, "number") + QStringLiteral(", client=")
           + textAt(client, "id") + QStringLiteral(", phone=") + maskReceiptPhone(valueAt(client, "phone"))
           + QStringLiteral(", order=") + textAt(data, "order_number");
}

// For a body that is already built; the document gets an empty title.
ReceiptDocument buildAdaptiveDocument(const ReceiptMetrics &metrics, ReceiptBlocks body, const QString &fontFamily)
{
    return receiptDocumentOn(pageFormatOf(metrics), fontFamily, QString(), std::move(body));
}

// This and the five functions after it fix both document and engine, while buildVoucher chooses
// them at run time; both ways end in the same two helpers.
ReceiptDocument buildLegacyIssueVoucher(const Json &data, const VoucherCopy &copy)
{
    return legacyVoucherDocument(issueBody, data, copy);
}

ReceiptDocument buildAdaptiveIssueVoucher(const Json &data, const VoucherCopy &copy)
{
    return adaptiveVoucherDocument(issueBody, data, copy);
}

ReceiptDocument buildLegacyRechargeVoucher(const Json &data, const VoucherCopy &copy)
{
    return legacyVoucherDocument(rechargeBody, data, copy);
}

ReceiptDocument buildAdaptiveRechargeVoucher(const Json &data, const VoucherCopy &copy)
{
    return adaptiveVoucherDocument(rechargeBody, data, copy);
}

ReceiptDocument buildLegacyWithdrawReceipt(const Json &data, const VoucherCopy &copy)
{
    return legacyVoucherDocument(withdrawBody, data, copy);
}

ReceiptDocument buildAdaptiveWithdrawReceipt(const Json &data, const VoucherCopy &copy)
{
    return adaptiveVoucherDocument(withdrawBody, data, copy);
}

// Kinds other than CardIssue and Recharge get the withdrawal body, so a new kind needs its own
// branch. Only the exact text "adaptive" selects that engine; an empty or unknown name, or one in
// another case, gives the legacy one.
ReceiptDocument buildVoucher(VoucherKind kind, const QString &engine, const Json &data, const VoucherCopy &copy)
{
    const BodyFn body = kind == VoucherKind::CardIssue ? issueBody : kind == VoucherKind::Recharge ? rechargeBody : withdrawBody;
    return engine == QLatin1String("adaptive") ? adaptiveVoucherDocument(body, data, copy)
                                               : legacyVoucherDocument(body, data, copy);
}
