/*
 * Caches the campaigns offered for each eligibility key and fetches them in the background.
 * entry() finds or creates an entry, and new entries, shop changes, raised versions and stale
 * refreshes all go through build(), which marks the entry as loading and starts fetch(). fetch()
 * stores its outcome only if the entry still exists and no newer fetch has begun. The entry map,
 * the order of use and the fetch times share their keys, so forgetting an entry has to clear all
 * three.
 */
#include "campaigns/campaign_eligibility_provider.h"

#include "core/clock.h"
#include "core/data_version.h"
#include "server/api_error.h"
#include "server/current_shop_provider.h"

#include <QCoro/QCoroSignal>
#include <QMetaMethod>

#include <algorithm>

std::optional<QString> CampaignEligibilityEntry::error() const
{
    if (!m_error)
        return std::nullopt;
    return errorText(m_error);
}

bool CampaignEligibilityEntry::watched() const
{
    // isSignalConnected is protected in QObject, so the provider has to ask through this method.
    return isSignalConnected(QMetaMethod::fromSignal(&CampaignEligibilityEntry::stateChanged));
}

// One signal is not enough: a build during the wait emits stateChanged while loading is still
// true, so the flag is tested again after each change. The QPointer is tested first because the
// entry may be deleted meanwhile.
QCoro::Task<> CampaignEligibilityEntry::settled()
{
    QPointer<CampaignEligibilityEntry> self(this);
    while (self && self->m_loading) {
        auto change = qCoro(this, &CampaignEligibilityEntry::stateChanged);
        co_await change;
    }
}

CampaignEligibilityProvider::CampaignEligibilityProvider(std::function<ApiClient *()> api, CurrentShopProvider *shop,
                                                         DataVersionProvider *versions, QObject *parent)
    : QObject(parent), m_api(std::move(api)), m_shop(shop), m_versions(versions)
{
    if (shop)
        connect(shop, &CurrentShopProvider::changed, this, &CampaignEligibilityProvider::rebuildAll);
    if (versions)
        connect(versions, &DataVersionProvider::changed, this, [this](const QString &key, int) {
            // Collect first: a build may not touch the map, but keep the walk independent of it.
            std::vector<CampaignEligibilityEntry *> hit;
            // The compared key is that of the shop at the entry's last build. An entry built
            // without a shop has an empty key and matches nothing.
            for (const auto &[k, entry] : m_entries)
                if (!entry->m_watchedVersionKey.isEmpty() && entry->m_watchedVersionKey == key)
                    hit.push_back(entry);
            for (auto *entry : hit)
                build(entry);
        });
}

CampaignEligibilityProvider::~CampaignEligibilityProvider() = default;

CampaignService CampaignEligibilityProvider::campaignService() const
{
    return CampaignService(m_api);
}

CampaignEligibilityEntry *CampaignEligibilityProvider::entry(const QString &key)
{
    // Removing the key before appending it keeps it in the queue once, at the most recent end.
    m_recent.erase(std::remove(m_recent.begin(), m_recent.end(), key), m_recent.end());
    m_recent.push_back(key);
    auto it = m_entries.find(key);
    if (it != m_entries.end())
        return it->second;
    // Makes room before the insertion: with 16 entries held, one unwatched entry goes and the new
    // one brings the count back to 16. If all are watched, the count grows to 17.
    forgetUnwatched();
    auto *created = new CampaignEligibilityEntry(key, this);
    m_entries.emplace(key, created);
    build(created);
    return created;
}

// Walks the queue from its oldest key and steps over watched entries, so these can exceed the
// limit. Erasing from a deque invalidates its iterators, so the walk continues from the one that
// erase returns.
void CampaignEligibilityProvider::forgetUnwatched()
{
    // The oldest first; the key being asked for is the newest and never goes.
    for (auto key = m_recent.begin(); m_entries.size() >= kCampaignEntriesKept && key + 1 < m_recent.end();) {
        const auto it = m_entries.find(*key);
        if (it == m_entries.end()) {
            key = m_recent.erase(key);
            continue;
        }
        if (it->second->watched()) {
            ++key;
            continue;
        }
        // A fetch still under way finds its entry gone.
        delete it->second;
        m_entries.erase(it);
        // Has to come before the erase below, which ends the life of the string that key points
        // to.
        m_lastFetched.remove(*key);
        key = m_recent.erase(key);
    }
}

