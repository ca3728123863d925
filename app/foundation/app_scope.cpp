/*
 * Owns objects shared across the application and hands out references to them. The database is
 * optional: it is put in and taken out at run time, and database() throws while there is none.
 */
#include "app_scope.h"

#include "foundation/clock.h"
#include "foundation/display_flags.h"
#include "foundation/local_database.h"
#include "marketing/data_version.h"

AppScope::AppScope()
    : m_elderMode(std::make_unique<ElderModeNotifier>()),
      m_collectDynamicSort(std::make_unique<CollectDynamicSortNotifier>())
{
    dataVersions = std::make_unique<DataVersionProvider>();
}

AppScope::~AppScope() = default;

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

std::unique_ptr<LocalDatabase> AppScope::takeDatabase()
{
    // Leaves m_database null, so database() throws until setDatabase supplies another.
    return std::move(m_database);
}

Clock &AppScope::clock() const
{
    return m_clock ? *m_clock : Clock::current();
}
