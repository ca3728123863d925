#pragma once
// Wiring of the app-wide catalogue into the composition root: the catalogue providers over the
// session's client and current shop and the app-wide data versions.

#include <memory>

class AppScope;
class CatalogProviders;
class DataVersionProvider;
class SessionServices;

// The catalogue of an application instance. The session must outlive it.
std::unique_ptr<CatalogProviders> makeCatalogProviders(SessionServices &session, DataVersionProvider *versions);
