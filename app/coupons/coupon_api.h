#pragma once
// The coupons. The records stay the server's maps; every failure, a wrong shape included, is thrown.

#include "server/api_service.h"

class CouponApi : public ApiService {
public:
    using ApiService::ApiService;

    // One page (20) of coupons; empty text filters are left out, "include_legacy" only when set.
    QCoro::Task<Json> fetchCoupons(QString templateId, QString status, QString keyword, QString stime, QString etime,
                                   bool includeLegacy, int page);
    QCoro::Task<Json> fetchCouponPlans(); // a list of maps
    // One page (20) of redemption records, filtered like fetchCoupons.
    QCoro::Task<Json> fetchCouponUses(QString couponId, QString code, QString keyword, QString stime, QString etime,
                                      bool includeLegacy, int page);
    QCoro::Task<Json> voidCoupon(QString code);
    // The "items" maps of the answer; an empty list when it has none.
    QCoro::Task<Json> searchCouponClients(QString keyword);
    // POST "/coupons" with the caller's payload; the answer map (its "coupons" list).
    QCoro::Task<Json> issueCoupons(Json payload);
};
