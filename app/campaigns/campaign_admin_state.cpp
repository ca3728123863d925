/*
 * Loads the current shop's campaign list and campaign report, switches single campaigns on or off,
 * and publishes every step as a whole new state. A load checks the shop, takes a tag, publishes
 * loading, awaits its request through settle and publishes the outcome only while its tag still
 * holds. A toggle takes no tag and compares the notifier's generation before and after the wait
 * instead. The notifier can be destroyed during a wait, so a QPointer is tested before members are
 * used again.
 */
#include "campaigns/campaign_admin_state.h"

#include "core/clock.h"
#include "core/data_version.h"
#include "core/debug_console.h"
#include "core/error_handlers.h"
#include "server/api_error.h"

namespace {

// The pointer is tested first, so the later calls do not run on a missing provider. A shop whose
// id is empty counts as no shop.
bool hasShop(CurrentShopProvider *shop) { return shop && shop->value() && !shop->shopId().isEmpty(); }

// What one request ended with: its value, or the failure it threw.
template <class T>
struct Settled {
    T value{};
    std::exception_ptr failure;
};

// Turns a thrown failure into data, so a caller can first check that it is still alive and current
// and only then look at the outcome. After a failure, value is still T{}, so failure has to be
// tested before value is used.
template <class T>
QCoro::Task<Settled<T>> settle(QCoro::Task<T> request)
{
    Settled<T> out;
    try {
        out.value = co_await request;
    } catch (...) {
        out.failure = std::current_exception();
    }
    co_return out;
}

} // namespace

// --- list --------------------------------------------------------------------------------------

CampaignListNotifier::CampaignListNotifier(ApiClientAccess client, CurrentShopProvider *shop, DataVersionProvider *versions,
                                           QObject *parent)
    : ShopScopedNotifier(shop, parent), m_service(std::move(client)), m_versions(versions)
{
}

void CampaignListNotifier::startWork()
{
    // The callback holds a QPointer instead of this, so it does nothing when it runs after the
    // notifier is gone.
    QPointer<CampaignListNotifier> self(this);
    scheduleAfterBuild([self] {
        if (self)
            spawnGuarded(self->loadCampaigns());
    });
}

QCoro::Task<> CampaignListNotifier::loadCampaigns()
{
    QPointer<CampaignListNotifier> self(this);
    // The loading and no-shop states carry this copy, so the list stays visible while a reload
    // runs or is refused.
    const std::vector<Campaign> held = state().campaigns;
    if (!hasShop(currentShop())) {
        setState({CampaignLoadStatus::error, held, kCampaignNoShopText, std::nullopt});
        co_return;
    }
    const LoadTag tag = m_loads.begin();
    setState({CampaignLoadStatus::loading, held, std::nullopt, std::nullopt});
    auto fetched = settle(m_service.fetchCampaigns());
    Settled<std::vector<Campaign>> outcome = co_await fetched;
    if (!self)
        co_return;
    // Only the newest load of the current shop decides the state.
    if (tag && outcome.failure) {
        debugConsole(QStringLiteral("0xCAM_LIST: load campaigns failed: ") + exceptionText(outcome.failure));
        const QString text = errorText(outcome.failure, QStringLiteral("获取活动失败: ") + errorText(outcome.failure),
                                       ErrorTextFrom::serverOnly);
        // Takes the list as it is now instead of held, because a toggle that finished during the
        // request may have changed a switch in it.
        self->setState({CampaignLoadStatus::error, self->state().campaigns, text, std::nullopt});
    } else if (tag) {
        self->setState({CampaignLoadStatus::success, std::move(outcome.value), std::nullopt, std::nullopt});
    }
    emit self->loadFinished();
}

// The campaign is passed by value so that the coroutine keeps its own copy across the wait. What
// is stored and returned is the server's answer, not the requested value: asking for true and
// being answered false leaves the switch at false.
QCoro::Task<std::optional<bool>> CampaignListNotifier::toggleCampaign(Campaign campaign, bool enabled)
{
    QPointer<CampaignListNotifier> self(this);
    if (!hasShop(currentShop()))
        co_return std::nullopt;
    // Read before the wait, so that the version raised at the end belongs to the shop the request
    // was made for.
    const QString shopId = currentShop()->shopId();
    const int generation = this->generation();
    {
        // Only the toggling mark changes here; status, list and error stay as they were until the
        // answer arrives.
        CampaignListState toggling = state();
        toggling.togglingId = campaign.id;
        setState(std::move(toggling));
    }
    auto sent = settle(m_service.toggleCampaignForShop(campaign.id, enabled));
    const Settled<bool> outcome = co_await sent;
    // The switch of an earlier shop changes nothing of the current shop's list.
    if (!self || self->generation() != generation)
        co_return std::nullopt;
    if (outcome.failure) {
        debugConsole(QStringLiteral("0xCAM_TOGGLE: toggle campaign failed: ") + exceptionText(outcome.failure));
        const QString text = errorText(outcome.failure, QStringLiteral("开关失败: ") + errorText(outcome.failure),
                                       ErrorTextFrom::serverOnly);
        self->setState({CampaignLoadStatus::error, self->state().campaigns, text, std::nullopt});
        co_return std::nullopt;
    }
    // Starts from the list as it stands after the wait, so a reload that finished meanwhile is
    // kept. If the campaign is no longer in it, the loop changes nothing.
    std::vector<Campaign> campaigns = self->state().campaigns;
    for (Campaign &c : campaigns)
        if (c.id == campaign.id)
            c.shopEnabled = outcome.value;
    self->setState({CampaignLoadStatus::success, std::move(campaigns), std::nullopt, std::nullopt});
    // Raised after the list already holds the new switch, so a listener that reads this state sees
    // the answered value.
    if (self->m_versions)
        self->m_versions->bumpRefreshTick(scopeKey(QStringLiteral("campaign"), shopId));
    co_return outcome.value;
}

