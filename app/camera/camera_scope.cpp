/*
 * Gathers what the camera pages need from the engine, the session and the caller into one options
 * value and builds the shared CameraServices from it.
 */
#include "camera/camera_scope.h"

#include "camera/camera_services.h"
#include "embedding/engine.h"
#include "server/auth_notifier.h"

std::shared_ptr<CameraServices> makeCameraServices(Engine &engine, SessionServices &session, CatalogProviders *catalogue,
                                                   std::function<LocalDatabase &()> database)
{
    SessionServices *s = &session;
    CameraServicesOptions options;
    options.messenger = &engine.messenger();
    options.textures = engine.textureRegistry();
    options.shop = &s->currentShop();
    // Asked at call time, so a client the session swaps later is picked up.
    options.client = [s] { return &s->apiClient(); };
    options.database = std::move(database);
    options.catalogue = catalogue;
    return std::make_shared<CameraServices>(std::move(options));
}
