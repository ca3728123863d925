/*
 * Converts between the texts of the organisation card dialogs and the JSON they exchange with the
 * server, without keeping state. On the way out, form texts are validated and then parsed by the
 * same helpers, so what passes the check is what gets sent. On the way in, reply maps become
 * finished display lines, with fallbacks for absent or unreadable values so that an incomplete
 * reply still gives a row. Discounts are held as factors, 0.85 for example, and multiplied by ten
 * only for display.
 */
#include "orgs/org_card_rules.h"

#include "backoffice/backoffice_readers.h"
#include "core/lenient_json.h"
#include "core/money.h"
#include "orgs/org_cards_state.h"

#include <QRegularExpression>

namespace {

QString money(double amount) { return QString::number(amount, 'f', 2); }

// An amount field: empty reads as 0, other text must be a decimal.
std::optional<double> amountOrZero(const QString &text)
{
    // Three outcomes matter to the callers: blank text gives 0, a decimal gives its value, and
    // anything else gives no value, which validation turns into a refusal.
    const QString trimmed = text.trimmed();
    if (trimmed.isEmpty())
        return 0.0;
    return parseDecimalText(trimmed);
}

// The same contract as amountOrZero, but for whole numbers: blank means 0 days, and text that is
// no whole number gives no value.
std::optional<long long> daysOrZero(const QString &text)
{
    const QString trimmed = text.trimmed();
    if (trimmed.isEmpty())
        return 0;
    return parseWholeText(trimmed);
}

} // namespace

// --- card type ---------------------------------------------------------------------------------------

OrgCardTypeFields orgCardTypeFieldsOf(const Json *cardType)
{
    OrgCardTypeFields f;
    // A null pointer means a new card type. Reading from this empty JSON value makes each field
    // take its fallback, so no separate branch is needed; being static, it can be bound by
    // reference.
    static const Json none;
    const Json &type = cardType ? *cardType : none;
    f.name = textAt(type, "name");
    f.discount = textAt(type, "discount", QStringLiteral("1"));
    f.minimumFunds = textAt(type, "minimum_funds", QStringLiteral("0"));
    f.minimumRecharge = textAt(type, "minimum_recharge", QStringLiteral("0"));
    f.validDays = textAt(type, "valid_days", QStringLiteral("0"));
    f.remark = textAt(type, "remark");
    return f;
}

std::optional<QString> validateOrgCardType(const OrgCardTypeFields &f)
{
    const QString name = f.name.trimmed();
    // The length is that of the trimmed name in UTF-16 units: 30 passes, 31 is refused. Checks run
    // from top to bottom and only the first failure is reported.
    if (name.isEmpty() || name.size() > 30)
        return QStringLiteral("卡种名称不能为空且不超过30个字");
    // Unreadable text becomes 0 and so fails the same range test as a real 0. "0.9" and "1" pass,
    // while "9", typed with nine tenths in mind, is refused. The negated form also refuses a NaN,
    // for which both comparisons are false.
    const double discount = parseDecimalText(f.discount.trimmed()).value_or(0);
    if (!(discount > 0 && discount <= 1))
        return QStringLiteral("折扣必须大于0且不超过1（如 0.9 表示九折）");
    // A slip of the keyboard must not turn into "no minimum" or "long-term" unnoticed.
    if (!amountOrZero(f.minimumFunds))
        return QStringLiteral("起充金额必须是数字");
    if (!amountOrZero(f.minimumRecharge))
        return QStringLiteral("最低续费必须是数字");
    if (!daysOrZero(f.validDays))
        return QStringLiteral("有效期必须是整数天数");
    return std::nullopt;
}

Json orgCardTypeBody(const OrgCardTypeFields &f)
{
    // After validation the fallbacks for discount, amounts and days are never reached. Without it,
    // a mistyped minimum such as "abc" would be sent as 0, which the form presents as no limit.
    return Json{{"name", f.name.trimmed().toStdString()},
                {"discount", parseDecimalText(f.discount.trimmed()).value_or(0)},
                {"minimum_funds", amountOrZero(f.minimumFunds).value_or(0)},
                {"minimum_recharge", amountOrZero(f.minimumRecharge).value_or(0)},
                {"valid_days", daysOrZero(f.validDays).value_or(0)},
                {"remark", f.remark.trimmed().toStdString()}};
}

