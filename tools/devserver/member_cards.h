#pragma once
// The demo member cards: their charge, which the one "/cards/charge" route of org_routes.cpp falls
// back to for a card that is no group card, and the records themselves for the other card routes.

#include "testkit/fake_server.h"

#include "core/json.h"

#include <QString>

#include <optional>

// None when the card is no demo member card.
std::optional<FakeResponse> chargeDemoMemberCard(const Json &body);

// The demo card or client of that id, changed in place by the routes; null when there is none.
Json *demoMemberCard(const QString &id);
Json *demoMemberClient(const QString &id);
// The demo clients with their cards, which the card issue routes add to.
Json &demoMemberClients();
