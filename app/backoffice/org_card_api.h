#pragma once
// An organisation's cards as the organisation pages and the intake tab reach them: the cards and
// their holders, the card types, the account, the report, the batch operations and the binding
// of existing cards.

#include "server/api_service.h"

#include <QStringList>

class OrgCardApi : public ApiService {
public:
    using ApiService::ApiService;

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
};
