/*
 * Turns the card issue form, as typed, into either a refusal or the JSON body of the create
 * request, with no window or network involved. A CardIssueDraft first goes through checkCardIssue,
 * which stops at the first broken rule and otherwise settles the amount and discount.
 * cardIssueBody then takes the same kind of draft plus that result and applies the shop and bonus
 * rules. The smaller functions turn rates, amounts, promo codes and expiry times into one fixed
 * form for fields, log lines and request.
 */
#include "card_ops/card_issue_rules.h"

#include "card_ops/recharge_rules.h"
#include "core/lenient_json.h"
#include "core/money.h"

#include <QLocale>
#include <QRegularExpression>

#include <cmath>
#include <limits>

// Going through text yields the double nearest to the three-decimal number, so rounding an already
// rounded rate changes nothing and callers may repeat it.
double roundDiscount3(double rate) { return QString::number(rate, 'f', 3).toDouble(); }

std::optional<double> parseDiscount(const QString &text)
{
    const QString trimmed = text.trimmed();
    if (trimmed.isEmpty())
        return std::nullopt;
    const std::optional<double> value = parseDecimalText(trimmed);
    // The range is tested before rounding, so 1.0004 is refused although it would round to 1.
    if (!value || *value < 0 || *value > 1)
        return std::nullopt;
    return roundDiscount3(*value);
}

QString discountInputText(double rate) { return withoutTrailingZeros(QString::number(roundDiscount3(rate), 'f', 3)); }

QString discountLabel(double rate)
{
    // 0.85 becomes 8.5折 and 0.856 becomes 8.56折; two decimals are enough because the rate has
    // three before the multiplication.
    return withoutTrailingZeros(QString::number(roundDiscount3(rate) * 10, 'f', 2)) + QStringLiteral("折");
}

QString realText(double value)
{
    // Infinity and NaN have no decimal form, so they skip the steps below and get no ".0".
    if (!std::isfinite(value))
        return QString::number(value);
    QString text = QString::number(value, 'g', QLocale::FloatingPointShortest);
    if (text.contains(QLatin1Char('e'))) {
        // Large or tiny numbers: written out in full, still the shortest digits.
        text = QString::number(value, 'f', 0);
        // Zero decimals suffice for a large whole number. A tiny one such as 1e-7 reads back as 0
        // here, so it is written again with 17 decimals and then trimmed to 0.0000001.
        if (double(text.toDouble()) != value)
            text = QString::number(value, 'f', 17);
        text = withoutTrailingZeros(text);
    }
    if (!text.contains(QLatin1Char('.')))
        text += QStringLiteral(".0");
    return text;
}

QString cleanPromoCode(const QString &text)
{
    QString cleaned;
    // Upper-casing comes first so that small letters survive the filter: "ab-12 c" gives "AB12C".
    for (QChar c : text.toUpper())
        if ((c >= QLatin1Char('A') && c <= QLatin1Char('Z')) || (c >= QLatin1Char('0') && c <= QLatin1Char('9')))
            cleaned += c;
    return cleaned;
}

bool isPromoCode(const QString &code)
{
    static const QRegularExpression pattern(QStringLiteral("^[A-Z0-9]+$"));
    return pattern.match(code).hasMatch();
}

QString promoFailureReason(const Json &reply, const QString &fallback)
{
    if (!reply.is_object())
        return fallback;
    // The order of the keys is their priority, and a null does not stop the search: a null
    // "reason" beside an "error" text yields the error.
    for (const char *key : {"reason", "reson", "error", "message"}) {
        const auto it = reply.find(key);
        if (it != reply.end() && !it->is_null())
            return jsonTextForm(*it);
    }
    return fallback;
}