// --- report ------------------------------------------------------------------------------------

CampaignStatsNotifier::CampaignStatsNotifier(ApiClientAccess client, CurrentShopProvider *shop, QObject *parent)
    : ShopScopedNotifier(shop, parent), m_service(std::move(client))
{
}

// One clock reading serves both ends, so the range spans exactly 30 days: an end on 31 March gives
// a start on 1 March at the same time of day.
CampaignStatsState CampaignStatsNotifier::initialState()
{
    CampaignStatsState state;
    state.end = Clock::current().now();
    state.start = state.end.addDays(-30);
    return state;
}

void CampaignStatsNotifier::startWork()
{
    QPointer<CampaignStatsNotifier> self(this);
    scheduleAfterBuild([self] {
        if (self)
            spawnGuarded(self->loadCampaignStats());
    });
}

// A given page is stored in the state, so a later call without one stays on it. The loading state
// keeps the previous result and error; a success replaces both, a failure replaces only the error.
QCoro::Task<> CampaignStatsNotifier::loadCampaignStats(std::optional<int> page)
{
    QPointer<CampaignStatsNotifier> self(this);
    if (!hasShop(currentShop())) {
        CampaignStatsState refused = state();
        refused.status = CampaignLoadStatus::error;
        refused.error = kCampaignNoShopText;
        setState(std::move(refused));
        co_return;
    }
    const LoadTag tag = m_loads.begin();
    CampaignStatsState loading = state();
    loading.status = CampaignLoadStatus::loading;
    loading.page = page.value_or(loading.page);
    // The request's values are copied out first, because loading is moved into setState below.
    const QString campaignId = loading.campaignId;
    const QString start = formatYmd(loading.start.date());
    // The day after the chosen end is sent, while the state keeps the chosen day: a range ending
    // on 31 March is requested with 1 April.
    const QString end = formatYmd(loading.end.date().addDays(1));
    const int wanted = loading.page;
    setState(std::move(loading));
    auto fetched = settle(m_service.fetchCampaignStats(campaignId, start, end, wanted));
    Settled<CampaignStatsResult> outcome = co_await fetched;
    if (!self)
        co_return;
    // A newer load (another range, campaign or page) or another shop decides the state.
    if (tag) {
        // Built on the present state, not the one from before the wait, so a filter changed during
        // the request is not undone.
        CampaignStatsState done = self->state();
        if (outcome.failure) {
            debugConsole(QStringLiteral("0xCAM_STATS: load campaign stats failed: ") + exceptionText(outcome.failure));
            done.status = CampaignLoadStatus::error;
            done.error = errorText(outcome.failure, QStringLiteral("获取报表失败: ") + errorText(outcome.failure),
                                   ErrorTextFrom::serverOnly);
        } else {
            done.status = CampaignLoadStatus::success;
            done.result = std::move(outcome.value);
            done.error.reset();
        }
        self->setState(std::move(done));
    }
    emit self->loadFinished();
}

// An absent value leaves that filter as it is. To go back to all campaigns, pass an empty string,
// not nullopt.
void CampaignStatsNotifier::updateStatsFilter(std::optional<QString> campaignId, std::optional<QDateTime> start,
                                              std::optional<QDateTime> end)
{
    CampaignStatsState next = state();
    if (campaignId)
        next.campaignId = *campaignId;
    if (start)
        next.start = *start;
    if (end)
        next.end = *end;
    // The old page number may not exist under the new filter.
    next.page = 1;
    setState(std::move(next));
    QPointer<CampaignStatsNotifier> self(this);
    // The load reads the filter when it runs, not now. Two updates in a row therefore start two
    // loads that both use the final filter, and the second supersedes the first.
    QTimer::singleShot(0, this, [self] {
        if (self)
            spawnGuarded(self->loadCampaignStats());
    });
}
