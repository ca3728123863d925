#pragma once
// The fake server's answers for a cashier of one shop: the login enters it at once, and a restart
// renews the stored session with the refresh. The tokens name their step ("acc-shop" after the
// shop, "acc-run" and "ref-of-this-run" after a restart's refresh).

#include "testkit/fake_server.h"

#include "core/json.h"

namespace one_shop {

inline constexpr const char *kPhone = "13800000000";

inline Json shop()
{
    return Json{{"id", "s1"}, {"name", "一店"}, {"code", "A01"}};
}

inline Json loginAnswer(const char *access, const char *refresh)
{
    return Json{{"access_token", access},
                {"refresh_token", refresh},
                {"token_version", 2},
                {"user", {{"id", "u1"}, {"phone", kPhone}, {"name", "店员"}, {"role", "staff"}}},
                {"shops", Json::array({shop()})}};
}

inline void serveLogin(fake::FakeServer &server)
{
    server.on("POST", QStringLiteral("/auth/login"), fake::FakeResponse::data(loginAnswer("acc-1", "ref-1")));
    server.on("POST", QStringLiteral("/auth/select-shop"),
              fake::FakeResponse::data(Json{{"access_token", "acc-shop"},
                                            {"refresh_token", "ref-shop"},
                                            {"token_version", 3},
                                            {"current_shop", shop()}}));
    server.on("POST", QStringLiteral("/auth/refresh"), fake::FakeResponse::data(loginAnswer("acc-run", "ref-of-this-run")));
}

} // namespace one_shop