int promoSecondsLeft(const Json &reservedUntil, const QDateTime &now)
{
    constexpr int kWhenUnknown = 120;
    if (!reservedUntil.is_string())
        return kWhenUnknown;
    const QString text = QString::fromStdString(reservedUntil.get<std::string>()).trimmed();
    if (text.isEmpty())
        return kWhenUnknown;
    // ISO text is tried first; the second pattern accepts the same date and time with a space
    // between them.
    QDateTime until = QDateTime::fromString(text, Qt::ISODateWithMs);
    if (!until.isValid())
        until = QDateTime::fromString(text, QStringLiteral("yyyy-MM-dd HH:mm:ss"));
    if (!until.isValid())
        return kWhenUnknown;
    const qint64 ms = now.msecsTo(until);
    // The cap keeps a far-off expiry inside int. With 90,500 ms left the result is 90, and with
    // 999 ms left it is already 0.
    return ms > 0 ? int(std::min<qint64>(ms / 1000, std::numeric_limits<int>::max())) : 0;
}

namespace {

QString quotedOrNull(const std::optional<QString> &text)
{
    // The quotes keep an empty text, logged as "", apart from an absent one, logged as a bare
    // null.
    return text ? QLatin1Char('"') + *text + QLatin1Char('"') : QStringLiteral("null");
}

QString flagText(bool flag) { return flag ? QStringLiteral("true") : QStringLiteral("false"); }

} // namespace

bool isCountCardType(const CardType &type) { return type.type == QStringLiteral("计次卡"); }

QString cardIssueStartLine(const CardIssueDraft &draft)
{
    // Name and promo code are plain strings, so they are logged in quotes even when empty; only
    // the checked promo can appear as null.
    return QStringLiteral("0xCARD_ISSUE_START: hasCard=") + flagText(draft.type.has_value()) + QStringLiteral(", name=")
           + quotedOrNull(draft.name.trimmed()) + QStringLiteral(", promo=") + quotedOrNull(draft.promoCode)
           + QStringLiteral(", promoValid=") + flagText(draft.promoValid) + QStringLiteral(", checkedPromo=")
           + quotedOrNull(draft.checkedPromo) + QStringLiteral(", hasPromoReservation=") + flagText(draft.promoReserved);
}

CardIssueCheck checkCardIssue(const CardIssueDraft &draft)
{
    CardIssueCheck check;
    // Returns a copy of the result with the refusal set. Fields filled by earlier steps stay in
    // it, so a discount that passed can still be shown normalised when a later check fails.
    auto refuse = [&check](QString reason, QString toast) {
        check.refusal = CardIssueRefusal{std::move(reason), std::move(toast)};
        return check;
    };
    if (!draft.type)
        return refuse(QStringLiteral("未选择会员卡类型"), QStringLiteral("请选择会员卡类型"));
    const CardType &type = *draft.type;
    const bool manual = draft.manualAmounts;
    if (draft.name.trimmed().isEmpty())
        return refuse(QStringLiteral("客户姓名为空"), QStringLiteral("请输入客户姓名"));
    if (draft.smsRequired && draft.smsCode.trimmed().isEmpty())
        return refuse(QStringLiteral("需要短信验证码但未输入"), QStringLiteral("请输入短信验证码"));
    const double minimum = type.minimumFunds;
    // A fixed amount of 0 is accepted; only a negative one counts as not configured. With manual
    // amounts the type's minimum is not looked at.
    if (!manual && minimum < 0)
        return refuse(QStringLiteral("固定起充金额无效 minimumFunds=") + realText(minimum),
                      QStringLiteral("当前卡未配置起充金额，无法开卡"));
    // The type's own rate is the default, and it stays in force for count cards and whenever the
    // cashier may not type amounts.
    check.discount = roundDiscount3(type.discount);
    if (!isCountCardType(type) && manual) {
        const QString typed = draft.discountText.trimmed();
        if (typed.isEmpty())
            return refuse(QStringLiteral("折扣为空"), QStringLiteral("请输入折扣，范围 0~1（保留3位小数，第4位四舍五入）"));
        const std::optional<double> parsed = parseDiscount(typed);
        if (!parsed)
            return refuse(QStringLiteral("折扣格式非法 discountText=") + typed, QStringLiteral("折扣格式错误，请输入 0~1 之间的数字"));
        check.discount = *parsed;
        check.discountField = discountInputText(*parsed);
    }
    const double parsedAmount = typedAmount(draft.amountText);
    // With fixed amounts the typed text has no influence on the amount; it is parsed all the same
    // because the refusal below logs it.
    check.amount = manual ? parsedAmount : minimum;
    if (check.amount < 0)
        return refuse(QStringLiteral("充值金额无效 parsedAmount=") + realText(parsedAmount) + QStringLiteral(", amount=")
                          + realText(check.amount) + QStringLiteral(", allowManual=") + flagText(manual),
                      QStringLiteral("充值金额不能小于0"));
    if (!manual)
        check.amountField = realText(check.amount);
    // Compared untrimmed, so a stray space in one field counts as a difference. Two empty
    // passwords match and pass.
    if (draft.password != draft.confirm)
        return refuse(QStringLiteral("两次密码不一致"), QStringLiteral("两次输入的密码不一致"));
    if (!draft.promoCode.isEmpty()) {
        if (!isPromoCode(draft.promoCode))
            return refuse(QStringLiteral("优惠码格式非法 promoCode=") + draft.promoCode, QStringLiteral("优惠码仅支持大写字母和数字"));
        // The code must equal the one that was checked, so changing the text after a successful
        // check calls for a new check. An empty checkedPromo equals no code and is refused too.
        if (!draft.promoValid || draft.checkedPromo != draft.promoCode)
            return refuse(QStringLiteral("优惠码未校验通过 promoValid=") + flagText(draft.promoValid) + QStringLiteral(", checked=")
                              + draft.checkedPromo.value_or(QStringLiteral("null")) + QStringLiteral(", current=")
                              + draft.promoCode,
                          QStringLiteral("请先校验优惠码并确认无误"));
    }
    return check;
}

