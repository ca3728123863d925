// Catalogue: "/products", "/catalog" and "/product-brands" for the logged-in till's shop.
#include "catalogue_data.h"
#include "dev_server.h"

#include <QHash>

namespace {

void registerCatalogueRoutes(DevServer &dev)
{
    FakeServer &server = dev.server();
    // Built once per shop; the data is deterministic for a shop id.
    auto products = std::make_shared<QHash<QString, Json>>();
    // The handler holds the shared pointer, so the cache outlives this function and can be filled
    // from a handler that captured it by value. A shop's products are generated at its first
    // request and reused afterwards.
    server.on("GET", QStringLiteral("/products"),
              dev.authed([products](const RecordedRequest &, DemoSession &session) {
                  auto it = products->find(session.shopId);
                  // insert() returns an iterator to the new entry, so the reply below works the
                  // same for a fresh and a cached shop.
                  if (it == products->end())
                      it = products->insert(session.shopId, demoCatalogueProducts(session.shopId));
                  return FakeResponse::data(*it);
              }));
    // Attributes and brands don't depend on the shop, so they are built once at registration and
    // copied into their handlers.
    const Json attributes = demoCatalogueAttributes();
    server.on("GET", QStringLiteral("/catalog"),
              dev.authed([attributes](const RecordedRequest &, DemoSession &) {
                  return FakeResponse::data(attributes);
              }));
    const Json brands = demoCatalogueBrands();
    server.on("GET", QStringLiteral("/product-brands"),
              dev.authed([brands](const RecordedRequest &, DemoSession &) { return FakeResponse::data(brands); }));
}

} // namespace

DEVSERVER_FAMILY(catalogue, registerCatalogueRoutes)
