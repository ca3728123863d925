/*
 * Turns one coupon record of loose JSON into the texts, colours and cells of a table row, without
 * making a widget. The text functions keep no state: each reads the record afresh, and
 * couponListRow puts their results in the order of the titles in couponListHeader. Titles and
 * cells must stay in the same order with the same flex, since the table lines columns up by index.
 */
#include "coupons/coupon_list_rows.h"

#include "backoffice/backoffice_readers.h"
#include "core/loose_values.h"
#include "ui/palette.h"

namespace {

const QColor kVoidedRed(pal::red700);
const QColor kUnusedOrange(pal::orange800);
const QColor kUsedGreen(pal::green800);

CouponTableCell cell(const QString &text, int flex)
{
    CouponTableCell c;
    c.text = text;
    c.flex = flex;
    return c;
}

} // namespace

QString couponStatus(const Json &coupon)
{
    // A missing or blank status reads as active here, so couponUsage and isCouponActive agree on
    // such records.
    const QString status = textOrEmptyTrimmed(valueAt(coupon, "status"));
    return status.isEmpty() ? QStringLiteral("active") : status;
}

bool isCouponActive(const Json &coupon) { return couponStatus(coupon) == QStringLiteral("active"); }

CouponUsage couponUsage(const Json &coupon)
{
    // The order of the checks decides: a voided coupon stays red even after it was redeemed, and
    // one never redeemed reads as unused whatever its other status. With redeemed_count 2,
    // redeemed_units 3 and max_units 10 the text is "已用 3/10".
    const QString status = couponStatus(coupon);
    if (status == QStringLiteral("voided"))
        return {QStringLiteral("已作废"), kVoidedRed};
    if (wholeAt(coupon, "redeemed_count") < 1)
        return {QStringLiteral("未使用"), kUnusedOrange};
    if (status == QStringLiteral("exhausted"))
        return {QStringLiteral("已用完"), kUsedGreen};
    // The optional is tested, not the number, so a maximum of 0 shows as 0 and only a value that
    // gives no number shows as "不限".
    const auto max = parseIntLoose(valueAt(coupon, "max_units"));
    return {QStringLiteral("已用 ") + QString::number(wholeAt(coupon, "redeemed_units")) + QStringLiteral("/")
                + (max ? QString::number(*max) : QStringLiteral("不限")),
            kUsedGreen};
}

QString couponOriginText(const Json &coupon)
{
    if (flagAt(coupon, "legacy"))
        return QStringLiteral("老券");
    const QString origin = textOrEmptyTrimmed(valueAt(coupon, "origin"));
    // An origin that is blank or unknown falls through to "手动".
    QString text = origin == QStringLiteral("recharge")    ? QStringLiteral("充值赠")
                   : origin == QStringLiteral("card_open") ? QStringLiteral("开卡赠")
                                                           : QStringLiteral("手动");
    const QString card = textOrEmptyTrimmed(valueAt(coupon, "card_number"));
    if (!card.isEmpty())
        text += QStringLiteral(" · 卡") + card;
    return text;
}

QString couponCodeText(const Json &coupon)
{
    QString text = textOrDash(valueAt(coupon, "code"));
    const QString serial = textOrEmptyTrimmed(valueAt(coupon, "serial_no"));
    if (!serial.isEmpty())
        text += QStringLiteral(" #") + serial;
    return text;
}

QString couponSummaryText(const Json &coupon)
{
    const QString summary = textOrEmptyTrimmed(valueAt(coupon, "summary"));
    return summary.isEmpty() ? QStringLiteral("-") : summary;
}

CouponTableRow couponListHeader()
{
    CouponTableRow row;
    // The flexes add up to 19, so "券内容" gets 4/19 of the shared width before minimum widths are
    // applied.
    const std::pair<const char *, int> titles[] = {{"优惠码", 3}, {"名称", 2},   {"方案", 2},     {"券内容", 4},
                                                   {"核销", 2},   {"来源", 2},   {"创建时间", 2}, {"操作", 2}};
    for (const auto &[title, flex] : titles) {
        CouponTableCell c = cell(QString::fromUtf8(title), flex);
        c.header = true;
        row.cells.emplace_back(c);
    }
    return row;
}

CouponTableRow couponListRow(const Json &coupon, CouponRowCallbacks callbacks)
{
    CouponTableRow row;
    CouponTableCell code = cell(couponCodeText(coupon), 3);
    code.emphasised = true;
    // The table measures cells marked whole and widens their column, so a code with its serial is
    // not elided.
    code.whole = true;
    row.cells.emplace_back(code);
    row.cells.emplace_back(cell(textOrDash(valueAt(coupon, "name")), 2));
    row.cells.emplace_back(cell(textOrDash(valueAt(coupon, "template_name")), 2));
    CouponTableCell summary = cell(couponSummaryText(coupon), 4);
    summary.maxLines = 2;
    row.cells.emplace_back(summary);
    const CouponUsage usage = couponUsage(coupon);
    CouponTableCell used = cell(usage.text, 2);
    used.colour = usage.colour;
    row.cells.emplace_back(used);
    row.cells.emplace_back(cell(couponOriginText(coupon), 2));
    CouponTableCell created = cell(formatCouponTime(valueAt(coupon, "created_at")), 2);
    created.whole = true;
    row.cells.emplace_back(created);
    // Added as its own variant type, not as a plain cell; that type is how the table finds the
    // column that needs room for buttons.
    CouponRowActions actions;
    actions.flex = 2;
    actions.active = isCouponActive(coupon);
    // callbacks was taken by value, so its functions can be moved on to the row.
    actions.onPrint = std::move(callbacks.onPrint);
    actions.onUsage = std::move(callbacks.onUsage);
    actions.onVoid = std::move(callbacks.onVoid);
    row.cells.emplace_back(actions);
    return row;
}
