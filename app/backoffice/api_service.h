#pragma once
// The administration service and the SMS service: one request per method through the current
// ApiClient (taken at every call), answers passed through unwrapResponse. Failures are thrown
// (ApiError); ids go into paths as one percent-encoded segment and are never empty.

#include "core/json.h"

#include <QCoro/QCoroTask>
#include <QString>
#include <QStringList>

#include <functional>

class ApiClient;

using ApiClientAccess = std::function<ApiClient *()>;

class AdminApi {
public:
    explicit AdminApi(ApiClientAccess client) : m_client(std::move(client)) {}

    // Staff accounts
    QCoro::Task<Json> listShopUsers();
    QCoro::Task<> createShopUser(Json body);
    QCoro::Task<> updateShopUser(QString id, Json body);
    QCoro::Task<Json> toggleShopUserStatus(QString id);

    // Product library
    QCoro::Task<Json> listLibraryProducts(); // the "products" list of maps
    QCoro::Task<> createLibraryProduct(Json body);
    QCoro::Task<> updateLibraryProduct(QString id, Json body);
    QCoro::Task<> deleteLibraryProduct(QString id);
    QCoro::Task<Json> batchUpdateLibraryProducts(Json body);

    // Card presets
    QCoro::Task<Json> listSysCards();
    QCoro::Task<> createSysCard(Json body);
    QCoro::Task<> updateSysCard(QString id, Json body);
    QCoro::Task<> deleteSysCard(QString id);

    // Photo storage
    QCoro::Task<Json> listShopImages(QString stime, QString etime, bool onlyClosed, int page);
    QCoro::Task<Json> deleteOldImages();
    QCoro::Task<Json> deleteImages(QString stime, QString etime, bool onlyClosed);
    QCoro::Task<Json> recalcImageCapacity();

    // Garment attribute catalogue
    QCoro::Task<Json> listCategories(QString type, QString keyword); // the "items" maps
    QCoro::Task<qint64> createCategory(Json body);
    QCoro::Task<> updateCategory(qint64 id, Json body);
    QCoro::Task<> deleteCategory(qint64 id);
    QCoro::Task<> restoreCategory(qint64 id);

    // Former-system data
    QCoro::Task<Json> listLegacyMembers(int page, QString keyword);
    QCoro::Task<Json> listLegacyOrders(int page, QString keyword);
    QCoro::Task<Json> checkLegacyMember(qint64 legacyMemberId, QString phone);
    QCoro::Task<Json> importLegacyMember(Json body);
    QCoro::Task<Json> rollbackLegacyMember(qint64 legacyMemberId);
    QCoro::Task<> completeLegacyOrder(qint64 orderId);

    // Organisations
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

    // Organisation cards
    // The holder of a group card; body {"name", "phone"}. The reply carries nothing to read.
    QCoro::Task<> setOrgCardPhone(QString orgId, QString cardId, Json body);
    // One page of the organisation's cards (page size 200) with an optional keyword: the reply
    // object with "cards" and "total".
    QCoro::Task<Json> listOrgCards(QString orgId, QString keyword, int page = 1);
    QCoro::Task<Json> listOrgCardTypes(QString orgId); // the "sys_cards" maps
    QCoro::Task<Json> getOrgAccount(QString orgId);
    QCoro::Task<Json> getOrgReport(QString orgId);
    QCoro::Task<> createOrgCardType(QString orgId, Json body);
    QCoro::Task<> updateOrgCardType(QString orgId, QString cardTypeId, Json body);
    QCoro::Task<> deleteOrgCardType(QString orgId, QString cardTypeId);
    QCoro::Task<> toggleOrgCardTypeStatus(QString orgId, QString cardTypeId);
    QCoro::Task<> toggleOrgCardStatus(QString orgId, QString cardId);
    QCoro::Task<> setOrgCardsQuota(QString orgId, QStringList cardIds, double amount);
    QCoro::Task<Json> operateOrgCards(QString orgId, Json body);
    // Preview (dry run) or bind existing member cards under an organisation card type.
    QCoro::Task<Json> bindOrgCards(QString orgId, QStringList numbers, QString cardTypeId, bool dryRun = false);

    // Coupons. The records stay the server's maps; every failure, a wrong shape included, is thrown.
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

private:
    QCoro::Task<Json> call(QString method, QString path, Json body = nullptr, Json query = nullptr);
    QCoro::Task<Json> callObject(QString method, QString path, Json body = nullptr, Json query = nullptr);
    ApiClientAccess m_client;
};

class SmsApi {
public:
    explicit SmsApi(ApiClientAccess client) : m_client(std::move(client)) {}
    QCoro::Task<Json> getSmsSettings();
    QCoro::Task<Json> saveSmsSettings(bool charge, bool consume, bool pickup, bool pickupProgress);
    QCoro::Task<Json> listSmsLogs(int page);

private:
    ApiClientAccess m_client;
};
