/*
 * Awaitable staff requests on top of ApiService; listing and status switching yield JSON, the
 * others nothing.
 */
#pragma once
// The shop's staff accounts.

#include "server/api_service.h"

class StaffApi : public ApiService {
public:
    using ApiService::ApiService;

    QCoro::Task<Json> listShopUsers();
    QCoro::Task<> createShopUser(Json body);
    QCoro::Task<> updateShopUser(QString id, Json body);
    QCoro::Task<Json> toggleShopUserStatus(QString id);
};
