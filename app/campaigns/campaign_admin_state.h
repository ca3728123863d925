#pragma once
// The app-wide states of the campaign list and the campaign report. Each belongs to the current
// shop: it starts its first load right after its first use, lives for the process (a page opened
// again shows the last result), and starts over when the current shop changes, so that nothing
// of the previous shop's campaigns is shown or switched. Of loads that overlap, the newest
// decides; an answer of a superseded load or of an earlier shop is dropped.

#include "campaigns/campaign_records.h"
#include "campaigns/campaign_service.h"
#include "core/load_tags.h"
#include "server/current_shop_provider.h"

#include <QCoro/QCoroTask>
#include <QDateTime>
#include <QPointer>
#include <QString>

#include <optional>
#include <vector>

class DataVersionProvider;

enum class CampaignLoadStatus { idle, loading, success, error };

inline const QString kCampaignNoShopText = QStringLiteral("未选择门店，请先登录并选择门店");

struct CampaignListState {
    CampaignLoadStatus status = CampaignLoadStatus::idle;
    std::vector<Campaign> campaigns;
    std::optional<QString> error; // the server's message as it is, else a prefix and errorText
    std::optional<QString> togglingId; // the campaign whose switch request was started last
};

class CampaignListNotifier : public ShopScopedNotifier<CampaignListState> {
    Q_OBJECT
public:
    CampaignListNotifier(ApiClientAccess client, CurrentShopProvider *shop, DataVersionProvider *versions,
                         QObject *parent = nullptr);

    // Reloads the list. Never throws.
    QCoro::Task<> loadCampaigns();
    // Switches the campaign for the current shop: the state the server answered, none when
    // nothing was switched (no shop, or a failure, whose text the state then holds). A success
    // raises the shop's "campaign" data version.
    QCoro::Task<std::optional<bool>> toggleCampaign(Campaign campaign, bool enabled);

signals:
    void changed();
    // Every load that ran to its request's end, a dropped one included.
    void loadFinished();

protected:
    CampaignListState initialState() override { return {}; }
    void dropPendingWork() override { m_loads.supersedeAll(); }
    void startWork() override;
    void emitChanged() override { emit changed(); }

private:
    CampaignService m_service;
    QPointer<DataVersionProvider> m_versions;
    LoadTags m_loads;
};

struct CampaignStatsState {
    CampaignLoadStatus status = CampaignLoadStatus::idle;
    CampaignStatsResult result;
    std::optional<QString> error;
    QString campaignId; // empty: all campaigns
    QDateTime start;
    QDateTime end;
    int page = 1;
};

class CampaignStatsNotifier : public ShopScopedNotifier<CampaignStatsState> {
    Q_OBJECT
public:
    CampaignStatsNotifier(ApiClientAccess client, CurrentShopProvider *shop, QObject *parent = nullptr);

    // Loads the page (the state's page when none is given). Never throws.
    QCoro::Task<> loadCampaignStats(std::optional<int> page = std::nullopt);
    // The given filter values and page 1, then a deferred load.
    void updateStatsFilter(std::optional<QString> campaignId, std::optional<QDateTime> start,
                           std::optional<QDateTime> end);

signals:
    void changed();
    // Every load that ran to its request's end, a dropped one included.
    void loadFinished();

protected:
    CampaignStatsState initialState() override; // the last 30 days by Clock::current()
    void dropPendingWork() override { m_loads.supersedeAll(); }
    void startWork() override;
    void emitChanged() override { emit changed(); }

private:
    CampaignService m_service;
    LoadTags m_loads;
};