// Gives the request body or the first refusal. It relies on a check without refusal, since amount
// and discount are taken from there without testing them again.
std::variant<Json, CardIssueRefusal> cardIssueBody(const CardIssueDraft &draft, const CardIssueCheck &check)
{
    if (!draft.type)
        return CardIssueRefusal{QStringLiteral("未选择会员卡类型"), QStringLiteral("请选择会员卡类型")};
    const CardType &type = *draft.type;
    if (!draft.shopChosen)
        return CardIssueRefusal{QStringLiteral("currentShop 为空"), QStringLiteral("未选择门店")};
    double bonus = typedAmount(draft.bonusText);
    if (bonus < 0)
        return CardIssueRefusal{QStringLiteral("赠送金额不能小于0 rawBonus=") + realText(bonus), QStringLiteral("赠送金额不能小于0")};
    // The cap binds only while no promo is applied, and a bonus equal to it passes: with a maximum
    // of 200, 200 is accepted and 201 refused.
    if (!draft.promoApplied && bonus > type.maximumBonusFunds)
        return CardIssueRefusal{QStringLiteral("赠送金额超过上限 rawBonus=") + realText(bonus) + QStringLiteral(", max=")
                                    + realText(type.maximumBonusFunds),
                                QStringLiteral("赠送金额不能超过 ") + QString::number(type.maximumBonusFunds, 'f', 0)
                                    + QStringLiteral(" 元")};
    // The code's own bonus is granted by the server.
    if (draft.promoApplied)
        bonus = 0;
    Json body = Json::object();
    // Client id and phone are always present in the body, as null when unknown, whereas promo
    // code, discount and SMS code are left out when they do not apply.
    body["client_id"] = draft.clientId ? Json(draft.clientId->toStdString()) : Json();
    body["phone"] = draft.phone ? Json(draft.phone->toStdString()) : Json();
    body["name"] = draft.name.trimmed().toStdString();
    body["sys_card_id"] = type.id.toStdString();
    body["funds"] = check.amount;
    body["bonus_funds"] = bonus;
    body["password"] = draft.password.toStdString();
    body["payment_type"] = draft.paymentType.toStdString();
    if (!draft.promoCode.isEmpty())
        body["promo_code"] = draft.promoCode.toStdString();
    if (!isCountCardType(type))
        body["discount"] = roundDiscount3(check.discount);
    if (draft.smsRequired)
        body["vcode"] = draft.smsCode.trimmed().toStdString();
    return body;
}
