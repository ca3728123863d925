#pragma once
// Wiring of the camera pages into the composition root: the host's camera channel and preview
// textures, the session's client and shop, the local database and the catalogue.

#include <functional>
#include <memory>

class CameraServices;
class CatalogProviders;
class Engine;
class LocalDatabase;
class SessionServices;

// The session must outlive the services.
std::shared_ptr<CameraServices> makeCameraServices(Engine &engine, SessionServices &session,
                                                   CatalogProviders *catalogue,
                                                   std::function<LocalDatabase &()> database);
