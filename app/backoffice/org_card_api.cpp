// The organisation card requests: cards, card types, the account, the report, the
// batch operations and the binding of existing cards. Every id goes into the path as one
// percent-encoded segment and is never empty.
#include "backoffice/org_card_api.h"

#include "backoffice/backoffice_readers.h"
#include "core/json_fields.h"
#include "server/format_error.h"

namespace {

// Organisation "7" with the tail "/cards" gives "/orgs/7/cards". The tail is appended unescaped,
// so an id that belongs after it must go through adminPathSegment first.
QString orgPath(const QString &orgId, const QString &tail = {})
{
    return QStringLiteral("/orgs/") + adminPathSegment(orgId) + tail;
}

} // namespace

QCoro::Task<> OrgCardApi::setOrgCardPhone(QString orgId, QString cardId, Json body)
{
    // Card "42" of organisation "7" gives "/orgs/7/cards/42/phone".
    const QString path = orgPath(orgId, QStringLiteral("/cards/")) + adminPathSegment(cardId) + QStringLiteral("/phone");
    auto task = call(QStringLiteral("PUT"), path, std::move(body));
    // There is no catch in this class's methods: an exception from the await reaches the caller,
    // which has to show it.
    co_await task;
}

QCoro::Task<Json> OrgCardApi::listOrgCards(QString orgId, QString keyword, int page)
{
    // Query values are sent as text, the page number included. With 200 cards a page, 450 cards
    // take three requests.
    Json query = {{"page", QString::number(page).toStdString()}, {"page_size", "200"}};
    const QString trimmed = keyword.trimmed();
    // A keyword of blanks alone counts as none and leaves the parameter out.
    if (!trimmed.isEmpty())
        query["keyword"] = trimmed.toStdString();
    auto task = callObject(QStringLiteral("GET"), orgPath(orgId, QStringLiteral("/cards")), nullptr, std::move(query));
    co_return co_await task;
}

QCoro::Task<Json> OrgCardApi::listOrgCardTypes(QString orgId)
{
    auto task = callObject(QStringLiteral("GET"), orgPath(orgId, QStringLiteral("/sys-cards")));
    const Json answer = co_await task;
    // The reference may point into the answer, so the answer must stay a named local while the
    // list is read.
    const Json &types = valueAt(answer, "sys_cards");
    Json list = Json::array();
    // Null means no card types and gives an empty list; any other value that is no array is an
    // error.
    if (types.is_null())
        co_return list;
    if (!types.is_array())
        throw FormatError("sys_cards");
    // Entries that are no objects are skipped, so readers of the list can rely on objects: [{"id":
    // 1}, 5, null] yields one entry.
    for (const Json &type : types)
        if (type.is_object())
            list.push_back(type);
    co_return list;
}

QCoro::Task<Json> OrgCardApi::getOrgAccount(QString orgId)
{
    auto task = callObject(QStringLiteral("GET"), orgPath(orgId, QStringLiteral("/account")));
    co_return co_await task;
}

QCoro::Task<Json> OrgCardApi::getOrgReport(QString orgId)
{
    auto task = callObject(QStringLiteral("GET"), orgPath(orgId, QStringLiteral("/report")));
    co_return co_await task;
}

QCoro::Task<> OrgCardApi::createOrgCardType(QString orgId, Json body)
{
    auto task = call(QStringLiteral("POST"), orgPath(orgId, QStringLiteral("/sys-cards")), std::move(body));
    co_await task;
}

QCoro::Task<> OrgCardApi::updateOrgCardType(QString orgId, QString cardTypeId, Json body)
{
    const QString path = orgPath(orgId, QStringLiteral("/sys-cards/")) + adminPathSegment(cardTypeId);
    auto task = call(QStringLiteral("PUT"), path, std::move(body));
    co_await task;
}

QCoro::Task<> OrgCardApi::deleteOrgCardType(QString orgId, QString cardTypeId)
{
    const QString path = orgPath(orgId, QStringLiteral("/sys-cards/")) + adminPathSegment(cardTypeId);
    auto task = call(QStringLiteral("DELETE"), path);
    co_await task;
}

// The request names no target status, so a caller cannot ask for "on" or "off", and sending it
// twice is not the same as sending it once.
QCoro::Task<> OrgCardApi::toggleOrgCardTypeStatus(QString orgId, QString cardTypeId)
{
    const QString path = orgPath(orgId, QStringLiteral("/sys-cards/")) + adminPathSegment(cardTypeId) + QStringLiteral("/status");
    auto task = call(QStringLiteral("POST"), path);
    co_await task;
}

QCoro::Task<> OrgCardApi::toggleOrgCardStatus(QString orgId, QString cardId)
{
    const QString path = orgPath(orgId, QStringLiteral("/cards/")) + adminPathSegment(cardId) + QStringLiteral("/status");
    auto task = call(QStringLiteral("POST"), path);
    co_await task;
}

QCoro::Task<> OrgCardApi::setOrgCardsQuota(QString orgId, QStringList cardIds, double amount)
{
    // One amount goes with the whole list of cards; differing quotas need separate calls. An empty
    // list is not stopped here.
    Json body = {{"card_ids", textListJson(cardIds)}, {"quota_amount", amount}};
    auto task = call(QStringLiteral("POST"), orgPath(orgId, QStringLiteral("/cards/quota")), std::move(body));
    co_await task;
}

QCoro::Task<Json> OrgCardApi::operateOrgCards(QString orgId, Json body)
{
    auto task = callObject(QStringLiteral("POST"), orgPath(orgId, QStringLiteral("/cards/operate")), std::move(body));
    co_return co_await task;
}

// A preview and the real binding send the same path and fields and differ only in dry_run. It
// defaults to false, so a call that leaves it out binds.
QCoro::Task<Json> OrgCardApi::bindOrgCards(QString orgId, QStringList numbers, QString cardTypeId, bool dryRun)
{
    Json body = {{"sys_card_id", cardTypeId.toStdString()}, {"numbers", textListJson(numbers)}, {"dry_run", dryRun}};
    auto task = callObject(QStringLiteral("POST"), orgPath(orgId, QStringLiteral("/cards/bind")), std::move(body));
    co_return co_await task;
}
