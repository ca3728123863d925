#include "campaigns/campaign_admin_state.h"

#include "campaigns/campaign_service.h"
#include "core/clock.h"
#include "core/data_version.h"
#include "core/debug_console.h"
#include "core/error_handlers.h"
#include "server/api_error.h"

#include <QScopeGuard>

namespace {

// The server's message of an ApiError, else the prefix and errorText.
QString failureText(std::exception_ptr error, const QString &prefix)
{
    try {
        std::rethrow_exception(error);
    } catch (const ApiError &api) {
        return api.message;
    } catch (...) {
        return prefix + errorText(std::current_exception());
    }
}

bool hasShop(CurrentShopProvider *shop) { return shop && shop->value() && !shop->shopId().isEmpty(); }

} // namespace

// --- list --------------------------------------------------------------------------------------

CampaignListNotifier::CampaignListNotifier(ApiClientAccess client, CurrentShopProvider *shop, DataVersionProvider *versions,
                                           QObject *parent)
    : ShopScopedNotifier(shop, parent), m_client(std::move(client)), m_versions(versions)
{
}

void CampaignListNotifier::startWork()
{
    QPointer<CampaignListNotifier> self(this);
    scheduleAfterBuild([self] {
        if (self)
            spawnGuarded(self->loadCampaigns());
    });
}

QCoro::Task<> CampaignListNotifier::loadCampaigns()
{
    QPointer<CampaignListNotifier> self(this);
    const std::vector<Campaign> held = state().campaigns;
    if (!hasShop(currentShop())) {
        setState({CampaignLoadStatus::error, held, kCampaignNoShopText, std::nullopt});
        co_return;
    }
    const int generation = this->generation();
    const quint64 load = ++m_loads;
    setState({CampaignLoadStatus::loading, held, std::nullopt, std::nullopt});
    std::exception_ptr failure;
    std::vector<Campaign> campaigns;
    try {
        CampaignService service(m_client ? m_client() : nullptr);
        auto fetched = service.fetchCampaigns();
        campaigns = co_await fetched;
    } catch (...) {
        failure = std::current_exception();
    }
    if (!self)
        co_return;
    const auto finished = qScopeGuard([self] {
        if (self)
            emit self->loadFinished();
    });
    if (self->generation() != generation || self->m_loads != load)
        co_return;
    if (failure) {
        debugConsole(QStringLiteral("0xCAM_LIST: load campaigns failed: ") + exceptionText(failure));
        self->setState({CampaignLoadStatus::error, self->state().campaigns, failureText(failure, QStringLiteral("获取活动失败: ")),
                        std::nullopt});
        co_return;
    }
    self->setState({CampaignLoadStatus::success, std::move(campaigns), std::nullopt, std::nullopt});
}

QCoro::Task<std::optional<bool>> CampaignListNotifier::toggleCampaign(Campaign campaign, bool enabled)
{
    QPointer<CampaignListNotifier> self(this);
    if (!hasShop(currentShop()))
        co_return std::nullopt;
    const QString shopId = currentShop()->shopId();
    const int generation = this->generation();
    {
        CampaignListState toggling = state();
        toggling.togglingId = campaign.id;
        setState(std::move(toggling));
    }
    std::exception_ptr failure;
    bool answered = false;
    try {
        CampaignService service(m_client ? m_client() : nullptr);
        auto sent = service.toggleCampaignForShop(campaign.id, enabled);
        answered = co_await sent;
    } catch (...) {
        failure = std::current_exception();
    }
    // The switch of an earlier shop changes nothing of the current shop's list.
    if (!self || self->generation() != generation)
        co_return std::nullopt;
    if (failure) {
        debugConsole(QStringLiteral("0xCAM_TOGGLE: toggle campaign failed: ") + exceptionText(failure));
        self->setState({CampaignLoadStatus::error, self->state().campaigns, failureText(failure, QStringLiteral("开关失败: ")),
                        std::nullopt});
        co_return std::nullopt;
    }
    std::vector<Campaign> campaigns = self->state().campaigns;
    for (Campaign &c : campaigns)
        if (c.id == campaign.id)
            c.shopEnabled = answered;
    self->setState({CampaignLoadStatus::success, std::move(campaigns), std::nullopt, std::nullopt});
    if (self->m_versions)
        self->m_versions->bumpRefreshTick(scopeKey(QStringLiteral("campaign"), shopId));
    co_return answered;
}

// --- report ------------------------------------------------------------------------------------

CampaignStatsNotifier::CampaignStatsNotifier(ApiClientAccess client, CurrentShopProvider *shop, QObject *parent)
    : ShopScopedNotifier(shop, parent), m_client(std::move(client))
{
}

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
    const int generation = this->generation();
    const quint64 load = ++m_loads;
    CampaignStatsState loading = state();
    loading.status = CampaignLoadStatus::loading;
    loading.page = page.value_or(loading.page);
    const QString campaignId = loading.campaignId;
    const QString start = formatYmd(loading.start.date());
    const QString end = formatYmd(loading.end.date().addDays(1));
    const int wanted = loading.page;
    setState(std::move(loading));
    std::exception_ptr failure;
    CampaignStatsResult result;
    try {
        CampaignService service(m_client ? m_client() : nullptr);
        auto fetched = service.fetchCampaignStats(campaignId, start, end, wanted);
        result = co_await fetched;
    } catch (...) {
        failure = std::current_exception();
    }
    // A newer load (another range, campaign or page) or another shop decides the state.
    if (!self)
        co_return;
    const auto finished = qScopeGuard([self] {
        if (self)
            emit self->loadFinished();
    });
    if (self->generation() != generation || self->m_loads != load)
        co_return;
    CampaignStatsState done = self->state();
    if (failure) {
        debugConsole(QStringLiteral("0xCAM_STATS: load campaign stats failed: ") + exceptionText(failure));
        done.status = CampaignLoadStatus::error;
        done.error = failureText(failure, QStringLiteral("获取报表失败: "));
    } else {
        done.status = CampaignLoadStatus::success;
        done.result = std::move(result);
        done.error.reset();
    }
    self->setState(std::move(done));
}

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
    next.page = 1;
    setState(std::move(next));
    QPointer<CampaignStatsNotifier> self(this);
    QTimer::singleShot(0, this, [self] {
        if (self)
            spawnGuarded(self->loadCampaignStats());
    });
}
