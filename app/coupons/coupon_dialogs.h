#pragma once
// The coupon administration dialogs as the coupon list opens them, and the slip printer they
// share; the composition root binds the printer to the application's print service.

#include "core/json.h"
#include "printing/print_report.h"
#include "coupons/coupon_api.h"

#include <QCoro/QCoroTask>
#include <QString>

#include <functional>
#include <optional>
#include <vector>

class ElderModeNotifier;
class QWidget;

// Prints one coupon slip and reports its outcome to `report` (the screen's overlay); may still
// throw.
using CouponSlipPrint =
    std::function<QCoro::Task<>(QString name, QString code, QString content, PrintReporter report)>;

struct CouponDialogEnv {
    ApiClientAccess client;
    CouponSlipPrint printSlip; // empty: printing is not offered by this till
    const ElderModeNotifier *elder = nullptr; // the large-print mode; none: always off

    CouponApi api() const { return CouponApi(client); }
};

// "优惠码核销查询" over the window of `context`, filtered to one coupon when an id or code is
// given ("-" counts as none); returns when it is closed.
QCoro::Task<> openCouponUsesView(QWidget *context, CouponDialogEnv env, std::optional<QString> couponId,
                                 std::optional<QString> code);

// "创建优惠码" for the given plans: true when closed with "完成", false with "取消", none when
// dismissed any other way.
QCoro::Task<std::optional<bool>> openCouponCreateDialog(QWidget *context, CouponDialogEnv env, std::vector<Json> plans);
