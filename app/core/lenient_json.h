#pragma once
// The lenient readers, for server values whose type varies (flags sent as 1 or "yes", amounts sent
// as text): they never fail. Strict reading is in core/strict_json.h and core/json_record.h.

#include "core/json.h"

#include <QString>

#include <optional>

// true for a boolean true, a non-zero number, or the texts "true", "1", "yes", "y" (trimmed, any
// case); false for everything else, null included.
bool parseLenientBool(const Json &value);

// A number as a real; otherwise the value's text parsed as a decimal real; 0 when that fails.
double parseLenientDouble(const Json &value);

// parseLenientBool / parseLenientDouble of map[key]; an absent key reads as null (false, 0).
bool lenientBoolAt(const Json &map, const char *key);
double lenientDoubleAt(const Json &map, const char *key);

// The text form of a value: a text as it is, the empty text for null, "true"/"false", numbers as
// JSON writes them (a real keeps its decimal point: 2.0 is "2.0"), lists and maps as JSON text.
QString jsonTextForm(const Json &value);

// A decimal real written as text (blanks around it allowed; no hex, no infinities); none when the
// text is not one.
std::optional<double> parseDecimalText(const QString &text);

// A whole number written as text (blanks around it allowed); none for "2.0", "2x" or overflow.
std::optional<long long> parseWholeText(const QString &text);
