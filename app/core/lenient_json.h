#pragma once
// Reading server JSON into records. Two styles: strict readers, where a missing required key or a
// value of the wrong kind fails the whole record with JsonReadError, and the lenient readers for
// server values whose type varies (flags sent as 1 or "yes", amounts sent as text), which never
// fail.

#include "core/json.h"

#include <QString>
#include <QStringList>

#include <optional>
#include <stdexcept>

class JsonReadError : public std::runtime_error {
public:
    JsonReadError(const std::string &key, const std::string &expected);
    const std::string &key() const { return m_key; }

private:
    std::string m_key;
};

// --- lenient readers -------------------------------------------------------------------------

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

// --- strict readers --------------------------------------------------------------------------
// Each takes a JSON object and a key. "Opt" readers give none for an absent or null key.

const Json &requireObject(const Json &value, const char *what);

QString readText(const Json &map, const char *key);
std::optional<QString> readOptText(const Json &map, const char *key);
double readNumber(const Json &map, const char *key);
std::optional<double> readOptNumber(const Json &map, const char *key);
int readInteger(const Json &map, const char *key);
std::optional<int> readOptInteger(const Json &map, const char *key);
bool readFlag(const Json &map, const char *key);
std::optional<bool> readOptFlag(const Json &map, const char *key);
std::optional<Json> readOptList(const Json &map, const char *key);
// Every element must be a text; absent or null gives none.
std::optional<QStringList> readOptTextList(const Json &map, const char *key);

// Writing back: none becomes null.
Json optionalToJson(const std::optional<QString> &value);
Json optionalToJson(const std::optional<double> &value);
Json optionalToJson(const std::optional<int> &value);
Json optionalToJson(const std::optional<bool> &value);
Json textListToJson(const QStringList &list);
