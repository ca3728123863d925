#pragma once
// The former system's data on the server: its members (checked, imported, rolled back) and its
// orders (marked as picked up).

#include "server/api_service.h"

class LegacyDataApi : public ApiService {
public:
    using ApiService::ApiService;

    // One page of 20; "skey" only with a keyword.
    QCoro::Task<Json> listLegacyMembers(int page, QString keyword);
    QCoro::Task<Json> listLegacyOrders(int page, QString keyword);
    QCoro::Task<Json> checkLegacyMember(qint64 legacyMemberId, QString phone);
    QCoro::Task<Json> importLegacyMember(Json body);
    QCoro::Task<Json> rollbackLegacyMember(qint64 legacyMemberId);
    // The answer is not read.
    QCoro::Task<> completeLegacyOrder(qint64 orderId);
};
