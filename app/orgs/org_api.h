#pragma once
// The organisations: their records, their fixed-price garments, group card opening, the
// account's recharge and one plain page of their cards.

#include "server/api_service.h"

class OrgApi : public ApiService {
public:
    using ApiService::ApiService;

    // The "organizations" maps of GET /orgs (first page of 200; entries that are no maps skipped).
    QCoro::Task<Json> listOrgs();
    QCoro::Task<> createOrg(Json body);
    QCoro::Task<> updateOrg(QString orgId, Json body);
    QCoro::Task<> toggleOrgStatus(QString orgId);
    // The "products" maps of one organisation's fixed-price garments.
    QCoro::Task<Json> listOrgGarments(QString orgId);
    QCoro::Task<> toggleOrgGarmentStatus(QString orgId, QString garmentId);
    QCoro::Task<> createOrgGarment(QString orgId, Json body);
    QCoro::Task<> updateOrgGarment(QString orgId, QString garmentId, Json body);
    // Opens a batch of group cards; the reply map ("numbers", "total_amount", "total_quota").
    QCoro::Task<Json> batchOpenOrgCards(QString orgId, Json body);
    QCoro::Task<> rechargeOrgAccount(QString orgId, Json body);
    // One page of an organisation's group cards without a keyword: the reply map ("cards", "total").
    QCoro::Task<Json> listOrgCardsPage(QString orgId, int page, int pageSize);
};
