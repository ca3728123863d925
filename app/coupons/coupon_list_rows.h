#pragma once
// What the coupon list shows of one coupon record: its table row (code with serial, benefit,
// usage text and colour, origin, creation time, actions). Plain functions over the server's map,
// so that the rules read without a window.

#include "coupons/coupon_table.h"
#include "core/json.h"

#include <QColor>
#include <QString>

#include <functional>

struct CouponUsage {
    QString text;
    QColor colour;
};

// "active" when the record has no status.
QString couponStatus(const Json &coupon);
bool isCouponActive(const Json &coupon);
// "已作废" (red), "未使用" (orange) while never redeemed, "已用完" (green), else
// "已用 units/max" with "不限" for no maximum (green).
CouponUsage couponUsage(const Json &coupon);
// "老券" for a coupon of the former scheme (the JSON value true only); else "充值赠", "开卡赠" or
// "手动", followed by " · 卡" and the card number when it is bound to one.
QString couponOriginText(const Json &coupon);
// The code, with " #" and the serial number of a printed coupon.
QString couponCodeText(const Json &coupon);
// The benefit, "-" when it has none.
QString couponSummaryText(const Json &coupon);

struct CouponRowCallbacks {
    std::function<void()> onPrint;
    std::function<void()> onUsage;
    std::function<void()> onVoid;
};

CouponTableRow couponListHeader();
CouponTableRow couponListRow(const Json &coupon, CouponRowCallbacks callbacks);
