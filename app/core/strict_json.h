#pragma once
// The strict side of reading server JSON: the core's error for a record that cannot be read, and
// the typed reading of one key (an absent or null key gives none, a value of another type calls
// the caller's failure handler, which raises the caller's own error, so each subsystem keeps its
// error type and wording). Records are read through their field tables (core/json_record.h).

#include "core/json.h"

#include <QString>

#include <functional>
#include <optional>
#include <stdexcept>
#include <string>

// A record of the wrong shape: the key (or, for the record itself, its name) and what was
// expected there.
class JsonReadError : public std::runtime_error {
public:
    JsonReadError(const std::string &key, const std::string &expected);
    const std::string &key() const { return m_key; }

private:
    std::string m_key;
};

namespace json_field {

// Called with the offending value; must throw.
using Failure = std::function<void(const Json &found)>;

// The value at key; nullptr when the key is absent or null, or when object is not an object.
const Json *find(const Json &object, const char *key);

std::optional<QString> text(const Json &object, const char *key, const Failure &wrongType);
std::optional<double> number(const Json &object, const char *key, const Failure &wrongType);
std::optional<bool> flag(const Json &object, const char *key, const Failure &wrongType);
// Must be a list; the elements are the caller's to check.
const Json *list(const Json &object, const char *key, const Failure &wrongType);
// Any number: a real is cut towards zero; outOfRange for what does not fit in 64 bits.
std::optional<qint64> wholeNumber(const Json &object, const char *key, const Failure &wrongType,
                                  const Failure &outOfRange);

} // namespace json_field