// For a new key, entry() has just recorded a fetch time, so isStale answers false and no second
// fetch starts.
void CampaignEligibilityProvider::refreshIfStale(const QString &key)
{
    CampaignEligibilityEntry *e = entry(key);
    if (isStale(key))
        build(e);
}

bool CampaignEligibilityProvider::isStale(const QString &key) const
{
    const auto it = m_lastFetched.constFind(key);
    if (it == m_lastFetched.constEnd())
        return true;
    return Clock::current().nowMicros() - *it > kCampaignStaleMicros;
}

void CampaignEligibilityProvider::rebuildAll()
{
    std::vector<CampaignEligibilityEntry *> all;
    for (const auto &[k, entry] : m_entries)
        all.push_back(entry);
    for (auto *entry : all)
        build(entry);
}

// The loading state must be set before fetch is called: a QCoro task starts running at once, and
// without a shop it can finish inside the call, so setting it afterwards would leave the entry
// loading. The time recorded is that of the start, so a failed fetch also counts as fresh for 120
// s.
void CampaignEligibilityProvider::build(CampaignEligibilityEntry *entry)
{
    const LoadTag tag = entry->m_fetches.begin();
    entry->m_watchedVersionKey = m_shop ? campaignVersionKey(*m_shop).value_or(QString()) : QString();
    m_lastFetched.insert(entry->m_key, Clock::current().nowMicros());
    entry->m_loading = true;
    emit entry->stateChanged();
    // Runs on by itself; a later build makes its answer stale.
    fetch(QPointer<CampaignEligibilityEntry>(entry), tag);
}

QCoro::Task<> CampaignEligibilityProvider::fetch(QPointer<CampaignEligibilityEntry> entry, LoadTag tag)
{
    // Copied before the first wait, because the entry may be deleted while the request runs.
    const QString key = entry->m_key;
    std::optional<std::vector<CampaignEligibility>> result;
    std::exception_ptr failure;
    // build() drops the returned task, so a failure has to be caught here to reach the entry.
    try {
        auto task = fetchEligibleCampaigns(key);
        result = co_await task;
    } catch (...) {
        failure = std::current_exception();
    }
    if (!entry || !tag)
        co_return; // the entry is gone or a newer fetch owns it
    if (result) {
        entry->m_list = std::move(*result);
        // Set for an empty list too, so hasList() tells an order without offers from one not yet
        // answered.
        entry->m_delivered = true;
        entry->m_error = nullptr;
    } else {
        // The last delivered list stays: a campaign the cashier was offered keeps counting.
        entry->m_error = failure;
    }
    entry->m_loading = false;
    emit entry->stateChanged();
}

QCoro::Task<std::vector<CampaignEligibility>> CampaignEligibilityProvider::fetchEligibleCampaigns(QString key) const
{
    // Having no shop is not a failure: the entry receives an empty list, which replaces the old
    // one and clears its error.
    if (!m_shop || m_shop->shopId().isEmpty())
        co_return std::vector<CampaignEligibility>{};
    // Undoes campaignEligibilityKey: "42|1" gives order 42 with the coupon flag true.
    const QString orderId = key.section(QLatin1Char('|'), 0, 0);
    if (orderId.isEmpty())
        co_return std::vector<CampaignEligibility>{};
    const bool couponSelected = key.endsWith(QLatin1String("|1"));
    // Kept as a local so that the service lives in the coroutine until its request has ended.
    const CampaignService service = campaignService();
    auto task = service.requestEligibleCampaigns(orderId, couponSelected);
    auto list = co_await task;
    co_return list;
}
