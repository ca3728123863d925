/*
 * Creates the services a scope has from the start and gives access to the database, clock and
 * print service. Members such as the session are filled in later, so code here must cope with
 * their absence.
 */
#include "app/app_scope.h"

#include "core/clock.h"
#include "core/display_flags.h"
#include "core/local_database.h"
#include "core/data_version.h"
#include "customer_display/display_messages.h"
#include "customer_display/pole_display.h"
#include "embedding/multi_window.h"
#include "members/pending_intake_card.h"
#include "server/auth_notifier.h"
#include "shelving/conveyor_settings.h"
#include "shelving/shelf_rules.h"
#include "shelving/shelf_service.h"
#include "shelving_tab/shelving_orders.h"

AppScope::AppScope()
    : m_elderMode(std::make_unique<ElderModeNotifier>()),
      m_collectDynamicSort(std::make_unique<CollectDynamicSortNotifier>())
{
    dataVersions = std::make_unique<DataVersionProvider>();
    customerDisplay = std::make_shared<CustomerDisplay>(PoleDisplay::instance(), MultiWindow::instance());
    // The session is looked up at each call, because it does not exist yet here; without one the
    // client is null.
    shelves = std::make_unique<ShelfService>([this] { return session ? &session->apiClient() : nullptr; });
    conveyorFloat = std::make_unique<ConveyorFloatEnabledNotifier>();
    pendingIntakeCard = std::make_shared<PendingIntakeCardProvider>();
    shelvingOrders = std::make_unique<ShelvingNotifier>([this] { return session ? &session->apiClient() : nullptr; });
    // Needs shelves to be built first and keeps a raw pointer to it.
    occupiedShelves = std::make_unique<OccupiedShelvesNotifier>(shelves.get());
}

AppScope::~AppScope() = default;

std::shared_ptr<PrintService> AppScope::printService()
{
    // A null result is not remembered: the next call tries makePrinting again.
    if (!printing && makePrinting)
        printing = makePrinting();
    return printing;
}

LocalDatabase &AppScope::database() const
{
    if (!m_database)
        throw DatabaseProviderError();
    return *m_database;
}

void AppScope::setDatabase(std::unique_ptr<LocalDatabase> db)
{
    m_database = std::move(db);
}

// Afterwards hasDatabase() is false and database() throws.
std::unique_ptr<LocalDatabase> AppScope::takeDatabase()
{
    return std::move(m_database);
}

Clock &AppScope::clock() const
{
    return m_clock ? *m_clock : Clock::current();
}
