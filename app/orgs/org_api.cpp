// The organisations' requests: organisations, their fixed-price garments, group card opening and
// the organisation account's recharge.
#include "orgs/org_api.h"

#include "backoffice/backoffice_readers.h"
#include "server/answer_lists.h"

namespace {

// Shared root of the paths that address one organisation. The id goes through adminPathSegment
// before it is joined, and garment ids below get the same treatment, so no raw id is spliced into
// a path.
QString orgPath(const QString &orgId) { return QStringLiteral("/orgs/") + adminPathSegment(orgId); }

} // namespace

QCoro::Task<Json> OrgApi::listOrgs()
{
    const Json query{{"page", "1"}, {"page_size", "200"}};
    // The third argument is the request body; a GET has none, so nullptr holds its place and the
    // query can follow.
    auto task = callObject(QStringLiteral("GET"), QStringLiteral("/orgs"), nullptr, query);
    const Json answer = co_await task;
    co_return answerMapsAt(answer, "organizations");
}

QCoro::Task<> OrgApi::createOrg(Json body)
{
    auto task = call(QStringLiteral("POST"), QStringLiteral("/orgs"), std::move(body));
    co_await task;
}

QCoro::Task<> OrgApi::updateOrg(QString orgId, Json body)
{
    auto task = call(QStringLiteral("PUT"), orgPath(orgId), std::move(body));
    co_await task;
}

QCoro::Task<> OrgApi::toggleOrgStatus(QString orgId)
{
    // The request carries no target status, only the organisation's id, so the caller can't choose
    // the outcome here and has to load the list again to see it.
    auto task = call(QStringLiteral("POST"), orgPath(orgId) + QStringLiteral("/status"));
    co_await task;
}

QCoro::Task<Json> OrgApi::listOrgGarments(QString orgId)
{
    auto task = callObject(QStringLiteral("GET"), orgPath(orgId) + QStringLiteral("/products"));
    const Json answer = co_await task;
    co_return answerMapsAt(answer, "products");
}

QCoro::Task<> OrgApi::toggleOrgGarmentStatus(QString orgId, QString garmentId)
{
    // A garment is addressed beneath its organisation, so both ids are needed: "7" and "12" are
    // joined as /orgs/…/products/…/status.
    const QString path = orgPath(orgId) + QStringLiteral("/products/") + adminPathSegment(garmentId) + QStringLiteral("/status");
    auto task = call(QStringLiteral("POST"), path);
    co_await task;
}

QCoro::Task<> OrgApi::createOrgGarment(QString orgId, Json body)
{
    auto task = call(QStringLiteral("POST"), orgPath(orgId) + QStringLiteral("/products"), std::move(body));
    co_await task;
}

QCoro::Task<> OrgApi::updateOrgGarment(QString orgId, QString garmentId, Json body)
{
    const QString path = orgPath(orgId) + QStringLiteral("/products/") + adminPathSegment(garmentId);
    auto task = call(QStringLiteral("PUT"), path, std::move(body));
    co_await task;
}

QCoro::Task<Json> OrgApi::batchOpenOrgCards(QString orgId, Json body)
{
    auto task = callObject(QStringLiteral("POST"), orgPath(orgId) + QStringLiteral("/cards/batch-open"), std::move(body));
    // The reply is handed over whole, unlike in listOrgs, because the totals stand beside the card
    // numbers and would be lost if one list were cut out.
    co_return co_await task;
}

QCoro::Task<> OrgApi::rechargeOrgAccount(QString orgId, Json body)
{
    auto task = call(QStringLiteral("POST"), orgPath(orgId) + QStringLiteral("/account/recharge"), std::move(body));
    co_await task;
}

QCoro::Task<Json> OrgApi::listOrgCardsPage(QString orgId, int page, int pageSize)
{
    // Both numbers travel as decimal strings, the form listOrgs uses too: page 2 of 50 becomes "2"
    // and "50". Neither is range-checked here.
    const Json query{{"page", QString::number(page).toStdString()}, {"page_size", QString::number(pageSize).toStdString()}};
    auto task = callObject(QStringLiteral("GET"), orgPath(orgId) + QStringLiteral("/cards"), nullptr, query);
    co_return co_await task;
}
