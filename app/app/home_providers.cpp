/*
 * Stores each new value before signalling it, and hands out one lazily made HomeNavigation per
 * scope.
 */
#include "app/home_providers.h"

#include "app/app_scope.h"

void HomeTabIndexProvider::set(int index)
{
    if (index == m_value)
        return;
    // Kept aside because the signal is sent after m_value has changed.
    const int previous = m_value;
    m_value = index;
    emit changed(index, previous);
}

void HomeRouteKeyProvider::set(const QString &routeKey)
{
    if (routeKey == m_value)
        return;
    const QString previous = m_value;
    m_value = routeKey;
    emit changed(routeKey, previous);
}

HomeNavigation &homeNavigation(AppScope &scope)
{
    if (!scope.home)
        scope.home = std::make_shared<HomeNavigation>();
    return *scope.home;
}