// --- one-time holder ---------------------------------------------------------------------------------

bool isValidHolderPhone(const QString &phone)
{
    // The explicit [0-9] keeps out full-width and other Unicode digits, which \d can admit under
    // some options. Trimming affects only this test, so the caller must trim the phone itself
    // before sending it.
    static const QRegularExpression pattern(QStringLiteral("^[0-9]{6,20}$"));
    return pattern.match(phone.trimmed()).hasMatch();
}

QString initialHolderName(const Json &card)
{
    const QString name = textAt(card, "client_name");
    // The placeholder is turned into an empty field so that it isn't sent back as if it were the
    // customer's name.
    return name == QStringLiteral("团单成员") ? QString() : name;
}

// --- binding existing cards ----------------------------------------------------------------------------

QStringList parseCardNumbers(const QString &text)
{
    // The Unicode option makes \s match the full-width space as well, which Chinese input methods
    // produce. A run of mixed separators counts as one split point.
    static const QRegularExpression separators(QStringLiteral("[\\s,，;；]+"), QRegularExpression::UseUnicodePropertiesOption);
    QStringList out;
    for (const QString &piece : text.split(separators)) {
        const QString number = piece.trimmed();
        // Separators at the start or end leave empty pieces, which are dropped here. "A1, A2；A1"
        // gives A1 and A2: a repeat is skipped, and the first position is kept.
        if (!number.isEmpty() && !out.contains(number))
            out << number;
    }
    return out;
}

QString shortDecimalText(double value)
{
    return withoutTrailingZeros(QString::number(value, 'f', 2));
}

QString bindDateText(const Json &value)
{
    const auto text = textFormOf(value);
    if (!text)
        return QStringLiteral("无");
    const auto parsed = parseIsoDateTime(*text);
    if (!parsed)
        return QStringLiteral("无");
    // The conversion to local time comes before the date is taken, because it can move the day:
    // 20:00 UTC falls on the next day at UTC+8.
    return parsed->toLocalTime().date().toString(QStringLiteral("yyyy-MM-dd"));
}

bool isBindableItem(const Json &item) { return flagAt(item, "bindable"); }

Json bindPreviewItems(const Json &reply) { return mapsOfList(valueAt(reply, "items")); }

QStringList bindPreviewNumbers(const Json &reply)
{
    QStringList out;
    const Json &numbers = valueAt(reply, "numbers");
    if (numbers.is_array())
        for (const Json &number : numbers)
            out << textFormOf(number).value_or(QString());
    return out;
}

BindPreviewLines bindPreviewLines(const Json &item)
{
    BindPreviewLines lines;
    lines.number = textAt(item, "number");
    QStringList holder;
    // Only filled values are joined, so a holder with just a phone gets no stray separator.
    for (const char *key : {"client_name", "client_phone"}) {
        const QString value = textAt(item, key);
        if (!value.isEmpty())
            holder << value;
    }
    lines.holder = holder.join(QStringLiteral(" · "));
    lines.tag = isBindableItem(item) ? QStringLiteral("可绑入") : textAt(item, "reason");
    const double bonus = numberAt(item, "bonus_funds");
    const Json &discountValue = valueAt(item, "discount");
    // A missing or unreadable discount is shown as full price, factor 1.0. Going through the text
    // form lets a JSON number and a numeric string be parsed alike.
    const double discount = discountValue.is_null() ? 1.0
                                                    : (parseDecimalText(jsonTextForm(discountValue).trimmed()).value_or(1.0));
    const Json &newDiscountValue = valueAt(item, "new_discount");
    // Without a usable new discount the present one is repeated, so the row shows no change. With
    // 0.85 and a new 0.9 the line reads 8.5折 → 9折; with no new value it reads 8.5折 → 8.5折.
    const double newDiscount = newDiscountValue.is_null()
                                   ? discount
                                   : parseDecimalText(jsonTextForm(newDiscountValue).trimmed()).value_or(discount);
    lines.money = QStringLiteral("余额 ¥") + money(numberAt(item, "funds"));
    // The bonus is mentioned only when positive; it is not added to the balance shown before it.
    if (bonus > 0)
        lines.money += QStringLiteral("（赠送 ¥") + money(bonus) + QStringLiteral("）");
    lines.money += QStringLiteral(" · 折扣 ") + shortDecimalText(discount * 10) + QStringLiteral("折 → ")
                   + shortDecimalText(newDiscount * 10) + QStringLiteral("折");
    lines.renewal = QStringLiteral("最低续费 ¥") + money(numberAt(item, "minimum_recharge")) + QStringLiteral(" → ¥")
                    + money(numberAt(item, "new_minimum_recharge")) + QStringLiteral(" · 有效期 ")
                    + bindDateText(valueAt(item, "expired_at")) + QStringLiteral(" → ")
                    + bindDateText(valueAt(item, "new_expired_at"));
    return lines;
}

