#pragma once
// One JSON type for the whole application: ordered keys and integer-versus-real kept apart,
// which request bodies, cart lines and receipts depend on.
#include <nlohmann/json.hpp>
// Json converts to any type on demand, and that type must be complete when an overload set is
// tried: QTest's qCompare overloads name qfloat16 without its definition, so a QCOMPARE of two
// Json values would not compile without it.
#include <QtCore/qfloat16.h>

using Json = nlohmann::ordered_json;
