#pragma once
// The campaigns offered for an order, one cached entry per eligibility key (order id and promo
// flag). An entry is fetched when first used and again when the current shop changes, when the
// shop's "campaign" data version is raised, and when refreshIfStale finds its last fetch started
// more than 120 s ago. The newest fetch of a key decides its state; while a fetch runs, the
// previous list stays readable. An entry that nothing watches any more is kept only among the
// most recently used ones, so that a day of orders does not keep one entry per order.

#include "campaigns/campaign_eligibility.h"
#include "campaigns/campaign_service.h"
#include "core/load_tags.h"

#include <QCoro/QCoroTask>
#include <QHash>
#include <QObject>
#include <QPointer>
#include <QString>

#include <deque>
#include <exception>
#include <functional>
#include <map>
#include <optional>
#include <vector>

class ApiClient;
class CurrentShopProvider;
class DataVersionProvider;

inline constexpr qint64 kCampaignStaleMicros = 120'000'000; // 120 s
// Entries kept beyond those watched: reopening the payment of a recent order shows its list at once.
inline constexpr std::size_t kCampaignEntriesKept = 16;

class CampaignEligibilityEntry : public QObject {
    Q_OBJECT
public:
    const QString &key() const { return m_key; }
    bool isLoading() const { return m_loading; }
    // A list was delivered at least once.
    bool hasList() const { return m_delivered; }
    // The last delivered list, kept while a refetch runs and after one fails; empty before the
    // first one is delivered.
    std::vector<CampaignEligibility> list() const { return m_list; }
    // The last fetch failed: its user-facing text.
    std::optional<QString> error() const;
    std::exception_ptr errorPointer() const { return m_error; }
    // Resolves once the entry is not loading.
    QCoro::Task<> settled();

signals:
    void stateChanged(); // every new state: loading, a list, an error

private:
    friend class CampaignEligibilityProvider;
    CampaignEligibilityEntry(QString key, QObject *parent) : QObject(parent), m_key(std::move(key)) {}
    // Something listens to its state (a payment dialog, a wait for it to settle).
    bool watched() const;

    QString m_key;
    QString m_watchedVersionKey; // empty without a shop
    bool m_loading = true;
    bool m_delivered = false;
    std::vector<CampaignEligibility> m_list;
    std::exception_ptr m_error;
    LoadTags m_fetches; // a new fetch makes the answer of the one before stale
};

class CampaignEligibilityProvider : public QObject {
    Q_OBJECT
public:
    // api gives the ApiClient in use at each fetch.
    CampaignEligibilityProvider(std::function<ApiClient *()> api, CurrentShopProvider *shop,
                                DataVersionProvider *versions, QObject *parent = nullptr);
    ~CampaignEligibilityProvider() override;

    // The entry of a key, built (and fetching) at its first use. Owned by the provider; a caller
    // that keeps it watches its stateChanged (a kept pointer should be a QPointer).
    CampaignEligibilityEntry *entry(const QString &key);
    // How many entries are held (watched ones and the recent unwatched ones).
    std::size_t entryCount() const { return m_entries.size(); }
    // Builds the entry when it is new (which counts as a fetch now), then fetches again when the
    // last fetch started more than 120 s ago.
    void refreshIfStale(const QString &key);
    // No fetch yet, or more than 120 s since the last one started (exactly 120 s is fresh).
    bool isStale(const QString &key) const;

    // The service over the client in use now.
    CampaignService campaignService() const;

private:
    void build(CampaignEligibilityEntry *entry);
    // Drops the least recently used entries that nothing watches, beyond kCampaignEntriesKept.
    void forgetUnwatched();
    void rebuildAll();
    QCoro::Task<> fetch(QPointer<CampaignEligibilityEntry> entry, LoadTag tag);
    QCoro::Task<std::vector<CampaignEligibility>> fetchEligibleCampaigns(QString key) const;

    std::function<ApiClient *()> m_api;
    QPointer<CurrentShopProvider> m_shop;
    QPointer<DataVersionProvider> m_versions;
    std::map<QString, CampaignEligibilityEntry *> m_entries;
    std::deque<QString> m_recent; // the keys by their last use, the most recent last
    QHash<QString, qint64> m_lastFetched; // microseconds since the epoch at which a fetch started
};