QString bindCardTypeLabel(const Json &cardType)
{
    const Json &discountValue = valueAt(cardType, "discount");
    // A card type without a discount is full price: 1.0 times ten is labelled 10折.
    const double discount = discountValue.is_null() ? 1.0 : numberAt(cardType, "discount");
    return textAt(cardType, "name") + QStringLiteral("（") + shortDecimalText(discount * 10) + QStringLiteral("折 · 最低续费 ¥")
           + shortDecimalText(numberAt(cardType, "minimum_recharge")) + QStringLiteral("）");
}

qint64 boundCount(const Json &reply)
{
    const Json &updated = valueAt(reply, "updated");
    return parseWholeText(textFormOf(updated).value_or(QString()).trimmed()).value_or(0);
}

// --- batch renewal and annual cap ---------------------------------------------------------------------

qint64 renewalDays(const QString &text) { return parseWholeText(text.trimmed()).value_or(0); }

// The negative result keeps unreadable text apart from a typed 0, which is a readable amount.
double annualCapAmount(const QString &text) { return parseDecimalText(text.trimmed()).value_or(-1); }

// --- reconciliation summary ---------------------------------------------------------------------------

QList<OrgReportRow> orgReportRows(const Json &report)
{
    const Json &account = objectAt(report, "account");
    double used = 0;
    double cap = 0;
    // Sums usage and caps over the quota cards: 100 of 500 and 50 of 300 give "¥150.00 / ¥800.00"
    // in the last row. Entries that are no maps add nothing.
    for (const Json &card : listAt(report, "quota_cards"))
        if (card.is_object()) {
            used += numberAt(card, "quota_used");
            cap += numberAt(card, "quota_amount");
        }
    auto yuan = [](double amount) { return QStringLiteral("¥") + money(amount); };
    // The third value is gapBefore; it is set on the rows that open a new group, consumption and
    // quota cards, so the order of the rows matters to the grouping.
    return {
        {QStringLiteral("账户余额"), yuan(numberAt(account, "funds")), false},
        {QStringLiteral("未结欠款"), yuan(numberAt(account, "debt")), false},
        {QStringLiteral("入账合计"), yuan(numberAt(report, "flow_in")), false},
        {QStringLiteral("出账合计"), yuan(numberAt(report, "flow_out")), false},
        {QStringLiteral("消费合计"), yuan(numberAt(report, "consume_amount")), true},
        {QStringLiteral("消费单数"), textAt(report, "consume_orders", QStringLiteral("0")) + QStringLiteral(" 单"), false},
        {QStringLiteral("消费门店数"), QString::number(listAt(report, "shops").size()) + QStringLiteral(" 家"), false},
        {QStringLiteral("限额子卡"), QString::number(listAt(report, "quota_cards").size()) + QStringLiteral(" 张"), true},
        {QStringLiteral("本期已用/上限"), yuan(used) + QStringLiteral(" / ") + yuan(cap), false},
    };
}

QString orgReportNote(const Json &report)
{
    // The figure counts the entries of "flows", which the text calls kinds; it is not a sum of
    // money.
    return QStringLiteral("资金流水 ") + QString::number(listAt(report, "flows").size())
           + QStringLiteral(" 类 · 明细与导出请在 velmora「对账单」查看");
}
