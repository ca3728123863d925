#pragma once
// One JSON type for the whole application: ordered keys and integer-versus-real kept apart,
// which request bodies, cart lines and receipts depend on.
#include <nlohmann/json.hpp>

using Json = nlohmann::ordered_json;
