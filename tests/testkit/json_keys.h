#pragma once
// The keys of a JSON object in their stored order, for the tests of written key orders.
#include "core/json.h"

#include <string>
#include <vector>

inline std::vector<std::string> jsonKeys(const Json &object)
{
    std::vector<std::string> keys;
    for (auto it = object.begin(); it != object.end(); ++it)
        keys.push_back(it.key());
    return keys;
}
