#pragma once
// One JSON type for the whole application: ordered keys and integer-versus-real kept apart,
// which request bodies, cart lines and receipts depend on.
#include <nlohmann/json.hpp>
// Json converts to any type on demand, and that type must be complete when an overload set is
// tried: QTest's qCompare overloads name qfloat16 without its definition, so a QCOMPARE of two
// Json values would not compile without it.
#include <QtCore/qfloat16.h>

using Json = nlohmann::ordered_json;

#include <QtCore/qtypeinfo.h>

class QDebug;
// Json converts to any type on demand, so asking whether a QDebug can print it tries every
// QDebug overload, and on Windows one takes an incomplete MSG, on which the conversion's checks
// fail to compile (in moc's metatype code for a signal with a Json argument). Json has no debug
// stream: say so, and the question is never asked.
template <>
struct QTypeTraits::has_ostream_operator<QDebug, Json, void> : std::false_type {};
