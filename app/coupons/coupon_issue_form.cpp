/*
 * Turns the form's typed text into either one JSON request body or one refusal message, and builds
 * the display strings for plans, clients and coupons. couponIssuePayload runs top to bottom and
 * returns at its first failed check, so the order of its blocks decides which message appears when
 * several fields are wrong. Numbers pass through the two parse helpers, and effectiveBonusFunds
 * decides whether a payment type is demanded. No state is kept between calls.
 */
#include "coupons/coupon_issue_form.h"

#include "backoffice/backoffice_readers.h"

#include <cmath>

QStringList couponPaymentTypes()
{
    return {QStringLiteral("现金"), QStringLiteral("支付宝"), QStringLiteral("微信"),
            QStringLiteral("银行卡"), QStringLiteral("线上"), QStringLiteral("其他")};
}

QString couponIdText(const Json &value) { return textFormOf(value).value_or(QString()); }

QString couponPlanSummary(const Json &plan)
{
    const QString summary = textOrEmptyTrimmed(valueAt(plan, "summary"));
    return summary.isEmpty() ? QStringLiteral("-") : summary;
}

QString couponPlanEntryText(const Json &plan)
{
    const Json &name = valueAt(plan, "name");
    // Just a null name becomes "-"; one without a text form leaves the part before the bracket
    // empty.
    return (name.is_null() ? QStringLiteral("-") : textFormOf(name).value_or(QString())) + QStringLiteral("（")
           + couponPlanSummary(plan) + QStringLiteral("）");
}

QString couponClientChipText(const Json &client)
{
    const Json &name = valueAt(client, "name");
    return (name.is_null() ? QStringLiteral("-") : textFormOf(name).value_or(QString())) + QStringLiteral(" · ")
           + textFormOf(valueAt(client, "phone")).value_or(QString());
}

QString issuedCouponDetail(const Json &coupon)
{
    QStringList parts;
    const QString serial = textOrEmptyTrimmed(valueAt(coupon, "serial_no"));
    if (!serial.isEmpty())
        parts << QStringLiteral("#") + serial;
    // Key order is display order: serial "7", name "A" and an empty summary give "#7 · A".
    for (const char *key : {"name", "summary"}) {
        const QString text = textOrEmptyTrimmed(valueAt(coupon, key));
        if (!text.isEmpty())
            parts << text;
    }
    return parts.join(QStringLiteral(" · "));
}

std::optional<double> parseCouponReal(const QString &text)
{
    bool ok = false;
    const double value = text.trimmed().toDouble(&ok);
    // "inf" and "nan" read as numbers but no JSON body can carry them.
    if (!ok || !std::isfinite(value))
        return std::nullopt;
    return value;
}

std::optional<qint64> parseCouponWhole(const QString &text)
{
    bool ok = false;
    // Fails on "2.5" and on values past 64 bits just as on an empty field; "010" reads as 10.
    const qint64 value = text.trimmed().toLongLong(&ok, 10);
    if (!ok)
        return std::nullopt;
    return value;
}

std::optional<double> effectiveBonusFunds(const QString &bonusFundsField, const Json *plan)
{
    // With a plan granting 50, a typed "0" gives none, while an empty field or "abc" falls through
    // to the plan's 50.
    if (const auto typed = parseCouponReal(bonusFundsField)) {
        if (*typed > 0)
            return typed;
        return std::nullopt;
    }
    if (!plan)
        return std::nullopt;
    const Json &funds = valueAt(*plan, "bonus_funds");
    // The type test must come first, because get<double>() throws on a string or null.
    if (funds.is_number() && funds.get<double>() > 0)
        return funds.get<double>();
    return std::nullopt;
}

CouponIssueRequest couponIssuePayload(const CouponIssueForm &form)
{
    // These two refusals also guard the dereferences of plan and client further down.
    if (!form.plan)
        return QStringLiteral("请先选择优惠方案");
    if (form.forClient && !form.client)
        return QStringLiteral("请先搜索并选择要发给的客户");

    Json payload = Json::object();
    payload["template_id"] = couponIdText(valueAt(*form.plan, "id")).toStdString();
    payload["code_name"] = form.name.trimmed().toStdString();
    if (form.forClient)
        payload["client_id"] = couponIdText(valueAt(*form.client, "id")).toStdString();

    // An empty or unreadable count means 1; a typed "0" stays 0 and meets the checks below.
    const qint64 count = parseCouponWhole(form.count).value_or(1);
    if (form.serial) {
        const QString start = form.serialStart.trimmed();
        if (start.isEmpty())
            return QStringLiteral("请输入起始序列号");
        const QString end = form.serialEnd.trimmed();
        if (end.isEmpty() && count < 1)
            return QStringLiteral("请输入数量（或填写结束序列号）");
        payload["serial_start"] = start.toStdString();
        payload["serial_end"] = end.toStdString();
        // A given end outranks the count: end "A020" with count 5 sends count 0.
        payload["count"] = end.isEmpty() ? count : qint64(0);
    } else {
        if (count < 1 || count > 200)
            return QStringLiteral("数量需在 1-200 之间");
        payload["count"] = count;
    }

    if (const auto discount = parseCouponReal(form.discount)) {
        // Both bounds are excluded: 0.85 passes, 0 and 1 are refused.
        if (!(*discount > 0 && *discount < 1))
            return QStringLiteral("折扣率需在 0 与 1 之间");
        payload["discount"] = *discount;
    }
    if (const auto threshold = parseCouponReal(form.threshold)) {
        // Zero passes and is sent as an explicit value, whereas a blank field leaves the key out.
        if (*threshold < 0)
            return QStringLiteral("门槛不能小于 0");
        payload["threshold"] = *threshold;
    }
    if (const auto reduction = parseCouponReal(form.reduction)) {
        if (*reduction < 0)
            return QStringLiteral("减免金额不能小于 0");
        payload["reduction"] = *reduction;
    }
    if (const auto freeTimes = parseCouponWhole(form.freeTimes)) {
        if (*freeTimes < 0)
            return QStringLiteral("赠送次数不能小于 0");
        payload["free_times"] = *freeTimes;
    }
    if (const auto bonus = parseCouponReal(form.bonusFunds)) {
        if (*bonus < 0)
            return QStringLiteral("充入资金不能小于 0");
        payload["bonus_funds"] = *bonus;
    }
    // A negative typed amount has already been refused here. With the field blank and a plan
    // granting 100, a payment type is still required, though no "bonus_funds" key is sent.
    if (effectiveBonusFunds(form.bonusFunds, form.plan ? &*form.plan : nullptr)) {
        const QString type = form.paymentType.value_or(QString()).trimmed();
        if (type.isEmpty())
            return QStringLiteral("充入资金大于 0 时，请选择入账方式");
        payload["payment_type"] = type.toStdString();
    }
    return payload;
}
