#pragma once
// The composition root: one object that owns the app-wide providers and notifiers of a
// window's application instance. The start-up creates it; screens receive it (or the members
// they need) through their constructors. Tests build one with fakes.
//
// Subsystems add their own members here, one line each, with a forward declaration.

#include <QObject>

#include <functional>
#include <memory>
#include <stdexcept>

class LocalDatabase;
class ElderModeNotifier;
class CollectDynamicSortNotifier;
class Clock;
struct HomeNavigation;
class SessionServices;
class DataVersionProvider;
class CatalogProviders;
class CampaignEligibilityProvider;
class CampaignListNotifier;
class CampaignStatsNotifier;
class CustomerDisplay;
class ShelfService;
class ConveyorFloatEnabledNotifier;
class PrintService;
class CameraServices;
class AssistantServices;
class PosCommandPoller;
class PendingIntakeCardProvider;
class PickupNotifier;
class ShelvingNotifier;
class OccupiedShelvesNotifier;
class MemberLookupNotifier;
class CardFlowsProvider;
class OrderListNotifier;
class OrderStatusOptionsProvider;

class DatabaseProviderError : public std::logic_error {
public:
    DatabaseProviderError()
        : std::logic_error("databaseProvider must be overridden in main() after the database is initialised")
    {
    }
};

class AppScope {
public:
    AppScope();
    ~AppScope();
    AppScope(const AppScope &) = delete;
    AppScope &operator=(const AppScope &) = delete;

    // databaseProvider: the open local database; throws DatabaseProviderError without one.
    LocalDatabase &database() const;
    bool hasDatabase() const { return m_database != nullptr; }
    void setDatabase(std::unique_ptr<LocalDatabase> db);
    std::unique_ptr<LocalDatabase> takeDatabase();

    ElderModeNotifier &elderMode() const { return *m_elderMode; }
    CollectDynamicSortNotifier &collectDynamicSort() const { return *m_collectDynamicSort; }

    // The clock of this instance (the process clock unless a test set another).
    Clock &clock() const;
    void setClock(Clock *clock) { m_clock = clock; }

    // The session and its server client (server/auth_notifier.h); the root page builds it.
    std::shared_ptr<SessionServices> session;

    // The home tab index and route key (app/home_providers.h: homeNavigation(scope)).
    std::shared_ptr<HomeNavigation> home;

    // Per-scope data versions (marketing/data_version.h); always present.
    std::unique_ptr<DataVersionProvider> dataVersions;
    // The catalogue providers (catalogue/catalog_providers.h); built with the session.
    std::shared_ptr<CatalogProviders> catalogue;
    // The campaigns offered per order (campaigns/campaign_eligibility_provider.h); built with the session.
    std::shared_ptr<CampaignEligibilityProvider> campaignEligibility;
    // The campaign list and report states (campaigns/campaign_admin_state.h); built with the management tab.
    std::shared_ptr<CampaignListNotifier> campaignList;
    std::shared_ptr<CampaignStatsNotifier> campaignStats;
    // customerDisplayProvider (customer_display/display_messages.h); always present.
    std::shared_ptr<CustomerDisplay> customerDisplay;
    // The shelf calls (shelving/shelf_service.h), through the session's client; always present.
    std::unique_ptr<ShelfService> shelves;
    // Whether the floating conveyor button shows (shelving/conveyor_settings.h); always present.
    std::unique_ptr<ConveyorFloatEnabledNotifier> conveyorFloat;
    // printServiceProvider (printing/print_service.h): made by `makePrinting` on first use, so
    // that the first printer listing and its libraries wait until a screen prints; a test may
    // set `printing` itself. Null while neither is there.
    std::shared_ptr<PrintService> printService();
    std::function<std::shared_ptr<PrintService>()> makePrinting;
    std::shared_ptr<PrintService> printing;
    // The camera pages' services and the photo upload queue (camera/camera_services.h).
    std::shared_ptr<CameraServices> camera;
    // The assistant tab's settings, audio and controller (assistant/assistant_scope.h).
    std::shared_ptr<AssistantServices> assistant;
    // The server-to-till command poller (app/till_commands.h); built with the main application.
    std::shared_ptr<PosCommandPoller> tillCommands;
    // pendingIntakeCardProvider (members/pending_intake_card.h): a card for the intake tab; always present.
    std::shared_ptr<PendingIntakeCardProvider> pendingIntakeCard;
    // pickupProvider (pickup/pickup_notifier.h): the pickup search; built with the pickup tab.
    std::shared_ptr<PickupNotifier> pickup;
    // The shelving tab's paid orders (shelving_tab/shelving_orders.h); always present, outlives the tab.
    std::unique_ptr<ShelvingNotifier> shelvingOrders;
    // The occupied shelves (shelving/shelf_rules.h); always present, outlives the tab.
    std::unique_ptr<OccupiedShelvesNotifier> occupiedShelves;
    // memberLookupProvider (member_desk/member_lookup.h): the member desk's lookup; built with the desk.
    std::shared_ptr<MemberLookupNotifier> memberLookup;
    // cardFlowsProvider (members/card_flows.h): card transactions per card; built with the desk.
    std::shared_ptr<CardFlowsProvider> cardFlows;
    // orderListProvider (orders_tab/order_list.h): the orders tab's loaded orders; built with that tab.
    std::shared_ptr<OrderListNotifier> orderList;
    // orderStatusOptionsProvider (payment/order_status_options.h); built with the orders tab.
    std::shared_ptr<OrderStatusOptionsProvider> orderStatusOptions;

private:
    std::unique_ptr<LocalDatabase> m_database;
    std::unique_ptr<ElderModeNotifier> m_elderMode;
    std::unique_ptr<CollectDynamicSortNotifier> m_collectDynamicSort;
    Clock *m_clock = nullptr;
};
