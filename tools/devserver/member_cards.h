#pragma once
// The demo member cards' charge, which the one "/cards/charge" route of org_routes.cpp falls back
// to for a card that is no group card.

#include "testkit/fake_server.h"

#include "core/json.h"

#include <optional>

// None when the card is no demo member card.
std::optional<FakeResponse> chargeDemoMemberCard(const Json &body);

// The demo clients with their cards, which the card issue routes add to.
Json &demoMemberClients();
