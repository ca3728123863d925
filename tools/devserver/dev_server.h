#pragma once
// The development server: the fake server of the tests serving an in-memory shop (one staff
// user, two shops, tokens that expire). Each family of routes lives in its own file and
// registers itself:
//
//     static void registerCatalogueRoutes(DevServer &dev) { dev.server().on("GET", "/products", ...); }
//     DEVSERVER_FAMILY(catalogue, registerCatalogueRoutes)
//
// Routes that need a logged-in till wrap their handler in dev.authed(...), which answers 401
// with the server's error envelope when the bearer token is missing, unknown or expired.

#include "demo_shop.h"

#include "testkit/fake_server.h"

#include <functional>
#include <vector>

class DevServer {
public:
    explicit DevServer(DemoShop &shop) : m_shop(shop) {}

    FakeServer &server() { return m_server; }
    DemoShop &shop() { return m_shop; }

    // The handler runs only for a valid bearer token; it gets the token's session.
    fake::Handler authed(std::function<FakeResponse(const RecordedRequest &, DemoSession &)> handler);

    using Family = void (*)(DevServer &);
    struct FamilyEntry {
        const char *name;
        Family install;
    };
    static std::vector<FamilyEntry> &families();
    void installFamilies();

private:
    FakeServer m_server;
    DemoShop &m_shop;
};

struct DevServerFamilyRegistrar {
    DevServerFamilyRegistrar(const char *name, DevServer::Family install)
    {
        DevServer::families().push_back({name, install});
    }
};

#define DEVSERVER_FAMILY(name, install) \
    static const DevServerFamilyRegistrar devserverFamily_##name(#name, install);
