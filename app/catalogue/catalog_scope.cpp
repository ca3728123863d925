/*
 * Builds the catalogue providers with a client getter that asks the session anew whenever a
 * catalogue API is built.
 */
#include "catalogue/catalog_scope.h"

#include "catalogue/catalog_providers.h"
#include "server/auth_notifier.h"

std::unique_ptr<CatalogProviders> makeCatalogProviders(SessionServices &session, DataVersionProvider *versions)
{
    SessionServices *s = &session;
    return std::make_unique<CatalogProviders>([s] { return &s->apiClient(); }, &s->currentShop(), versions);
}
