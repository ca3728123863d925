#pragma once
// Readers of one key of a loosely typed server map, for answers read field by field rather than
// through a record table (core/json_record.h). None of them fails: a missing key, a null value, or
// a "map" that is no object all read as absent, so a screen never breaks on a thin answer.

#include "core/json.h"

#include <QString>
#include <QStringList>

#include <optional>

// The value at key; nullptr when the key is absent or null, or when map is no object.
const Json *fieldAt(const Json &map, const char *key);
// The value at key, or a null value.
const Json &valueAt(const Json &map, const char *key);

// The text form of any present value (jsonTextForm: a text as it is, numbers as JSON writes them,
// "true"/"false"); fallback when absent.
QString textAt(const Json &map, const char *key, const QString &fallback = {});
std::optional<QString> optionalTextAt(const Json &map, const char *key);
// Only a JSON text counts; a number or flag there gives fallback.
QString stringAt(const Json &map, const char *key, const QString &fallback = {});

// A number, or a text that reads as a decimal real (blanks around it allowed); fallback otherwise.
double numberAt(const Json &map, const char *key, double fallback = 0.0);
std::optional<double> optionalNumberAt(const Json &map, const char *key);

// A whole number: an integer as it is, a real cut toward zero, a text that reads as a whole number
// (parseIntLoose); fallback for anything else, out-of-range values included.
qint64 wholeAt(const Json &map, const char *key, qint64 fallback = 0);
std::optional<qint64> optionalWholeAt(const Json &map, const char *key);

// true only for a JSON true (for flags sent as 1 or "yes", see lenientBoolAt).
bool flagAt(const Json &map, const char *key);

// The list at key, or an empty list when it is absent or of another type.
const Json &listAt(const Json &map, const char *key);
// The object at key, or an empty object when it is absent or of another type.
const Json &objectAt(const Json &map, const char *key);

// A whole number held to the int range: any number cut toward zero, a text that reads as a whole
// number (parseWholeText); beyond the range the nearest bound. fallback for anything else.
int intAt(const Json &map, const char *key, int fallback = 0);

// Only a JSON number counts; a number written as text gives fallback (as stringAt does for texts).
double jsonNumberAt(const Json &map, const char *key, double fallback = 0.0);
// A JSON number as a whole number, a real cut toward zero; none for a text, a flag or a number out
// of range.
std::optional<qint64> optionalJsonWholeAt(const Json &map, const char *key);
qint64 jsonWholeAt(const Json &map, const char *key, qint64 fallback = 0);

// The text forms (jsonTextForm) of the list's elements, the empty ones left out; an empty list
// when the key holds no list.
QStringList textsAt(const Json &map, const char *key);
// The texts as a JSON list (the writing side of textsAt).
Json textListJson(const QStringList &texts);

// A text as it is, any other value as JSON writes it: jsonTextForm, except that null is "null"
// (for texts sent on or shown as the server wrote them).
QString jsonWrittenText(const Json &value);
