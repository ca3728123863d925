#pragma once
// Waiting for an answer the server sends late, to check what it did not change: a probe sent
// after it and answered later than it has come back once the late answer has. Header only: the
// support library does not link the application, the tests that use this do.

#include "core/error_handlers.h"
#include "server/api_client.h"
#include "tests/testkit/fake_server.h"

#include <QCoro/QCoroTask>
#include <QTest>

#include <memory>

// Sends GET "/probe" through `client`, which `server` answers after `delayMs`, and waits for it.
inline bool probeAnswered(fake::FakeServer &server, ApiClient &client, int delayMs, int timeoutMs = 5000)
{
    server.on("GET", QStringLiteral("/probe"), fake::FakeResponse::data(Json::object()).after(delayMs));
    auto done = std::make_shared<bool>(false);
    auto probe = [](ApiClient *api, std::shared_ptr<bool> flag) -> QCoro::Task<> {
        ApiRequest request;
        request.path = QStringLiteral("/probe");
        try {
            auto answer = api->request(request);
            co_await answer;
        } catch (const std::exception &e) {
            qWarning("probe failed: %s", e.what());
        }
        *flag = true;
    };
    spawnGuarded(probe(&client, done));
    return QTest::qWaitFor([&] { return *done; }, timeoutMs);
}
